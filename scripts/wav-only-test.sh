#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the renderer as it is built where libsndfile is missing (macOS and Windows may lack it):
# with KRONVALD_SNDFILE off it must still build, render WAV, and refuse the other formats by name
# with the exit codes its --help gives (1 for an input it cannot read, 2 for an output it cannot
# write).
set -euo pipefail
cd "$(dirname "$0")"/..

nice -n 10 bash scripts/build.sh wav-only >/dev/null
render=build/wav-only/tools/kronvald-render

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1] + "/in.wav", "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<hh", v, v) for v in (int(16000 * math.sin(i / 10)) for i in range(4800))))
# A FLAC stream's first bytes: enough for the renderer to know what it is not built to read.
open(sys.argv[1] + "/in.flac", "wb").write(b"fLaC" + bytes(60))
PY

fail() { echo "wav-only-test: $*" >&2; exit 1; }
"$render" --help | grep -q "reads and writes WAV only" || fail "--help does not say this build reads and writes WAV only"
"$render" "$work/in.wav" "$work/out.wav" --mix 50 >/dev/null 2>&1 || fail "a WAV render failed"
[ -s "$work/out.wav" ] || fail "the WAV render wrote nothing"
set +e
"$render" "$work/in.flac" "$work/out2.wav" >/dev/null 2>"$work/err1"; in=$?
"$render" "$work/in.wav" "$work/out.flac" >/dev/null 2>"$work/err2"; out=$?
set -e
[ "$in" = 1 ] && grep -q "FLAC" "$work/err1" || fail "a FLAC input gave exit $in: $(cat "$work/err1")"
[ "$out" = 2 ] && grep -q "FLAC" "$work/err2" || fail "a FLAC output gave exit $out: $(cat "$work/err2")"
[ ! -e "$work/out.flac" ] || fail "a refused FLAC output left a file"
echo "wav-only-test: the renderer without libsndfile builds, renders WAV and refuses FLAC by name"
