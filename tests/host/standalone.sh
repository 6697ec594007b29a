#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# The Standalone program as a user starts it, run under xvfb-run: --version, --help and a wrong
# argument answer on the command line without a display; started with no display it says so in one
# line and exits non-zero instead of running unseen; with a display its window's class is the one
# the menu entry's StartupWMClass names, so desktops tie the window to the entry, and its size
# follows the desktop's scale.
#   standalone.sh PROGRAM DESKTOP_FILE VERSION SCRATCH_HOME
set -u
program=$1 desktop=$2 version=$3
HOME=$4
export HOME
rm -rf "$HOME" && mkdir -p "$HOME"
failures=""
fault() { failures="$failures
  $*"; }

# Ten seconds is the bound for a program that should answer at once; timeout exits 124 past it.
# A display number no server uses: with no DISPLAY at all JUCE falls back to :0, which on a
# developer's desktop is real.
run() { DISPLAY=:9999 timeout 10 "$program" "$@"; }

out=$(run --version 2>&1); rc=$?
[ "$rc" -eq 0 ] && [ "$out" = "kronvald $version" ] || fault "--version: exit $rc, output '$out'"
out=$(run --help 2>&1); rc=$?
{ [ "$rc" -eq 0 ] && printf '%s\n' "$out" | grep -q '^Usage: kronvald'; } || fault "--help: exit $rc, output '$out'"
err=$(run --no-such-option 2>&1 >/dev/null); rc=$?
{ [ "$rc" -eq 2 ] && printf '%s\n' "$err" | grep -q "no-such-option"; } || fault "a wrong argument: exit $rc, '$err'"

for how in "DISPLAY=:9999" "no DISPLAY"; do
  if [ "$how" = "no DISPLAY" ]; then
    [ -e /tmp/.X11-unix/X0 ] && continue
    err=$(env -u DISPLAY timeout 10 "$program" 2>&1 >/dev/null); rc=$?
  else
    err=$(run 2>&1 >/dev/null); rc=$?
  fi
  lines=$(printf '%s\n' "$err" | wc -l)
  if [ "$rc" -eq 124 ]; then
    fault "with $how the program still runs after 10 s"
  elif [ "$rc" -eq 0 ] || [ "$lines" -ne 1 ] || ! printf '%s\n' "$err" | grep -q "display"; then
    fault "with $how: exit $rc and $lines lines on stderr, not one line about the display: '$err'"
  fi
done

# The window, on xvfb-run's display: its WM_CLASS is "name", "class", and its width.
window_of_a_run() {
  "$program" >"$HOME/out.log" 2>&1 &
  pid=$!
  class="" width=""
  i=0
  while [ $i -lt 200 ] && [ -z "$class" ]; do
    # xprop -name cannot match a title stored as UTF-8, as JUCE stores it: find the window first.
    window=$(xwininfo -root -tree 2>/dev/null | awk '$2 == "\"KRONVALD\":" { print $1; exit }')
    [ -z "$window" ] || class=$(xprop -id "$window" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
    [ -n "$class" ] || sleep 0.1
    i=$((i + 1))
  done
  # The size settles once the editor is in.
  sleep 1
  [ -z "$window" ] || width=$(xwininfo -id "$window" 2>/dev/null | sed -n 's/^ *Width: *//p')
  kill "$pid" 2>/dev/null
  wait "$pid"
}
window_of_a_run
wanted=$(sed -n 's/^StartupWMClass=//p' "$desktop")
if [ -z "$class" ]; then
  fault "no window named KRONVALD appeared: $(cat "$HOME/out.log")"
elif [ "$class" != "$wanted" ]; then
  fault "the window's class is '$class', the menu entry's StartupWMClass '$wanted'"
fi

# The desktop's scale: with the font DPI at 192, as `xrdb` sets it on desktops that scale that way,
# the window is twice as wide as at 1x (the editor's 405 points and the window's edge).
normal=$width
case "$normal" in 40[5-9]) ;; *) fault "at the desktop's 1x the window is '$normal' px wide, not the editor's 405 and an edge" ;; esac
# The server forgets the root window's properties whenever its last client leaves: one stays.
xprop -root -spy WM_NAME >/dev/null 2>&1 &
keeper=$!
sleep 0.3
xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	192
"
window_of_a_run
xprop -root -remove RESOURCE_MANAGER
kill "$keeper" 2>/dev/null
wait "$keeper" 2>/dev/null
[ -n "$normal" ] && [ "$width" = $((2 * normal)) ] || fault "with Xft.dpi 192 the window is '$width' px wide, not twice $normal"

if [ -n "$failures" ]; then
  echo "the Standalone is faulty:$failures"
  exit 1
fi
echo "the Standalone answers on the command line, refuses to run without a display, names its window class and follows the desktop scale"
