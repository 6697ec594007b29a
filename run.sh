#!/usr/bin/env bash
# The main job: set up, build, install the plug-ins for this user, render the demo loop and draw
# the README's curves.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh
cmake --build build --target install_plugins
mkdir -p demo
build/tools/kronvald-demo-loop demo/input.wav
for mix in 0 50 100; do
  build/tools/kronvald-render demo/input.wav "demo/mix-$mix.wav" --mix "$mix"
done
# The README's curves, measured on the processor and drawn by Debian's matplotlib.
build/tools/plots/kronvald-plots build/plots
/usr/bin/python3 tools/plots/plots.py build/plots docs
