#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Unpacks Debian 13's `juce` source package, Debian's own patches applied, into a new folder DEST.
#
#   scripts/juce-debian.sh DEST
#
# The pinned version comes first, checked against the sums in cmake/juce-debian.sha256; when the
# archive no longer carries it, the newest 8.0.x of that release is taken with a message (apt has
# checked the archive's signature, our sums do not cover it). Downloads are kept, untouched, in
# $KRONVALD_DOWNLOADS (default ~/.cache/kronvald/downloads) and reused; nothing is ever unpacked or
# patched there, so checkouts and build trees never share a JUCE tree.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: $0 DEST}
pin=8.0.6+ds-2
release=trixie
sums="$here/cmake/juce-debian.sha256"
downloads=${KRONVALD_DOWNLOADS:-${XDG_CACHE_HOME:-$HOME/.cache}/kronvald/downloads}
mkdir -p "$downloads"

have_pinned() {
  (cd "$downloads" && sha256sum --quiet --status -c "$sums" 2>/dev/null)
}

if ! have_pinned; then
  # The source list for Debian 13 lives only in this private apt configuration; the system's apt
  # setup is left alone. The mirror is whatever this machine already uses.
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$mirror" ] || mirror=$(awk '$1=="deb" {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  [ -n "$mirror" ] || { echo "juce-debian: no Debian mirror configured on this machine" >&2; exit 1; }
  echo "deb-src $mirror $release main" >"$work/sources.list"
  mkdir -p "$work/lists/partial"
  opts=(-o Dir::Etc::sourcelist="$work/sources.list" -o Dir::Etc::sourceparts=/dev/null
        -o Dir::State::Lists="$work/lists" -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update -qq
  version=$pin
  if ! apt-cache "${opts[@]}" showsrc juce 2>/dev/null | grep -qx "Version: $pin"; then
    version=$(apt-cache "${opts[@]}" showsrc juce 2>/dev/null | sed -n 's/^Version: //p' \
              | grep -E '^8\.0\.' | sort -V | tail -n 1)
    [ -n "$version" ] || { echo "juce-debian: Debian $release carries no JUCE 8.0.x" >&2; exit 1; }
    echo "juce-debian: JUCE $pin is no longer in Debian $release; using $version" \
         "(checked by apt against the archive's signature, not against cmake/juce-debian.sha256)" >&2
  fi
  (cd "$downloads" && apt-get "${opts[@]}" source --download-only -qq "juce=$version")
  if [ "$version" = "$pin" ] && ! have_pinned; then
    echo "juce-debian: the downloaded JUCE $pin does not match cmake/juce-debian.sha256" >&2
    exit 1
  fi
  dsc="$downloads/juce_${version#*:}.dsc"
else
  dsc="$downloads/juce_$pin.dsc"
fi

rm -rf "$dest" "$dest.tmp"
mkdir -p "$(dirname "$dest")"
# dpkg-source checks every file against the .dsc; the inline signature it cannot check (no
# Debian keyring needed: apt or our sums have vouched for the files).
dpkg-source -x "$dsc" "$dest.tmp" 2> >(grep -v -e 'signature' -e '^gpgv' >&2) >/dev/null
mv "$dest.tmp" "$dest"
