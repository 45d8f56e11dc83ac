#!/usr/bin/env bash
# The open editor's cost while audio plays: the message thread's own CPU time (counted per
# thread, so other load on the machine is not charged to it) while dorneo-editor-run plays
# the demo mix through the built VST3 bundle in real time, at 900 x 640 and 1800 x 1280,
# first with the editor open, then closed (the host's own share); the editor's cost is
# the difference. Prints the best of RUNS runs of SECONDS each per size (the least
# disturbed), as shares of one core. Needs Xvfb (xvfb-run) unless a display is set.
#   bash bench/editor/run.sh [RUNS] [SECONDS]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${DORNEO_BUILD_DIR:-$here/build}"
runs="${1:-3}"
seconds="${2:-16}"
bundle="$build/Dorneo_artefacts/Release/VST3/Dorneo.vst3"
tool="$build/tools/dorneo-editor-run"

[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "editor bench: RUNS must be a positive whole number: $runs" >&2; exit 2; }
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -ge 6 ] || { echo "editor bench: SECONDS must be 6 or more: $seconds" >&2; exit 2; }
[ -x "$tool" ] && [ -d "$bundle" ] || cmake --build "$build" --target dorneo-editor-run Dorneo_VST3 -j 2

shots="$(mktemp -d)"
trap 'rm -rf "$shots"' EXIT
export JUCE_FONT_PATH="${JUCE_FONT_PATH:-/usr/share/fonts/truetype/dejavu}"

# One run: "open closed editor" shares of a core, measured after the one screenshot.
once() {
    local width=$1 out
    local args=("$tool" "$bundle" "$shots" --width "$width" --seconds "$seconds" --shots 2 --closed "$((seconds - 2))")
    if [ -n "${DISPLAY:-}" ]; then
        out="$("${args[@]}")"
    else
        out="$(xvfb-run -a -s "-screen 0 1920x1400x24" "${args[@]}")"
    fi
    local open closed cost
    open="$(sed -n 's/^message thread CPU with the editor open and audio playing: \([0-9.-]*\) %.*/\1/p' <<< "$out")"
    closed="$(sed -n 's/^message thread CPU with the editor closed and audio playing: \([0-9.-]*\) %.*/\1/p' <<< "$out")"
    cost="$(sed -n "s/^the open editor's cost: \([0-9.-]*\) %.*/\1/p" <<< "$out")"
    [ -n "$open" ] && [ -n "$closed" ] && [ -n "$cost" ] || { echo "editor bench: no figures from dorneo-editor-run:" >&2; echo "$out" >&2; exit 1; }
    echo "$cost $open $closed"
}

printf '| editor size | the editor (open - closed) | open | closed | editor, every run |\n|---|---|---|---|---|\n'
for width in 900 1800; do
    results=()
    for _ in $(seq "$runs"); do
        results+=("$(once "$width")")
    done
    best="$(printf '%s\n' "${results[@]}" | sort -g | head -1)"
    read -r cost open closed <<< "$best"
    printf '| %s x %s | %s %% | %s %% | %s %% | %s |\n' "$width" "$((width * 640 / 900))" "$cost" "$open" "$closed" \
        "$(printf '%s\n' "${results[@]}" | cut -d' ' -f1 | tr '\n' ' ')"
done
echo "(% of one core, best of $runs runs of $seconds s open and $((seconds - 2)) s closed, message thread only)"
