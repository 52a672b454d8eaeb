#!/bin/sh
# The layering of src/ as its #include lines show it:
#   platform/, util/, decoders/  include only their own folder and util/;
#   archive/                     includes nothing from frame/, extract/ or builder/;
#   extract/                     uses from frame/ only the console and the run's
#                                context (frame/console.h, frame/stub.h);
#   builder/                     is included by nothing else in src/.
# Prints each offending FILE:LINE: INCLUDE with the rule it breaks and exits 1.
# Usage: check_includes.sh [SRC_DIR]   (default: the src/ beside this script)
set -eu
src=${1:-$(dirname "$0")/../src}
[ -d "$src" ] || { echo "check_includes: no directory $src" >&2; exit 2; }
cd "$src"
files=$(find . -type f \( -name '*.h' -o -name '*.cc' \) | sed 's|^\./||' | sort)
# shellcheck disable=SC2086 # the names hold no blanks
awk '
  FNR == 1 { split(FILENAME, part, "/"); own = part[1] }
  /^[ \t]*#[ \t]*include[ \t]*"/ {
    inc = $0
    sub(/^[^"]*"/, "", inc)
    sub(/".*$/, "", inc)
    folder = inc ~ /\// ? substr(inc, 1, index(inc, "/") - 1) : own
    why = ""
    if (own == "platform" || own == "util" || own == "decoders") {
      if (folder != own && folder != "util") why = "src/" own "/ includes only its own folder and src/util/"
    } else if (own == "archive") {
      if (folder == "frame" || folder == "extract" || folder == "builder")
        why = "src/archive/ includes nothing from src/frame/, src/extract/ or src/builder/"
    } else if (own == "extract") {
      if (folder == "frame" && inc != "frame/console.h" && inc != "frame/stub.h")
        why = "src/extract/ uses from src/frame/ only console.h and stub.h"
    }
    if (why == "" && own != "builder" && folder == "builder")
      why = "nothing outside src/builder/ includes it"
    if (why != "") {
      printf "src/%s:%d: %s (%s)\n", FILENAME, FNR, inc, why
      bad = 1
    }
  }
  END { exit bad }
' $files || exit 1
