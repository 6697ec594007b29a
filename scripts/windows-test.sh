#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Cross-compiles the engine, its tests and its benchmark for 64-bit Windows with MinGW-w64 and runs
# them under wine: the C library there has no exp10f, so this is the run that takes the other path.
# The benchmark runs briefly, to show it works; --bench runs it in full, with any further arguments.
# Usage: scripts/windows-test.sh [--bench [benchmark arguments...]]
set -euo pipefail
cd "$(dirname "$0")"/..
bash scripts/setup.sh windows

build=build/windows
# Google Benchmark: Debian ships no MinGW build, so its Debian source package is built with the
# rest, from the folder the preset names.
source scripts/benchmark-source.sh
fetch_benchmark_source "$build/google-benchmark-source"
bash scripts/build.sh windows

# A prefix of its own, made on first use, and wine's own messages kept out of the test output.
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all
if [ "${1:-}" = "--bench" ]; then
  shift
  wine "$build/kronvald-enginebench.exe" "$@"
else
  ctest --preset windows
  wine "$build/kronvald-enginebench.exe" --benchmark_min_time=0.01 >/dev/null
  echo "windows-test: the engine benchmark runs"
fi
