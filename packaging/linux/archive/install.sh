#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs KRONVALD from this unpacked archive for the current user, no root needed:
#   ~/.vst3/KRONVALD.vst3, ~/.lv2/KRONVALD.lv2, ~/.local/bin/kronvald, and a menu entry with its
#   icon and the licence files under ~/.local/share.
# ./install.sh --uninstall removes exactly these again. Existing copies are replaced.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
data="${XDG_DATA_HOME:-$HOME/.local/share}"
bin="$HOME/.local/bin"
vst3="$HOME/.vst3/KRONVALD.vst3"
lv2="$HOME/.lv2/KRONVALD.lv2"
desktop="$data/applications/kronvald.desktop"
icon="$data/icons/hicolor/256x256/apps/kronvald.png"
doc="$data/doc/kronvald"

rm -rf "$vst3" "$lv2" "$bin/kronvald" "$desktop" "$icon" "$doc"
if [ "${1:-}" = "--uninstall" ]; then
  echo "KRONVALD removed"
  exit 0
fi

mkdir -p "$(dirname "$vst3")" "$(dirname "$lv2")" "$bin" "$(dirname "$desktop")" "$(dirname "$icon")" "$(dirname "$doc")"
cp -R "$here/lib/vst3/KRONVALD.vst3" "$vst3"
cp -R "$here/lib/lv2/KRONVALD.lv2" "$lv2"
cp "$here/bin/kronvald" "$bin/kronvald"
cp -R "$here/share/doc/kronvald" "$doc"
cp "$here/share/icons/hicolor/256x256/apps/kronvald.png" "$icon"
# ~/.local/bin is not on every user's PATH: the menu entry names the program by its full path.
sed "s|^Exec=kronvald\$|Exec=$bin/kronvald|" "$here/share/applications/kronvald.desktop" >"$desktop"
echo "KRONVALD installed: $vst3, $lv2, $bin/kronvald"
