#!/bin/sh
# After a fuzz run (fuzz/run.sh, or the targets run by hand on
# build-fuzz/corpus/<target>/), rewrites fuzz/finds/<target>/ as the smallest
# set of inputs, from the old finds and the run's discoveries, that adds
# coverage to the generated seeds; libFuzzer's merge picks them, smallest
# first. Coverage here is edges reached, not hit counts, which would keep
# many times the inputs for little gain. Run by hand and commit the result;
# CI runs never call it.
# Usage: sh fuzz/keep_finds.sh [TARGET...] (default: every target)
set -eu
cd "$(dirname "$0")/.."
out=build-fuzz
if [ "$#" -eq 0 ]; then
  [ -f "$out/fuzz-targets.txt" ] || { echo "build the targets first (fuzz/run.sh)" >&2; exit 1; }
  set -- $(cat "$out/fuzz-targets.txt")
fi
for target in "$@"; do
  seeds="$out/corpus-seed/$target"
  if [ ! -x "$out/fuzz/$target" ] || [ ! -d "$seeds" ]; then
    echo "$target: build it first (fuzz/run.sh)" >&2
    exit 1
  fi
  merged="$out/merge/$target"
  rm -rf "$merged"
  mkdir -p "$merged"
  cp "$seeds"/* "$merged"/
  set --
  if [ -d "fuzz/finds/$target" ]; then set -- "$@" "fuzz/finds/$target"; fi
  if [ -d "$out/corpus/$target" ]; then set -- "$@" "$out/corpus/$target"; fi
  if [ "$#" -gt 0 ]; then
    "$out/fuzz/$target" -merge=1 -use_counters=0 -timeout=10 -rss_limit_mb=2048 "$merged" "$@" \
      >"$out/merge/$target.log" 2>&1
  fi
  rm -rf "fuzz/finds/$target"
  mkdir -p "fuzz/finds/$target"
  for f in "$merged"/*; do
    [ -e "$seeds/$(basename "$f")" ] || cp "$f" "fuzz/finds/$target/"
  done
  kept=$(ls "fuzz/finds/$target" | wc -l)
  if [ "$kept" -gt 0 ]; then
    echo "$target: $kept finds, $(cat "fuzz/finds/$target"/* | wc -c) bytes"
  else
    rmdir "fuzz/finds/$target"
    echo "$target: no finds"
  fi
done
