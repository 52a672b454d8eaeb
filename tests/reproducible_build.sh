#!/bin/sh
# Reproducible programs: the same sources built a second time in another
# folder, later, under another time zone and locale and with a
# SOURCE_DATE_EPOCH (which a __DATE__ would show), give sfxbuild, the Linux
# stub, the Windows stub and the DOS stub byte for byte as BUILD holds them.
# The second tree is configured as BUILD is and builds only those programs.
#
#   reproducible_build.sh SOURCE_DIR BUILD_DIR [JOBS]
set -eu
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
jobs=${3:-2}
unset MAKEFLAGS MAKELEVEL MFLAGS
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "reproducible build: $*"
  exit 1
}

# The sources as they are, without version control and build trees.
copy=$tmp/a/folder/of/another/length/sfx-source
mkdir -p "$copy"
case "$build" in "$src"/*) inside=./${build#"$src"/} ;; *) inside=./.git ;; esac
tar -C "$src" --exclude=./.git --exclude='./build*' --exclude="$inside" -cf - . |
  tar -C "$copy" -xf -

# BUILD's configuration, from its cache.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
set --
for name in CMAKE_BUILD_TYPE SFX_WINDOWS_STUB SFX_DOS_STUB SFX_SANITIZE SFX_GTEST_SOURCE; do
  set -- "$@" "-D$name=$(cached "$name")"
done

second=$copy/out
(
  export TZ=XST-13 LC_ALL=C SOURCE_DATE_EPOCH=946684800
  cmake -S "$copy" -B "$second" "$@" >"$tmp/configure.log" 2>&1 ||
    { cat "$tmp/configure.log"; exit 1; }
  make -C "$second" -j"$jobs" sfxstub sfxstub-release sfxbuild >"$tmp/build.log" 2>&1 ||
    { tail -40 "$tmp/build.log"; exit 1; }
) || fail "the second build failed"

same=""
for f in sfxbuild sfxstub sfxstub-release win/sfxstub.exe dos/sfxstub.exe; do
  [ -f "$build/$f" ] || [ -f "$second/$f" ] || continue
  [ -f "$build/$f" ] || fail "$f: only the second build made it"
  [ -f "$second/$f" ] || fail "$f: the second build did not make it"
  cmp "$build/$f" "$second/$f" || fail "$f differs ($(wc -c <"$build/$f") and $(wc -c <"$second/$f") bytes)"
  same="$same $f"
done
echo "reproducible build: the same bytes in both builds:$same"
