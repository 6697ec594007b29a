#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the test program with a sanitizer (preset asan or tsan, build/<preset>/) and runs it.
#
#   scripts/sanitize.sh asan   AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer over
#                              the whole test program
#   scripts/sanitize.sh tsan   ThreadSanitizer over the tests that start threads
#                              (kronvald-thread-tests)
#
# KRONVALD_SANITIZE_BUILD_ONLY=1 stops after the build. KRONVALD_STRESS_SECONDS sets how long the
# concurrency test runs under ThreadSanitizer (default 20), KRONVALD_SOAK_SECONDS the soak's CPU
# budget under AddressSanitizer (default 10: the point here is memory errors, not coverage of
# random settings).
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-}
case "$kind" in
  asan|tsan) ;;
  *) echo "usage: $0 asan|tsan" >&2; exit 2 ;;
esac
# The sanitizer builds are background work beside whatever else the machine does.
target=kronvald-tests
[ "$kind" = tsan ] && target=kronvald-thread-tests
nice -n 10 bash scripts/build.sh "$kind" --target "$target"

[ "${KRONVALD_SANITIZE_BUILD_ONLY:-0}" = 1 ] && exit 0

tests=build/$kind/tests/$target
case "$kind" in
  asan)
    export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:abort_on_error=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export KRONVALD_SOAK_SECONDS="${KRONVALD_SOAK_SECONDS:-10}"
    # The test program as one process, so LeakSanitizer's check at exit covers every test.
    "$tests" ;;
  tsan)
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
    export KRONVALD_STRESS_SECONDS="${KRONVALD_STRESS_SECONDS:-20}"
    "$tests" ;;
esac
