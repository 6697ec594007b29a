#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Cross-compiles the engine and its tests for 64-bit Windows with MinGW-w64 and runs them under
# wine: the C library there has no exp10f, so this is the run that takes the other path.
# Usage: scripts/windows-test.sh
set -euo pipefail
cd "$(dirname "$0")"/..
bash scripts/setup.sh windows

build=build/windows
# xsimd's headers only, in a folder of their own: adding the system's include folder to a
# Windows build would put glibc's headers in front of MinGW's.
mkdir -p "$build/xsimd-include"
ln -sfn "$(dirname "$(find /usr/include -maxdepth 2 -name xsimd.hpp -path '*xsimd/*' | head -1)")" "$build/xsimd-include/xsimd"

cmake -S tests/dsp/standalone -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/x86_64-w64-mingw32.cmake" \
  -DKRONVALD_XSIMD_INCLUDE="$PWD/$build/xsimd-include" >/dev/null
cmake --build "$build" -j2

# A prefix of its own, made on first use, and wine's own messages kept out of the test output.
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all
(cd "$build" && ctest --output-on-failure)
