#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The main job: set up, build what it installs and renders (no tests or benchmarks: ./test.sh
# builds those), install the plug-ins for this user, render the demo loop and draw the README's
# curves.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh main
# The framework's resource tool is built inside the configure step, by a nested build that runs
# one compiler at a time unless told otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# The tests' switches are the preset's; here they are turned off for this configure only, so the
# tree ./test.sh configures next gets them back and reuses every object built here.
cmake --preset release -DKRONVALD_BUILD_TESTS=OFF -DKRONVALD_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build --preset release -j"$(nproc)" --target \
  install_plugins Kronvald_Standalone kronvald-render kronvald-demo-loop kronvald-plots
tools=build/release/tools
mkdir -p demo
"$tools/kronvald-demo-loop" demo/input.wav
for mix in 0 50 100; do
  "$tools/kronvald-render" demo/input.wav "demo/mix-$mix.wav" --mix "$mix"
done
# The README's curves, measured on the processor and drawn by Debian's matplotlib.
"$tools/plots/kronvald-plots" build/release/plots
/usr/bin/python3 tools/plots/plots.py build/release/plots docs
