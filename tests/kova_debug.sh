#!/usr/bin/env bash
# kova build's debugging sections as the standard tools read them: gdb stops,
# lists and steps by source line; gdb (frames) and valgrind find every frame
# of nested calls at every instruction; addr2line and objdump -dl name the
# FILE:LINE where each instruction was written (also after assort moved it,
# and across three sources); readelf and llvm-dwarfdump --verify read every
# section without a warning; and a build is the same file in any directory
# under --debug-prefix-map. A check whose tool is absent, or where gdb may
# not trace, ends with status 77 (skipped).
# Usage: kova_debug.sh CHECK KOVA SOURCE_DIR
#   CHECK: gdb, frames, valgrind, lines, readelf, dwarfdump or reproducible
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

# Three sources with nested calls: Entry (main.kova) calls Outer
# (outer.kova), which keeps a frame pointer, saves ebx and aligns esp, so
# from there only ebp leads to its caller; Outer calls Middle
# (lib/inner.kova), which has no frame pointer, saves esi and pushes two
# arguments for Inner, which loops and reads the word below esp (memcheck
# reports it). The data segment is there for valgrind, which reads the
# debugging sections only of an image with a writable segment.
mkdir -p "$work/nested/lib"
cat > "$work/nested/main.kova" <<'EOF'
# Entry: Outer(5), kept in Result and the exit status: 12
== code 0x09000000
Entry:
  68/push 5/imm32                     # @entry-push
  e8/call Outer/disp32                # @entry-call
  83 0/subop/add %esp 4/imm8          # @entry-drop
  a3 Result/disp32                    # @entry-store
  89/copy %ebx 0/r32/eax              # @entry-status
  b8/copy-to-eax 1/imm32              # @entry-exit
  cd/syscall 80/imm8                  # @entry-syscall
== data 0x0a000000
Result:
  00 00 00 00
EOF
cat > "$work/nested/outer.kova" <<'EOF'
# Outer(n): Middle(n) + n, with a frame pointer, ebx kept and the stack
# aligned to 16 bytes
== code 0x09000000
Outer:
  55/push-ebp                         # @outer-push-ebp
  89/copy %ebp 4/r32/esp              # @outer-frame
  53/push-ebx                         # @outer-save-ebx
  83 4/subop/and %esp f0/imm8         # @outer-align
  8b/copy *(ebp+8) 3/r32/ebx          # @outer-load
  53/push-ebx                         # @outer-push-arg
  e8/call Middle/disp32               # @outer-call
  01/add %eax 3/r32/ebx               # @outer-add
  8b/copy *(ebp-4) 3/r32/ebx          # @outer-restore
  c9/leave                            # @outer-leave
  c3/return                           # @outer-return
EOF
cat > "$work/nested/lib/inner.kova" <<'EOF'
# Middle(n): Inner(n, 2), without a frame pointer, esi kept
== code 0x09000000
Middle:
  56/push-esi                         # @middle-save-esi
  8b/copy *(esp+8) 6/r32/esi          # @middle-load
  6a/push 2/imm8                      # @middle-push-b
  56/push-esi                         # @middle-push-a
  e8/call Inner/disp32                # @middle-call
  83 0/subop/add %esp 8/imm8          # @middle-drop
  5e/pop-to-esi                       # @middle-restore
  c3/return                           # @middle-return

# Inner(a, b): a + b, counted up one at a time; it reads the word below
# esp, which memcheck reports as an invalid read
Inner:
  8b/copy *(esp+4) 0/r32/eax          # @inner-load-a
  8b/copy *(esp+8) 1/r32/ecx          # @inner-load-b
Inner-loop:
  40/increment-eax                    # @inner-increment
  49/decrement-ecx                    # @inner-decrement
  75/jump-if-not-equal Inner-loop/disp8  # @inner-loop
  8b/copy *(esp-4) 2/r32/edx          # @inner-below-esp
  c3/return                           # @inner-return
