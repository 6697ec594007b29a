#!/usr/bin/env bash
# Installs what a build needs on Debian 12: the system packages and JUCE 8 from Debian's source
# package. Safe to run again: it only installs what is missing and reuses the JUCE download.
set -euo pipefail

JUCE_VERSION="8.0.6+ds-2"
DEPS_DIR="${KRONVALD_DEPS:-$HOME/.cache/kronvald}"
JUCE_DIR="$DEPS_DIR/juce-$JUCE_VERSION"

packages=(
  build-essential cmake pkg-config git ccache dpkg-dev patch
  libasound2-dev libfreetype-dev libfontconfig-dev libx11-dev libxrandr-dev libxinerama-dev
  libxext-dev libxcursor-dev libxcomposite-dev libpng-dev libjpeg-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  lilv-utils liblilv-dev sordi xvfb xauth
  python3 python3-numpy python3-matplotlib lintian
)
if [ "${KRONVALD_EXTRA_PACKAGES:-}" ]; then
  read -r -a extra <<<"$KRONVALD_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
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

if [ ! -f "$JUCE_DIR/CMakeLists.txt" ]; then
  echo "setup: fetching JUCE $JUCE_VERSION source package" >&2
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # The trixie source list lives only in this private apt configuration; the system's own
  # apt setup is left alone. The mirror is whatever this machine already uses.
  mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  if [ -z "$mirror" ]; then
    mirror=$(awk '$1=="deb" {print $2; exit}' /etc/apt/sources.list)
  fi
  echo "deb-src $mirror trixie main" >"$work/sources.list"
  mkdir -p "$work/lists/partial"
  opts=(-o Dir::Etc::sourcelist="$work/sources.list" -o Dir::Etc::sourceparts=/dev/null
        -o Dir::State::Lists="$work/lists")
  apt-get "${opts[@]}" update -qq
  (cd "$work" && apt-get "${opts[@]}" source --download-only -qq "juce=$JUCE_VERSION")
  mkdir -p "$DEPS_DIR"
  rm -rf "$JUCE_DIR.tmp"
  (cd "$work" && dpkg-source -x ./juce_*.dsc "$JUCE_DIR.tmp" >/dev/null)
  mv "$JUCE_DIR.tmp" "$JUCE_DIR"
fi

# Our changes to JUCE, each applied once (a patch that reverses cleanly is already in).
for change in "$(dirname "$0")"/patches/*.patch; do
  if ! patch -d "$JUCE_DIR" -p1 -R -s -f --dry-run <"$change" >/dev/null 2>&1; then
    echo "setup: applying $(basename "$change")" >&2
    patch -d "$JUCE_DIR" -p1 -s -f <"$change" >&2
  fi
done
echo "$JUCE_DIR"
