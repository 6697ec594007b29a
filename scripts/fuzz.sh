#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the fuzzers (in the asan preset: libFuzzer, AddressSanitizer and UBSan) and runs each for
# a bounded time: the saved state (kronvald-state-fuzzer), the renderer's WAV input
# (kronvald-wav-fuzzer) and its FLAC, AIFF and Ogg Vorbis input (kronvald-sndfile-fuzzer), a third
# of the budget each.
#
#   scripts/fuzz.sh [seconds]     the whole budget, default 60
#
# Each starts from its committed seeds (tests/fuzz/corpus, wav-corpus, sndfile-corpus) and keeps what
# it finds in build/asan/corpus/<name>; a crashing input is written to build/asan/artifacts/ and
# the script fails. Replay one with: build/asan/tests/fuzz/kronvald-<name>-fuzzer <file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build/asan
nice -n 10 bash scripts/build.sh asan --target kronvald-state-fuzzer kronvald-wav-fuzzer kronvald-sndfile-fuzzer

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/artifacts"

# fuzz NAME SEEDS MAX_LEN [libFuzzer options...]
fuzz() {
  local name=$1 seeds=$2 max_len=$3
  shift 3
  mkdir -p "$build/corpus/$name"
  "$build/tests/fuzz/kronvald-$name-fuzzer" \
    -max_total_time="$((seconds / 3))" -timeout=10 -max_len="$max_len" -rss_limit_mb=2048 \
    -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 "$@" \
    "$build/corpus/$name" "$seeds"
}
fuzz state tests/fuzz/corpus 131072 -dict=tests/fuzz/state.dict
# An allocation of more than 64 MB from a file of at most 64 kB trusts a size the file claims.
fuzz wav tests/fuzz/wav-corpus 65536 -dict=tests/fuzz/wav.dict -malloc_limit_mb=64
# The same bound over the library's decoders: what a hostile header makes them allocate.
LSAN_OPTIONS="suppressions=tests/fuzz/sndfile.lsan-suppressions" \
  fuzz sndfile tests/fuzz/sndfile-corpus 65536 -malloc_limit_mb=64
