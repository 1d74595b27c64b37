#!/usr/bin/env bash
# kova build's debugging sections as the standard tools read them: gdb stops,
# lists and steps by source line; addr2line and objdump -dl name the FILE:LINE
# where each instruction was written (also after assort moved it, and across
# three sources); readelf reads every section without a warning; and a build
# is the same file in any directory under --debug-prefix-map. A check whose
# tool is absent, or where gdb may not trace, ends with status 77 (skipped).
# Usage: kova_debug.sh CHECK KOVA SOURCE_DIR
#   CHECK: gdb, lines, readelf or reproducible
set -u
check_name=$1 kova=$2 source_dir=$3
. "$(dirname "$0")/check.sh"
work=$(cd "$work" && pwd -P)  # the directory as getcwd gives it

# Three sources. main.kova's code is split by its data, so assort moves the
# last lines next to the rest; each instruction line carries a mark, the
# line's name in the checks below.
mkdir -p "$work/three/lib"
cat > "$work/three/main.kova" <<'EOF'
# main: Twice(3), then Add-one of that: exits with 7
== code 0x09000000
Entry:
  68/push 3/imm32                   # @main-push
  e8/call Twice/disp32              # @main-call-twice
  83 0/subop/add %esp 4/imm8        # @main-drop
  50/push-eax                       # @main-push-result
  e8/call Add-one/disp32            # @main-call-add-one
  83 0/subop/add %esp 4/imm8        # @main-drop-again
== data 0x0a000000
Result:
  00 00 00 00
== code 0x09000000
  a3 Result/disp32                  # @main-store
  89/copy %ebx 0/r32/eax            # @main-status
  b8/copy-to-eax 1/imm32            # @main-exit
  cd/syscall 80/imm8                # @main-syscall
EOF
cat > "$work/three/lib/one.kova" <<'EOF'
# Twice(n): eax = 2n
== code 0x09000000
Twice:
  8b/copy *(esp+4) 0/r32/eax        # @one-load
  01/add %eax 0/r32/eax             # @one-double
  c3/return                         # @one-return
EOF
cat > "$work/three/lib/two.kova" <<'EOF'


# Add-one(n): eax = n + 1, through an inner label
== code 0x09000000
Add-one:
  8b/copy *(esp+4) 0/r32/eax        # @two-load
Add-one-inner:
  40/increment-eax                  # @two-increment
  c3/return                         # @two-return
EOF
three_sources=(main.kova lib/one.kova lib/two.kova)
build_three() {  # build_three DIR [OPTION...]: the three sources built in DIR as DIR/three
  local dir=$1; shift
  (cd "$dir" && "$kova" build "$@" --listing three.lst -o three "${three_sources[@]}")
}
build_three "$work/three" || { echo "FAIL kova build of the three sources"; exit 1; }

# mark NAME: "FILE:LINE" of the line marked @NAME, as the source has it.
mark() {
  local f
  for f in "${three_sources[@]}"; do
    grep -n -- "# @$1\$" "$work/three/$f" | sed "s|^\([0-9]*\):.*|$f:\1|"
  done
}
# address NAME: the address of the marked line, as the listing has it.
address() { grep -- "# @$1\$" "$work/three/three.lst" | awk '{ sub(/^0+/, "", $2); print "0x" $2 }'; }
marks=$(grep -oh '@[a-z-]*$' "$work/three/main.kova" "$work/three/lib/"*.kova | tr -d @)

