#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the engine, its tests and its benchmark with no vector unit (KRONVALD_ENGINE_SCALAR), as a
# target xsimd serves none of must (WebAssembly without SIMD), natively, and runs the tests: the
# scalar kernel held to the plain formulas, and its output's bits the same as those of the scalar
# kernel inside the Release build (build/release, built first by ./test.sh).
set -euo pipefail
cd "$(dirname "$0")"/..
export KRONVALD_LONG_TESTS=0 # the digest covers the quick signals; both runs must make the same

check=EngineBits.ScalarKernelAgreesWithTheVectorOnes
digest=$(build/release/tests/kronvald-tests --gtest_filter="$check" \
  | sed -n 's/.*scalar kernel output digest: \([0-9a-f]*\).*/\1/p')
[ -n "$digest" ] || { echo "scalar-test: no digest from build/release's $check" >&2; exit 1; }

bash scripts/build.sh engine-scalar
KRONVALD_SCALAR_DIGEST=$digest ctest --preset engine-scalar
build/engine-scalar/kronvald-enginebench --benchmark_min_time=0.01 >/dev/null
echo "scalar-test: the engine with no vector unit passes and gives the scalar kernel's bits ($digest)"
