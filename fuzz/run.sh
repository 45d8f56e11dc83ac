#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the whole plug-in instrumented with
# -fsanitize=fuzzer-no-link,address,undefined) and runs each one for a while.
#   fuzz/run.sh [seconds per target, default 60]
# New inputs go to $build/corpus-<target>; the seeds in fuzz/corpus/<target> are only read.
# A finding leaves crash-*/timeout-* files in the current folder and a non-zero exit.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DORNEO_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${1:-60}"
jobs="${DORNEO_JOBS:-$(nproc 2>/dev/null || echo 2)}"
cc="${CC:-clang-14}"
cxx="${CXX:-clang++-14}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DDORNEO_FUZZ=ON -DDORNEO_SANITIZE=ON -DDORNEO_TESTS=OFF -DDORNEO_BENCH=OFF \
    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined" \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined"
cmake --build "$build" -j "$jobs" --target fuzz_state fuzz_preset

status=0
for target in state preset; do
    corpus="$build/corpus-$target"
    mkdir -p "$corpus"
    echo "fuzz_$target: $seconds s"
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 "$corpus" "$here/fuzz/corpus/$target" || status=1
done
exit "$status"
