#!/bin/sh
# The work of `make deb`: builds the Debian package of sfxbuild with the
# standard tools (dpkg-buildpackage over debian/) from a copy of the sources
# in BUILD/deb, so that the tree stays clean and the package files land
# there; runs lintian on it, which must report no error or warning; and
# checks what it holds: the version of debian/changelog, and the built-in
# stubs of BUILD's sfxbuild, byte for byte.
#
#   build_deb.sh BUILD [JOBS]
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BUILD [JOBS]" >&2; exit 2; }
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
jobs=${2:-2}
unset MAKEFLAGS MAKELEVEL MFLAGS
fail() {
  echo "make deb: $*"
  exit 1
}

version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
plain=$("$build/sfxbuild" --version)
[ "$(printf '%s\n' "$plain" | head -n 1)" = "sfxbuild $version" ] ||
  fail "debian/changelog has $version, sfxbuild says '$(printf '%s\n' "$plain" | head -n 1)'"

out=$build/deb
tree=$out/sfxbuild-$version
rm -rf "$out"
mkdir -p "$tree"
case "$build" in "$src"/*) inside=./${build#"$src"/} ;; *) inside=./.git ;; esac
tar -C "$src" --exclude=./.git --exclude='./build*' --exclude="$inside" -cf - . | tar -C "$tree" -xf -

echo "make deb: building in $tree (log: $out/build.log)"
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 || {
  tail -40 "$out/build.log"
  fail "dpkg-buildpackage failed"
}
deb=$out/sfxbuild_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb"

echo "make deb: lintian $out/sfxbuild_${version}_amd64.changes"
lintian --fail-on error,warning --info "$out/sfxbuild_${version}_amd64.changes" ||
  fail "lintian reports errors or warnings"

# The package's sfxbuild carries the stubs of the plain build: the same
# --version, and each target's program made of one file the same bytes.
root=$out/root
dpkg-deb -x "$deb" "$root"
[ "$("$root/usr/bin/sfxbuild" --version)" = "$plain" ] ||
  fail "the package's sfxbuild shows other stubs: $("$root/usr/bin/sfxbuild" --version)"
cmp -s "$root/usr/bin/sfxstub" "$build/sfxstub-release" ||
  fail "the package's sfxstub is not the Linux stub of the build"
work=$out/check
mkdir -p "$work/plain" "$work/package"
for target in $(printf '%s\n' "$plain" | sed -n 's/^built-in stub: \([a-z]*\),.*/\1/p'); do
  for made in "plain:$build/sfxbuild" "package:$root/usr/bin/sfxbuild"; do
    printf 'the same stub\r\n' >"$work/${made%%:*}/A.TXT"
    (cd "$work/${made%%:*}" && SOURCE_DATE_EPOCH=1577836800 "${made#*:}" create -q \
      --target "$target" "$target.sfx" A.TXT) || fail "${made#*:} create --target $target failed"
  done
  cmp -s "$work/plain/$target.sfx" "$work/package/$target.sfx" ||
    fail "the $target stub of the package differs from the build's"
done
echo "make deb: $deb"
