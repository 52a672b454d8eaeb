#!/bin/zsh -f
# sfxbuild's zsh completion under zsh's own line editor: an interactive zsh
# on a pseudo-terminal (zpty) loads `sfxbuild completion zsh` through
# compinit, and Tab on each command line must list the words it names and
# none it must not. Each read waits for a mark printed behind the line, so
# nothing depends on timing; completion_test.sh runs this under a timeout.
#
#   completion_test.zsh SFXBUILD
zmodload zsh/zpty || exit 1
sfxbuild=$1
tmp=$(mktemp -d)
trap 'zpty -d editor 2>/dev/null; rm -rf $tmp' EXIT
mkdir -p $tmp/fpath $tmp/work/dir
touch $tmp/work/file.txt
$sfxbuild completion zsh >$tmp/fpath/_sfxbuild || exit 1
ln -s $sfxbuild $tmp/sfxbuild
failures=0

zpty editor env -i PATH=$tmp:/usr/bin:/bin TERM=dumb HOME=$tmp zsh -f -i
zpty -w editor "cd $tmp/work; fpath=($tmp/fpath \$fpath); autoload -Uz compinit; compinit -u -D"
# The marks are typed in two quoted halves, so that their echo never
# matches.
zpty -w editor "PS1='ready> '; print lo''aded"
zpty -r -m editor out '*loaded*ready> *' || exit 1

# check LINE WANT... [-- NOT...]: Tab after LINE lists every WANT and no NOT.
check() {
  local line=$1 out word
  shift
  zpty -n -w editor "$line"$'\t'
  zpty -w editor $'\C-u'"print do''ne"
  zpty -r -m editor out '*done*ready> *' || { print "zsh: no mark after '$line'"; exit 1; }
  local not=0
  for word in "$@"; do
    if [[ $word == -- ]]; then not=1; continue; fi
    if (( ! not )) && [[ $out != *"$word"* ]]; then
      print "zsh: '$line' does not offer $word:\n$out"
      failures=$((failures + 1))
    elif (( not )) && [[ $out == *"$word"* ]]; then
      print "zsh: '$line' offers $word:\n$out"
      failures=$((failures + 1))
    fi
  done
}

check "sfxbuild " create wrap list test extract help completion
check "sfxbuild create --method " auto 2 3 8 9 10 11
check "sfxbuild create out.sfx --target=" linux -- --help
check "sfxbuild extract x.sfx -d " dir/ -- file.txt
check "sfxbuild extract -" --directory --overwrite --no-overwrite --paths -- --method --raw
check "sfxbuild wrap raw.bin -" --output --target --stub -- --directory
check "sfxbuild completion " bash zsh

(( failures == 0 ))
