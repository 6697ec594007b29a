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
# clang 14 with its sanitizer and libFuzzer runtimes, installed on top of what a build needs.
juce_dir=$(KRONVALD_EXTRA_PACKAGES="clang-14 libclang-rt-14-dev ${KRONVALD_EXTRA_PACKAGES:-}" bash scripts/setup.sh | tail -n 1)
cc=$(command -v clang-14 || command -v clang)
cxx=$(command -v clang++-14 || command -v clang++)
build=build-fuzz
instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# The fuzzer's own main and the sanitizer runtimes come in through the target's link options.
nice -n 10 cmake -S . -B "$build" \
  -DKRONVALD_JUCE_DIR="$juce_dir" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DKRONVALD_BUILD_BENCHMARKS=OFF -DKRONVALD_BUILD_FUZZER=ON >/dev/null
nice -n 10 cmake --build "$build" -j"$(nproc)" --target kronvald-state-fuzzer

mkdir -p "$build/corpus" "$build/artifacts"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/tests/fuzz/kronvald-state-fuzzer" \
  -max_total_time="$seconds" -timeout=10 -max_len=4096 -rss_limit_mb=2048 \
  -dict=tests/fuzz/state.dict -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
  "$build/corpus" tests/fuzz/corpus
