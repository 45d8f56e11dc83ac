#!/usr/bin/env bash
# Dorneo's dither shapes against sox's on the measure of 16-bit delivery: prints the table,
# draws docs/dither/noise-spectra.png (or the path given) and fails when a shape misses
# its goal. Installs what it needs (sox, numpy, matplotlib) when missing.
#   bash bench/dither/run.sh [PLOT.png]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${DORNEO_BUILD_DIR:-$here/build}"
packages=(sox python3-numpy python3-matplotlib)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "dither bench: installing ${missing[*]}"
    as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -q
    as_root apt-get install -y -q --no-install-recommends "${missing[@]}" < /dev/null
fi

[ -x "$build/tools/dorneo-render" ] || cmake --build "$build" --target dorneo-render -j 2
# Debian's interpreter, which the packages above serve (not one first on PATH).
exec /usr/bin/python3 "$here/bench/dither/dither_compare.py" --render "$build/tools/dorneo-render" \
    --plot "${1:-$here/docs/dither/noise-spectra.png}"
