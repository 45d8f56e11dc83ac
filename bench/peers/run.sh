#!/usr/bin/env bash
# Dorneo's processor (its VST3 bundle, safety limiter on, no editor) against x42-dpl, LSP's
# compressor_stereo, ZamCompX2 and ffmpeg's acompressor on one generated programme: prints
# each task's best processing time and the ratio peer / Dorneo as a table. Installs the
# peers when missing. Not part of the set-up or the test suite.
#   bash bench/peers/run.sh [seconds] [repeats]     (defaults: 60 s, best of 5)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${DORNEO_BUILD_DIR:-$here/build}"
# shellcheck source=../install-missing.sh
source "$here/bench/install-missing.sh"
# lilv is looked for when the build is configured: again after installing it.
install_missing x42-plugins lsp-plugins-lv2 zam-plugins ffmpeg liblilv-dev lv2-dev
if [ "${INSTALLED:-}" = yes ]; then cmake "$build" > /dev/null; fi

cmake --build "$build" --target dorneo-peers Dorneo_VST3 -j 2
bundle="$(find "$build" -name Dorneo.vst3 -type d -path '*VST3*' | head -n 1)"
[ -n "$bundle" ] || { echo "peers bench: no Dorneo.vst3 under $build" >&2; exit 1; }
exec "$build/bench/dorneo-peers" "$bundle" "${1:-60}" "${2:-5}"
