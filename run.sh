#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The main job: set up, build, install the plug-ins for this user, render the demo loop and draw
# the README's curves.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh release
cmake --build --preset release --target install_plugins
tools=build/release/tools
mkdir -p demo
"$tools/kronvald-demo-loop" demo/input.wav
for mix in 0 50 100; do
  "$tools/kronvald-render" demo/input.wav "demo/mix-$mix.wav" --mix "$mix"
done
# The README's curves, measured on the processor and drawn by Debian's matplotlib.
"$tools/plots/kronvald-plots" build/release/plots
/usr/bin/python3 tools/plots/plots.py build/release/plots docs
