#!/usr/bin/env bash
# Speed of KRONVALD's LV2 against peer compressors from Debian, on the demo loop.
# Usage: scripts/peer-bench.sh [--repetitions N] [--seconds S]
set -euo pipefail
cd "$(dirname "$0")"/..
KRONVALD_EXTRA_PACKAGES="x42-plugins lsp-plugins-lv2 calf-plugins" bash scripts/setup.sh >/dev/null
bash scripts/build.sh --target kronvald-peerbench Kronvald_LV2 >/dev/null
LV2_PATH="$PWD/build/Kronvald_artefacts/Release/LV2:/usr/lib/lv2" build/benchmarks/kronvald-peerbench "$@"
