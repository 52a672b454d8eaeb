#!/bin/sh
# make install into temporary prefixes, the installed sfxbuild run alone
# from another directory with only that prefix's bin and the system's on
# PATH (create, list, test, extract), the manual pages and the completion
# scripts checked, and make uninstall leaving nothing behind.
#
#   install_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
unset MAKEFLAGS MAKELEVEL MFLAGS
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "install test: $*"
  exit 1
}
mk() { make -s --no-print-directory -C "$src" BUILD="$build" "$@" >"$tmp/make.log" 2>&1 || {
  cat "$tmp/make.log"
  fail "make $*"
}; }
alone() { env -i PATH="$1/bin:/usr/bin:/bin" HOME="$tmp" LANG=C.UTF-8 sh -c "$2"; }

# A fresh prefix: everything lands there, and uninstall empties it.
prefix=$tmp/prefix
mkdir "$prefix"
mk install PREFIX="$prefix"
for f in bin/sfxbuild bin/sfxstub share/man/man1/sfxbuild.1 share/man/man1/sfxstub.1 \
  share/bash-completion/completions/sfxbuild share/zsh/site-functions/_sfxbuild; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
[ -x "$prefix/bin/sfxbuild" ] || fail "sfxbuild not executable"

for page in sfxbuild sfxstub; do
  warnings=$(groff -man -ww -z "$prefix/share/man/man1/$page.1" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $page.1: $warnings"
  if command -v man >/dev/null 2>&1; then
    MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1" >"$tmp/page" 2>"$tmp/man.err" ||
      fail "man -l $page.1 failed"
    [ ! -s "$tmp/man.err" ] || fail "man -l $page.1: $(cat "$tmp/man.err")"
    grep -q "^NAME" "$tmp/page" || fail "man -l $page.1 shows no NAME section"
  fi
done

# The installed completion is what the installed sfxbuild prints, and bash
# takes it.
"$prefix/bin/sfxbuild" completion bash | cmp -s - "$prefix/share/bash-completion/completions/sfxbuild" ||
  fail "the installed bash completion is not the installed sfxbuild's"
"$prefix/bin/sfxbuild" completion zsh | cmp -s - "$prefix/share/zsh/site-functions/_sfxbuild" ||
  fail "the installed zsh completion is not the installed sfxbuild's"
bash -c ". '$prefix/share/bash-completion/completions/sfxbuild' && complete -p sfxbuild" \
  >/dev/null 2>&1 || fail "bash does not load the installed completion"

mkdir "$tmp/work" "$tmp/out"
printf 'installed and alone\r\n' >"$tmp/work/notes.text"
alone "$prefix" "cd '$tmp/work' && sfxbuild create -q pkg.exe notes.text --comment 'Grüße'" ||
  fail "the installed sfxbuild cannot create a program"
alone "$prefix" "cd '$tmp/work' && sfxbuild list pkg.exe" >"$tmp/list" || fail "list failed"
grep -q "NOTES.TEX" "$tmp/list" || fail "list does not show the member: $(cat "$tmp/list")"
alone "$prefix" "cd '$tmp/out' && '$tmp/work/pkg.exe'" >/dev/null || fail "the program failed"
cmp -s "$tmp/work/notes.text" "$tmp/out/NOTES.TEX" || fail "the program extracted other bytes"
alone "$prefix" "cd '$tmp/work' && sfxbuild test pkg.exe" >"$tmp/test" || fail "test failed"
grep -q "^NOTES.TEX *OK$" "$tmp/test" || fail "test does not pass the member: $(cat "$tmp/test")"
alone "$prefix" "cd '$tmp' && sfxbuild extract work/pkg.exe -d by-tool/new" >/dev/null ||
  fail "extract failed"
cmp -s "$tmp/work/notes.text" "$tmp/by-tool/new/NOTES.TEX" || fail "extract wrote other bytes"
alone "$prefix" "cd '$tmp' && sfxbuild extract work/pkg.exe -d by-tool/new -n" >"$tmp/asked" ||
  fail "extract -n failed"
grep -q "exists.  Overwrite it? \[Y/N\]:n" "$tmp/asked" || fail "extract -n: $(cat "$tmp/asked")"
alone "$prefix" "sfxbuild --version" | grep -q "^sfxbuild [0-9]" || fail "--version"
alone "$prefix" "sfxbuild --help" | grep -q "30,081,023" || fail "--help states no limits"

mk uninstall PREFIX="$prefix"
left=$(find "$prefix" -mindepth 1)
[ -z "$left" ] || fail "uninstall left $left"

# DESTDIR: a staged install under a system prefix, fully removed again.
mk install DESTDIR="$tmp/stage" PREFIX=/usr/local
[ -x "$tmp/stage/usr/local/bin/sfxbuild" ] || fail "no staged sfxbuild"
mk uninstall DESTDIR="$tmp/stage" PREFIX=/usr/local
[ ! -e "$tmp/stage" ] || fail "staged uninstall left $(find "$tmp/stage")"

# Directories that were there before the install stay after the uninstall.
mkdir -p "$tmp/kept/bin"
mk install PREFIX="$tmp/kept"
mk uninstall PREFIX="$tmp/kept"
[ -d "$tmp/kept/bin" ] || fail "uninstall removed a directory it had not made"
[ ! -e "$tmp/kept/share" ] || fail "uninstall left share/"
echo "install test: every check passed"
