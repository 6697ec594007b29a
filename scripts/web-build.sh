#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the web page into build/web/site: a static folder any web server can serve.
#
#   scripts/web-build.sh
#
# The engine is compiled to WebAssembly by Debian's emscripten; the demo loop and the knob's
# pictures and numbers come from the native tools (the knob is painted by the editor's own code).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/web-env.sh

bash scripts/setup.sh web
bash scripts/build.sh release --target kronvald-render kronvald-demo-loop kronvald-knobstrip >/dev/null

bash scripts/build.sh web-engine >/dev/null
# The same without WebAssembly SIMD, for browsers that lack it: it must hold no vector instruction.
bash scripts/build.sh web-engine-scalar >/dev/null
if wasm-dis build/web/engine-scalar/kronvald-engine-scalar.wasm | grep -q v128; then
  echo "web-build: the scalar module uses WebAssembly SIMD" >&2
  exit 1
fi
# The same C interface natively: the reference the page's output is held to.
bash scripts/build.sh web-native >/dev/null

site=build/web/site
rm -rf "$site"
mkdir -p "$site"
cp web/index.html web/style.css web/*.js build/web/engine/kronvald-engine.wasm \
  build/web/engine-scalar/kronvald-engine-scalar.wasm "$site"/
# The licence and the README, which the page links to.
cp LICENSE README.md "$site"/

# The demo loop as FLAC: lossless, a third of the WAV. FLAC carries whole numbers, so the loop's
# float samples become 24-bit ones first (rounded; the loop peaks at -1 dBFS, nothing clips).
build/release/tools/kronvald-demo-loop build/web/demo.wav >/dev/null
/usr/bin/python3 -c 'import sys, wave, numpy as np
raw = open(sys.argv[1], "rb").read()
at = raw.index(b"data") + 8
size = int.from_bytes(raw[at - 4:at], "little")
samples = np.frombuffer(raw[at:at + size], dtype="<f4")
ints = np.clip(np.round(samples.astype(np.float64) * 2**23), -2**23, 2**23 - 1).astype("<i4")
out = wave.open(sys.argv[2], "wb")
fmt = raw.index(b"fmt ") + 8
out.setnchannels(int.from_bytes(raw[fmt + 2:fmt + 4], "little")); out.setsampwidth(3)
out.setframerate(int.from_bytes(raw[fmt + 4:fmt + 8], "little"))
out.writeframes(ints.view(np.uint8).reshape(-1, 4)[:, :3].tobytes())
out.close()' build/web/demo.wav build/web/demo-24.wav
flac --silent --best --force -o "$site/demo.flac" build/web/demo-24.wav

# The knob's pictures at the screen's scale: 1x and 2x, each frame in the same box.
strip=build/web/knobstrip
rm -rf "$strip"
build/release/tools/knobstrip/kronvald-knobstrip "$strip" --scale 1 --scale 2 >/dev/null
cp "$strip/editor.png" "$strip/editor@2x.png" "$strip/knob-strip.json" "$site"/
# The frames as lossy WebP: a tenth of the PNG's size, and the knob's surface hides the loss.
for name in knob-strip knob-strip@2x; do
  /usr/bin/python3 -c 'import sys; from PIL import Image
Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2], "WEBP", quality=90, method=6)' \
    "$strip/$name.png" "$site/$name.webp"
done

echo "web-build: $site ($(du -sh "$site" | cut -f1)); serve it with"
echo "  python3 -m http.server 8000 --bind 127.0.0.1 --directory $site"
echo "and open http://127.0.0.1:8000/"
