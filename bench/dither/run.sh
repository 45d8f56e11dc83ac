#!/usr/bin/env bash
# Dorneo's dither shapes against sox's on the measure of 16-bit delivery: prints the table,
# draws docs/dither/noise-spectra.png (or the path given) and fails when a shape misses
# its goal. Installs what it needs (sox, numpy, matplotlib) when missing.
#   bash bench/dither/run.sh [PLOT.png]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${DORNEO_BUILD_DIR:-$here/build}"
# shellcheck source=../install-missing.sh
source "$here/bench/install-missing.sh"
install_missing sox python3-numpy python3-matplotlib

[ -x "$build/tools/dorneo-render" ] || cmake --build "$build" --target dorneo-render -j 2
# Debian's interpreter, which the packages above serve (not one first on PATH).
exec /usr/bin/python3 "$here/bench/dither/dither_compare.py" --render "$build/tools/dorneo-render" \
    --plot "${1:-$here/docs/dither/noise-spectra.png}"
