#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The main job: set up, build, install the plug-ins for this user, and render the demo loop.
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
