#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs KRONVALD from this unpacked archive for the current user, no root needed:
#   ~/.vst3/KRONVALD.vst3, ~/.lv2/KRONVALD.lv2, ~/.clap/KRONVALD.clap (where the archive has it),
#   ~/.local/bin/kronvald and kronvald-render, and under
#   ~/.local/share (or $XDG_DATA_HOME) the menu entry, its icon, the manual pages and the licences.
# Every file is copied beside its place first and renamed into it only once all of them are
# there, so a failed or incomplete install leaves the previous one as it was. What was installed
# is recorded, and --uninstall removes exactly that: files of the user's own are never touched.
set -eu
unset CDPATH

usage() {
  cat <<'EOF'
usage: install.sh [--uninstall | --help]
  (no argument)  install KRONVALD for the current user, replacing an earlier install
  --uninstall    remove what the last install recorded
  --help         show this help
EOF
}

action=install
if [ $# -gt 1 ]; then
  echo "install.sh: one argument at most" >&2
  usage >&2
  exit 2
elif [ $# -eq 1 ]; then
  case $1 in
    --uninstall) action=uninstall ;;
    --help | -h) usage; exit 0 ;;
    *) echo "install.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
fi

data=${XDG_DATA_HOME:-$HOME/.local/share}
bin=$HOME/.local/bin
manifest=$data/kronvald/installed-files

# Manifest lines: "f PATH" for a file, "d PATH" for a folder the install created.

# Removes the folders among the manifest lines on standard input, deepest first; a folder that
# still holds something of the user's stays.
remove_folders() {
  { grep '^d ' || true; } | LC_ALL=C sort -r | while IFS= read -r line; do
    rmdir -- "${line#d }" 2>/dev/null || true
  done
}

uninstall() {
  if [ ! -f "$manifest" ]; then
    echo "install.sh: no install recorded in $manifest; nothing removed" >&2
    exit 1
  fi
  while IFS= read -r line; do
    case $line in "f "*) rm -f -- "${line#f }" ;; esac
  done <"$manifest"
  # The manifest goes first: its own folder is among those to remove.
  lines=$(cat "$manifest")
  rm -f -- "$manifest"
  printf '%s\n' "$lines" | remove_folders
}

if [ "$action" = uninstall ]; then
  uninstall
  echo "KRONVALD removed"
  exit 0
fi

# The archive is the folder this script is in, wherever it was started from or linked to.
here=$(dirname -- "$(readlink -f -- "$0")")
for part in bin/kronvald bin/kronvald-render lib/vst3/KRONVALD.vst3 lib/lv2/KRONVALD.lv2/manifest.ttl \
  share/applications/kronvald.desktop share/man/man1/kronvald.1.gz share/man/man1/kronvald-render.1.gz; do
  if [ ! -e "$here/$part" ]; then
    echo "install.sh: the archive in $here is incomplete ($part is missing); nothing changed" >&2
    exit 1
  fi
done

destination() {
  case $1 in
    lib/vst3/*) printf '%s' "$HOME/.vst3/${1#lib/vst3/}" ;;
    lib/lv2/*) printf '%s' "$HOME/.lv2/${1#lib/lv2/}" ;;
    lib/clap/*) printf '%s' "$HOME/.clap/${1##*/}" ;; # the file alone: ~/.clap/KRONVALD.clap
    bin/*) printf '%s' "$bin/${1#bin/}" ;;
    share/*) printf '%s' "$data/${1#share/}" ;;
  esac
}

# A desktop entry's Exec= value: the argument in double quotes, where \ " ` and $ take a
# backslash, then every backslash doubled as a string value wants, and % written %%.
exec_value() {
  printf '"%s"' "$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')"
}

# ~/.local/bin is not on every user's PATH: the menu entry names the program by its full path.
write_desktop_entry() {
  exec=$(exec_value "$bin/kronvald")
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in
      Exec=kronvald) printf 'Exec=%s\n' "$exec" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done <"$1" >"$2"
}

staging=.kronvald-new.$$
list=$(mktemp)
new_manifest=$(mktemp)
swapped=no
cleanup() {
  if [ "$swapped" = no ]; then
    while IFS= read -r path; do rm -f -- "$path$staging"; done <"$list"
    remove_folders <"$new_manifest"
  fi
  rm -f -- "$list" "$new_manifest"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

make_folder() {
  if [ ! -d "$1" ]; then
    make_folder "$(dirname -- "$1")"
    mkdir -- "$1"
    printf 'd %s\n' "$1" >>"$new_manifest"
  fi
}

# The CLAP is in archives built with the CLAP SDK at hand.
clap=
[ -f "$here/lib/clap/kronvald/KRONVALD.clap" ] && clap=lib/clap/kronvald/KRONVALD.clap

# Stage: every file beside its place.
# shellcheck disable=SC2086 # $clap is one path or nothing
(cd -- "$here" && find lib/vst3/KRONVALD.vst3 lib/lv2/KRONVALD.lv2 $clap bin share -type f) | LC_ALL=C sort | while IFS= read -r part; do
  path=$(destination "$part")
  make_folder "$(dirname -- "$path")"
  printf '%s\n' "$path" >>"$list"
  if [ "$part" = share/applications/kronvald.desktop ]; then
    write_desktop_entry "$here/$part" "$path$staging"
  else
    cp -- "$here/$part" "$path$staging"
  fi
done

# Swap: each file renamed into its place, then what the earlier install had and this one has not
# is removed.
while IFS= read -r path; do
  mv -f -- "$path$staging" "$path"
  printf 'f %s\n' "$path" >>"$new_manifest"
done <"$list"
swapped=yes
if [ -f "$manifest" ]; then
  while IFS= read -r line; do
    case $line in
      "f "*) grep -qxF -- "$line" "$new_manifest" || rm -f -- "${line#f }" ;;
      "d "*) grep -qxF -- "$line" "$new_manifest" || printf '%s\n' "$line" >>"$new_manifest" ;;
    esac
  done <"$manifest"
fi
make_folder "$data/kronvald"
LC_ALL=C sort -u -- "$new_manifest" >"$manifest"
echo "KRONVALD installed: $HOME/.vst3/KRONVALD.vst3, $HOME/.lv2/KRONVALD.lv2,${clap:+ $HOME/.clap/KRONVALD.clap,} $bin/kronvald, $bin/kronvald-render"
