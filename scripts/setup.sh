#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs the Debian 12 packages a build needs. Safe to run again: it installs only what is
# missing. JUCE itself is not installed here: CMake unpacks and patches a copy of it inside each
# build tree (cmake/JuceSource.cmake).
#
#   scripts/setup.sh [main] [sanitizers] [windows] [peers] [web]
#
#   main        only what the main job (run.sh) builds and runs: no test, benchmark or packaging
#               tools, which a first build on a new machine would wait for without using
#   sanitizers  clang 14 with its sanitizer and libFuzzer runtimes (the asan and tsan presets)
#   windows     the MinGW-w64 cross compiler and wine, to run the engine's tests as Windows code
#   peers       the LV2 compressors the peer benchmark compares us with
#   web         emscripten, node, chromium, flac and oggenc: the web page's build (its demo as FLAC)
#               and its headless tests (an Ogg Vorbis file)
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ccache dpkg-dev patch xz-utils
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig-dev libx11-dev libxrandr-dev libxinerama-dev
  libxext-dev libxcursor-dev libxcomposite-dev libpng-dev libjpeg-dev zlib1g-dev
  libxsimd-dev libsndfile1-dev python3 python3-numpy python3-matplotlib
)
tests=(
  libxtst-dev libgtest-dev libgmock-dev libbenchmark-dev
  lilv-utils liblilv-dev sordi xvfb xauth x11-utils jackd2
  python3-pil lintian devscripts
)
main_only=0
for extra in "$@"; do
  [ "$extra" = main ] && main_only=1
done
[ "$main_only" = 1 ] || packages+=("${tests[@]}")
for extra in "$@"; do
  case "$extra" in
    main) ;;
    sanitizers) packages+=(clang clang-14 libclang-rt-14-dev) ;;
    windows) packages+=(g++-mingw-w64-x86-64 wine wine64 googletest) ;;
    peers) packages+=(x42-plugins lsp-plugins-lv2 calf-plugins ardour-lv2-plugins jalv) ;;
    # Debian's emscripten builds offline from its shipped cache; its JS step needs node's
    # Debian modules (acorn and friends), which the web scripts find through NODE_PATH.
    web) packages+=(emscripten binaryen nodejs chromium googletest flac vorbis-tools) ;;
    *) echo "setup: unknown extra '$extra'" >&2; exit 2 ;;
  esac
done
if [ "${KRONVALD_EXTRA_PACKAGES:-}" ]; then
  read -r -a more <<<"$KRONVALD_EXTRA_PACKAGES"
  packages+=("${more[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
