#!/usr/bin/env bash
# The main job: set up, build, install the plug-ins for this user, and render the demo loop.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh
cmake --build build --target install_plugins
mkdir -p demo
build/tools/kronvald-demo-loop demo/input.wav
for mix in 0 50 100; do
  build/tools/kronvald-render demo/input.wav "demo/mix-$mix.wav" --mix "$mix"
done
