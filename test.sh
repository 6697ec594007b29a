#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Sets up the machine, builds and runs the tests.
#
#   ./test.sh          the Release build and its whole CTest suite, long runs kept short: the
#                      loop for every change
#   ./test.sh --long   the same with the long runs (soak, sweeps, editor openings) at full length
#   ./test.sh --all    --long, then the engine's tests built with no vector unit (natively), the
#                      renderer built without libsndfile (WAV only, as where it is missing), compiled
#                      for arm64 and run under qemu and for Windows and run under wine, then the
#                      sanitizer builds (asan: AddressSanitizer + UBSan over the test program, then
#                      a bounded fuzzing run; tsan: the tests that start threads), then the web page (the
#                      engine's tests under node, the page in headless Chromium) — what CI runs
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-}
case "$mode" in
  ""|--long|--all) ;;
  *) echo "usage: $0 [--long|--all]" >&2; exit 2 ;;
esac
[ "$mode" = "" ] || export KRONVALD_LONG_TESTS=1

bash scripts/build.sh release
ctest --preset release -j"$(nproc)" --timeout 900

if [ "$mode" = --all ]; then
  # The engine's tests with no vector unit, as arm64 code under qemu and as Windows code under
  # wine, at the quick depth: emulation is slow, and the long signals have just run natively.
  bash scripts/scalar-test.sh
  bash scripts/wav-only-test.sh
  KRONVALD_LONG_TESTS=0 bash scripts/arm64-test.sh
  KRONVALD_LONG_TESTS=0 bash scripts/windows-test.sh
  bash scripts/sanitize.sh asan
  bash scripts/fuzz.sh "${KRONVALD_FUZZ_SECONDS:-60}"
  bash scripts/sanitize.sh tsan
  bash scripts/web-test.sh
  echo "test: cross builds, sanitizers, fuzzing and the web page clean"
fi
echo "test: all passed"
