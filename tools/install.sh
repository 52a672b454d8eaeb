#!/bin/sh
# The work of `make install` and `make uninstall`: copies sfxbuild, the stub
# it carries (as sfxstub), their manual pages and sfxbuild's completion
# scripts for bash and zsh (made by the build) into DESTDIR + BINDIR,
# DESTDIR + MANDIR/man1, DESTDIR + BASHDIR and DESTDIR + ZSHDIR, and removes
# them again. Each directory that install has to create is listed in
# BUILD/install-manifest, so that uninstall removes those (once empty) and
# never one that was there before.
#
#   install.sh install|uninstall BUILD DESTDIR BINDIR MANDIR BASHDIR ZSHDIR
set -eu
[ $# -eq 7 ] || {
  echo "usage: $0 install|uninstall BUILD DESTDIR BINDIR MANDIR BASHDIR ZSHDIR" >&2
  exit 2
}
action=$1
build=$2
bin=$3$4
man1=$3$5/man1
bash_dir=$3$6
zsh_dir=$3$7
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
  case "$bash_dir/" in "$1"/*) return 0 ;; esac
  case "$zsh_dir/" in "$1"/*) return 0 ;; esac
  return 1
}

case $action in
install)
  for dir in "$bin" "$man1" "$bash_dir" "$zsh_dir"; do make_dir "$dir"; done
  install -m 755 "$build/sfxbuild" "$bin/sfxbuild"
  install -m 755 "$build/sfxstub-release" "$bin/sfxstub"
  install -m 644 "$src/man/sfxbuild.1" "$man1/sfxbuild.1"
  install -m 644 "$src/man/sfxstub.1" "$man1/sfxstub.1"
  install -m 644 "$build/completion/sfxbuild" "$bash_dir/sfxbuild"
  install -m 644 "$build/completion/_sfxbuild" "$zsh_dir/_sfxbuild"
  echo "installed $bin/sfxbuild, $bin/sfxstub, their pages in $man1 and sfxbuild's completion"
  ;;
uninstall)
  rm -f "$bin/sfxbuild" "$bin/sfxstub" "$man1/sfxbuild.1" "$man1/sfxstub.1" \
    "$bash_dir/sfxbuild" "$zsh_dir/_sfxbuild"
  if [ -f "$manifest" ]; then
    # Children sort after their parents, so the reverse order removes them first.
    left=$(sort -r "$manifest" | while IFS= read -r dir; do
      if on_our_way "$dir" && rmdir "$dir" 2>/dev/null; then continue; fi
      if [ -d "$dir" ]; then printf '%s\n' "$dir"; fi
    done)
    if [ -n "$left" ]; then printf '%s\n' "$left" | sort >"$manifest"; else rm -f "$manifest"; fi
  fi
  echo "removed sfxbuild and sfxstub from $bin, their pages from $man1 and sfxbuild's completion"
  ;;
*)
  echo "$0: unknown action $action" >&2
  exit 2
  ;;
esac