EOF
nested_sources=(main.kova outer.kova lib/inner.kova)
(cd "$work/nested" && "$kova" build -o nested "${nested_sources[@]}") || { echo "FAIL kova build of the nested calls"; exit 1; }
# place NAME...: "FILE:LINE" of each line marked @NAME in the nested sources, space-separated.
place() {
  local m f
  for m in "$@"; do
    for f in "${nested_sources[@]}"; do
      grep -n -- "# @$m\$" "$work/nested/$f" | sed "s|^\([0-9]*\):.*|$f:\1|"
    done
  done | tr '\n' ' ' | sed 's/ $//'
}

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
  for name in "${examples[@]}" three nested; do
    image=$work/$name
    [ "$name" = three ] && image=$work/three/three
    [ "$name" = nested ] && image=$work/nested/nested
    warnings=$(readelf --debug-dump=line,info,abbrev,aranges,str,frames,Ranges "$image" 2>&1 >/dev/null)
    same "readelf --debug-dump reads $name without a warning" "" "$warnings"
    check "readelf --debug-dump of $name writes no warning to its output" \
      test -z "$(readelf --debug-dump=line,info,abbrev,aranges,str,frames,Ranges "$image" | grep -i warning)"
  done
  info=$(readelf --debug-dump=info "$work/three/three")
  attribute() { grep -E "^ *<[0-9a-f]+> +DW_AT_$1 " <<< "$info" | sed 's/.*: //' | tr '\n' ' ' | sed 's/ $//'; }
  same "one compile unit a source, named as given, with the functions that start in it" \
    "main.kova Entry lib/one.kova Twice lib/two.kova Add-one" "$(attribute name)"
  same "each unit's directory is the build directory" "$work/three $work/three $work/three" "$(attribute comp_dir)"
  same "each unit's producer is kova and its version" "$(for i in 1 2 3; do "$kova" --version; done | tr '\n' ' ' | sed 's/ $//')" \
    "$(attribute producer)"
  same "each unit's language is the one assemblers record" \
    "32769	(MIPS assembler) 32769	(MIPS assembler) 32769	(MIPS assembler)" "$(attribute language)"
  same "each subprogram runs to the next function or the code's end" \
"Entry 0x9000094 0x24
Twice 0x90000b8 0xa
Add-one 0x90000c2 0x9" "$(awk '/DW_TAG_/ { sub_ = /DW_TAG_subprogram/ } sub_ && /DW_AT_name/ { name = $NF }
      sub_ && /DW_AT_low_pc/ { low = $NF } sub_ && /DW_AT_high_pc/ { print name, low, $NF }' <<< "$info")"
  same "each unit's line table names its own source, as given" "main.kova lib/one.kova lib/two.kova" \
    "$(readelf --debug-dump=rawline "$work/three/three" |
      awk '/File Name Table/ { on = 1 } /Line Number Statements/ { on = 0 } on && /^  [0-9]+\t/ { print $NF }' |
      tr '\n' ' ' | sed 's/ $//')"
  same "each unit's address ranges are its source's code, the lines assort moved included" \
"09000094 00000024
090000b8 0000000a
090000c2 00000009" "$(readelf --debug-dump=aranges "$work/three/three" | awk '$1 ~ /^0900/ { print $1, $2 }')"
  same "each unit's ranges list the same" \
"09000094 090000b8
090000b8 090000c2
090000c2 090000cb" "$(readelf --debug-dump=Ranges "$work/three/three" | awk '$2 ~ /^0900/ { print $2, $3 }')"
  # Every instruction's frame: Entry has no return address; Factorial's
  # frame follows the push, the frame pointer and the pop.
  same "each function's frame is described at every instruction" \
