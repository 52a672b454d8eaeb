#!/bin/sh
# The tree stays formatted: every C++ file of the project as the
# repository's .clang-format lays it out. Prints the files that differ and
# exits 1; `clang-format -i FILE` mends one.
# Usage: check_format.sh [SOURCE_DIR] [CLANG_FORMAT]   (default: the tree above this script)
set -eu
top=${1:-$(dirname "$0")/..}
tool=${2:-clang-format}
command -v "$tool" >/dev/null 2>&1 || { echo "check_format: $tool not found (Debian: clang-format)" >&2; exit 2; }
cd "$top"
bad=0
for f in $(find src tests fuzz bench tools -type f \( -name '*.cc' -o -name '*.h' \) | sort); do
  if ! "$tool" --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f"
    bad=1
  fi
done
exit $bad
