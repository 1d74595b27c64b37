#!/usr/bin/env bash
# kova disasm's round trip: kova build of the disassembly loads exactly the
# bytes, at exactly the addresses, of the image it came from.
#   images  every program that kova build takes among the examples and the
#           golden cases, and the benchmark's generated programs, as ELF
#           (their --strip images compared whole) and flat;
#   gcc     the .text of kova, pack and survey (code that GCC made), through
#           --flat both ways, with objdump's instruction boundaries, every one.
# Usage: kova_disasm.sh images|gcc KOVA SOURCE_DIR
set -u
what=$1 kova=$2 source_dir=$3
. "$(dirname "$0")/check.sh"

# The round trip of one source, as ELF and flat.
round_trip() {  # round_trip SOURCE NAME
  local source=$1 name=$2
  "$kova" build -o "$work/image" "$source" 2>/dev/null || return 0
  "$kova" build --strip -o "$work/stripped" "$source"
  "$kova" disasm "$work/image" > "$work/back.kova"
  check "$name: the disassembly builds" "$kova" build --strip -o "$work/back" "$work/back.kova"
  check "$name: the same loaded bytes at the same addresses" cmp -s "$work/stripped" "$work/back"
  "$kova" build --flat -o "$work/flat" "$source"
  "$kova" disasm --flat "$work/flat" > "$work/back.kova"
  check "$name: flat: the disassembly builds" "$kova" build --flat -o "$work/back" "$work/back.kova"
  check "$name: flat: the same bytes" cmp -s "$work/flat" "$work/back"
}

# The addresses where the listing of a flat source shows a line's first bytes:
# one instruction a line, as kova disasm writes them.
line_starts() {  # line_starts LISTING
  awk '$1 ~ /^[0-9]+$/ && length($2) == 8 && $3 ~ /^[0-9a-f][0-9a-f]$/ { sub(/^0+/, "", $2); print $2 }' "$1"
}

case $what in
  images)
    sources=$(find "$source_dir/examples" "$source_dir/tests" -name '*.kova' | sort)
    for source in $sources; do round_trip "$source" "${source#"$source_dir/"}"; done
    for d in "$source_dir"/tests/pack/*/; do
      [ -f "$d/in" ] && [ ! -f "$d/status" ] && round_trip "$d/in" "${d#"$source_dir/"}in"
    done
    need python3
    for size in 10000:100 100000:1000 1000000:10000; do
      python3 "$source_dir/bench/gen.py" --size "${size%:*}" --labels "${size#*:}" "$work/bench"
      round_trip "$work/bench.kova" "benchmark program of ${size%:*} bytes"
    done
    check "the round trip took some images" test "$passed" -gt 100
    # Labels after a segment's last byte: an empty code segment's Entry, an
    # end marker that a jump reaches, a data segment's end.
    printf '== code 0x09000000\nEntry:\n  eb/jump end/disp8\n  c3/return\nend:\n== data 0x0a000000\n00\ndata_end:\n' > "$work/ends.kova"
    printf '== code 0x09000000\nEntry:\n== data 0x0a000000\n00\n' > "$work/empty.kova"
    for name in ends empty; do
      "$kova" build -o "$work/$name" "$work/$name.kova"
      "$kova" disasm "$work/$name" | tail -n +2 > "$work/$name.back.kova"
      check "$name: Entry is written" grep -qx 'Entry:' "$work/$name.back.kova"
      "$kova" build -o "$work/$name.again" "$work/$name.back.kova"
      "$kova" disasm "$work/$name.again" | tail -n +2 > "$work/$name.again.kova"
      check "$name: the labels come back" cmp -s "$work/$name.back.kova" "$work/$name.again.kova"
    done
    check "end markers are written" grep -qx 'end:' "$work/ends.back.kova"
    check "a data segment's end is written" grep -qx 'data_end:' "$work/ends.back.kova"
    # The limit is what the manual says: 16 MiB taken, a byte more refused.
    truncate -s 16777216 "$work/limit"
    check "a file of 16 MiB is taken" eval '"$kova" disasm --flat "$work/limit" > /dev/null'
    truncate -s 16777217 "$work/limit"
    same "a file of a byte more is refused with the limit" \
      "kova: '$work/limit' is more than 16 MiB; kova disasm takes files of up to 16 MiB (16777216 bytes)" \
      "$("$kova" disasm --flat "$work/limit" 2>&1 > /dev/null)"
    rm -f "$work/limit"
    # A FIFO no process writes is refused at once, not waited on.
    mkfifo "$work/fifo"
    message=$(timeout 10 "$kova" disasm "$work/fifo" 2>&1); status=$?
    same "a FIFO is refused at once" \
      "1:kova: '$work/fifo' is not a regular file (a device or a FIFO); kova disasm reads files" "$status:$message"
    ;;
  gcc)
    need objcopy objdump
    for program in kova pack survey; do
      objcopy -O binary --only-section=.text "$(dirname "$kova")/$program" "$work/text"
      "$kova" disasm --flat "$work/text" > "$work/text.kova"
      check "$program: the disassembly of .text builds" \
        "$kova" build --flat -o "$work/back" --listing "$work/listing" "$work/text.kova"
      check "$program: .text comes back byte for byte" cmp -s "$work/text" "$work/back"
      line_starts "$work/listing" > "$work/ours"
      objdump -w -D -b binary -m i386 --adjust-vma=0x9000 "$work/text" |
        awk -F: '/^ *[0-9a-f]+:\t/ { gsub(/ /, "", $1); print $1 }' > "$work/theirs"
      check "$program: objdump's instruction boundaries, every one" cmp -s "$work/ours" "$work/theirs"
      check "$program: no bytes left undecoded" test "$(grep -c 'not an instruction' "$work/text.kova")" = 0
    done
    ;;
esac
finish