"pc=09000094..090000aa
DW_CFA_undefined: r8 (eip)
DW_CFA_advance_loc: 5 to 09000099
DW_CFA_def_cfa_offset: 8
DW_CFA_advance_loc: 8 to 090000a1
DW_CFA_def_cfa_offset: 4
pc=090000aa..090000c6
DW_CFA_advance_loc: 1 to 090000ab
DW_CFA_def_cfa_offset: 8
DW_CFA_offset: r5 (ebp) at cfa-8
DW_CFA_advance_loc: 2 to 090000ad
DW_CFA_def_cfa_register: r5 (ebp)
DW_CFA_advance_loc: 24 to 090000c5
DW_CFA_def_cfa: r4 (esp) ofs 4
DW_CFA_same_value: r5 (ebp)" \
    "$(readelf --debug-dump=frames "$work/factorial" | sed -n '/FDE/,$p' | grep -oE 'pc=.*|DW_CFA_[a-z_]+:.*')"
  # Every debugging section is there, and none with --strip.
  same "the debugging sections" ".debug_abbrev .debug_str .debug_line .debug_ranges .debug_info .debug_aranges .debug_frame" \
    "$(readelf -S -W "$work/three/three" | grep -oE '\.debug_[a-z]+' | tr '\n' ' ' | sed 's/ $//')"
  (cd "$work/three" && "$kova" build --strip -o stripped "${three_sources[@]}")
  same "--strip leaves no section at all" "There are no sections in this file." \
    "$(readelf -S -W "$work/three/stripped" | grep -v '^$')"
  ;;
frames)
  need gdb
  gdb -batch -nx -ex 'python print("python")' 2>/dev/null | grep -qx python || { echo "gdb has no Python: skipped"; exit 77; }
  # One gdb for every scenario. stepi: every instruction from the first,
  # with the frames gdb finds and the ones the calls and returns so far
  # say must be there. The others: a temporary breakpoint, run, then
  # commands, with where the program is after the run and after each.
  cat > "$work/frames.py" <<'EOF'
import gdb

def frames():
    out = []
    f = gdb.newest_frame()
    while f is not None:
        sal = f.find_sal()
        out.append("%s %s:%d" % (f.name(), sal.symtab.filename if sal.symtab else "?", sal.line))
        f = f.older()
    return out

def where():
    if gdb.selected_inferior().pid == 0:
        return "exited"
    sal = gdb.selected_frame().find_sal()
    return "%s:%d" % (sal.symtab.filename if sal.symtab else "?", sal.line)

def stepi_all():
    gdb.execute("starti", to_string=True)
    callers, steps, wrong, deepest = [], 0, 0, 0
    while True:
        frame = gdb.selected_frame()
        instruction = frame.architecture().disassemble(frame.pc())[0]["asm"]
        now = frames()
        deepest = max(deepest, len(now))
        if now[1:] != callers:
            wrong += 1
            print("wrong frames at 0x%x (%s): %s; the calls say %s" % (frame.pc(), instruction, now, callers))
        steps += 1
        if instruction.startswith("int"):
            break
        gdb.execute("stepi", to_string=True)
        if instruction.startswith("call"):
            callers.insert(0, now[0])
        elif instruction.startswith("ret"):
            callers.pop(0)
    print("stepi: %d instructions, %d with wrong frames, %d frames at most" % (steps, wrong, deepest))

def scenario(name, location, *commands):
    gdb.execute("delete", to_string=True)
    gdb.execute("tbreak " + location, to_string=True)
    gdb.execute("run", to_string=True)
    seen = [where()]
    for c in commands:
        try:
            gdb.execute(c, to_string=True)
            seen.append(where())
        except gdb.error as e:
            seen.append("error: %s" % e)
    print("%s: %s" % (name, " ".join(seen)))

def language(location):
    gdb.execute("delete", to_string=True)
    gdb.execute("tbreak " + location, to_string=True)
    gdb.execute("run", to_string=True)
    for line in gdb.execute("info source", to_string=True).split("\n"):
        if line.startswith("Source language is"):
            print("language: %s %s" % (where(), line))

