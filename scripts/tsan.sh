#!/usr/bin/env bash
# The state's thread tests (the host saving and loading while the editor edits, undoes and
# switches A/B) in a ThreadSanitizer build of the plug-in code and JUCE. Slow to build the
# first time (JUCE itself is instrumented), so not part of the test run.
#   bash scripts/tsan.sh [gtest filter]     default: the state, compare and preset tests
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${DORNEO_TSAN_BUILD_DIR:-$here/build-tsan}"
filter="${1:-StateThreads.*:Compare.*:State.*:Presets.*}"

cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORNEO_TSAN=ON -DDORNEO_BENCH=OFF
cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" --target dorneo_plugin_tests

# ThreadSanitizer's shadow memory does not fit the address layout of kernels with high
# mmap randomisation; running without randomisation avoids its "unexpected memory mapping".
run=("$dir/dorneo_plugin_tests" "--gtest_filter=$filter")
if command -v setarch > /dev/null && setarch "$(uname -m)" -R true 2> /dev/null; then
    run=(setarch "$(uname -m)" -R "${run[@]}")
fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" "${run[@]}"
