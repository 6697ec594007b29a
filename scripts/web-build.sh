#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the web page into build/web/site: a static folder any web server can serve.
#
#   scripts/web-build.sh
#
# The engine is compiled to WebAssembly by Debian's emscripten; the demo loop and the knob's
# pictures come from the native tools (the knob is painted by the editor's own code).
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
build/release/tools/kronvald-demo-loop "$site/demo.wav" >/dev/null
strip=build/web/knobstrip
build/release/tools/knobstrip/kronvald-knobstrip "$strip" >/dev/null
cp "$strip/editor.png" "$strip/knob-strip.json" "$site"/
# The frames as lossy WebP: a tenth of the PNG's size, and the knob's surface hides the loss.
/usr/bin/python3 -c 'import sys; from PIL import Image
Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2], "WEBP", quality=90, method=6)' \
  "$strip/knob-strip.png" "$site/knob-strip.webp"

echo "web-build: $site ($(du -sh "$site" | cut -f1)); serve it with"
echo "  python3 -m http.server 8000 --bind 127.0.0.1 --directory $site"
echo "and open http://127.0.0.1:8000/"
