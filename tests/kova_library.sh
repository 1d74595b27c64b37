#!/usr/bin/env bash
# kova -l std: an image holds only the members a program calls (nm), the
# symbols, line tables and listing name the members' files, and a library
# that is nowhere is said with where kova looked. nm and addr2line checks
# are skipped where binutils is absent.
# Usage: kova_library.sh KOVA SOURCE_DIR
set -u
kova=$1 source_dir=$2
. "$(dirname "$0")/check.sh"
cat > "$work/prog.kova" <<'PROGRAM'
== code 0x09000000
Entry:
  68/push 2a/imm32
  6a/push 1/imm8
  e8/call std-write-decimal/disp32
  6a/push 0/imm8
  e8/call std-exit/disp32
PROGRAM
check "a build with -l std" "$kova" build -l std --listing "$work/prog.lst" -o "$work/prog" "$work/prog.kova"
check "it runs" test "$("$work/prog")" = 42
if command -v nm > /dev/null && command -v addr2line > /dev/null; then
  symbols=$(nm "$work/prog")
  # Called, and called by what is called: write_decimal, format_decimal, write_all, exit.
  for routine in std-write-decimal std-format-decimal std-format-unsigned std-write-all std-exit; do
    check "$routine is in the image" grep -q " [Tt] $routine\$" <<< "$symbols"
  done
  for routine in std-parse-hex std-check-equal std-allocate std-read-line std-format-hex; do
    check "$routine, never called, is not" bash -c "! grep -q ' $routine\$' <<< \"\$1\"" - "$symbols"
  done
  address=$(awk '$3 == "std-write-all" { print $1 }' <<< "$symbols")
  check "addr2line names the member's file" grep -q "lib/kova/std/write_all.kova:[0-9]" <<< "$(addr2line -e "$work/prog" "0x$address")"
else
  echo "nm or addr2line is absent: those checks skipped"
fi
if command -v gdb > /dev/null; then
  out=$(cd "$work" && gdb -batch -nx -ex 'break std-write-all' -ex run -ex bt ./prog 2>&1)
  if grep -q '^Breakpoint 1, ' <<< "$out"; then
    check "gdb stops in the member, named by its file" grep -q '^Breakpoint 1, std-write-all () at .*lib/kova/std/write_all.kova:[0-9]*$' <<< "$out"
    check "gdb's backtrace names the routines and the program's line" grep -q '^#2 .* in Entry () at .*prog.kova:5$' <<< "$out"
  else
    echo "gdb cannot trace here: its checks skipped"
  fi
fi
check "the listing names the member's lines" grep -q "std-write-all:" "$work/prog.lst"
check "the listing names the member's file" grep -q "lib/kova/std/write_all.kova" "$work/prog.lst"
# Without -l std the same program does not build: the routines are the library's.
check "no -l std: an unknown label" bash -c "! \"\$1\" build -o \"\$2/no\" \"\$2/prog.kova\" 2> /dev/null" - "$kova" "$work"
message=$("$kova" build -l nowhere -o "$work/x" "$work/prog.kova" 2>&1)
check "a library that is nowhere is said: $message" grep -q "^kova: no library 'nowhere' (-l looks for a folder of that name in each -L folder, then in .*lib/kova)\$" <<< "$message"
# Every label of std begins with std-, and every member opens with its contract.
strays=$(grep -hE '^[^ #=][^ ]*:' "$source_dir"/lib/std/*.kova | grep -v '^std-')
check "every label of std begins with std-${strays:+: $strays}" test -z "$strays"
for member in "$source_dir"/lib/std/*.kova; do
  check "$(basename "$member") opens with a comment (its contract)" grep -q "^# " <(head -1 "$member")
done
# kova test with no source stays kova's own self-check.
check "kova test alone is the self-check" bash -c "\"\$1\" test 2>&1 | tail -1 | grep -q '^[0-9]* passed, 0 failed\$'" - "$kova"
finish
