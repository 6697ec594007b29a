#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Opens the installed LV2 in Debian's jalv.gtk3 on a virtual screen, drags the knob up by 240
# pixels (half its range) and saves before/after screenshots side by side as docs/jalv-drag.png.
# Needs: jalv jackd2 xvfb xdotool imagemagick python3-pil, and ./run.sh (installs the plug-in).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$out"' EXIT
export DISPLAY=:97
Xvfb "$DISPLAY" -screen 0 800x700x24 >/dev/null 2>&1 &
sleep 1
jackd -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
sleep 2
jalv.gtk3 https://kronvald.audio/plugins/kronvald >"$out/jalv.log" 2>&1 &
sleep 6
shot() { xwd -root -silent | convert-im6.q16 xwd:- png:"$1"; }
shot "$out/open.png"
wid=$(xdotool search --name KRONVALD | head -1)
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove $((X + 202)) $((Y + 269)) mousedown 1
for _ in $(seq 1 24); do xdotool mousemove_relative -- 0 -10; sleep 0.03; done
xdotool mouseup 1
sleep 1
shot "$out/dragged.png"
/usr/bin/python3 - "$out" "$WIDTH" "$HEIGHT" <<'PY'
import sys
from PIL import Image
d, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
a = Image.open(f"{d}/open.png").crop((0, 0, w, h))
b = Image.open(f"{d}/dragged.png").crop((0, 0, w, h))
pair = Image.new("RGB", (2 * w + 10, h))
pair.paste(a, (0, 0)); pair.paste(b, (w + 10, 0))
pair.save("docs/jalv-drag.png")
PY
echo "wrote docs/jalv-drag.png"
