#!/usr/bin/env bash
# Builds the tests with a sanitizer in a build directory of their own and runs them.
#
#   scripts/sanitize.sh asan   AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer over
#                              the whole test program, kronvald-tests (build-asan/)
#   scripts/sanitize.sh tsan   ThreadSanitizer over the concurrency test (build-tsan/)
#
# KRONVALD_SANITIZE_BUILD_ONLY=1 stops after the build. KRONVALD_STRESS_SECONDS sets how long the
# concurrency test runs under ThreadSanitizer (default 20), KRONVALD_SOAK_SECONDS the soak's CPU
# budget under AddressSanitizer (default 10: the normal build soaks for longer; here the point is
# memory errors, not coverage of random settings).
set -euo pipefail
cd "$(dirname "$0")/.."
# Paths inside the checkout are hashed relative to it, so every clone shares the compile cache.
export CCACHE_BASEDIR="$PWD"

kind=${1:-}
case "$kind" in
  asan)
    # Every undefined-behaviour report stops the program, so a report cannot scroll by unnoticed.
    sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" ;;
  tsan)
    sanitizers="-fsanitize=thread -fno-omit-frame-pointer" ;;
  *)
    echo "usage: $0 asan|tsan" >&2
    exit 2 ;;
esac

# clang 14 with its sanitizer and libFuzzer runtimes, installed on top of what a build needs.
juce_dir=$(KRONVALD_EXTRA_PACKAGES="clang-14 libclang-rt-14-dev ${KRONVALD_EXTRA_PACKAGES:-}" bash scripts/setup.sh | tail -n 1)
cc=$(command -v clang-14 || command -v clang)
cxx=$(command -v clang++-14 || command -v clang++)
build="build-$kind"

# -O1 keeps the suite quick under the sanitizer; no NDEBUG, so JUCE's assertions and its leak
# detector stay on as well.
nice -n 10 cmake -S . -B "$build" \
  -DKRONVALD_JUCE_DIR="$juce_dir" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers" \
  -DKRONVALD_BUILD_BENCHMARKS=OFF >/dev/null
nice -n 10 cmake --build "$build" -j"$(nproc)" --target kronvald-tests

[ "${KRONVALD_SANITIZE_BUILD_ONLY:-0}" = 1 ] && exit 0

case "$kind" in
  asan)
    export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:abort_on_error=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export KRONVALD_SOAK_SECONDS="${KRONVALD_SOAK_SECONDS:-10}"
    # The test program as one process, so LeakSanitizer's check at exit covers every test. The
    # host tests stay out: they load the bundles into programs that are not instrumented.
    "$build/tests/kronvald-tests" ;;
  tsan)
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
    export KRONVALD_STRESS_SECONDS="${KRONVALD_STRESS_SECONDS:-20}"
    "$build/tests/kronvald-tests" --gtest_filter='Concurrency.*' ;;
esac
