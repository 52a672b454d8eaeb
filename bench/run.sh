#!/bin/sh
# `make bench`: prints one Markdown table of every figure the performance
# work is judged by, each against its peer program where it has one:
#   - the self-extracting program extracting one 25 MiB member of each method
#     (text and binary mix) into a fresh directory, against a peer doing the
#     same job into a file; the two interleaved in one run by bench/pairtime,
#     the ratio (peer time / our time, above 1: we are faster) pair by pair;
#   - the stub's whole run over 4 MiB of zero padding and of random garbage
#     behind a valid archive;
#   - system calls per member over 1,000 small stored members (strace -c);
#   - 10,000 small stored members into a new directory and over the files
#     they replace, against tar, bsdtar, unzip and 7z (and tar + sync);
#   - the builder against gzip -6 and zip -6, and the packed sizes of
#     method 11 and auto against gzip, zip, xz and zstd;
#   - each decoder's MB/s and each CRC-16 variant's GB/s in memory (sfxbench);
#   - the stub's size, its NEEDED libraries and its peak RSS.
# The table goes to standard output, progress and every raw figure to
# standard error and to BUILD/bench-log.txt.
#
#   sh bench/run.sh [BUILD]      BENCH_QUICK=1: 3 rounds in place of 10
#
# Peers it lacks are installed with apt-get when run as root; otherwise one
# line names the packages and the rows that need them are skipped.
set -eu

build=${1:-build}
bin=$(cd "$build" && pwd)
commit=$(git -C "$(dirname "$0")" describe --always --dirty 2>/dev/null || echo unknown)
log=$bin/bench-log.txt
rounds=10
resync_budget=30
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  rounds=3
  resync_budget=8
fi

say() { echo "bench: $*" >&2; echo "bench: $*" >>"$log"; }
: >"$log"

# --- peers -------------------------------------------------------------------
missing=""
for d in compress:ncompress zstd:zstd gzip:gzip libdeflate-gzip:libdeflate-tools \
  zip:zip xz:xz-utils strace:strace tar:tar; do
  command -v "${d%%:*}" >/dev/null 2>&1 || missing="$missing ${d#*:}"
done
# The peers of the many-small-files rows.
for d in bsdtar:libarchive-tools unzip:unzip 7z:p7zip-full; do
  command -v "${d%%:*}" >/dev/null 2>&1 || missing="$missing ${d#*:}"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ]; then
    say "installing:$missing"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
  else
    echo "bench: missing Debian packages:$missing (install them as root; their rows are skipped)" >&2
  fi
