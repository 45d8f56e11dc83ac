#!/usr/bin/env bash
# Dorneo's one entry point: installs what is missing, builds, installs, runs, tests.
#   scripts/dorneo.sh run     set up, build (Release), install the plug-ins, run the main job
#   scripts/dorneo.sh test    set up, build (Release), run the whole test suite, then the
#                             engine's tests again in a Debug build with sanitizers
#   scripts/dorneo.sh stress [MINUTES]
#                             set up, build the plug-in and the host stress suite in Debug
#                             with the sanitizers, run the suite for MINUTES (30) under Xvfb
#                             and print its table of cases, faults and memory
#   scripts/dorneo.sh package set up, build (Release), make the Debian package and check it
#   scripts/dorneo.sh package-check DEB
#                             on a bare Debian 12, as root: install DEB with apt, use it,
#                             remove it (what the bare-machine test runs)
#   scripts/dorneo.sh bare-machine-test
#                             package-check of the built package on a throw-away bare
#                             Debian 12 (FRESH_MACHINE: path of fresh-machine.sh; root)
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
    sordi
    # The render tests pipe WAV and FLAC through it, as users do.
    sox
)
# What making and checking the Debian package needs besides.
package_packages=(dpkg-dev file help2man lintian)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
    local missing=()
    for p in "${packages[@]}" "$@"; do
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
    # Only the tools, their manual pages and completion: the plug-ins and the package's
    # documents are the system install's (component "system").
    cmake --install "$build" --prefix "$HOME/.local" --component Unspecified > /dev/null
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

# The host stress suite's long size: rounds of every case (each twice the quick
# work, new seeds each round) on a Debug build of JUCE and the bundle with the address
# and undefined-behaviour sanitizers, so JUCE's assertions, memory faults and undefined
# behaviour all show. Too slow to build for every test run (see the README).
run_stress() {
    local minutes="${1:-30}" dir="$build-stress" log
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDORNEO_SANITIZE=ON -DDORNEO_BENCH=OFF
    cmake --build "$dir" -j "$jobs" --target dorneo_stress_tests
    log="$dir/stress.log"
    local status
    # A small quarantine, so resident memory measures the plug-in rather than ASan's
    # store of freed blocks; leaks show as growth over the rounds.
    ASAN_OPTIONS=quarantine_size_mb=16:detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        JUCE_FONT_PATH=/usr/share/fonts/truetype/dejavu \
        xvfb-run -a -s "-screen 0 1920x1080x24" "$dir/tests/dorneo_stress_tests" --minutes "$minutes" --budget 2 \
        < /dev/null 2>&1 | tee "$log" && status=0 || status="${PIPESTATUS[0]}"
    if [ "$status" -ne 0 ] && ! grep -q '^faults found:' "$log"; then
        echo "stress: the run ended in $(grep -o '^\[ RUN      \] .*' "$log" | tail -1 | cut -c 14-) (exit $status); log: $log" >&2
    fi
    return "$status"
}

# The Debian package from the Release build: CPack's DEB generator (cmake/Package.cmake),
# then the checks a packager makes: no build, home or user path in any installed file,
# LV2 metadata that validates, lintian without errors.
make_package() {
    rm -rf "$build/package"
    if ! (cd "$build" && cpack --config CPackConfig.cmake) > "$build/cpack.log" 2>&1; then
        cat "$build/cpack.log" >&2
        exit 1
    fi
    # dpkg-shlibdeps' remarks (a needless library, say) would show here.
    grep -i 'warning' "$build/cpack.log" || true
    local deb
    deb="$(ls "$build"/package/dorneo_*.deb)"
    check_package "$deb"
    echo "dorneo: package $deb"
    echo "dorneo: install it with: sudo apt install $deb"
}

