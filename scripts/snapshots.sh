#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Renders the editor pictures in docs/ from the built renderer (run ./run.sh or scripts/build.sh first).
set -euo pipefail
cd "$(dirname "$0")/.."
render=build/release/tools/kronvald-render
for mix in 0 50 100; do
  for scale in 1 2; do
    "$render" --snapshot "docs/editor-mix$mix-x$scale.png" --mix "$mix" --scale "$scale"
  done
done
"$render" --snapshot docs/editor-sparks-x2.png --mix 70 --scale 2 --level 0.8 --seconds 3
# The output at +6 dBFS for a second: the sparks, and OVER lit under the knob.
for scale in 1 2; do
  "$render" --snapshot "docs/editor-over-x$scale.png" --mix 100 --scale "$scale" --level 2 --seconds 1
done

# The pointer at six settings, side by side: the knob cut out of each snapshot.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for mix in 0 25 50 52 75 100; do
  "$render" --snapshot "$tmp/p$mix.png" --mix "$mix" --scale 2 >/dev/null
done
/usr/bin/python3 - "$tmp" <<'PY'
import sys
from PIL import Image, ImageDraw
sys.path.insert(0, "scripts")
import layout
tmp = sys.argv[1]
mixes = [0, 25, 50, 52, 75, 100]
# The knob's drawing area in the twice-size snapshots.
cx, cy, side = layout.knob_square(2)
side = round(side)
left, top = round(cx - side / 2), round(cy - side / 2)
box = (left, top, left + side, top + side)
sheet = Image.new("RGBA", (side * len(mixes), side + 28), (40, 38, 36, 255))
draw = ImageDraw.Draw(sheet)
for i, mix in enumerate(mixes):
    sheet.paste(Image.open(f"{tmp}/p{mix}.png").crop(box), (i * side, 0))
    draw.text((i * side + side // 2 - 20, side + 8), f"mix {mix}", fill=(230, 200, 140, 255))
sheet.save("docs/pointer-sheet.png")
PY
echo "wrote docs/pointer-sheet.png"
