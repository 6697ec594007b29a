#!/usr/bin/env bash
# Sets up the machine if needed, then configures and builds everything in Release into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
# Paths inside the checkout are hashed relative to it, so every clone shares the compile cache.
export CCACHE_BASEDIR="$PWD"
juce_dir=$(bash scripts/setup.sh | tail -n 1)
cmake -S . -B build -DKRONVALD_JUCE_DIR="$juce_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" "$@"
