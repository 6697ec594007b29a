#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Speed of KRONVALD's LV2 against peer compressors from Debian, on the demo loop.
# Usage: scripts/peer-bench.sh [--repetitions N] [--seconds S] [--block N]
#        scripts/peer-bench.sh --footprint [--repetitions N] [--idle-seconds S] [--settle-seconds S] [--instances N] [--only NAME]
#        scripts/peer-bench.sh --editor-open [--repetitions N] [--quiet-ms MS] [--only NAME]
# (the second: idle CPU, instantiation time and memory of loaded instances, not their speed; the
# third: the cold open of each plug-in's window in jalv.gtk3, under Xvfb with a JACK dummy server)
set -euo pipefail
cd "$(dirname "$0")"/..
bash scripts/setup.sh peers >/dev/null
bash scripts/build.sh release --target kronvald-peerbench Kronvald_LV2 >/dev/null
export LV2_PATH="$PWD/build/release/Kronvald_artefacts/Release/LV2:/usr/lib/lv2"
bench=build/release/benchmarks/kronvald-peerbench
case " $* " in
  *" --editor-open "*)
    # A JACK server of our own, with no sound card, for jalv to join; a headless X server for its window.
    export JACK_DEFAULT_SERVER="kronvald-bench-$$" JACK_NO_AUDIO_RESERVATION=1
    jackd --no-realtime -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
    jack=$!
    # Every window at the scale it is built for: no desktop setting of this machine's user.
    XDG_CONFIG_HOME=$(mktemp -d)
    export XDG_CONFIG_HOME
    trap 'kill "$jack" 2>/dev/null; wait "$jack" 2>/dev/null || true; rm -rf "$XDG_CONFIG_HOME"' EXIT
    for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
    xvfb-run -a -s "-screen 0 1920x1080x24" "$bench" "$@"
    ;;
  *) "$bench" "$@" ;;
esac
