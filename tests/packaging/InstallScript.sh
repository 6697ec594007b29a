#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# The tarball's install.sh as users start it, in homes of their own:
#   InstallScript.sh ARCHIVE_DIR WORK_DIR
# ARCHIVE_DIR is the unpacked archive (install.sh at its top); WORK_DIR is emptied and used.
# Prints one line per failed check and exits 1 if there was any.
set -u
archive=$1
work=$2
rm -rf -- "$work"
mkdir -p -- "$work"
failures=0
fail() {
  echo "FAIL [$case]: $*"
  failures=$((failures + 1))
}

# A home whose name needs quoting in a menu entry: a space, &, |, a backslash, a dollar sign.
new_home() {
  home="$work/$1/h me&a|b\\c\$d"
  mkdir -p -- "$home"
}
run() { HOME="$home" sh "$@" >"$work/out" 2>&1; }
listing() { (cd -- "$home" && find . -type f -exec cksum {} + | LC_ALL=C sort); }
installed="
.vst3/KRONVALD.vst3/Contents/Resources/LICENSE
.lv2/KRONVALD.lv2/manifest.ttl
.local/bin/kronvald
.local/bin/kronvald-render
.local/share/applications/kronvald.desktop
.local/share/icons/hicolor/256x256/apps/kronvald.png
.local/share/doc/kronvald/copyright
.local/share/man/man1/kronvald.1.gz
.local/share/man/man1/kronvald-render.1.gz"
# The CLAP, in archives built with it (TarballInstall.cmake checks that those that should, do).
[ -f "$archive/lib/clap/kronvald/KRONVALD.clap" ] && installed="$installed
.clap/KRONVALD.clap"
expect_installed() {
  for path in $installed; do
    [ -f "$home/$path" ] || fail "no ~/$path"
  done
}

case="install, then uninstall"
new_home plain
run "$archive/install.sh" || fail "install.sh exits $?: $(cat "$work/out")"
expect_installed
[ -x "$home/.local/bin/kronvald-render" ] || fail "kronvald-render is not executable"
# The menu entry's Exec= value, decoded as the desktop-entry format says, is the program's path.
exec_line=$(grep '^Exec=' "$home/.local/share/applications/kronvald.desktop")
expected="Exec=\"$work/plain/h me&a|b\\\\\\\\c\\\\\$d/.local/bin/kronvald\""
[ "$exec_line" = "$expected" ] || fail "menu entry has [$exec_line], not [$expected]"
run "$archive/install.sh" --uninstall || fail "--uninstall exits $?"
left=$(cd -- "$home" && find . ! -name . -print)
[ -z "$left" ] || fail "--uninstall leaves: $left"

case="--help and wrong arguments install nothing"
new_home args
run "$archive/install.sh" --help || fail "--help exits $?"
grep -q '^usage: install.sh' "$work/out" || fail "--help prints no usage"
for args in --instal -u "--uninstall extra"; do
  # shellcheck disable=SC2086 # the words are the arguments
  run "$archive/install.sh" $args && fail "'$args' is accepted"
  grep -q 'usage: install.sh' "$work/out" || fail "'$args' is refused without the usage"
done
[ -z "$(listing)" ] || fail "wrong arguments installed: $(listing)"

case="an update keeps the user's files; a failed one changes nothing"
new_home update
run "$archive/install.sh" || fail "first install exits $?"
echo mine >"$home/.lv2/KRONVALD.lv2/user-notes.txt"
echo mine >"$home/.local/bin/other-tool"
before=$(listing)
run "$archive/install.sh" || fail "second install exits $?"
[ "$(listing)" = "$before" ] || fail "a second install of the same archive changed files"
# install.sh copied alone, away from its archive, and an archive missing its man pages.
cp -- "$archive/install.sh" "$work/lonely.sh"
run "$work/lonely.sh" && fail "install.sh away from its archive succeeds"
cp -R -- "$archive" "$work/incomplete"
rm -f -- "$work/incomplete/share/man/man1/kronvald-render.1.gz"
run "$work/incomplete/install.sh" && fail "an incomplete archive installs"
[ "$(listing)" = "$before" ] || fail "a failed install changed the previous one"
run "$archive/install.sh" --uninstall || fail "--uninstall exits $?"
[ "$(listing)" = "$(printf '%s\n' "$before" | grep -e user-notes -e other-tool)" ] ||
  fail "--uninstall did not leave exactly the user's files: $(listing)"

case="uninstall removes only what an install recorded"
new_home foreign
mkdir -p -- "$home/.local/bin"
echo mine >"$home/.local/bin/kronvald"
run "$archive/install.sh" --uninstall && fail "--uninstall with nothing recorded succeeds"
[ "$(cat "$home/.local/bin/kronvald")" = mine ] || fail "--uninstall removed a kronvald it did not install"

case="started through a symbolic link and with CDPATH exported"
new_home link
ln -s -- "$archive/install.sh" "$work/link.sh"
run "$work/link.sh" || fail "through a symbolic link: exits $?: $(cat "$work/out")"
expect_installed
new_home cdpath
parent=$(dirname -- "$archive")
(cd -- "$parent" && CDPATH="$parent" HOME="$home" sh "$(basename -- "$archive")/install.sh" >"$work/out" 2>&1) ||
  fail "with CDPATH: exits $?: $(cat "$work/out")"
expect_installed

[ "$failures" -eq 0 ] || exit 1
echo "install.sh: all checks passed"
