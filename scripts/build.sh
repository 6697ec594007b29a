#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Sets up the machine if needed, then configures and builds a preset (default: release; every
# build we make is one, CMakePresets.json) into its folder, build/<preset>/ for most. Extra
# arguments go to the build (for example --target kronvald-tests).
#
#   scripts/build.sh [preset] [cmake --build options]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
[ $# -gt 0 ] && shift
case "$preset" in
  asan|tsan) bash scripts/setup.sh sanitizers ;;
  *) bash scripts/setup.sh ;;
esac
# The framework's resource tool is built inside the configure step, by a nested build that runs
# one compiler at a time unless told otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# A folder configured before from another source folder (the engine-only builds were once
# configured from their own) is started afresh.
cmake --preset "$preset" >/dev/null 2>&1 || cmake --preset "$preset" --fresh >/dev/null
cmake --build --preset "$preset" -j"$(nproc)" "$@"
