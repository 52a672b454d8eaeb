#!/bin/bash
# sfxbuild's bash completion, sourced from `sfxbuild completion bash` and
# called on the words bash hands it (bash splits "--method=2" at the '='
# into three): a table of command lines, the cursor at the end, and the
# replies each must get; then, for every command, the options a '-' offers
# against those its help shows. With zsh installed, completion_test.zsh
# runs the zsh script under a real line editor.
#
#   completion_test.sh SFXBUILD
set -u
sfxbuild=$1
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "completion test: $*"
  failures=$((failures + 1))
}

cd "$tmp" || exit 1
mkdir -p dir/sub 'with blank'
touch file.txt dir/a.sfx -- -x.txt

# shellcheck source=/dev/null
source <("$sfxbuild" completion bash) || fail "the script does not load"
complete -p sfxbuild 2>/dev/null | grep -q -- '-F _sfxbuild sfxbuild$' ||
  fail "sfxbuild is not registered: $(complete -p sfxbuild 2>&1)"

# The replies for LINE, sorted, joined by commas: its words as bash splits
# them (a blank at the end leaves an empty word at the cursor).
replies() {
  local line=$1 word
  local -a parts words=()
  read -ra parts <<<"$line"
  for word in "${parts[@]}"; do
    while [[ $word == *=* ]]; do
      words+=("${word%%=*}" "=")
      word=${word#*=}
    done
    [[ -n $word ]] && words+=("$word")
  done
  [[ $line == *' ' ]] && words+=("")
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMPREPLY=()
  _sfxbuild
  sorted "${COMPREPLY[@]}"
}

# The words given, sorted and joined by commas.
sorted() {
  [ $# -eq 0 ] || printf '%s\n' "$@" | sort | paste -sd, -
}

# check LINE WANT: WANT holds the replies, separated by commas.
check() {
  local got want
  local -a words
  got=$(replies "$1")
  IFS=, read -ra words <<<"$2"
  want=$(sorted "${words[@]}")
  [[ $got == "$want" ]] || fail "'$1': got '$got', want '$want'"
}

targets=$("$sfxbuild" --version | sed -n 's/^built-in stub: \([a-z]*\),.*/\1/p' | paste -sd, -)
commands=create,wrap,list,test,extract,help,completion
cases=(
  "sfxbuild |$commands"
  "sfxbuild c|create,completion"
  "sfxbuild -|-h,--help,--version"
  "sfxbuild create --method |auto,2,3,8,9,10,11"
  "sfxbuild create --method=|auto,2,3,8,9,10,11"
  "sfxbuild create --method=1|10,11"
  "sfxbuild create out.sfx --lzw-bits |9,10,11,12,13"
  "sfxbuild create --target |$targets"
  "sfxbuild wrap raw.bin --target=|$targets"
  "sfxbuild create --comment-file |-x.txt,dir,file.txt,with blank"
  "sfxbuild create out.sfx d|dir"
  "sfxbuild list dir/|dir/a.sfx,dir/sub"
  "sfxbuild test w|with blank"
  "sfxbuild create --comment |"
  "sfxbuild create --member-comment |"
  "sfxbuild create --comment --method |-x.txt,dir,file.txt,with blank"
  "sfxbuild create out.sfx -- -|-x.txt"
  "sfxbuild extract a.sfx -d |dir,with blank"
  "sfxbuild extract a.sfx --directory=d|dir"
  "sfxbuild extract a.sfx -qd |dir,with blank"
  "sfxbuild extract a.sfx -dq f|file.txt"
  "sfxbuild extract -o f|file.txt"
  "sfxbuild wrap raw.bin -o f|file.txt"
  "sfxbuild wrap raw.bin --output d|dir"
  "sfxbuild extract a.sfx --offset |"
  "sfxbuild help |$commands"
  "sfxbuild help e|extract"
  "sfxbuild completion |bash,zsh"
  "sfxbuild --version |"
)
for c in "${cases[@]}"; do check "${c%%|*}" "${c#*|}"; done

# With '=' taken out of the word breaks, "--method=1" reaches the script as
# one word, and the replies keep their option.
check_one_word() {
  COMP_WORDS=(sfxbuild create "$1")
  COMP_CWORD=2
  COMPREPLY=()
  _sfxbuild
  local got
  got=$(sorted "${COMPREPLY[@]}")
  [[ $got == "$2" ]] || fail "'$1' as one word: got '$got', want '$2'"
}
check_one_word --method=1 "--method=10,--method=11"
check_one_word --comment-file=fi "--comment-file=file.txt"

# The options of a command's help: its lines "  -r, --recursive  ..." and
# "      --method=METHOD  ...".
help_options() {
  "$sfxbuild" help "$1" | grep -E '^(  |      )-' | sed -E 's/^ +//; s/  .*//; s/, /\n/g' |
    sed 's/=.*//' | sort | paste -sd, -
}
for command in ${commands//,/ }; do
  want=$(help_options "$command")
  got=$(replies "sfxbuild $command -")
  [[ -n $want && $got == "$want" ]] || fail "$command: '-' offers '$got', the help shows '$want'"
done

if command -v zsh >/dev/null 2>&1; then
  timeout 120 zsh -f "$here/completion_test.zsh" "$sfxbuild" || fail "zsh (above)"
fi

[ "$failures" -eq 0 ] || exit 1
echo "completion test: every check passed"
