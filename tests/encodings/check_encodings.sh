#!/usr/bin/env bash
# Checks every row of the encodings table: our side through sigils, assort,
# pack and survey, GNU's side through as and ld, and the row's bytes must be
# the same. A mismatching row is printed with both byte strings.
#
# Usage: check_encodings.sh TABLE SIGILS ASSORT PACK SURVEY
# Status 0 when every row matches, 1 when any fails, 77 (skipped) where GNU
# as, ld or objcopy is not installed.
set -u
if [ $# -ne 5 ]; then
  echo "usage: check_encodings.sh TABLE SIGILS ASSORT PACK SURVEY" >&2
  exit 2
fi
table=$1 sigils=$2 assort=$3 pack=$4 survey=$5
for tool in as ld objcopy od; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
work=$(mktemp -d /tmp/encodings-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The bytes of our side of a row, as "8b 41 04": survey writes the ELF
# header, the one program header, then one line per code line, so the row's
# bytes are its third line.
ours() {
  printf '== code 0x09000000\nEntry:\n%s\nFoo:\n' "$1" >"$work/row.kova"
  "$sigils" <"$work/row.kova" >"$work/row.sigils" 2>"$work/err" &&
    "$assort" <"$work/row.sigils" >"$work/row.assorted" 2>>"$work/err" &&
    "$pack" <"$work/row.assorted" >"$work/row.packed" 2>>"$work/err" &&
    "$survey" <"$work/row.packed" >"$work/row.image" 2>>"$work/err" || {
    echo "error: $(tr '\n' ' ' <"$work/err")"
    return
  }
  sed -n 3p "$work/row.image" | xargs
}

# The bytes GNU as gives the same instruction, linked where survey puts the
# row (0x09000054: just after the ELF header and one program header).
theirs() {
  printf '.text\n.globl Entry\nEntry:\n%s\nFoo:\n' "$1" >"$work/row.s"
  as --32 -mindex-reg -o "$work/row.o" "$work/row.s" 2>"$work/err" &&
    ld -m elf_i386 -Ttext=0x09000054 -e Entry -o "$work/row.elf" "$work/row.o" 2>>"$work/err" &&
    objcopy -O binary -j .text "$work/row.elf" "$work/row.bin" 2>>"$work/err" || {
    echo "error: $(tr '\n' ' ' <"$work/err")"
    return
  }
  od -An -tx1 -v "$work/row.bin" | xargs
}

passed=0 failed=0 line_number=0
while IFS= read -r line || [ -n "$line" ]; do
  line_number=$((line_number + 1))
  case "$line" in '' | '#'*) continue ;; esac
  if [[ "$line" != *'|'* ]]; then
    echo "FAIL $table:$line_number: a row needs ' | ' between the two sides: $line"
    failed=$((failed + 1))
    continue
  fi
  our_side=$(echo "${line%%|*}" | sed 's/^[[:space:]]*//;s/[[:space:]]*$//')
  their_side=$(echo "${line#*|}" | sed 's/^[[:space:]]*//;s/[[:space:]]*$//')
  our_bytes=$(ours "$our_side")
  their_bytes=$(theirs "$their_side")
  if [ "$our_bytes" = "$their_bytes" ] && [[ "$our_bytes" != error:* ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $table:$line_number: $our_side | $their_side"
    echo "  ours:   $our_bytes"
    echo "  theirs: $their_bytes"
  fi
done <"$table"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