check_package() {
    local deb="$1" tree status=0
    tree="$(mktemp -d)"
    dpkg-deb -x "$deb" "$tree"
    echo "dorneo: $(dpkg-deb -f "$deb" Package Version Depends | tr '\n' ' ')"
    local leaks=("$here" "$build" "$HOME")
    [ "$(id -un)" = root ] || leaks+=("$(id -un)")
    for s in "${leaks[@]}"; do
        [ "${#s}" -gt 1 ] || continue # a HOME of "/" says nothing
        if grep -rlF -- "$s" "$tree"; then
            echo "dorneo: the files above hold \"$s\"" >&2
            status=1
        fi
    done
    # Every page is read back through zcat: a compressed page hides its text from grep.
    for page in "$tree"/usr/share/man/man1/*.gz "$tree"/usr/share/doc/dorneo/changelog.gz; do
        for s in "${leaks[@]}"; do
            [ "${#s}" -gt 1 ] || continue
            zcat "$page" | grep -qF -- "$s" && { echo "dorneo: $page holds \"$s\"" >&2; status=1; }
        done
    done
    for tool in "$tree"/usr/bin/*; do
        [ -f "$tree/usr/share/man/man1/$(basename "$tool").1.gz" ] \
            || { echo "dorneo: no manual page for $(basename "$tool")" >&2; status=1; }
    done
    bash "$here/tests/plugin/lv2_validate.sh" "$tree/usr/lib/lv2/Dorneo.lv2" || status=1
    rm -rf "$tree"
    lintian --fail-on error --info "$deb" || status=1
    return "$status"
}

# On a bare Debian 12, as root, with DEB at hand: what a user does with the package.
package_check() {
    local deb
    deb="$(realpath "$1")"
    export DEBIAN_FRONTEND=noninteractive
    local work
    work="$(mktemp -d)"
    apt-get update -q > /dev/null
    dpkg-query -W -f '${Package}\n' | sort > "$work/before"
    echo "== apt-get install $deb"
    apt-get install -y -q "$deb" < /dev/null > "$work/apt.log" || { cat "$work/apt.log"; return 1; }
    dpkg-query -W -f '${Package}\n' | sort > "$work/after"
    echo "pulled: $(comm -13 "$work/before" "$work/after" | tr '\n' ' ')"
    echo "($(comm -13 "$work/before" "$work/after" | wc -l) packages, $(grep -c '^Setting up' "$work/apt.log") set up)"
    # Nothing for building: no -dev package, no compiler.
    if comm -13 "$work/before" "$work/after" | grep -E -- '-dev$|^gcc|^g\+\+|^cpp'; then
        echo "package-check: the package pulled build tools" >&2
        return 1
    fi
    # Every library the binaries need is there.
    local missing
    missing="$(dpkg -L dorneo | grep -E '^/usr/bin/|\.so$' | xargs ldd | grep 'not found' || true)"
    [ -z "$missing" ] || { echo "package-check: missing libraries: $missing" >&2; return 1; }

    echo "== dorneo-render --version"
    dorneo-render --version
    echo "== a render of a generated file"
    dorneo-demo-mix "$work/mix.wav" --seconds 10
    dorneo-render "$work/mix.wav" "$work/master.flac" -q --dither auto --set routing=Series --set mode=Opto \
        --set b_mode=Limiter --set b_lim_ceil=-1 --target-lufs -14
    [ -s "$work/master.flac" ]
    echo "== dorneo-host info"
    dorneo-host info | tee "$work/info"
    grep -qx 'bundle: */usr/lib/vst3/Dorneo.vst3' "$work/info"
    echo "== man pages and completion"
    ls /usr/share/man/man1/dorneo-*.1.gz /usr/share/bash-completion/completions/dorneo-render
    echo "== lv2ls (lilv-utils, installed for the check)"
    apt-get install -y -q --no-install-recommends lilv-utils < /dev/null > /dev/null
    lv2ls | tee "$work/lv2ls"
    grep -qx 'https://vendrastolio.com/plugins/dorneo' "$work/lv2ls"
    lv2info https://vendrastolio.com/plugins/dorneo | grep -E 'Bundle|Binary'

    echo "== apt-get remove dorneo"
    dpkg -L dorneo > "$work/files"
    apt-get remove -y -q dorneo < /dev/null > /dev/null
    local left=""
    while read -r f; do
        # Folders other packages share (/usr/lib/vst3...) may stay; files may not.
        if [ -e "$f" ] && { [ ! -d "$f" ] || [[ "$f" == *[Dd]orneo* ]]; }; then left+="$f "; fi
    done < "$work/files"
    left+="$(find / -xdev \( -path /proc -o -path "$here" -o -path "$(dirname "$deb")" -o -path "$work" \) -prune -o -iname '*dorneo*' -print | tr '\n' ' ')"
    if [ -n "$left" ] || dpkg-query -W -f '${Status}' dorneo 2> /dev/null | grep -q 'config-files'; then
        echo "package-check: left behind: $left" >&2
        return 1
    fi
    echo "package-check: nothing of dorneo left after apt-get remove"
}

# The package check on a throw-away bare Debian 12 (fresh-machine.sh, as root): the
# machine clones a git repository, so the package and this script go into one of its own.
bare_machine_test() {
    local fresh="${FRESH_MACHINE:-$here/../shared/tools/fresh-machine.sh}" deb repo
    [ -x "$fresh" ] || { echo "bare-machine-test: no $fresh (set FRESH_MACHINE)" >&2; exit 2; }
    deb="$(ls "$build"/package/dorneo_*.deb 2> /dev/null)" \
        || { echo "bare-machine-test: no package; run scripts/dorneo.sh package first" >&2; exit 2; }
    repo="$(mktemp -d)"
    trap "rm -rf $(printf %q "$repo")" EXIT
    mkdir -p "$repo/scripts"
    cp "$deb" "$repo/"
    cp "$here/scripts/dorneo.sh" "$repo/scripts/"
    git -C "$repo" init -q
    git -C "$repo" add .
    git -C "$repo" -c user.name=dorneo -c user.email=dorneo@localhost commit -q -m "package check"
    local status=0
    "$fresh" "$repo" -- bash scripts/dorneo.sh package-check "$(basename "$deb")" || status=$?
    return "$status"
}

case "${1:-}" in
    run) install_missing; build_release; install_plugins; main_job ;;
    test) install_missing; build_release; run_tests; run_engine_check ;;
    stress) install_missing; run_stress "${2:-30}" ;;
    package) install_missing "${package_packages[@]}"; build_release; make_package ;;
    package-check)
        [ -n "${2:-}" ] || { echo "usage: scripts/dorneo.sh package-check DEB" >&2; exit 2; }
        package_check "$2" ;;
    bare-machine-test) bare_machine_test ;;
    *) echo "usage: scripts/dorneo.sh run|test|stress [MINUTES]|package|package-check DEB|bare-machine-test" >&2; exit 2 ;;
esac
