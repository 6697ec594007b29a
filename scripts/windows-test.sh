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
# xsimd's headers only, in a folder of their own: adding the system's include folder to a
# Windows build would put glibc's headers in front of MinGW's.
mkdir -p "$build/xsimd-include"
ln -sfn "$(dirname "$(find /usr/include -maxdepth 2 -name xsimd.hpp -path '*xsimd/*' | head -1)")" "$build/xsimd-include/xsimd"

# Google Benchmark: Debian ships no MinGW build, so its Debian source package is built with the rest.
source scripts/benchmark-source.sh
benchmark_source="$build/google-benchmark-source"
fetch_benchmark_source "$benchmark_source"

cmake -S tests/dsp/standalone -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/x86_64-w64-mingw32.cmake" \
  -DKRONVALD_XSIMD_INCLUDE="$PWD/$build/xsimd-include" \
  -DKRONVALD_BENCHMARK_SOURCE_DIR="$PWD/$benchmark_source" >/dev/null
cmake --build "$build" -j2

# A prefix of its own, made on first use, and wine's own messages kept out of the test output.
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all
if [ "${1:-}" = "--bench" ]; then
  shift
  wine "$build/kronvald-enginebench.exe" "$@"
else
  (cd "$build" && ctest --output-on-failure)
  wine "$build/kronvald-enginebench.exe" --benchmark_min_time=0.01 >/dev/null
  echo "windows-test: the engine benchmark runs"
fi
