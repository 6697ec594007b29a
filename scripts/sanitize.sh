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

build="build-$kind"
source scripts/clang-build.sh
clang_build "$build" kronvald-tests "$sanitizers" "$sanitizers"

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