fi
have() { command -v "$1" >/dev/null 2>&1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
rows=$work/rows.md
: >"$rows"
spreads=$work/spreads
: >"$spreads"
rss_all=$work/rss
: >"$rss_all"

# --- table helpers -----------------------------------------------------------
# row FIGURE OURS PEER RATIO TARGET MET RSS
row() { printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$@" >>"$rows"; }
# field KEY: the value of KEY= in $res, pairtime's last result.
field() { printf '%s\n' "$res" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
# meets VALUE OP LIMIT: yes or no.
meets() { awk "BEGIN { print ($1 $2 $3) ? \"yes\" : \"**no**\" }"; }
kib() { calc '%.1f MiB' "$1 / 1024"; }
fresh='rm -rf out && mkdir out && sync'

# timed_pair LABEL CMD_OURS CMD_PEER: runs pairtime and leaves its result in $res.
timed_pair() {
  say "timing $1"
  res=$("$bin/pairtime" --rounds "$rounds" --warmup 1 --prep "$fresh" "$2" "$3")
  echo "$1: $res" >>"$log"
  echo "$(field ratio_med) $(field ratio_min) $(field ratio_max) $1" >>"$spreads"
}

# cpu_cell a|b: wall time and CPU time (user + system), medians.
cpu_cell() { calc '%.2f s (CPU %.2f s)' "$(field "$1"_med), $(field "$1"_user) + $(field "$1"_sys)"; }
ratio_cell() { calc '%.2f (%.2f–%.2f)' "$(field ratio_med), $(field ratio_min), $(field ratio_max)"; }

# pair FIGURE TARGET BYTES CMD_OURS CMD_PEER: a row of MB/s of each command
# (BYTES of output) and their ratio; TARGET is the lowest ratio asked, or -.
pair() {
  timed_pair "$1" "$4" "$5"
  ours=$(calc '%.0f MB/s' "$3 / $(field a_med) / 1e6")
  peer=$(calc '%.0f MB/s' "$3 / $(field b_med) / 1e6")
  if [ "$2" = - ]; then target=—; met=—; else target="≥ $2×"; met=$(meets "$(field ratio_med)" '>=' "$2"); fi
  rss=""
  case "$4" in *.SFX*) rss=$(kib "$(field a_rss_kib)"); field a_rss_kib >>"$rss_all" ;; esac
  row "$1" "$ours" "$peer" "$(ratio_cell)" "$target" "$met" "$rss"
}

skip() { row "$1" "skipped: needs $2" "" "" "" "" ""; }

# --- data --------------------------------------------------------------------
say "generating data in $work"
"$bin/sfxbench" --write-text BENCH.TXT
"$bin/sfxbench" --write-binary BENCH.BIN
size=$(stat -c %s BENCH.TXT)
for f in BENCH.TXT BENCH.BIN; do
  k=$(echo "$f" | cut -c7)  # T or B
  for m in 2 3 8 9 10 11; do
    "$bin/sfxbuild" create -q "M$m$k.SFX" "$f" --method "$m"
    # Checked once outside the timing: the member comes out whole.
    rm -rf chk && mkdir chk && "./M$m$k.SFX" /W chk >/dev/null && cmp -s "chk/$f" "$f" ||
      { say "M$m$k.SFX does not extract $f intact"; exit 1; }
  done
  if have compress; then
    compress -b12 -c "$f" >"$f.b12.Z"
    compress -b13 -c "$f" >"$f.b13.Z"
    compress -c "$f" >"$f.b16.Z"
  fi
  if have zstd; then zstd -q -c "$f" >"$f.zst"; fi
  if have gzip; then gzip -6 -c "$f" >"$f.gz"; fi
done
rm -rf chk

# --- the self-extracting program against its peers ---------------------------
stub_rows() {
  f=$1 k=$2 kind=$3
  pair "2 stored, $kind: stub vs \`cp\`" 0.9 "$size" "exec ./M2$k.SFX /W out >/dev/null" "exec cp $f out/"
  pair "2 stored, $kind: stub vs \`cp\` + \`sync FILE\` (both write to disk)" - "$size" \
    "exec ./M2$k.SFX /W out >/dev/null" "cp $f out/ && exec sync out/$f"
  pair "3 run-length, $kind: stub vs \`cp\`" 0.8 "$size" "exec ./M3$k.SFX /W out >/dev/null" "exec cp $f out/"
  pair "3 run-length, $kind: stub vs \`cp\` + \`sync FILE\` (both write to disk)" - "$size" \
    "exec ./M3$k.SFX /W out >/dev/null" "cp $f out/ && exec sync out/$f"
  if have compress; then
    pair "8 (12 bits), $kind: stub vs \`compress -b12\` \`-dc\`" 2 "$size" \
      "exec ./M8$k.SFX /W out >/dev/null" "exec compress -dc $f.b12.Z >out/$f"
    pair "9, $kind: stub vs \`compress -b13\` \`-dc\`" 3 "$size" \
      "exec ./M9$k.SFX /W out >/dev/null" "exec compress -dc $f.b13.Z >out/$f"
    pair "8 (12 bits), $kind: stub vs \`compress -b12\` \`-dc\` + \`sync FILE\`" - "$size" \
      "exec ./M8$k.SFX /W out >/dev/null" "compress -dc $f.b12.Z >out/$f && exec sync out/$f"
    pair "9, $kind: stub vs \`compress -b13\` \`-dc\` + \`sync FILE\`" - "$size" \
      "exec ./M9$k.SFX /W out >/dev/null" "compress -dc $f.b13.Z >out/$f && exec sync out/$f"
  else
    skip "8 and 9, $kind: stub vs \`compress -dc\`" ncompress
  fi
  if have zstd; then
    pair "9, $kind: stub vs \`zstd -dc\` (default level)" - "$size" \
      "exec ./M9$k.SFX /W out >/dev/null" "exec zstd -q -dc $f.zst >out/$f"
  else
    skip "9, $kind: stub vs \`zstd -dc\`" zstd
  fi
  if have compress; then
    pair "10, $kind: stub vs \`compress -dc\` (16 bits)" 1.2 "$size" \
      "exec ./M10$k.SFX /W out >/dev/null" "exec compress -dc $f.b16.Z >out/$f"
    pair "10, $kind: stub vs \`compress -dc\` (16 bits) + \`sync FILE\`" - "$size" \
      "exec ./M10$k.SFX /W out >/dev/null" "compress -dc $f.b16.Z >out/$f && exec sync out/$f"
  else
    skip "10, $kind: stub vs \`compress -dc\`" ncompress
  fi
  if have libdeflate-gzip && have gzip; then
    pair "11, $kind: stub vs \`libdeflate-gzip -dc\` (of \`gzip -6\`)" 1.1 "$size" \
      "exec ./M11$k.SFX /W out >/dev/null" "exec libdeflate-gzip -d -c $f.gz >out/$f"
    pair "11, $kind: stub vs \`libdeflate-gzip -dc\` + \`sync FILE\`" - "$size" \
      "exec ./M11$k.SFX /W out >/dev/null" "libdeflate-gzip -d -c $f.gz >out/$f && exec sync out/$f"
  else
    skip "11, $kind: stub vs \`libdeflate-gzip -dc\`" \
      "$(have libdeflate-gzip || echo 'libdeflate-tools ')$(have gzip || echo gzip)"
  fi
  if have gzip; then
    pair "11, $kind: stub vs \`gzip -dc\` (of \`gzip -6\`)" - "$size" \
      "exec ./M11$k.SFX /W out >/dev/null" "exec gzip -dc $f.gz >out/$f"
  fi
}
stub_rows BENCH.TXT T text
stub_rows BENCH.BIN B binary

# --- resynchronisation over damage -------------------------------------------
# ONE.SFX (one small stored member) here, MANY.SFX (1,000) for the system calls.
mkdir small1000
"$bin/sfxbench" --write-small small1000 1000
(cd small1000 && "$bin/sfxbuild" create -q ../MANY.SFX ./* --method 2 &&
  "$bin/sfxbuild" create -q ../ONE.SFX T0000000.TXT --method 2)
head -c 4194304 /dev/zero >zeros
"$bin/sfxbench" --write-garbage garbage
cat ONE.SFX zeros >RZ.SFX
cat ONE.SFX garbage >RG.SFX
chmod +x RZ.SFX RG.SFX
for case in "RZ zero padding" "RG random garbage"; do
  p=${case%% *} what=${case#* }
  say "timing resync over 4 MiB of $what"
  res=$("$bin/pairtime" --rounds "$rounds" --warmup 0 --min-rounds 2 --budget "$resync_budget" \
    --any-status --prep "$fresh" "exec ./$p.SFX /W out >/dev/null")
  echo "resync $what: $res" >>"$log"
  field a_rss_kib >>"$rss_all"
  row "resync: a valid archive and 4 MiB of $what, the stub's whole run" \
    "$(calc '%.3f s (%.3f–%.3f), %s rounds, status %s' "$(field a_med), $(field a_min), $(field a_max), $(field rounds), $(field a_status)")" \
    "" "" "< 0.1 s" "$(meets "$(field a_med)" '<' 0.1)" "$(kib "$(field a_rss_kib)")"
done

# --- system calls per member -------------------------------------------------
# calls PROGRAM...: every system call strace -f -c counts (failed ones too),
# from the first execve to the exit, of PROGRAM extracting into a fresh out/.
calls() {
  rm -rf out && mkdir out
  strace -f -c -o strace.txt "$@" >/dev/null
  cat strace.txt >>"$log"
  awk '$NF == "total" { print $4 }' strace.txt
}
if have strace; then
  say "counting system calls"
  many=$(calls ./MANY.SFX /W out)
  one=$(calls ./ONE.SFX /W out)
  ours=$(calc '%.1f a member (%d in all; %.1f for each member past the first)' \
    "$many / 1000, $many, ($many - $one) / 999")
  peer=""
  if have tar; then
    (cd small1000 && tar -cf ../MANY.TAR ./*)
    tar_calls=$(calls tar -xf MANY.TAR -C out)
    peer=$(calc '`tar -xf`: %.1f a member' "$tar_calls / 1000")
  fi
  row "system calls per stored member, 1,000 small members" "$ours" "$peer" "" "≤ 10" \
    "$(meets "$many / 1000" '<=' 10)" ""
else
  skip "system calls per stored member" strace
fi

# --- many small files --------------------------------------------------------
# 10,000 stored members of 100 B to 20 KB, as a program and as the peers'
# archives of the same files (tar; a zip made with zip -0, which unzip and 7z
# read), extracted into a new directory and over the files they replace.
# Replacing: every round starts from the files on the disk (extracted by
# tar and synced); the stub makes each replaced file durable before its
# rename, so `tar -xf` + `sync` is the peer that does the same work.
small_rows() {
  mkdir files10000
  "$bin/sfxbench" --write-small files10000 10000
  (cd files10000 && "$bin/sfxbuild" create -q ../FILES.SFX ./* --method 2)
  (cd files10000 && tar -cf ../FILES.TAR ./*)
  have zip && (cd files10000 && zip -q -0 ../FILES.ZIP ./*)
  small_bytes=$(cat files10000/* | wc -c)
  rm -rf out && mkdir out && ./FILES.SFX /W out >/dev/null && diff -r -q files10000 out >/dev/null ||
    { say "FILES.SFX does not extract the 10,000 files intact"; exit 1; }
  ours="exec ./FILES.SFX /W out >/dev/null"
  # small_pair FIGURE TARGET PEER_COMMAND [PREP]: a row of wall times.
  small_pair() {
    say "timing $1"
    res=$("$bin/pairtime" --rounds "$small_rounds" --warmup 1 --prep "${4:-$fresh}" "$ours" "$3")
    echo "$1: $res" >>"$log"
    echo "$(field ratio_med) $(field ratio_min) $(field ratio_max) $1" >>"$spreads"
    if [ "$2" = - ]; then target=—; met=—; else target="≥ $2×"; met=$(meets "$(field ratio_med)" '>=' "$2"); fi
    field a_rss_kib >>"$rss_all"
    row "$1" "$(calc '%.2f s' "$(field a_med)")" "$(calc '%.2f s' "$(field b_med)")" \
      "$(ratio_cell)" "$target" "$met" "$(kib "$(field a_rss_kib)")"
  }
  what="10,000 stored members of 100 B–20 KB ($(calc '%.0f MB' "$small_bytes / 1e6"))"
  small_pair "$what into a new directory: stub vs \`tar -xf\`" 0.8 "exec tar -xf FILES.TAR -C out"
  if have bsdtar; then
    small_pair "$what into a new directory: stub vs \`bsdtar -xf\`" - "exec bsdtar -xf FILES.TAR -C out"
  else skip "$what into a new directory: stub vs \`bsdtar -xf\`" libarchive-tools; fi
  if have unzip && have zip; then
    small_pair "$what into a new directory: stub vs \`unzip -o\`" - "exec unzip -q -o FILES.ZIP -d out"
  else skip "$what into a new directory: stub vs \`unzip -o\`" "unzip zip"; fi
  if have 7z && have zip; then
    small_pair "$what into a new directory: stub vs \`7z x\`" - "exec 7z x -y -bd -oout FILES.ZIP"
  else skip "$what into a new directory: stub vs \`7z x\`" "p7zip-full zip"; fi
  old='rm -rf out && mkdir out && tar -xf FILES.TAR -C out && sync'
  small_pair "the same 10,000 replacing existing files: stub vs \`tar -xf\` + \`sync\`" 0.9 \
    "tar -xf FILES.TAR -C out && exec sync" "$old"
  small_pair "the same 10,000 replacing existing files: stub vs \`tar -xf\`" - \
    "exec tar -xf FILES.TAR -C out" "$old"
  if have bsdtar; then
    small_pair "the same 10,000 replacing existing files: stub vs \`bsdtar -xf\`" - \
      "exec bsdtar -xf FILES.TAR -C out" "$old"
  fi
  if have unzip && have zip; then
    small_pair "the same 10,000 replacing existing files: stub vs \`unzip -o\`" - \
      "exec unzip -q -o FILES.ZIP -d out" "$old"
  fi
  if have 7z && have zip; then
    small_pair "the same 10,000 replacing existing files: stub vs \`7z x -aoa\`" - \
      "exec 7z x -y -aoa -bd -oout FILES.ZIP" "$old"
  fi
  rm -rf files10000 out
}
small_rounds=$rounds
small_rows

# --- the builder -------------------------------------------------------------
# `create --method auto` against `gzip -6` on 1, 4 and 8 threads: its CPU
# time (user + system, medians) within 1.5 times gzip's, and on 8 threads
# at least 3 times gzip's speed.
for f in BENCH.TXT BENCH.BIN; do
  if ! have gzip; then
    skip "builder vs \`gzip -6\`, $f" gzip
    continue
  fi
  for t in 1 4 8; do
    timed_pair "builder on $f, $t threads" \
      "SFXBUILD_THREADS=$t exec $bin/sfxbuild create -q --raw --method auto out/B.RAW $f" \
      "exec gzip -6 -c $f >out/B.gz"
    cpu=$(calc '%.2f' "($(field a_user) + $(field a_sys)) / ($(field b_user) + $(field b_sys))")
    target="CPU ≤ 1.5×"
    met=$(meets "$cpu" '<=' 1.5)
    if [ "$t" = 8 ]; then
      target="≥ 3×, CPU ≤ 1.5×"
      [ "$(meets "$(field ratio_med)" '>=' 3)" = yes ] || met="**no**"
    fi
    row "builder: \`create --raw --method auto\` vs \`gzip -6\`, $f, on $t thread$( [ "$t" = 1 ] || echo s)" \
      "$(cpu_cell a)" "$(cpu_cell b)" "$(ratio_cell); CPU ours/peer $cpu×" "$target" "$met" ""
  done
done

# Packed sizes as shares of the input, method 11 and auto against the peers,
# on the two bench files and on the first 25 MiB of this machine's C++
# compiler proper (a member holds at most 30,081,023 bytes): a table of its
# own behind the main one. Target: method 11 within 1.08 times `gzip -9` on
# the text and on the compiler.
sizes=$work/sizes.md
cc1=$(g++ -print-prog-name=cc1plus 2>/dev/null || true)
size_inputs="BENCH.TXT BENCH.BIN"
if [ -f "$cc1" ]; then
  head -c "$size" "$cc1" >BENCH.EXE
  cc1_name="cc1plus of g++ $(g++ -dumpversion), its first 25 MiB"
  size_inputs="$size_inputs BENCH.EXE"
fi
# packed FILE: the packed bytes that `sfxbuild list` shows for the archive FILE.
packed() { "$bin/sfxbuild" list "$1" | sed -n 's/.* bytes, \([0-9]*\) packed$/\1/p'; }
share() { calc '%.4f' "$1 / $(stat -c %s "$f")"; }
peer_share() { if have "$1"; then share "$(sh -c "$2" | wc -c)"; else echo "—"; fi; }
{
  echo "| packed size (share of the input) | method 11 | auto | \`gzip -6\` | \`gzip -9\` | \`zip -6\` | \`xz -6\` | \`zstd -3\` | method 11 / \`gzip -9\` | target | met |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
} >"$sizes"
for f in $size_inputs; do
  say "packed sizes of $f"
  "$bin/sfxbuild" create -q --raw --method 11 out/P11.RAW "$f"
  "$bin/sfxbuild" create -q --raw --method auto out/PA.RAW "$f"
  m11=$(packed out/P11.RAW)
  g9=$(gzip -9 -c "$f" | wc -c)
  case "$f" in
    BENCH.TXT) what="the bench text (\`sfxbench --write-text\`)"; target="≤ 1.08×" ;;
    BENCH.BIN) what="the binary mix (\`sfxbench --write-binary\`)"; target="—" ;;
    *) what=$cc1_name; target="≤ 1.08×" ;;
  esac
  vs=$(calc '%.3f' "$m11 / $g9")
  met=—
  [ "$target" = — ] || met=$(meets "$vs" '<=' 1.08)
  echo "| $what | $(share "$m11") | $(share "$(packed out/PA.RAW)") | $(peer_share gzip "gzip -6 -c $f") | $(share "$g9") | $(peer_share zip "zip -q -6 - $f") | $(peer_share xz "xz -6 -T1 -c $f") | $(peer_share zstd "zstd -q -3 -c $f") | $vs× | $target | $met |" >>"$sizes"
done
[ -f "$cc1" ] || echo "(no C++ compiler proper found: \`g++ -print-prog-name=cc1plus\`)" >>"$sizes"
if have zip; then
  mkdir small10000
  "$bin/sfxbench" --write-small small10000 10000
  timed_pair "builder on 10,000 small files" \
    "cd small10000 && exec $bin/sfxbuild create -q --raw ../out/S.RAW ./*" \
    "cd small10000 && exec zip -6 -q -r ../out/S.ZIP ./*"
  row "builder: \`create --raw\` (auto) vs \`zip -6 -q -r\`, 10,000 files of 100 B–20 KB" \
    "$(cpu_cell a)" "$(cpu_cell b)" "$(ratio_cell)" \
    "≥ 0.5× (within 2×)" "$(meets "$(field ratio_med)" '>=' 0.5)" ""
else
  skip "builder vs \`zip -6\`" zip
fi

# --- in memory ---------------------------------------------------------------
say "decoders and CRC-16 in memory"
# A decoder or CRC variant that gets its data wrong says MISMATCH in its row;
# the table is printed all the same and the run fails at the end.
status=0
"$bin/sfxbench" --rows BENCH.TXT BENCH.BIN >>"$rows" 2>>"$log" || status=1

# --- the stub itself ---------------------------------------------------------
stub_size=$(stat -c %s "$bin/sfxstub")
row "stub size" "$stub_size bytes" "" "" "< 65536" "$(meets "$stub_size" '<' 65536)" ""
needed=$(readelf -d "$bin/sfxstub" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ' | sed 's/ $//')
case "$needed" in libc.so.*[0-9]) met=yes ;; *) met="**no**" ;; esac
row "stub NEEDED libraries (\`readelf -d\`)" "$needed" "" "" "libc only" "$met" ""
# What ru_maxrss shows for a program that does nothing: the floor under every RSS above.
res=$("$bin/pairtime" --rounds 3 --warmup 0 "exec true")
row "stub peak RSS, largest over every case above" \
  "$(kib "$(sort -n "$rss_all" | tail -1)") (smallest $(kib "$(sort -n "$rss_all" | head -1)"))" \
  "\`true\` under the same timer: $(kib "$(field a_rss_kib)")" "" "—" "—" ""

# --- the table ---------------------------------------------------------------
fs=$(df -T . | awk 'NR == 2 { print $2 }')
cpu=$(lscpu | sed -n 's/^Model name: *//p')
cores=$(lscpu | awk -F: '/^Core\(s\) per socket/ { c = $2 } /^Socket\(s\)/ { s = $2 } END { print c * s }')
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit; $cpu, $cores cores, nproc $(nproc), Linux $(uname -r);" \
  "bench directory on $fs; load average $(cut -d' ' -f1-3 /proc/loadavg);" \
  "$rounds interleaved rounds a pair after one warm-up"
echo
echo "| figure | ours | peer | peer/ours: median (min–max) | target | met | stub peak RSS |"
echo "|---|---|---|---|---|---|---|"
cat "$rows"
echo
[ -s "$sizes" ] && { cat "$sizes"; echo; }
# How noisy the machine was: the spread (max − min) / median of every pair's ratios.
awk '{ s = ($3 - $2) / $1 * 100; sum += s; n++; if (s > w) { w = s; $1 = $2 = $3 = ""; wn = $0 } }
  END { if (n) printf "Ratio spread (max − min) / median over %d pairs: mean %.0f%%, widest %.0f%% (%s).\n",
    n, sum / n, w, substr(wn, 4) }' \
  "$spreads"
exit $status
