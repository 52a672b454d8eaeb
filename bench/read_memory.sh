#!/bin/sh
# Peak memory of sfxbuild list and test on a program of about 500 MB: 20
# members of 30 MB (text packed by each method, and random data stored),
# which both commands read in pieces and never whole. Prints each run's
# peak resident set size as GNU time measures it; a measurement, not a test.
#
#   sh bench/read_memory.sh [BUILD_DIR]    (default: build)
set -eu
build=${1:-build}
sfxbuild=$(cd "$build" && pwd)/sfxbuild
[ -x /usr/bin/time ] || { echo "read_memory: needs /usr/bin/time (Debian: time)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
seq 1 5000000 | head -c 30000000 >text.txt
head -c 30000000 /dev/urandom >random.bin

# The member of a one-member raw archive: its 29-byte header and its data.
member() {
  csize=$(od -An -tu4 -j15 -N4 "$1" | tr -d ' ')
  head -c $((29 + csize)) "$1"
}
"$sfxbuild" create --raw -q --method 2 random.raw random.bin
: >big.bin
for m in 2 3 8 9 10 11; do
  "$sfxbuild" create --raw -q --method "$m" "m$m.raw" text.txt
  member "m$m.raw" >>big.bin
done
i=0
while [ $i -lt 14 ]; do
  member random.raw >>big.bin
  i=$((i + 1))
done
printf '\032\000\376\000' >>big.bin  # the end marker and the end record
"$sfxbuild" wrap big.bin -o big.exe
printf 'program: %s bytes\n' "$(stat -c %s big.exe)"
for cmd in list test; do
  /usr/bin/time -v "$sfxbuild" "$cmd" big.exe >"$cmd.out" 2>"$cmd.time" || true
  printf '%s: peak RSS %s KiB, %s s; %s\n' "$cmd" \
    "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$cmd.time")" \
    "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$cmd.time")" \
    "$(tail -n 1 "$cmd.out")"
done
