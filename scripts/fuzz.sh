#!/usr/bin/env bash
# Builds the saved-state fuzzer (build-fuzz/, clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
#
#   scripts/fuzz.sh [seconds]     default 60
#
# It starts from the committed seeds in tests/fuzz/corpus and keeps what it finds in
# build-fuzz/corpus; a crashing input is written to build-fuzz/artifacts/ and the script fails.
# Replay one with: build-fuzz/tests/fuzz/kronvald-state-fuzzer <file>
set -euo pipefail
cd "$(dirname "$0")/.."
# Paths inside the checkout are hashed relative to it, so every clone shares the compile cache.
export CCACHE_BASEDIR="$PWD"

seconds=${1:-60}
build=build-fuzz
# The fuzzer's own main and the sanitizer runtimes come in through the target's link options.
source scripts/clang-build.sh
clang_build "$build" kronvald-state-fuzzer \
  "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  "-fsanitize=address,undefined" -DKRONVALD_BUILD_FUZZER=ON

mkdir -p "$build/corpus" "$build/artifacts"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/tests/fuzz/kronvald-state-fuzzer" \
  -max_total_time="$seconds" -timeout=10 -max_len=131072 -rss_limit_mb=2048 \
  -dict=tests/fuzz/state.dict -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
  "$build/corpus" tests/fuzz/corpus
