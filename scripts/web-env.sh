# SPDX-License-Identifier: AGPL-3.0-or-later
# What Debian 12's emscripten needs on these machines, sourced by the web scripts.

# node 20 does not search Debian's node modules, which emcc's JavaScript step imports.
export NODE_PATH=/usr/share/nodejs
# The glue that emscripten 3.1.6 writes loads its module with fetch() whenever fetch exists, and
# node's fetch cannot read a file path.
web_node=(node --no-experimental-fetch)

# xsimd's headers from a folder of their own: an include of /usr/include would put glibc's
# headers before emscripten's own C library.
web_xsimd_include() {
  local dir=build/web/xsimd-include
  mkdir -p "$dir"
  ln -sfn /usr/include/xsimd "$dir/xsimd"
  echo "$PWD/$dir"
}

# Configures SOURCE into BUILD with emcmake. Its default test emulator passes node a flag node 20
# refuses, so the tests run under node with the flag above instead.
web_emcmake() {
  local source=$1 build=$2
  shift 2
  local log
  log=$(emcmake cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DKRONVALD_XSIMD_INCLUDE="$(web_xsimd_include)" \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$(IFS=';'; echo "${web_node[*]}")" "$@" 2>&1) || { echo "$log" >&2; return 1; }
}

# Configures the engine-only project (tests/dsp/standalone) into BUILD for WebAssembly: the SSE2
# kernel reached through WebAssembly SIMD, GoogleTest without threads, memory that may grow.
web_emcmake_standalone() {
  local build=$1
  shift
  web_emcmake tests/dsp/standalone "$build" -DCMAKE_CXX_FLAGS="-msimd128 -msse2" \
    -Dgtest_disable_pthreads=ON -DCMAKE_EXE_LINKER_FLAGS="-sALLOW_MEMORY_GROWTH=1" "$@"
}
