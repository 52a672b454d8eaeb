#!/bin/sh
# Builds the libFuzzer targets into build-fuzz/ and runs each one for
# SECONDS seconds (default 60). Each target starts from the seeds the build
# writes into build-fuzz/corpus-seed/<target>/ and the committed finds in
# fuzz/finds/<target>/; what it discovers goes to build-fuzz/corpus/<target>/
# only, so a run never writes into the source tree. A target that finds a
# crash, a leak or a timeout fails the run; its input is kept in
# build-fuzz/artifacts/. fuzz/keep_finds.sh merges a run's discoveries that
# add coverage into fuzz/finds/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S . -B "$out" -DSFX_FUZZ=ON -DSFX_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" --target fuzz_all -j "$jobs" >/dev/null

mkdir -p "$out/artifacts"
passed=0
failed=0
for target in $(cat "$out/fuzz-targets.txt"); do
  corpus="$out/corpus/$target"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  set -- "$corpus"
  if [ -d "$out/corpus-seed/$target" ]; then set -- "$@" "$out/corpus-seed/$target"; fi
  if [ -d "fuzz/finds/$target" ]; then set -- "$@" "fuzz/finds/$target"; fi
  log="$out/$target.log"
  if "$out/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
      -rss_limit_mb=2048 -artifact_prefix="$out/artifacts/$target-" "$@" >"$log" 2>&1; then
    passed=$((passed + 1))
    result=ok
  else
    failed=$((failed + 1))
    result=FAILED
    tail -n 40 "$log"
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  seeded=$(grep -o 'INITED cov: [0-9]*' "$log" | tail -n 1 | sed 's/INITED //')
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  echo "$target: $result, ${execs:-?} executions in ${seconds}s, ${seeded:-cov: ?} from the seeds and finds, ${cov:-cov: ?} at the end"
done
echo "fuzz targets: $passed ran clean, $failed failed"
[ "$failed" -eq 0 ]
