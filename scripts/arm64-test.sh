#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Cross-compiles the engine, its tests and its benchmark for 64-bit Arm and runs the tests under
# qemu-user: the same results on a NEON target as on this one. The benchmark runs briefly, to show
# it works; --bench runs it in full, with any further arguments.
# Usage: scripts/arm64-test.sh [--bench [benchmark arguments...]]
set -euo pipefail
cd "$(dirname "$0")"/..

# Debian's cross compiler and emulator, and Google Benchmark built for arm64 (multiarch).
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
  $SUDO apt-get update -qq
fi
missing=()
for p in g++-aarch64-linux-gnu qemu-user libxsimd-dev googletest libbenchmark-dev:arm64; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "arm64-test: installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build=build/arm64
cmake -S tests/dsp/standalone -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/aarch64-linux-gnu.cmake" >/dev/null
cmake --build "$build" -j2

if [ "${1:-}" = "--bench" ]; then
  shift
  qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/kronvald-enginebench" "$@"
else
  (cd "$build" && ctest --output-on-failure)
  qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/kronvald-enginebench" --benchmark_min_time=0.01 >/dev/null
  echo "arm64-test: the engine benchmark runs"
fi
