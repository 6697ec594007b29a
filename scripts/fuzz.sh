#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the saved-state fuzzer (in the asan preset: libFuzzer, AddressSanitizer and UBSan) and
# runs it for a bounded time.
#
#   scripts/fuzz.sh [seconds]     default 60
#
# It starts from the committed seeds in tests/fuzz/corpus and keeps what it finds in
# build/asan/corpus; a crashing input is written to build/asan/artifacts/ and the script fails.
# Replay one with: build/asan/tests/fuzz/kronvald-state-fuzzer <file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build/asan
nice -n 10 bash scripts/build.sh asan --target kronvald-state-fuzzer

mkdir -p "$build/corpus" "$build/artifacts"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/tests/fuzz/kronvald-state-fuzzer" \
  -max_total_time="$seconds" -timeout=10 -max_len=131072 -rss_limit_mb=2048 \
  -dict=tests/fuzz/state.dict -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
  "$build/corpus" tests/fuzz/corpus
