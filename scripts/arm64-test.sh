#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Cross-compiles the engine, its tests and its benchmark for 64-bit Arm and runs the tests under
# qemu-user: the same results on a NEON target as on this one. The benchmark runs briefly, to show
# it works; --bench runs it in full, with any further arguments.
# Usage: scripts/arm64-test.sh [--bench [benchmark arguments...]]
set -euo pipefail
cd "$(dirname "$0")"/..

# Debian's cross compiler and emulator, and Google Benchmark built for arm64 (multiarch).
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO dpkg --add-architecture arm64
  $SUDO apt-get update -qq
fi
KRONVALD_EXTRA_PACKAGES="g++-aarch64-linux-gnu qemu-user googletest libbenchmark-dev:arm64" bash scripts/setup.sh

bash scripts/build.sh arm64
bench=build/arm64/kronvald-enginebench

if [ "${1:-}" = "--bench" ]; then
  shift
  qemu-aarch64 -L /usr/aarch64-linux-gnu "$bench" "$@"
else
  ctest --preset arm64
  qemu-aarch64 -L /usr/aarch64-linux-gnu "$bench" --benchmark_min_time=0.01 >/dev/null
  echo "arm64-test: the engine benchmark runs"
fi
