#!/bin/sh
# Checks the Windows stub: under 128 KiB, and importing from no DLL but
# kernel32 and the C runtime that mingw-w64's static runtime calls. Prints
# its size and imports. Usage: check_windows_stub.sh STUB.EXE OBJDUMP
set -eu
stub=$1
objdump=$2
limit=131072
size=$(wc -c <"$stub")
if [ "$size" -ge "$limit" ]; then
  echo "$stub: $size bytes, not under $limit" >&2
  exit 1
fi
dlls=$("$objdump" -p "$stub" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $dlls; do
  case "$dll" in
    kernel32.dll | msvcrt.dll) ;;
    *) echo "$stub must not import $dll" >&2; exit 1 ;;
  esac
done
echo "$(basename "$stub"): $size bytes, imports" $dlls
