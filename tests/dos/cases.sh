# The cases of run_dos_tests.sh. Each case_NAME runs in a folder of its own
# and leaves there ARCH.BIN (the raw archive), ARGS (the command line),
# KEYS.TXT (the redirected input), PRE/ (files in place before the run) and,
# for a disk image, IMAGE. A check_NAME, where there is one, judges the DOS
# run alone (in its folder, with its status as $1) and prints what is wrong.

cases="STORED RLE COMMENTS ASKYES ASKNO ASKEOF CRCBAD BADHDR CUTOFF UNSUPP UNSAFE
  DEVICE MISSING LONGDEST HELP DRIVE READONLY FULL LZW8 LZW9 DICT10 HIST11 DAMAGED
  CUT8 CUT11 WIDTH"

text() { printf 'first line\r\nsecond line\r\n'; }
# Runs of many lengths, 0x90 among them, then every byte value.
runs() {
  awk 'BEGIN { for (n = 1; n < 300; n += 7) for (i = 0; i < n; i++) printf "%c", (n % 2 ? 65 : 144);
               for (i = 0; i < 256; i++) printf "%c", i }'
}
# name HEADER_OFFSET TEXT: a member's name field in ARCH.BIN.
name() { printf '%s\000' "$2" | dd of=ARCH.BIN bs=1 seek=$(($1 + 2)) conv=notrunc 2>/dev/null; }

case_STORED() {
  text > A.TXT
  runs > B.BIN
  : > EMPTY.TXT
  pack --method 2 A.TXT B.BIN EMPTY.TXT --comment "Stored members"
  printf 'old contents' > PRE/A.TXT
  echo "/W" > ARGS
}

case_RLE() {
  runs > RUNS.BIN
  text > A.TXT
  pack --method 3 RUNS.BIN A.TXT
  mkdir PRE/OUT
  echo "OUT" > ARGS
}

case_COMMENTS() {
  text > A.TXT
  text > B.TXT
  text > C.TXT
  pack --method 3 A.TXT B.TXT C.TXT --comment "The archive's comment" \
    --member-comment "A.TXT=First member" --member-comment "C.TXT=Third member"
  mkdir PRE/OUT
  echo 'OUT\' > ARGS
}

# The question, answered from redirected input: keys that are no answer are
# echoed and passed over; the end of the input answers no.
ask_case() {
  text > A.TXT
  pack --method 2 A.TXT
  printf 'old contents' > PRE/A.TXT
  printf "$1" > KEYS.TXT
}
case_ASKYES() { ask_case 'x7y'; }
case_ASKNO() { ask_case 'qN'; }
case_ASKEOF() { ask_case 'z'; }

# The first member's data damaged: the old file stays; the next member follows.
case_CRCBAD() {
  text > A.TXT
  text > B.TXT
  pack --method 2 A.TXT B.TXT
  put 29 'X'
  printf 'old contents' > PRE/A.TXT
  echo "/W" > ARGS
}

# Ten bytes of garbage in front of the second header.
case_BADHDR() {
  text > A.TXT
  text > B.TXT
  pack --method 2 A.TXT B.TXT
  head -c 53 ARCH.BIN > X.BIN
  printf 'garbage!!!' >> X.BIN
  tail -c +54 ARCH.BIN >> X.BIN
  mv X.BIN ARCH.BIN
}

# Cut inside the second member's data: no end marker.
case_CUTOFF() {
  text > A.TXT
  runs > B.BIN
  pack --method 3 A.TXT B.BIN
  head -c 90 ARCH.BIN > X.BIN
  mv X.BIN ARCH.BIN
}

case_UNSUPP() {
  text > A.TXT
  text > B.TXT
  pack --method 2 A.TXT B.TXT
  put 1 '\004'
}

# Members of five bytes: header k at 34 * k.
five_members() {
  for f in "$@"; do printf 'abcd\n' > "$f"; done
  pack --method 2 "$@"
}
case_UNSAFE() {
  five_members A.TXT B.TXT C.TXT D.TXT E.TXT
  name 0 '..'
  name 34 'X\B.TXT'
  name 68 'C:C.TXT'
  name 102 '*.TXT'
}

# DOS device names are refused as unsafe (the Linux host has none).
case_DEVICE() {
  five_members A.TXT B.TXT C.TXT D.TXT E.TXT
  name 0 'CON'
  name 34 'nul.txt'
  name 68 'COM1'
  name 102 'CLOCK$'
}
check_DEVICE() {
  [ "$1" = 1 ] || echo "status $1, not 1"
  for n in CON nul.txt COM1 'CLOCK$'; do
    grep -q "Skipped $n: unsafe name, not extracted." CONSOLE.TXT || echo "no refusal of $n"
  done
  [ "$(ls | sort | tr '\n' ' ')" = "CONSOLE.TXT E.TXT KEYS.TXT PROG.EXE STATUS.TXT " ] ||
    echo "files: $(ls | tr '\n' ' ')"
  cmp -s E.TXT "../../case/DEVICE/E.TXT" || echo "E.TXT differs"
}

case_MISSING() {
  text > A.TXT
  pack --method 2 A.TXT
  echo 'NODIR\' > ARGS
}

case_LONGDEST() {
  text > A.TXT
  pack --method 2 A.TXT
  printf '%080d\n' 0 > ARGS
}

case_HELP() {
  text > A.TXT
  pack --method 2 A.TXT
  echo "/?" > ARGS
}

# A destination given by a drive letter alone: the current directory of a
# FAT disk.
case_DRIVE() {
  text > A.TXT
  runs > B.BIN
  pack --method 3 A.TXT B.BIN
  image d 360
  echo "/W D:" > ARGS
}