# Every example with its listing, built from SOURCE_DIR as $work/NAME, and
# a program of 64 segments whose code is opened again after the other 63.
examples=()
for source in "$source_dir"/examples/*.kova "$source_dir"/examples/packed/*.kova \
  "$source_dir"/tests/kova/listing-of-64-segments/prog.kova; do
  name=$(basename "$source" .kova)
  case $source in */packed/*) name=packed-$name ;; */listing-of-64-segments/*) name=segments-64 ;; esac
  "$kova" build --listing "$work/$name.lst" -o "$work/$name" "$source" || { echo "FAIL kova build $source"; exit 1; }
  examples+=("$name")
done

# instruction_lines LISTING: "ADDRESS FILE:LINE" for each line of the code
# segment that became bytes, as the listing shows it (the address without
# leading zeros, as objdump writes it).
instruction_lines() {
  local code size address place
  read -r code size < <(awk '/^segments:/ { on = 1 } on && / read and execute$/ { print $2, $3 }' "$1")
  awk '
    /^segments:/ { exit }
    /^  [^ ].*:$/ { file = substr($0, 3, length($0) - 3); next }
    $1 ~ /^[0-9]+$/ && $2 ~ /^[0-9a-f]+$/ && length($2) == 8 && $3 ~ /^[0-9a-f][0-9a-f]$/ { print $2, file ":" $1 }' "$1" |
    while read -r address place; do
      if ((16#$address >= 16#$code && 16#$address < 16#$code + size)); then printf '%x %s\n' $((16#$address)) "$place"; fi
    done
}

case $check_name in
gdb)
  need gdb
  cp "$source_dir/examples/factorial.kova" "$work/factorial.kova"
  (cd "$work" && "$kova" build factorial.kova) || { echo "FAIL kova build factorial.kova"; exit 1; }
  at() { grep -n -- "$1" "$work/factorial.kova" | head -1 | cut -d: -f1; }  # the line that holds a text
  n_load=$(at '# ecx = n') n_product=$(at '# eax = the product') n_compare=$(at '83 7/subop/compare')
  n_call=$(at 'e8/call Factorial') n_drop=$(at '# drop the argument') n_label=$(at '^Factorial:')
  n_push=$(at '55/push-ebp')
  gdb_run() { (cd "$work" && gdb -batch -nx "$@" 2>&1); }
  out=$(gdb_run -ex "break factorial.kova:$n_load" -ex run -ex list -ex 'info line *$pc' -ex bt \
    -ex disassemble -ex next -ex next -ex 'info source' -ex finish ./factorial)
  if ! grep -q '^Breakpoint 1, ' <<< "$out" && grep -qiE 'ptrace|not permitted' <<< "$out"; then
    echo "gdb cannot trace here: skipped"; exit 77
  fi
  has() { grep -qxF -- "$1" <<< "$out"; }  # a whole line of gdb's output
  check "break FILE:LINE is placed at that line" has "Breakpoint 1 at 0x90000ad: file factorial.kova, line $n_load."
  check "the program stops at FILE:LINE, in its function" has "Breakpoint 1, Factorial () at factorial.kova:$n_load"
  check "list shows the source around the stop" has "$n_label	Factorial:"
  check "list shows the stopped line as written" has "$n_load	  8b/copy *(ebp+8) 1/r32/ecx            # ecx = n"
  check "info line *\$pc names FILE:LINE and the line's bytes" \
    has "Line $n_load of \"factorial.kova\" starts at address 0x90000ad <Factorial+3> and ends at 0x90000b4 <Factorial+10>."
  check "bt names the function and FILE:LINE" has "#0  Factorial () at factorial.kova:$n_load"
  check "bt names the caller at its call's line" has "#1  0x0900009e in Entry () at factorial.kova:$n_call"
  check "next moves one source line" has "$n_product	  b8/copy-to-eax 1/imm32                # eax = the product so far"
  check "next passes over a label's line to the next instruction" has "$n_compare	  83 7/subop/compare %ecx 1/imm8"
  check "info source names the file" grep -qx 'Current source file is factorial.kova' <<< "$out"
  check "info source says DWARF 4" grep -qx 'Compiled with DWARF 4 debugging format.' <<< "$out"
  check "finish returns to the caller's line" has "Entry () at factorial.kova:$n_drop"
  same "disassemble shows the whole function, past its inner labels" "0x090000aa 0x090000c5" \
    "$(sed -n '/^Dump of assembler code for function Factorial:/,/^End/p' <<< "$out" | grep -oE '0x[0-9a-f]{8} <' |
      sed -n '1s/ <//p;$s/ <//p' | tr '\n' ' ' | sed 's/ $//')"
  out=$(gdb_run -ex "break factorial.kova:$n_call" -ex run -ex step -ex bt -ex finish ./factorial)
  check "step on a call stops at the function's first line (gdb skips no prologue in assembly)" \
    has "Factorial () at factorial.kova:$n_push"
  check "the function stepped into names its caller" has "#1  0x0900009e in Entry () at factorial.kova:$n_call"
  check "finish from a function's first instruction returns to the caller's line" has "Entry () at factorial.kova:$n_drop"
  out=$(gdb_run -ex "break factorial.kova:$n_call" -ex run -ex next ./factorial)
  check "next on a call runs it and stops at the next line" \
    has "$n_drop	  83 0/subop/add %esp 4/imm8            # drop the argument"
  # The three sources: a stop in each names its own file and lists its own lines.
  out=$(cd "$work/three" && gdb -batch -nx -ex 'break one.kova:4' -ex 'break two.kova:8' -ex run -ex list \
    -ex bt -ex continue -ex 'info line *$pc' ./three 2>&1)
  check "a stop in the second source names it" has "Breakpoint 1, Twice () at lib/one.kova:4"
  check "list shows the second source's lines" has "5	  01/add %eax 0/r32/eax             # @one-double"
  check "its caller is in the first source" has "#1  0x0900009e in Entry () at main.kova:5"
  check "a stop in the third source, at a function's inner label, names the function" \
    has "Breakpoint 2, Add-one () at lib/two.kova:8"
  check "info line names the third source" grep -q '^Line 8 of "lib/two.kova" starts at address 0x90000c9' <<< "$out"
  ;;
lines)
  need addr2line objdump
  # The three sources: each marked line's address gives back its file and
  # line, the lines assort moved included.
  for m in $marks; do
    same "addr2line names the line @$m was written on" "$work/three/$(mark "$m")" \
      "$(addr2line -e "$work/three/three" "$(address "$m")")"
  done
  same "the marks cover the lines that assort moved" "main.kova:14 main.kova:17" \
    "$(mark main-store | tr '\n' ' ')$(mark main-syscall)"
  # The 64 segments: the code's instructions at the entry plus N (the line
  # marked @code-N, the last one written after the other 63 segments) give
  # back the line they were written on.
  source=$source_dir/tests/kova/listing-of-64-segments/prog.kova
  entry=$(readelf -h "$work/segments-64" 2>/dev/null | awk '/Entry point address:/ { print $4 }')
  if [ -n "$entry" ]; then
    for m in $(grep -o '@code-[0-9]*$' "$source" | tr -d @); do
      same "addr2line names the line $m of 64 segments was written on" \
        "$(grep -n -- "# @$m\$" "$source" | cut -d: -f1)" \
        "$(addr2line -e "$work/segments-64" "$(printf '0x%x' $((entry + ${m#code-})))" | sed 's/.*://')"
    done
  fi
  # Every example and the three sources: objdump -dl puts each line's
  # FILE:LINE above its first instruction, as the listing says.
  for name in "${examples[@]}" three; do
    image=$work/$name listing=$work/$name.lst
    [ "$name" = three ] && image=$work/three/three listing=$work/three/three.lst prefix=$work/three/ || prefix=
    expected=$(instruction_lines "$listing" | sed "s| | $prefix|")
    actual=$(objdump -dl "$image" | awk '
      /^[^ ].*:[0-9]+$/ { place = $1; next }
      /^ +[0-9a-f]+:\t/ { a = $1; sub(/:$/, "", a); print a, place }')
    same "objdump -dl puts each of $name's source lines above its instructions" "" \
      "$(comm -23 <(sort <<< "$expected") <(sort <<< "$actual"))"
    [ -n "$expected" ] || { failed=$((failed + 1)); echo "FAIL $name has no instruction lines"; }
    actual=$(awk '{ print "0x" $1 }' <<< "$expected" | addr2line -e "$image")
    same "addr2line gives each of $name's instructions its FILE:LINE" "$(awk '{ print $2 }' <<< "$expected")" "$actual"
  done
  ;;
readelf)
  need readelf
  for name in "${examples[@]}" three; do
    image=$work/$name
    [ "$name" = three ] && image=$work/three/three
    warnings=$(readelf --debug-dump=line,info,abbrev,aranges,str,frames "$image" 2>&1 >/dev/null)
    same "readelf --debug-dump reads $name without a warning" "" "$warnings"
    check "readelf --debug-dump of $name writes no warning to its output" \
      test -z "$(readelf --debug-dump=line,info,abbrev,aranges,str,frames "$image" | grep -i warning)"
  done
  info=$(readelf --debug-dump=info "$work/three/three")
  attribute() { grep -E "^ *<[0-9a-f]+> +DW_AT_$1 " <<< "$info" | sed 's/.*: //' | tr '\n' ' ' | sed 's/ $//'; }
  same "the compile unit is named after the first source as given" "main.kova" "$(attribute name | cut -d' ' -f1)"
  same "the compile unit's directory is the build directory" "$work/three" "$(attribute comp_dir)"
  same "the producer is kova and its version" "$("$kova" --version)" "$(attribute producer)"
  same "the language is the one assemblers record" "32769	(MIPS assembler)" "$(attribute language)"
  same "one subprogram a function label, none for the inner ones" "main.kova Entry Twice Add-one" "$(attribute name)"
  same "each subprogram runs to the next function or the code's end" \
"Entry 0x9000094 0x24
Twice 0x90000b8 0xa
Add-one 0x90000c2 0x9" "$(awk '/DW_TAG_/ { sub_ = /DW_TAG_subprogram/ } sub_ && /DW_AT_name/ { name = $NF }
      sub_ && /DW_AT_low_pc/ { low = $NF } sub_ && /DW_AT_high_pc/ { print name, low, $NF }' <<< "$info")"
  same "every source is in the file table, as given" "main.kova lib/one.kova lib/two.kova" \
    "$(readelf --debug-dump=rawline "$work/three/three" |
      awk '/File Name Table/ { on = 1 } /Line Number Statements/ { on = 0 } on && /^  [0-9]+\t/ { print $NF }' |
      tr '\n' ' ' | sed 's/ $//')"
  same "aranges covers the code segment" "09000094 00000037" \
    "$(readelf --debug-dump=aranges "$work/three/three" | awk '$1 ~ /^0900/ { print $1, $2 }')"
  same "each function's entry has its frame described: the call's rule, and push %ebp's" \
"pc=09000094..09000099
pc=090000b8..090000bf
pc=090000c2..090000c9
pc=090000aa..090000ad
DW_CFA_def_cfa_offset: 8
DW_CFA_offset: r5 (ebp) at cfa-8" \
    "$(readelf --debug-dump=frames "$work/three/three" | grep -oE 'pc=.*'
      readelf --debug-dump=frames "$work/factorial" | grep -oE 'pc=.*|DW_CFA_(def_cfa_offset|offset: r5).*' | sed -n '2,$p')"
  # Every debugging section is there, and none with --strip.
  same "the debugging sections" ".debug_abbrev .debug_str .debug_line .debug_info .debug_aranges .debug_frame" \
    "$(readelf -S -W "$work/three/three" | grep -oE '\.debug_[a-z]+' | tr '\n' ' ' | sed 's/ $//')"
  (cd "$work/three" && "$kova" build --strip -o stripped "${three_sources[@]}")
  same "--strip leaves no section at all" "There are no sections in this file." \
    "$(readelf -S -W "$work/three/stripped" | grep -v '^$')"
  ;;
reproducible)
  # One program built in two directories, each mapping itself to '.', and
  # one built without the map.
  mkdir -p "$work/a/deeper" "$work/b"
  cp -r "$work/three/." "$work/a/deeper"
  cp -r "$work/three/." "$work/b"
  for dir in "$work/a/deeper" "$work/b"; do
    (cd "$dir" && "$kova" build --debug-prefix-map "$PWD=." -o three "${three_sources[@]}") ||
      { failed=$((failed + 1)); echo "FAIL kova build --debug-prefix-map in $dir"; }
  done
  check "the same sources built in two directories with --debug-prefix-map are the same file" \
    cmp "$work/a/deeper/three" "$work/b/three"
  check "without the map the build directory tells them apart" bash -c "! cmp -s '$work/three/three' '$work/b/three'"
  check "a second build in one place is the same file" \
    bash -c "cd '$work/b' && '$kova' build --debug-prefix-map '$work/b=.' -o again ${three_sources[*]} && cmp three again"
  "$work/b/three"; status=$?
  check "the program built from three sources runs (status 7)" test "$status" = 7
  for bad in 'no-equals' ''; do
    out=$("$kova" build --debug-prefix-map "$bad" -o "$work/x" "$work/three/main.kova" 2>&1); status=$?
    check "--debug-prefix-map '$bad' is a usage error (status 2)" test "$status" = 2
    check "--debug-prefix-map '$bad' says what it needs" grep -q 'needs OLD=NEW' <<< "$out"
  done
  ;;
*)
  echo "unknown check '$check_name'"
  exit 2
  ;;
esac
finish
