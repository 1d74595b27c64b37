#!/usr/bin/env bash
# kova build's images as the standard tools read them: the symbols nm lists
# (names, addresses, sizes, kinds), the labels objdump -d shows, gdb's break
# and disassemble on a label (a whole function, whichever of its labels is
# named), and the loaded bytes, which are --strip's byte for byte, and with
# --exec-stack the separate filters'. A check whose tool is absent ends the
# test with status 77, which CTest reports as skipped.
# Usage: kova_tools.sh CHECK KOVA SOURCE_DIR [SIGILS ASSORT PACK SURVEY HEX]
#   CHECK: symbols, objdump, gdb or loaded-bytes
set -u
check_name=$1 kova=$2 source_dir=$3
shift 3
. "$(dirname "$0")/check.sh"

# Two segments; a call target, a jump target and a label read as data, two
# labels at one address, a label at each segment's end.
cat > "$work/fixture.kova" <<'EOF'
== code 0x09000000
Entry:
  e8 Helper/disp32
  a1 Buffer/disp32
  e9 End/disp32
Helper:
Twice:
  c3
Loop:
  eb Loop/disp8
End:
  bb 00 00 00 00
  b8 01 00 00 00
  cd 80
Last:
== data 0x0a000000
Buffer:
  00 00 00 00
Tail:
EOF
fixture=$work/fixture
"$kova" build -o "$fixture" "$work/fixture.kova" || { echo "FAIL kova build of the fixture"; exit 1; }
# assort's two ways in a build: comment and blank lines dropped, its text
# written over sigils' (segments in order); a segment opened again after
# another, its text copied.
cat > "$work/dropped.kova" <<'EOF'
# a comment before the first header
== code 0x09000000

Entry:   # the start
  # an indented comment
  b8/copy-to-eax 1/imm32
  e8/call Done/disp32

Done:
  c3/return
== data 0x0a000000
# a data comment
Word:
  01 02 03 04
EOF
{ cat "$work/dropped.kova"; printf '== code\n# code again\nMore:\n  eb/jump More/disp8\n== data\n  05 06\n'; } > "$work/reopened.kova"