def info_frame(location):
    gdb.execute("delete", to_string=True)
    gdb.execute("tbreak " + location, to_string=True)
    gdb.execute("run", to_string=True)
    for line in gdb.execute("info frame", to_string=True).split("\n"):
        if "saved eip" in line or "Outermost" in line or "called by" in line:
            print("info frame: " + line.strip())
EOF
  next() { for i in $(seq "$1"); do printf ' "next"'; done; }
  (cd "$work/nested" && gdb -batch -nx -ex 'set confirm off' -ex "source $work/frames.py" \
    -ex 'python stepi_all()' \
    -ex "python scenario('next-entry', '$(place entry-push)'$(next 7 | tr ' ' ','))" \
    -ex "python scenario('next-outer', '$(place outer-push-ebp)'$(next 11 | tr ' ' ','))" \
    -ex "python scenario('next-middle', '$(place middle-save-esi)'$(next 8 | tr ' ' ','))" \
    -ex "python scenario('next-inner', '$(place inner-load-a)'$(next 10 | tr ' ' ','))" \
    -ex "python scenario('finish-inner', '$(place inner-load-b)', 'finish', 'finish', 'finish')" \
    -ex "python scenario('finish-aligned', '$(place outer-push-arg)', 'finish')" \
    -ex "python scenario('finish-pushed', '$(place middle-call)', 'finish')" \
    -ex "python scenario('up', '$(place inner-increment)', 'up', 'up', 'up', 'up')" \
    -ex "python scenario('advance', '$(place entry-push)', 'advance $(place entry-status)', 'until $(place entry-syscall)')" \
    -ex "python scenario('until', '$(place entry-call)', 'until', 'until $(place entry-exit)')" \
    -ex "python language('$(place entry-push)')" -ex "python language('$(place outer-frame)')" \
    -ex "python language('$(place inner-load-a)')" \
    -ex "python info_frame('$(place entry-push)')" \
    -ex "python info_frame('$(place entry-status)')" \
    ./nested > "$work/frames.out" 2>&1)
  if grep -qiE 'ptrace|not permitted' "$work/frames.out" && ! grep -q '^stepi: ' "$work/frames.out"; then
    echo "gdb cannot trace here: skipped"; exit 77
  fi
  result() { sed -n "s/^$1: //p" "$work/frames.out"; }
  same "bt shows every frame at every instruction, stepping each (three sources, four functions deep)" \
    "36 instructions, 0 with wrong frames, 4 frames at most" "$(result stepi)"
  grep '^wrong frames' "$work/frames.out" | head -5
  same "break FILE:LINE stops at that line, a function's push-ebp line in the second source included" \
    "$(place entry-push outer-push-ebp middle-save-esi inner-load-a)" \
    "$(for s in entry outer middle inner; do result next-$s | cut -d' ' -f1; done | tr '\n' ' ' | sed 's/ $//')"
  same "next goes over Entry's call, line by line to the end" \
    "$(place entry-push entry-call entry-drop entry-store entry-status entry-exit entry-syscall) exited" "$(result next-entry)"
  same "next goes over a framed function's call, and from its return to the caller's next line" \
    "$(place outer-push-ebp outer-frame outer-save-ebx outer-align outer-load outer-push-arg outer-call outer-add \
      outer-restore outer-leave outer-return entry-drop)" "$(result next-outer)"
  same "next goes over a frameless function's call, and back to its caller" \
    "$(place middle-save-esi middle-load middle-push-b middle-push-a middle-call middle-drop middle-restore \
      middle-return outer-add)" "$(result next-middle)"
  same "next follows a loop and returns to the caller" \
    "$(place inner-load-a inner-load-b inner-increment inner-decrement inner-loop inner-increment inner-decrement \
      inner-loop inner-below-esp inner-return middle-drop)" "$(result next-inner)"
  same "finish returns to each caller in turn" "$(place inner-load-b middle-drop outer-add entry-drop)" \
    "$(result finish-inner)"
  same "finish where esp was aligned returns through the frame pointer" "$(place outer-push-arg entry-drop)" \
    "$(result finish-aligned)"
  same "finish in a frameless function after two pushes" "$(place middle-call outer-add)" "$(result finish-pushed)"
  same "up climbs to Entry and no further" \
    "$(place inner-increment middle-call outer-call entry-call) error: Initial frame selected; you cannot go up." \
    "$(result up)"
  same "advance and until run on within Entry" "$(place entry-push entry-status entry-syscall)" "$(result advance)"
  same "until with no argument goes over the call" "$(place entry-call entry-drop entry-exit)" "$(result until)"
  same "gdb knows each source's language" \
    "$(for m in entry-push outer-frame inner-load-a; do echo "$(place $m) Source language is asm."; done)" \
    "$(result language)"
  # Where esp is lost and no frame pointer stands in, the frame is the
  # outermost: bt shows it alone, not a wrong caller.
  cat > "$work/lost.kova" <<'EOF'
