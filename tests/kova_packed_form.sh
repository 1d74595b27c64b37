#!/usr/bin/env bash
# Every form of a program builds the same: pack's own text packs to itself
# (through kova text and the filter pack), and it and the operand words that
# sigils writes build the image of the source, without a warning. Over the
# examples, every program the golden cases hold, the benchmark's generated
# programs, and kova disasm's text of the code GCC made of pack (where
# objcopy is found).
# Usage: kova_packed_form.sh KOVA PACK SOURCE_DIR
set -u
kova=$1 pack=$2 source_dir=$3
. "$(dirname "$0")/check.sh"

programs=0
# The forms of one source.
forms() {  # forms SOURCE NAME [--flat]
  local source=$1 name=$2 flat=${3-}
  # A line marked /opaque packs to bare bytes that the table refuses or reads
  # otherwise (survey's form has no place for the mark): such a program's
  # packed text is survey's to read, not pack's again.
  grep -q -E '^[[:space:]]*[0-9a-f]{2}(/[^ ]*)?/opaque([/ ]|$)' "$source" && return 0
  "$kova" text pack $flat "$source" > "$work/packed.kova" 2>/dev/null && [ -s "$work/packed.kova" ] || return 0
  programs=$((programs + 1))
  "$kova" text pack $flat "$work/packed.kova" > "$work/again.kova" 2>&1
  check "$name: kova text pack of pack's text is that text" cmp -s "$work/packed.kova" "$work/again.kova"
  "$pack" < "$work/packed.kova" > "$work/again.kova" 2>&1
  check "$name: the filter pack of pack's text is that text" cmp -s "$work/packed.kova" "$work/again.kova"
  "$kova" build --strip $flat -o "$work/image" "$source" 2> "$work/warnings" || return 0
  "$kova" text sigils "$source" > "$work/words.kova"
  local form
  for form in packed words; do
    "$kova" build --strip $flat -o "$work/image.$form" "$work/$form.kova" 2> "$work/said"
    check "$name: the $form form builds" test $? = 0
    if [ ! -s "$work/warnings" ]; then
      same "$name: the $form form builds without a warning" "" "$(cat "$work/said")"
    fi
    check "$name: the $form form builds the same image" cmp -s "$work/image" "$work/image.$form"
  done
}

sources=$(find "$source_dir/examples" "$source_dir/tests" "$source_dir/editors" -name '*.kova' -not -path '*/node_modules/*' | sort)
for source in $sources; do forms "$source" "${source#"$source_dir/"}"; done
for d in "$source_dir"/tests/pack/*/ "$source_dir"/tests/survey/*/ "$source_dir"/tests/sigils/*/ "$source_dir"/tests/assort/*/; do
  [ -f "$d/in" ] && forms "$d/in" "${d#"$source_dir/"}in"
done
if command -v python3 >/dev/null; then
  for size in 10000:100 100000:1000; do
    python3 "$source_dir/bench/gen.py" --size "${size%:*}" --labels "${size#*:}" "$work/bench"
    forms "$work/bench.kova" "benchmark program of ${size%:*} bytes"
    forms "$work/bench.packed" "benchmark program of ${size%:*} bytes, packed"
    "$kova" build --strip -o "$work/bench.image" "$work/bench.kova"
    "$kova" build --strip -o "$work/bench.packed.image" "$work/bench.packed" 2> "$work/said"
    same "the benchmark's packed form builds without a report" "" "$(cat "$work/said")"
    check "the benchmark's packed form builds its image" cmp -s "$work/bench.image" "$work/bench.packed.image"
  done
fi
if command -v objcopy >/dev/null; then
  objcopy -O binary --only-section=.text "$pack" "$work/text"
  "$kova" disasm --flat "$work/text" > "$work/text.kova"
  forms "$work/text.kova" "the disassembly of pack's .text" --flat
fi
check "every form of many programs was tried" test "$programs" -gt 80
finish
