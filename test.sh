#!/usr/bin/env bash
# Set up, build, and run every test: the CTest suite (unit tests, soak, host tests), then the
# AddressSanitizer + UndefinedBehaviorSanitizer build of the suite, the ThreadSanitizer
# concurrency test and a bounded fuzzing run of the saved state.
# KRONVALD_QUICK=1 runs the CTest suite only.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
(cd build && ctest --output-on-failure --timeout 900 -j"$(nproc)") | tee "$log"
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
if [ "${KRONVALD_QUICK:-0}" = 1 ]; then
  echo "ctest: $((total - failed)) passed, $failed failed"
  exit 0
fi
bash scripts/sanitize.sh asan
bash scripts/sanitize.sh tsan
bash scripts/fuzz.sh "${KRONVALD_FUZZ_SECONDS:-60}"
echo "sanitizers and fuzzing: clean"
echo "ctest: $((total - failed)) passed, $failed failed"