== code 0x09000000
Entry:
  e8/call Lost/disp32
  b8/copy-to-eax 1/imm32
  cd/syscall 80/imm8
Lost:
  89/copy %ecx 4/r32/esp              # ecx = esp
  83 4/subop/and %esp f0/imm8         # esp is no longer known
  90/no-op
  89/copy %esp 1/r32/ecx              # esp = ecx
  c3/return
EOF
  (cd "$work" && "$kova" build lost.kova) || { failed=$((failed + 1)); echo "FAIL kova build lost.kova"; }
  out=$(cd "$work" && gdb -batch -nx -ex 'break lost.kova:9' -ex run -ex bt -ex 'info frame' -ex finish ./lost 2>&1)
  same "where esp is lost, bt shows the frame alone" "#0  Lost () at lost.kova:9" "$(grep '^#' <<< "$out")"
  check "where esp is lost, info frame says the frame is the outermost" grep -q 'Outermost frame: outermost' <<< "$out"
  check "where esp is lost, finish has no caller to return to" \
    grep -qx '"finish" not meaningful in the outermost frame.' <<< "$out"
  same "info frame in Entry shows no saved eip, and says it is the outermost frame" \
"saved eip = <not saved>
Outermost frame: outermost
saved eip = <not saved>
Outermost frame: outermost" "$(result 'info frame' | sed 's/.*; //')"
  ;;
valgrind)
  need valgrind
  out=$(cd "$work/nested" && valgrind -q ./nested 2>&1); status=$?
  same "under valgrind the program still exits with its status" 12 "$status"
  check "memcheck reports the read below esp" grep -q 'Invalid read of size 4' <<< "$out"
  same "valgrind's stack names every frame, from the innermost to Entry, each at its line" \
    "at Inner ($(place inner-below-esp))
by Middle ($(place middle-call))
by Outer ($(place outer-call))
by Entry ($(place entry-call))" \
    "$(sed -n 's/^==[0-9]*== *\(at\|by\) 0x[0-9A-F]*: \(.*\)/\1 \2/p' <<< "$out")"
  ;;
dwarfdump)
  dwarfdump=$(command -v llvm-dwarfdump || ls /usr/bin/llvm-dwarfdump-* 2>/dev/null | tail -1)
  [ -n "$dwarfdump" ] || { echo "llvm-dwarfdump is absent: skipped"; exit 77; }
  for image in "${examples[@]/#/$work/}" "$work/three/three" "$work/nested/nested"; do
    out=$("$dwarfdump" --verify "$image" 2>&1)
    check "llvm-dwarfdump --verify finds nothing wrong in $(basename "$image")" \
      bash -c 'grep -qx "No errors." <<< "$1" && ! grep -qiE "^(error|warning)" <<< "$1"' _ "$out"
    grep -iE '^(error|warning)' <<< "$out" | head -3
  done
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
