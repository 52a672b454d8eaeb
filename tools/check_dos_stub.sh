#!/bin/sh
# Checks the DOS stub: an MZ file whose header covers the whole file, of at
# most LIMIT bytes. Usage: check_dos_stub.sh STUB.EXE LIMIT
set -eu
stub=$1
limit=$2
size=$(wc -c < "$stub")
magic=$(od -An -c -N2 "$stub" | tr -d ' ')
if [ "$magic" != MZ ]; then
  echo "$stub: no MZ header" >&2
  exit 1
fi
# Bytes in the last page and pages, little-endian, at offsets 2 and 4.
set -- $(od -An -tu2 -j2 -N4 "$stub")
last=$1
pages=$2
covered=$(( (pages - 1) * 512 + (last == 0 ? 512 : last) ))
if [ "$covered" -ne "$size" ]; then
  echo "$stub: the MZ header covers $covered bytes of $size" >&2
  exit 1
fi
if [ "$size" -gt "$limit" ]; then
  echo "$stub: $size bytes, over the limit of $limit" >&2
  exit 1
fi
