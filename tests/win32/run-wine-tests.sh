#!/bin/sh
# Runs the Windows tests under wine: the Win32 host's own tests, then the
# Windows stub against the Linux stub. Usage: run-wine-tests.sh BUILD WIN_BUILD
#
# Wine runs headless: console programs need no display, so DISPLAY and
# WAYLAND_DISPLAY are cleared. Its prefix lives in the Windows build tree
# and belongs to whoever runs the tests (root included); the first run
# creates it. One wine server serves every run and is stopped at the end.
set -eu
build=$1
win_build=$2
WINE=$(command -v wine)
WINEPREFIX=$(cd "$win_build" && pwd)/wineprefix
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="  # no runtime installers while the prefix is made
export WINE WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating the wine prefix $WINEPREFIX"
  "$WINE" wineboot --init >/dev/null 2>&1
  wineserver -w  # the registry is on disk once the server has ended
fi
# A server that stays up between runs; one left running already serves too.
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
echo "--- the Win32 host's tests"
"$WINE" "$win_build/sfx_win32_tests.exe"
echo "--- the Windows stub against the Linux stub"
"$build/sfx_wine_tests"
