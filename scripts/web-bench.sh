#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The engine in WebAssembly against native: the engine benchmark (benchmarks/EngineBench.cpp)
# compiled by emscripten as the web page's module is and run under node, the same rows as the
# native program's; then the page's own module in headless Chromium, fed block by block as its
# worklet feeds it (benchmarks/web). Arguments go to the node run (for example
# --benchmark_filter=engine).
# Usage: scripts/web-bench.sh [benchmark arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/web-env.sh
source scripts/benchmark-source.sh

bash scripts/setup.sh web
build=build/web/bench
mkdir -p "$build"
# Google Benchmark: Debian ships no WebAssembly build, so its source package is built with the rest.
fetch_benchmark_source "$build/google-benchmark-source"
bash scripts/build.sh web-engine-bench --target kronvald-enginebench >/dev/null
"${web_node[@]}" "$build/kronvald-enginebench.js" "$@"
[ -f build/web/site/kronvald-engine.wasm ] || bash scripts/web-build.sh >/dev/null
/usr/bin/python3 benchmarks/web/browser_bench.py build/web/site
