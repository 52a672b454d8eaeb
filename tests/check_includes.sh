#!/bin/sh
# The layering of src/ as its #include lines show it. From the bottom up,
# each folder includes only its own and those below it:
#   util/       small helpers
#   format/     the format's facts, which both sides include   + util/
#   codecs/     each method's decoder and encoder             + format/, util/
#   platform/   the hosts behind one interface                + util/
#   archive/    the readers and the tools' reading            + codecs/, format/, platform/, util/
#   stub/       the self-extracting program's run             + archive/ and everything below it
#   sfxbuild/   the builder's command line                    anything; nothing includes it
# The test oracles (tests/oracles/, beside src/) are independent readings of
# the formats: apart from their own tests they include nothing of src/ but
# format/.
# Prints each offending FILE:LINE: INCLUDE with the rule it breaks and exits 1.
# Usage: check_includes.sh [SRC_DIR]   (default: the src/ beside this script)
set -eu
src=${1:-$(dirname "$0")/../src}
[ -d "$src" ] || { echo "check_includes: no directory $src" >&2; exit 2; }
oracles=$(cd "$src/.." && pwd)/tests/oracles
cd "$src"
files=$(find . -type f \( -name '*.h' -o -name '*.cc' \) | sed 's|^\./||' | sort)
# shellcheck disable=SC2086 # the names hold no blanks
awk '
  BEGIN {
    allowed["util"] = " util "
    allowed["format"] = " format util "
    allowed["codecs"] = " codecs format util "
    allowed["platform"] = " platform util "
    allowed["archive"] = " archive codecs format platform util "
    allowed["stub"] = " stub archive codecs format platform util "
  }
  FNR == 1 { split(FILENAME, part, "/"); own = part[1] }
  /^[ \t]*#[ \t]*include[ \t]*"/ {
    inc = $0
    sub(/^[^"]*"/, "", inc)
    sub(/".*$/, "", inc)
    folder = inc ~ /\// ? substr(inc, 1, index(inc, "/") - 1) : own
    why = ""
    if (own in allowed) {
      if (index(allowed[own], " " folder " ") == 0)
        why = "src/" own "/ includes only" allowed[own] "(its own folder first)"
    } else if (own != "sfxbuild") {
      why = "src/" own "/ is no known folder"
    }
    if (why != "") {
      printf "src/%s:%d: %s (%s)\n", FILENAME, FNR, inc, why
      bad = 1
    }
  }
  END { exit bad }
' $files || exit 1
[ -d "$oracles" ] || exit 0
cd "$oracles"
files=$(find . -type f \( -name '*.h' -o -name '*.cc' \) ! -name '*_test.cc' | sed 's|^\./||' | sort)
# shellcheck disable=SC2086 # the names hold no blanks
awk '
  /^[ \t]*#[ \t]*include[ \t]*"/ {
    inc = $0
    sub(/^[^"]*"/, "", inc)
    sub(/".*$/, "", inc)
    if (inc !~ /^(format|oracles)\//) {
      printf "tests/oracles/%s:%d: %s (an oracle includes only src/format/ and tests/oracles/)\n", FILENAME, FNR, inc
      bad = 1
    }
  }
  END { exit bad }
' $files || exit 1
