# Sourced by the sanitizer and fuzzing scripts: builds one target with clang 14 in a build
# directory of its own, installing clang and its sanitizer and libFuzzer runtimes on top of what
# a build needs.
#
#   clang_build BUILD_DIR TARGET COMPILE_FLAGS LINK_FLAGS [more cmake options]
#
# -O1 keeps runs quick under a sanitizer; no NDEBUG, so JUCE's assertions and its leak detector
# stay on as well.
clang_build() {
  local build=$1 target=$2 compile=$3 link=$4
  shift 4
  local juce_dir cc cxx
  juce_dir=$(KRONVALD_EXTRA_PACKAGES="clang-14 libclang-rt-14-dev ${KRONVALD_EXTRA_PACKAGES:-}" bash scripts/setup.sh | tail -n 1)
  cc=$(command -v clang-14 || command -v clang)
  cxx=$(command -v clang++-14 || command -v clang++)
  nice -n 10 cmake -S . -B "$build" \
    -DKRONVALD_JUCE_DIR="$juce_dir" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_C_FLAGS="$compile" -DCMAKE_CXX_FLAGS="$compile" \
    -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" \
    -DKRONVALD_BUILD_BENCHMARKS=OFF "$@" >/dev/null
  nice -n 10 cmake --build "$build" -j"$(nproc)" --target "$target"
}
