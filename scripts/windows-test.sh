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

# Google Benchmark: Debian ships no MinGW build, so its Debian source package, the version the
# native build uses, is fetched from the archive once (through a source list of our own, which
# leaves the machine's apt set-up alone; apt checks it against the archive's signed index) and
# built with the rest.
benchmark_source="$build/google-benchmark-source"
if [ ! -f "$benchmark_source/CMakeLists.txt" ]; then
  apt_dir="$PWD/$build/apt"
  rm -rf "$apt_dir" && mkdir -p "$apt_dir/lists/partial"
  . /etc/os-release
  # The mirror the machine already installs from, or Debian's own.
  mirror=$(apt-cache policy | awk -v suite="$VERSION_CODENAME/main" '$3 == suite && /Packages/ {print $2; exit}')
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${mirror:-http://deb.debian.org/debian} $VERSION_CODENAME main" >"$apt_dir/sources.list"
  apt_options=(-qq -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$apt_dir/lists" -o APT::Sandbox::User="$(id -un)")
  apt-get "${apt_options[@]}" update
  version=$(dpkg-query -W -f='${source:Version}\n' "libbenchmark-dev:$(dpkg --print-architecture)")
  (cd "$apt_dir" && apt-get "${apt_options[@]}" source "benchmark=$version" >/dev/null)
  mv "$apt_dir"/benchmark-*/ "$benchmark_source"
  rm -rf "$apt_dir"
fi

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