# Every example, built with its sections, as $work/NAME; sources[NAME] is
# its source. The fixture is one of them.
declare -A sources=([fixture]=$work/fixture.kova [dropped]=$work/dropped.kova [reopened]=$work/reopened.kova)
for source in "$source_dir"/examples/*.kova "$source_dir"/examples/packed/*.kova; do
  name=$(basename "$source" .kova)
  case $source in */packed/*) name=packed-$name ;; esac
  "$kova" build -o "$work/$name" "$source" || { echo "FAIL kova build $source"; exit 1; }
  sources[$name]=$source
done
for name in dropped reopened; do
  "$kova" build -o "$work/$name" "$work/$name.kova" || { echo "FAIL kova build of $name.kova"; exit 1; }
done
mapfile -t names < <(printf '%s\n' "${!sources[@]}" | sort)

# The labels that pack's text of source defines, in the segment named
# segment where one is given, sorted.
labels() {
  "$kova" text pack "$1" |
    awk -v only="${2-}" '$1 == "==" { here = (only == "" || $2 == only) } here && $1 ~ /:$/ { sub(/:$/, "", $1); print $1 }' |
    sort
}

case $check_name in
symbols)
  need nm readelf
  same "nm -S -n: functions sized to the next function or the segment's end, data to the next label, code labels local" \
"09000094 0000000f T Entry
090000a3 0000000f T Helper
090000a3 t Twice
090000a4 t Loop
090000a6 t End
090000b2 t Last
0a0000b2 00000004 D Buffer
0a0000b6 D Tail" "$(nm -S -n "$fixture")"
  same "Entry and the call target are global functions, other code labels local, data labels objects; locals first" \
"Twice NOTYPE LOCAL 1
Loop NOTYPE LOCAL 1
End NOTYPE LOCAL 1
Last NOTYPE LOCAL 1
Entry FUNC GLOBAL 1
Helper FUNC GLOBAL 1
Buffer OBJECT GLOBAL 2
Tail OBJECT GLOBAL 2" "$(readelf -s -W "$fixture" | awk '$1 ~ /^[1-9][0-9]*:$/ { print $8, $4, $5, $7 }')"
  same "one section a segment (.text for code, the name otherwise), the debugging ones, then the tables" \
".text PROGBITS 09000094 000094 00001e AX
data PROGBITS 0a0000b2 0000b2 000004 WA
.debug_abbrev PROGBITS 00000000
.debug_str PROGBITS 00000000
.debug_line PROGBITS 00000000
.debug_ranges PROGBITS 00000000
.debug_info PROGBITS 00000000
.debug_aranges PROGBITS 00000000
.debug_frame PROGBITS 00000000
.symtab SYMTAB 00000000
.strtab STRTAB 00000000
.shstrtab STRTAB 00000000" \
    "$(readelf -S -W "$fixture" | sed -n 's/^ *\[ *[1-9][0-9]*\] //p' | awk '{ if ($3 != "00000000") print $1, $2, $3, $4, $5, $7; else print $1, $2, $3 }')"
  same ".symtab's sh_info is one past its last local symbol (the null symbol and four labels)" "5" \
    "$(readelf -S -W "$fixture" | awk '/ \.symtab / { print $(NF - 1) }')"
  for name in "${names[@]}"; do
    same "readelf -a -W reads $name without a warning" "" "$(readelf -a -W "$work/$name" 2>&1 >/dev/null)"
    same "nm names every label of $name" "$(labels "${sources[$name]}")" "$(nm "$work/$name" | awk '{ print $NF }' | sort)"
  done
  ;;
objdump)
  need objdump
  for name in "${names[@]}"; do
    [ "$name" = fixture ] && continue  # Helper and Twice share an address: objdump shows one
    listing=$(objdump -d "$work/$name")
    for label in $(labels "${sources[$name]}" code); do
      check "objdump -d of $name shows the label $label" grep -Eq "^[0-9a-f]{8} <$label>:\$" <<< "$listing"
    done
  done
  listing=$(objdump -d "$fixture")
  check "objdump -d names a call's target" grep -Eq 'call +90000a3 <Helper>' <<< "$listing"
  check "objdump -d names a jump's target" grep -Eq 'jmp +90000a6 <End>' <<< "$listing"
  same "objdump -d disassembles the code segment alone, one block a label address" \
"09000094 <Entry>:
090000a3 <Helper>:
090000a4 <Loop>:
090000a6 <End>:" "$(grep -E '^[0-9a-f]{8} <' <<< "$listing")"
  ;;
gdb)
  need gdb
  out=$(gdb -batch -nx -ex 'break Entry' -ex 'run' -ex "disassemble 'Loop'" -ex 'disassemble Entry' "$fixture" 2>&1)
  if grep -q 'ptrace' <<< "$out"; then echo "gdb cannot trace here: skipped"; exit 77; fi
  check "gdb breaks on Entry at its address" grep -q '^Breakpoint 1 at 0x9000094: file .*fixture.kova, line 3.$' <<< "$out"
  check "the program stops there" grep -q '^Breakpoint 1, Entry () at .*fixture.kova:3$' <<< "$out"
  same "disassemble on an inner label shows its whole function, to the next function or the segment's end" \
"Dump of assembler code for function Helper:
   0x090000a3 <+0>:	ret
   0x090000a4 <+1>:	jmp    0x90000a4 <Helper+1>
   0x090000a6 <+3>:	mov    \$0x0,%ebx
   0x090000ab <+8>:	mov    \$0x1,%eax
   0x090000b0 <+13>:	int    \$0x80
End of assembler dump." "$(sed -n '/function Helper:/,/End of assembler dump/p' <<< "$out" | sed 's/^=> /   /')"
  check "disassemble on a function stops at the next function" \
    grep -q '0x0900009e <+10>:	jmp    0x90000a6 <Helper+3>' <<< "$(sed -n '/function Entry:/,/End of assembler dump/p' <<< "$out")"
  ;;
loaded-bytes)
  sigils=$1 assort=$2 pack=$3 survey=$4 hex=$5
  # The ELF header's section fields: e_shoff (32-35), e_shentsize, e_shnum
  # and e_shstrndx (46-51); no other byte of survey's image may change.
  for name in "${names[@]}"; do
    source=${sources[$name]}
    "$kova" build --strip -o "$work/stripped" "$source"
    "$kova" build --strip --exec-stack -o "$work/exec-stack" "$source"
    "$sigils" < "$source" | "$assort" | "$pack" | "$survey" | "$hex" > "$work/filters"
    check "--strip --exec-stack writes the filters' image of $name byte for byte" \
      cmp -s "$work/exec-stack" "$work/filters"
    n=$(stat -c %s "$work/stripped")
    check "$name: the ELF header up to its section fields is survey's" cmp -s -n 32 "$work/$name" "$work/stripped"
    check "$name: e_flags to e_phnum are survey's" cmp -s -i 36 -n 10 "$work/$name" "$work/stripped"
    check "$name: the program headers and every loaded byte are survey's" \
      cmp -s -i 52 -n $((n - 52)) "$work/$name" "$work/stripped"
    check "$name: the sections come after them" test "$(stat -c %s "$work/$name")" -gt "$n"
  done
  "$fixture"; status=$?
  check "the image with sections runs (status 0)" test "$status" = 0
  ;;
*)
  echo "unknown check '$check_name'"
  exit 2
  ;;
esac
finish
