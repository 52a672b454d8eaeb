#!/bin/sh
# Times the self-extracting program extracting one 25 MB method 9 member
# beside `compress -dc` of the same data, in one run, and prints the ratio.
set -eu
build=${1:-build}
command -v hyperfine >/dev/null 2>&1 || { echo "stub_vs_compress: needs hyperfine (Debian package hyperfine)"; exit 0; }
command -v compress >/dev/null 2>&1 || { echo "stub_vs_compress: needs compress (Debian package ncompress)"; exit 0; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/sfxbench" --write-text "$dir/BENCH.TXT"
(cd "$dir" && "$OLDPWD/$build/sfxbuild" create bench.sfx BENCH.TXT --method 9 && compress -b13 -c BENCH.TXT > bench.Z)
mkdir "$dir/out"
cd "$dir"
hyperfine --warmup 2 --runs 10 --export-json times.json \
  "./bench.sfx /W out >/dev/null" "compress -dc bench.Z >out/BENCH.Z.TXT"
python3 - <<'PY'
import json
r = json.load(open("times.json"))["results"]
stub, comp = r[0]["mean"], r[1]["mean"]
print(f"sfxstub method 9: {stub*1000:.1f} ms, compress -dc: {comp*1000:.1f} ms, ratio {stub/comp:.2f} (below 1: the stub is faster)")
PY