# A read-only file on a FAT disk (its attribute) and, for Linux, one without
# write permission: not replaced, even with /W.
case_READONLY() {
  text > A.TXT
  text > B.TXT
  pack --method 2 A.TXT B.TXT
  image e 360
  printf 'old contents' > OLD.TXT
  mcopy -i IMAGE OLD.TXT ::A.TXT
  mattrib -i IMAGE +r ::A.TXT
  mkdir PRE.linux
  cp OLD.TXT 'PRE.linux/E:A.TXT'
  echo 'E:A.TXT' > READONLY
  echo "/W E:" > ARGS
}

# A full FAT disk: the error's message and status 7; the temporary file is
# gone and the old file stays as it was.
case_FULL() {
  head -c 30000 /dev/zero | tr '\0' 'z' > BIG.BIN
  pack --method 2 BIG.BIN
  image f 360
  head -c 340000 /dev/zero > FILL.BIN
  mcopy -i IMAGE FILL.BIN ::FILL.BIN
  printf 'old contents' > OLD.BIN
  mcopy -i IMAGE OLD.BIN ::BIG.BIN
  echo "/W F:" > ARGS
}
check_FULL() {
  [ "$1" = 7 ] || echo "status $1, not 7"
  grep -q 'Disk full or write error' CONSOLE.TXT || echo "no disk full message"
  [ "$(ls IMAGE.OUT | sort | tr '\n' ' ')" = "BIG.BIN FILL.BIN " ] ||
    echo "files on the disk: $(ls IMAGE.OUT | tr '\n' ' ')"
  [ "$(cat IMAGE.OUT/BIG.BIN)" = "old contents" ] || echo "the old BIG.BIN changed"
}

# Every compressed method over text, runs and every byte value.
method_case() {
  text > A.TXT
  runs > RUNS.BIN
  awk 'BEGIN { for (i = 0; i < 3000; i++) printf "line %d of the sample, %s\r\n", i, (i % 7 ? "plain" : "odd") }' > LINES.TXT
  pack --method "$1" A.TXT RUNS.BIN LINES.TXT
}
case_LZW8() { method_case 8; }
case_LZW9() { method_case 9; }
case_DICT10() { method_case 10; }
case_HIST11() { method_case 11; }

# mixed METHOD:FILE...: one archive ARCH.BIN of members each packed with its
# own method; MEMBERS lists each member's header offset and packed size.
mixed() {
  : > MIXED.BIN
  : > MEMBERS
  for m in "$@"; do
    pack --method "${m%%:*}" "${m#*:}"
    csize=$(od -An -tu4 -j15 -N4 ARCH.BIN | tr -d ' ')
    echo "$(stat -c %s MIXED.BIN) $csize" >> MEMBERS
    head -c $((29 + csize)) ARCH.BIN >> MIXED.BIN
    tail -c +$((30 + csize)) ARCH.BIN > TAIL.BIN
  done
  cat TAIL.BIN >> MIXED.BIN
  mv MIXED.BIN ARCH.BIN
  rm TAIL.BIN
}
# member K: the header offset and packed size of member K (from 1).
member() { sed -n "${1}p" MEMBERS; }

# A byte in the middle of each compressed member's data changed: each
# fails its check and its old file stays; the last member is whole.
case_DAMAGED() {
  method_case 2
  cp LINES.TXT L8.TXT
  cp LINES.TXT L9.TXT
  cp LINES.TXT L10.TXT
  cp LINES.TXT L11.TXT
  mixed 8:L8.TXT 9:L9.TXT 10:L10.TXT 11:L11.TXT 11:A.TXT
  for k in 1 2 3 4; do
    set -- $(member $k)
    put $(($1 + 29 + $2 / 2)) '\125'
  done
  for f in L8.TXT L9.TXT L10.TXT L11.TXT; do printf 'old contents' > "PRE/$f"; done
  echo "/W" > ARGS
}

# An archive cut inside a member's data: the member ends where its data
# does and fails its check (for method 11 at the last code it begins).
cut_case() {
  method_case "$1"
  set -- $(member_of_lines)
  head -c $(($1 + 29 + $2 / 2)) ARCH.BIN > X.BIN
  mv X.BIN ARCH.BIN
}
# The header offset and packed size of LINES.TXT, the third member.
member_of_lines() {
  first=$(od -An -tu4 -j15 -N4 ARCH.BIN | tr -d ' ')
  second=$(od -An -tu4 -j$((29 + first + 15)) -N4 ARCH.BIN | tr -d ' ')
  at=$((58 + first + second))
  echo "$at $(od -An -tu4 -j$((at + 15)) -N4 ARCH.BIN | tr -d ' ')"
}
case_CUT8() { cut_case 8; }
case_CUT11() { cut_case 11; }

# Method 8's width byte: a member with a packed size of 0 has none (and
# fails its check), one of 14 is too wide; the member behind them is whole.
case_WIDTH() {
  text > A.TXT
  text > B.TXT
  text > C.TXT
  mixed 8:A.TXT 8:B.TXT 8:C.TXT
  set -- $(member 1)
  # The first member keeps its header with a packed size of 0 and loses its data.
  head -c 15 ARCH.BIN > X.BIN
  printf '\000\000\000\000' >> X.BIN
  tail -c +20 ARCH.BIN | head -c 10 >> X.BIN
  tail -c +$((30 + $2)) ARCH.BIN >> X.BIN
  mv X.BIN ARCH.BIN
  put 58 '\016'
}
