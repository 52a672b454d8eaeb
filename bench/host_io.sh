#!/bin/sh
# The self-extracting program against cp on the host's file services, end to
# end: a 25 MB stored (method 2) and run-length (method 3) member of text
# and of a binary mix, each extracted into a fresh directory, interleaved
# with cp of the same file and with cp followed by an fsync of its copy
# (the program syncs every file before it takes its name); the system calls
# of 1,000 small stored members; a valid archive followed by 4 MiB of zeros
# and by 4 MiB of random bytes; the peak resident set. Warm cache.
# Usage: host_io.sh [BUILD_DIR] [ROUNDS]   (default build, 10)
set -eu
build=$(cd "${1:-build}" && pwd)
rounds=${2:-10}
command -v python3 >/dev/null 2>&1 || { echo "host_io: needs python3"; exit 0; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

"$build/sfxbench" --write-text TEXT.TXT
python3 - <<'PY'
import random
# Binary-like: random stretches, zero padding, small integers and repeats.
rng = random.Random(7)
parts, size = [], 0
while size < 25_000_000:
    kind = rng.randrange(4)
    n = rng.randrange(16, 4096)
    if kind == 0: b = rng.randbytes(n)
    elif kind == 1: b = bytes(n)
    elif kind == 2: b = bytes(rng.randrange(8) for _ in range(n // 8))
    else: b = rng.randbytes(rng.randrange(2, 16)) * (n // 16)
    parts.append(b)
    size += len(b)
open("BIN.BIN", "wb").write(b"".join(parts)[:25_000_000])
PY
for m in 2 3; do
  for f in TEXT BIN; do
    "$build/sfxbuild" create -q "m${m}_$f.sfx" "$f.$( [ $f = TEXT ] && echo TXT || echo BIN )" --method $m
  done
done

echo "== 25 MB members against cp (median of $rounds interleaved runs, ms)"
python3 - "$rounds" <<'PY'
import os, shutil, statistics, subprocess, sys, time
rounds = int(sys.argv[1])
def fresh():
    shutil.rmtree("o", ignore_errors=True)
    os.mkdir("o")
def sfx(name):
    return lambda: subprocess.run(["../" + name, "/W"], cwd="o", stdout=subprocess.DEVNULL, check=True)
def cp(name, sync):
    def run():
        subprocess.run(["cp", name, "o/"], check=True)
        if sync:
            fd = os.open("o/" + name, os.O_RDONLY)
            os.fsync(fd)
            os.close(fd)
    return run
cases = [("cp TEXT.TXT", cp("TEXT.TXT", False)), ("cp+fsync TEXT.TXT", cp("TEXT.TXT", True)),
         ("method 2 text", sfx("m2_TEXT.sfx")), ("method 3 text", sfx("m3_TEXT.sfx")),
         ("cp BIN.BIN", cp("BIN.BIN", False)), ("cp+fsync BIN.BIN", cp("BIN.BIN", True)),
         ("method 2 binary", sfx("m2_BIN.sfx")), ("method 3 binary", sfx("m3_BIN.sfx"))]
times = {name: [] for name, _ in cases}
for r in range(rounds + 2):
    for name, run in cases:
        fresh()
        t = time.perf_counter()
        run()
        if r >= 2:
            times[name].append((time.perf_counter() - t) * 1000)
med = {name: statistics.median(v) for name, v in times.items()}
for name, _ in cases:
    print(f"{name:20s} {med[name]:7.1f}")
for kind, f in (("text", "TEXT.TXT"), ("binary", "BIN.BIN")):
    for m in (2, 3):
        t = med[f"method {m} {kind}"]
        print(f"method {m} {kind}: {med['cp ' + f] / t:.2f}x cp, {med['cp+fsync ' + f] / t:.2f}x cp+fsync")
PY

if command -v strace >/dev/null 2>&1; then
  echo "== system calls, 1,000 small stored members into a fresh directory"
  mkdir many
  i=1
  while [ $i -le 1000 ]; do echo "file $i" > many/F$i.TXT; i=$((i + 1)); done
  (cd many && "$build/sfxbuild" create -q ../many.sfx F*.TXT --method 2)
  mkdir manyout
  (cd manyout && strace -f -c -o ../many.strace ../many.sfx /W >/dev/null)
  # Columns: % time, seconds, usecs/call, calls, [errors], syscall.
  awk '$1 ~ /^[0-9.]+$/ && $NF != "total" { printf "  %-16s %6d\n", $NF, $4 }' many.strace |
    sort -k2 -n -r | head -12
  total=$(awk '$NF == "total" { print $4 }' many.strace)
  echo "  $total calls in all, $(python3 -c "print(round($total / 1000, 1))") per member"
fi

echo "== a valid archive followed by 4 MiB of padding (s)"
echo hello > A.TXT
"$build/sfxbuild" create -q pad.sfx A.TXT --method 2
head -c 4194304 /dev/zero | cat pad.sfx - > zeros.sfx
head -c 4194304 /dev/urandom | cat pad.sfx - > random.sfx
chmod +x zeros.sfx random.sfx
mkdir padout
for f in zeros random; do
  python3 - "$f" <<'PY'
import subprocess, sys, time
best = min(
    (lambda t: (subprocess.run(["../" + sys.argv[1] + ".sfx", "/W"], cwd="padout",
                               stdout=subprocess.DEVNULL), time.perf_counter() - t)[1])(time.perf_counter())
    for _ in range(5))
print(f"  {sys.argv[1]:7s} {best:.3f}")
PY
done

if [ -x /usr/bin/time ]; then
  rm -rf o && mkdir o
  rss=$(cd o && /usr/bin/time -f %M ../m3_BIN.sfx /W 2>&1 >/dev/null | tail -n 1)
  echo "== peak resident set, method 3 binary: $rss KiB"
fi
