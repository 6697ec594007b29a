# SPDX-License-Identifier: AGPL-3.0-or-later
# Sourced by the scripts that build Google Benchmark for a target Debian ships no build of
# (Windows, WebAssembly): fetch_benchmark_source DIR puts its Debian source package, the version
# the native build uses, in DIR once. It comes from the archive through a source list of our own,
# which leaves the machine's apt set-up alone; apt checks it against the archive's signed index.
fetch_benchmark_source() {
  local source=$1
  [ -f "$source/CMakeLists.txt" ] && return 0
  local apt_dir
  mkdir -p "$(dirname "$source")"
  apt_dir="$(cd "$(dirname "$source")" && pwd)/apt"
  rm -rf "$apt_dir" && mkdir -p "$apt_dir/lists/partial"
  . /etc/os-release
  # The mirror the machine already installs from, or Debian's own.
  local mirror
  mirror=$(apt-cache policy | awk -v suite="$VERSION_CODENAME/main" '$3 == suite && /Packages/ {print $2; exit}')
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${mirror:-http://deb.debian.org/debian} $VERSION_CODENAME main" >"$apt_dir/sources.list"
  local apt_options=(-qq -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$apt_dir/lists" -o APT::Sandbox::User="$(id -un)")
  apt-get "${apt_options[@]}" update
  local version
  version=$(dpkg-query -W -f='${source:Version}\n' "libbenchmark-dev:$(dpkg --print-architecture)")
  (cd "$apt_dir" && apt-get "${apt_options[@]}" source "benchmark=$version" >/dev/null)
  mv "$apt_dir"/benchmark-*/ "$source"
  rm -rf "$apt_dir"
}
