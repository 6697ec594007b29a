#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the web page and tests it: the engine's own tests compiled by emscripten and run under
# node, then the page in headless Chromium from a server on 127.0.0.1 (tests/web/page_test.py:
# its audio against kronvald-render's bytes, its knob and messages, its screenshots against the
# editor's snapshots, kept in build/web/test).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/web-env.sh

bash scripts/web-build.sh

# The engine's tests as WebAssembly: the same SSE2 kernel, reached through WebAssembly SIMD.
bash scripts/build.sh web-engine-tests --target kronvald-engine-tests >/dev/null
ctest --preset web-engine-tests

/usr/bin/python3 tests/web/page_test.py --site build/web/site --render build/release/tools/kronvald-render \
  --engine-run build/web/native/kronvald-engine-run --out build/web/test
echo "web-test: the engine under node and the page in Chromium passed"
