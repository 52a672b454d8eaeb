#!/bin/sh
# The DOS stub against the Linux stub: every case's archive is made into a
# program for each by `sfxbuild wrap --target`, the Linux one run here and
# the DOS ones all in one headless DOSBox start, and each case's console
# bytes (redirected output), files and exit status (an IF ERRORLEVEL
# ladder) compared. Cases whose DOS behaviour differs by design (device
# names, a full FAT disk) check the DOS run against what it must show.
# The cases are tests/dos/cases.sh.
# Usage: run_dos_tests.sh BUILD_DIR   (needs dosbox and mtools)
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
sfxbuild=$build/sfxbuild
work=$(mktemp -d)
# SFX_DOS_KEEP=1 keeps the work folder and names it.
if [ -n "${SFX_DOS_KEEP:-}" ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi
mkdir "$work/case" "$work/linux" "$work/dos"

. "$here/cases.sh"

# Helpers for the cases, which run in their own folder of $work/case:
# pack ARGS...: the raw archive ARCH.BIN from sfxbuild create.
pack() { "$sfxbuild" create -q --raw ARCH.BIN "$@"; }
# put OFFSET BYTE...: overwrites bytes of ARCH.BIN (bytes in octal escapes).
put() {
  at=$1
  shift
  printf "$*" | dd of=ARCH.BIN bs=1 seek="$at" conv=notrunc 2>/dev/null
}
# image LETTER KIB: a FAT floppy image of that size, mounted as drive LETTER
# under DOS; files go in with mcopy -i IMAGE, and the Linux run's copies of
# them into PRE.linux under the names LETTER:NAME, which a Linux program
# given the prefix LETTER: writes.
image() {
  mformat -C -i IMAGE -f "$2" :: >/dev/null
  echo "$1" > IMAGE.LETTER
}

# The status ladder: 0 to 9 exactly, then 10 or more. Appended: DOS opens
# the file of a redirection even when the IF is false.
ladder() {
  echo "if errorlevel 10 echo 10+ >> STATUS.TXT"
  n=9
  while [ "$n" -ge 0 ]; do
    echo "if not errorlevel $((n + 1)) if errorlevel $n echo $n >> STATUS.TXT"
    n=$((n - 1))
  done
}

autoexec=$work/dos/RUN.BAT
: > "$autoexec"
for name in $cases; do
  src=$work/case/$name
  mkdir "$src" "$src/PRE"
  (cd "$src" && : > KEYS.TXT && : > ARGS && "case_$name")
  for host in linux dos; do
    run=$work/$host/$name
    mkdir "$run"
    cp -R "$src/PRE/." "$run/"
    if [ -d "$src/PRE.$host" ]; then cp -R "$src/PRE.$host/." "$run/"; fi
    cp "$src/KEYS.TXT" "$run/KEYS.TXT"
    "$sfxbuild" wrap "$src/ARCH.BIN" -o "$run/PROG.EXE" --target "$host" --fallback PROG.EXE
  done
  # Read-only files: the Linux host takes a file without write permission.
  if [ -f "$src/READONLY" ]; then
    while read -r f; do chmod a-w "$work/linux/$name/$f"; done < "$src/READONLY"
  fi
  args=$(cat "$src/ARGS")
  # shellcheck disable=SC2086 # the arguments are split as a command line
  (cd "$work/linux/$name" && ./PROG.EXE $args < KEYS.TXT > CONSOLE.TXT 2>/dev/null;
   echo $? > STATUS.TXT) || true
  if [ -f "$src/IMAGE.LETTER" ]; then
    echo "imgmount $(cat "$src/IMAGE.LETTER") $src/IMAGE -t floppy > NUL" >> "$autoexec"
  fi
  {
    echo "cd \\$name"
    echo "PROG.EXE $args < KEYS.TXT > CONSOLE.TXT"
    ladder
    echo "cd \\"
  } >> "$autoexec"
done
echo "exit" >> "$autoexec"

cat > "$work/dosbox.conf" <<CONF
[sdl]
nosound=true
[mixer]
nosound=true
[cpu]
cycles=max
[autoexec]
mount c "$work/dos"
c:
RUN.BAT
exit
CONF
# Headless; a hang cannot stall the run.
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 \
  dosbox -conf "$work/dosbox.conf" -noconsole -exit > "$work/dosbox.log" 2>&1 || {
  echo "dosbox failed or timed out (status $?):"
  cat "$work/dosbox.log"
  exit 1
}

# The files a run left, beside the program and the run's own files, one
# "NAME BYTES-CHECKSUM" line each.
files_of() {
  (cd "$1" && find . -type f ! -name PROG.EXE ! -name CONSOLE.TXT ! -name STATUS.TXT \
     ! -name KEYS.TXT | sort | while read -r f; do
     printf '%s %s\n' "$f" "$(cksum < "$f")"; done)
}

passed=0
failed=0
for name in $cases; do
  src=$work/case/$name
  lin=$work/linux/$name
  dos=$work/dos/$name
  why=""
  drive=""
  # A disk image's files come out for the comparison: on Linux they are the
  # files whose names start with the drive prefix.
  if [ -f "$src/IMAGE.LETTER" ]; then
    mkdir "$dos/IMAGE.OUT"
    mcopy -s -n -i "$src/IMAGE" ::/ "$dos/IMAGE.OUT/" 2>/dev/null || true
  fi
  dos_status=$(tr -d '\r\n ' < "$dos/STATUS.TXT" 2>/dev/null || echo none)
  if type "check_$name" >/dev/null 2>&1; then
    why=$(cd "$dos" && "check_$name" "$dos_status") || true
  else
    lin_status=$(tr -d '\n' < "$lin/STATUS.TXT")
    [ "$dos_status" = "$lin_status" ] || why="status $dos_status, Linux $lin_status"
    if ! cmp -s "$dos/CONSOLE.TXT" "$lin/CONSOLE.TXT"; then
      why="$why${why:+; }console differs:
--- DOS
$(od -c "$dos/CONSOLE.TXT" | head -20)
--- Linux
$(od -c "$lin/CONSOLE.TXT" | head -20)"
    fi
    if [ -f "$src/IMAGE.LETTER" ]; then
      drive=$(cat "$src/IMAGE.LETTER" | tr a-z A-Z)
      dos_files=$(cd "$dos/IMAGE.OUT" && files_of .)
      lin_files=$(mkdir "$lin/IMAGE.OUT" && for f in "$lin/$drive:"*; do
        [ -e "$f" ] && cp "$f" "$lin/IMAGE.OUT/${f##*/$drive:}"; done; files_of "$lin/IMAGE.OUT")
      rm -rf "$dos/IMAGE.OUT" "$lin/IMAGE.OUT"
      for f in "$lin/$drive:"*; do if [ -e "$f" ]; then rm -f "$f"; fi; done
      [ "$dos_files" = "$lin_files" ] || why="$why${why:+; }image files differ: DOS
$dos_files
Linux
$lin_files"
    fi
    dos_files=$(files_of "$dos")
    lin_files=$(files_of "$lin")
    [ "$dos_files" = "$lin_files" ] || why="$why${why:+; }files differ: DOS
$dos_files
Linux
$lin_files"
  fi
  if [ -z "$why" ]; then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name: $why"
  fi
done
echo "dos: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
