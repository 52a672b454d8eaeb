#!/bin/sh
# The work of `make install` and `make uninstall`: copies sfxbuild, the stub
# it carries (as sfxstub) and their manual pages into DESTDIR + BINDIR and
# DESTDIR + MANDIR/man1, and removes them again. Each directory that install
# has to create is listed in BUILD/install-manifest, so that uninstall
# removes those (once empty) and never one that was there before.
#
#   install.sh install|uninstall BUILD DESTDIR BINDIR MANDIR
set -eu
[ $# -eq 5 ] || { echo "usage: $0 install|uninstall BUILD DESTDIR BINDIR MANDIR" >&2; exit 2; }
action=$1
build=$2
bin=$3$4
man1=$3$5/man1
src=$(cd "$(dirname "$0")/.." && pwd)
manifest=$build/install-manifest

# Creates directory $1 and its missing parents, listing each in the manifest.
make_dir() {
  [ -d "$1" ] && return 0
  make_dir "$(dirname "$1")"
  mkdir "$1"
  printf '%s\n' "$1" >>"$manifest"
}

# Whether directory $1 is one of this install's directories or a parent of one.
on_our_way() {
  case "$bin/" in "$1"/*) return 0 ;; esac
  case "$man1/" in "$1"/*) return 0 ;; esac
  return 1
}

case $action in
install)
  make_dir "$bin"
  make_dir "$man1"
  install -m 755 "$build/sfxbuild" "$bin/sfxbuild"
  install -m 755 "$build/sfxstub-release" "$bin/sfxstub"
  install -m 644 "$src/man/sfxbuild.1" "$man1/sfxbuild.1"
  install -m 644 "$src/man/sfxstub.1" "$man1/sfxstub.1"
  echo "installed $bin/sfxbuild, $bin/sfxstub and their pages in $man1"
  ;;
uninstall)
  rm -f "$bin/sfxbuild" "$bin/sfxstub" "$man1/sfxbuild.1" "$man1/sfxstub.1"
  if [ -f "$manifest" ]; then
    # Children sort after their parents, so the reverse order removes them first.
    left=$(sort -r "$manifest" | while IFS= read -r dir; do
      if on_our_way "$dir" && rmdir "$dir" 2>/dev/null; then continue; fi
      if [ -d "$dir" ]; then printf '%s\n' "$dir"; fi
    done)
    if [ -n "$left" ]; then printf '%s\n' "$left" | sort >"$manifest"; else rm -f "$manifest"; fi
  fi
  echo "removed sfxbuild and sfxstub from $bin and their pages from $man1"
  ;;
*)
  echo "$0: unknown action $action" >&2
  exit 2
  ;;
esac
