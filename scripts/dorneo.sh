#!/usr/bin/env bash
# Dorneo's one entry point: installs what is missing, builds, installs, runs, tests.
#   scripts/dorneo.sh run     set up, build (Release), install the plug-ins, run the main job
#   scripts/dorneo.sh test    set up, build (Release), run the whole test suite
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DORNEO_BUILD_DIR:-$here/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source
    libgtest-dev libbenchmark-dev libebur128-dev
    liblilv-dev lilv-utils lv2-dev
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "dorneo: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q
    as_root apt-get install -y -q --no-install-recommends "${missing[@]}" < /dev/null
}

build_release() {
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" -j "$jobs"
}

install_plugins() {
    local artefacts="$build/Dorneo_artefacts/Release"
    mkdir -p "$HOME/.vst3" "$HOME/.lv2"
    rm -rf "$HOME/.vst3/Dorneo.vst3" "$HOME/.lv2/Dorneo.lv2"
    cp -r "$artefacts/VST3/Dorneo.vst3" "$HOME/.vst3/"
    cp -r "$artefacts/LV2/Dorneo.lv2" "$HOME/.lv2/"
    echo "dorneo: installed $HOME/.vst3/Dorneo.vst3 and $HOME/.lv2/Dorneo.lv2"
}

main_job() {
    local host="$build/tools/dorneo-host" bundle="$HOME/.vst3/Dorneo.vst3"
    "$host" info --bundle "$bundle"
    # A test programme through the installed plug-in: Opto into the limiter, -1 dBTP ceiling.
    "$host" render --bundle "$bundle" --out "$build/dorneo-demo.wav" --force \
        --set "Routing=Series" --set "A Mode=Opto" --set "A Opto Peak Reduction=50" \
        --set "A Opto Gain=3" --set "B Limiter Gain=4" --set "B Limiter Ceiling=-1"
}

run_tests() {
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
}

case "${1:-}" in
    run) install_missing; build_release; install_plugins; main_job ;;
    test) install_missing; build_release; run_tests ;;
    *) echo "usage: scripts/dorneo.sh run|test" >&2; exit 2 ;;
esac
