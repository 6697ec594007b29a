#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Speed of KRONVALD's LV2 against peer compressors from Debian, on the demo loop.
# Usage: scripts/peer-bench.sh [--repetitions N] [--seconds S] [--block N]
#        scripts/peer-bench.sh --footprint [--repetitions N] [--idle-seconds S] [--settle-seconds S] [--instances N] [--only NAME]
# (the second: idle CPU, instantiation time and memory of loaded instances, not their speed)
set -euo pipefail
cd "$(dirname "$0")"/..
bash scripts/setup.sh peers >/dev/null
bash scripts/build.sh release --target kronvald-peerbench Kronvald_LV2 >/dev/null
LV2_PATH="$PWD/build/release/Kronvald_artefacts/Release/LV2:/usr/lib/lv2" build/release/benchmarks/kronvald-peerbench "$@"
