#!/usr/bin/env bash
# Dorneo's one entry point: installs what is missing, builds, installs, runs, tests.
#   scripts/dorneo.sh run     set up, build (Release), install the plug-ins, run the main job
#   scripts/dorneo.sh test    set up, build (Release), run the whole test suite, then the
#                             engine's tests again in a Debug build with sanitizers
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DORNEO_BUILD_DIR:-$here/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source
    libgtest-dev libbenchmark-dev libebur128-dev
    liblilv-dev lilv-utils lv2-dev
    libsndfile1-dev libcli11-dev nlohmann-json3-dev
    xvfb xauth fonts-dejavu-core fonts-liberation2 locales libx11-dev libxtst-dev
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
    # Wait for another apt (a freshly booted desktop's unattended upgrades) instead of
    # failing at once on its lock.
    local wait=(-o DPkg::Lock::Timeout=600)
    as_root apt-get "${wait[@]}" update -q
    as_root apt-get "${wait[@]}" install -y -q --no-install-recommends "${missing[@]}" < /dev/null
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
    cmake --install "$build" --prefix "$HOME/.local" > /dev/null
    echo "dorneo: installed $HOME/.vst3/Dorneo.vst3, $HOME/.lv2/Dorneo.lv2 and the tools in $HOME/.local/bin"
}

main_job() {
    local bin="$HOME/.local/bin" demo="$build/dorneo-demo-mix.wav" master="$build/dorneo-demo-master.wav"
    # The installed VST3, loaded as a DAW loads it.
    "$bin/dorneo-host" info --bundle "$HOME/.vst3/Dorneo.vst3"
    echo
    # A mastering chain on the repo's own demo mix: Opto into the limiter, -1 dBTP
    # ceiling, the limiter's gain searched for -14 LUFS integrated.
    "$bin/dorneo-demo-mix" "$demo" --seconds 20 --force
    "$bin/dorneo-render" "$demo" "$master" --force \
        --set routing=Series --set mode=Opto --set opto_pr=40 --set opto_gain=6 \
        --set b_mode=Limiter --set b_lim_ceil=-1 --target-lufs -14
}

# The GUI tests need an X display (a virtual one here) and one known font folder, so that
# text widths are the same on every machine; the locale sources let the help-language
# tests build a Spanish locale of their own, and Liberation Sans (a common default font
# without every glyph the editor draws) lets the font test try the replacement.
run_tests() {
    JUCE_FONT_PATH=/usr/share/fonts/truetype/dejavu \
        xvfb-run -a -s "-screen 0 1920x1080x24" \
        ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 < /dev/null
}

# The engine's tests once more, unoptimised and with the sanitizers: faults that the
# optimiser hides (undefined behaviour, a call between differently targeted clones)
# show here.
run_engine_check() {
    local dir="$build-engine-check"
    cmake -S "$here" -B "$dir" -G Ninja -DDORNEO_ENGINE_ONLY=ON -DDORNEO_BENCH=OFF \
        -DCMAKE_BUILD_TYPE=Debug -DDORNEO_SANITIZE=ON
    cmake --build "$dir" -j "$jobs"
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

case "${1:-}" in
    run) install_missing; build_release; install_plugins; main_job ;;
    test) install_missing; build_release; run_tests; run_engine_check ;;
    *) echo "usage: scripts/dorneo.sh run|test" >&2; exit 2 ;;
esac
