#!/usr/bin/env bash
# kova disasm's round trip: kova build of the disassembly loads exactly the
# bytes, at exactly the addresses, of the image it came from.
#   images  every program that kova build takes among the examples and the
#           golden cases, and the benchmark's generated programs, as ELF
#           (their --strip images compared whole) and flat;
#   gcc     the .text of kova, pack and survey (code that GCC made), through
#           --flat both ways, with objdump's instruction boundaries, every one.
#   edits   images made by kova, by GNU as and ld, and by gcc -m32 -static
#           -nostdlib: the disassembly builds without a warning and loads
#           every byte at its address, and with 90/nop inserted after every
#           label of its code it still runs with the same output and status;
#   busybox the same for Debian's busybox-static (i386), fetched into
#           BUILD_DIR where apt-get and the i386 architecture are set up;
#   busybox-deb the same, from a busybox-static_*_i386.deb in BUILD_DIR/busybox
#           (put there by hand, or by the test above), else fetched as above;
#   tls     images with thread-local storage (PT_TLS), made by GNU as and ld:
#           the same PT_TLS header rebuilt from the text's '#tls' line, and a
#           program that reads its template through the headers still runs.
# Usage: kova_disasm.sh images|gcc|rows|edits|busybox|busybox-deb|tls KOVA SOURCE_DIR [BUILD_DIR]
set -u
what=$1 kova=$2 source_dir=$3 build_dir=${4:-}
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

# Whether the loaded bytes of image B hold those of image A at the same
# addresses (A's own headers aside), its bss as zeros.
same_memory() {  # same_memory A B
  python3 - "$1" "$2" <<'PY'
import struct, sys
def loads(path):
    data = open(path, 'rb').read()
    phoff, = struct.unpack_from('<I', data, 28)
    phnum, = struct.unpack_from('<H', data, 44)
    headers = phoff + 32 * phnum
    out = []
    for i in range(phnum):
        t, off, va, _, fsz, msz = struct.unpack_from('<6I', data, phoff + 32 * i)
        if t != 1: continue
        body = data[off:off + fsz] + bytes(msz - fsz)
        if off == 0: body, va = body[headers:], va + headers
        out.append((va, body))
    return out
def at(segs, va, n):
    for start, body in segs:
        if start <= va and va + n <= start + len(body): return body[va - start:va - start + n]
    return None
a, b = loads(sys.argv[1]), loads(sys.argv[2])
sys.exit(0 if all(at(b, va, len(body)) == body for va, body in a if body) else 1)
PY
}

# 90/nop after every label of every code segment of a disassembly, or
# after the one label LABEL ("last": the last label of code).
insert_nops() {  # insert_nops IN OUT [LABEL]
  awk -v only="${3:-}" '/^== / { code = ($2 == "code") }
    FNR == NR { if (code && /^[^ #=][^ ]*:$/) last = $0; next }
    { print }
    code && /^[^ #=][^ ]*:$/ && (only == "" || $0 == only ":" || (only == "last" && $0 == last)) { print "  90/nop" }' \
    "$1" "$1" > "$2"
}

# The disassembly of an image: it builds without a warning, loads every
# byte at its address, and built again with the nops it gives the same
# output and status for the same arguments and input. With nop_label set,
# the one nop goes after that label.
nop_label=
edit_check() {  # edit_check IMAGE NAME [ARGUMENT...]
  local image=$1 name=$2; shift 2
  "$kova" disasm "$image" > "$work/e.kova" 2> "$work/e.err"
  check "$name: kova disasm takes it" test ! -s "$work/e.err"
  "$kova" build -o "$work/e.back" "$work/e.kova" 2> "$work/e.build.err"
  check "$name: the disassembly builds without a warning" test ! -s "$work/e.build.err"
  check "$name: every loaded byte at its address" same_memory "$image" "$work/e.back"
  insert_nops "$work/e.kova" "$work/e.nops.kova" "$nop_label"
  check "$name: nops were inserted" test "$(grep -c '^  90/nop$' "$work/e.nops.kova")" -gt 0
  # Under the image's own name: a program may read it (busybox's applets).
  local rebuilt
  rebuilt=$work/nops/$(basename "$image")
  rm -rf "$work/nops" && mkdir "$work/nops"
  check "$name: with the nops, it builds" "$kova" build -o "$rebuilt" "$work/e.nops.kova"
  local expected actual
  expected=$("$image" "$@" < "$source_dir/tests/end-to-end/upcase.in" 2>&1; echo "status $?")
  actual=$("$rebuilt" "$@" < "$source_dir/tests/end-to-end/upcase.in" 2>&1; echo "status $?")
  same "$name: with the nops, the same output and status" "$expected" "$actual"
}

# The PT_TLS header as readelf shows it, but for its offset in the file.
tls_header() {  # tls_header IMAGE
  readelf -lW "$1" | awk '$1 == "TLS" { $2 = ""; print }'
}

# Debian's busybox-static for i386 into BUILD_DIR/busybox, where it is not there yet.
fetch_busybox() {
  mkdir -p "$build_dir/busybox"
  ls "$build_dir"/busybox/busybox-static_*_i386.deb > /dev/null 2>&1 ||
    (cd "$build_dir/busybox" && apt-get download busybox-static:i386 > /dev/null 2>&1)
}

# busybox's own commands on fixed inputs, through edit_check.
busybox_checks() {
  dpkg-deb -x "$(ls "$build_dir"/busybox/busybox-static_*_i386.deb | head -1)" "$work/bb"
  printf 'pear\napple\nfig\n' > "$work/words"
  # One nop, at the start of the code's last function (_fini, which every
  # run calls): glibc's code finds its data at a distance from itself
  # (call __x86.get_pc_thunk.bx; add $OFFSET, %ebx), which no label can
  # write, so no code before such a use may move.
  nop_label=last
  for command in "echo one two" "sort $work/words" "wc $work/words" "sha256sum $work/words"; do
    # shellcheck disable=SC2086
    edit_check "$work/bb/bin/busybox" "busybox $command" $command
  done
  check "busybox: the text asks for its PT_TLS header" grep -q '^#tls ' "$work/e.kova"
}

case $what in
  rows)
    # An instruction of every row of the table, its reg field the row's
    # subop or 0 (a group row of subop 0 needs 0/subop), in each ModR/M shape
    # it takes, followed by VEX and EVEX instructions, encodings the
    # processor refuses and bytes that begin none: the flat disassembly
    # builds back byte for byte.
    need python3
    "$(dirname "$kova")/instruction-forms" rows | python3 -c '
import sys
out = bytearray()
maps = {0: b"", 1: b"\x0f", 2: b"\x0f\x38", 3: b"\x0f\x3a"}
tails = {0: 0, 1: 1, 2: 2, 3: 4, 4: 3, 5: 1, 6: 4, 7: 4, 8: 6}
for line in sys.stdin:
    f = [int(x, 16) for x in line.split()[:10]]
    m, prefix, keep, opcode, subop, fixed, reg, rm, mode, tail = f
    head = (bytes([prefix]) if prefix else b"")
    reg_field = subop if subop != 0xff else 0
    shapes = {0: [None], 1: [0, 3], 2: [0], 3: [3], 4: [3]}[mode]
    for mod in shapes:
        body = b""
        if mod is not None:
            r = fixed if (fixed != 0xff and mod == 3) else 0
            body = bytes([mod << 6 | reg_field << 3 | r])
        if m == 4:
            out += head + b"\x0f\x0f" + body + bytes([opcode])
        else:
            out += head + maps[m] + bytes([opcode]) + body + bytes(tails[tail])
out += bytes.fromhex("c5f877 c5fd6f050000000a c4e3790fc108 62f17c48284001 3ec5f877")
out += bytes.fromhex("f090 f001c0 f08b00 8ec8 0f01f8 0f24c0 0f26c0 0f20c8 0f22f0 0f21e0")
out += bytes.fromhex("f30f1ec0 f30f1e00 d6 0fff c5")
sys.stdout.buffer.write(out)
' > "$work/rows.bin"
    "$kova" disasm --flat "$work/rows.bin" > "$work/rows.kova"
    check "every row: the disassembly builds" "$kova" build --flat -o "$work/rows.back" "$work/rows.kova"
    check "every row: the same bytes" cmp -s "$work/rows.bin" "$work/rows.back"
    check "a group row of subop 0 gets its 0/subop" grep -q '^  f3 0f 1e/nop 0/subop' "$work/rows.kova"
    check "VEX bytes are one /opaque line" grep -q '^  c5/opaque fd 6f 05 00 00 00 0a .*VEX' "$work/rows.kova"
    check "a refused encoding is /opaque with the reason" grep -q '^  f0/opaque 90 .*the processor refuses it: it takes no lock' "$work/rows.kova"
    check "the line after VEX bytes is in step" grep -A1 '^  3e/opaque c5 f8 77' "$work/rows.kova" | grep -q '^  f0/opaque 90'
    ;;
  edits)
    need python3
    for source in "$source_dir"/examples/*.kova "$source_dir"/examples/packed/*.kova; do
      "$kova" build -o "$work/example" "$source"
      edit_check "$work/example" "${source#"$source_dir/"}" one two
    done
    # Three sources: code split by its data, calls across them, data that
    # points at code and at data.
    mkdir -p "$work/three"
    cat > "$work/three/main.kova" <<'EOF'
== code 0x09000000
Entry:
  68/push Message/imm32
  e8/call Print/disp32
  83 0/subop/add %esp 4/imm8
  ff 2/subop/call *Handler
== data 0x0a000000
Handler:
  Finish/imm32
Message:
  "three sources\n"
  00
EOF
    cat > "$work/three/print.kova" <<'EOF'
== code 0x09000000
# Print(string): writes the string up to its zero byte.
Print:
  8b/copy *(esp+4) 1/r32/ecx
  31/xor %edx 2/r32/edx
Print-loop:
  80 7/subop/compare *(ecx+edx) 0/imm8
  74/jump-if-equal Print-write/disp8
  42/increment-edx
  eb/jump Print-loop/disp8
Print-write:
  b8/copy-to-eax 4/imm32
  bb/copy-to-ebx 1/imm32
  cd/syscall 80/imm8
  c3/return
EOF
    cat > "$work/three/finish.kova" <<'EOF'
== code 0x09000000
Finish:
  8b/copy *Status 3/r32/ebx
  b8/copy-to-eax 1/imm32
  cd/syscall 80/imm8
== data 0x0a000000
Status:
  07 00 00 00
EOF
    (cd "$work/three" && "$kova" build -o three main.kova print.kova finish.kova)
    edit_check "$work/three/three" "three sources"
    need as ld
    cat > "$work/gnu.s" <<'EOF'
.text
.globl _start
_start:
  mov $msg, %ecx
  mov len, %edx
  mov $4, %eax
  mov $1, %ebx
  int $0x80
  call *handler
  mov $table, %esi
  call *4(%esi)
  mov $1, %eax
  mov status, %ebx
  int $0x80
first:
  movl $3, status
  ret
second:
  addl $4, status
  ret
.data
msg: .ascii "from GNU as and ld\n"
len: .long . - msg
handler: .long first
table: .long first, second
status: .long 0
EOF
    as --32 -o "$work/gnu.o" "$work/gnu.s" && ld -m elf_i386 -static -o "$work/gnu" "$work/gnu.o"
    edit_check "$work/gnu" "GNU as and ld"
    # ld's layout at its plainest: the code's last page of the file is the
    # data's first, at another page of memory.
    printf '.globl _start\n_start: .fill 4080,1,0x90\n mov $1,%%eax\n mov $7,%%ebx\n int $0x80\n.data\nv: .long 42\n' > "$work/page.s"
    as --32 -o "$work/page.o" "$work/page.s" && ld -m elf_i386 -static -o "$work/page" "$work/page.o"
    edit_check "$work/page" "segments that share a page of the file"
    # Images whose layout kova build cannot keep are refused with the reason.
    printf '.globl _start\n_start: mov $1,%%eax\n int $0x80\n' > "$work/s.s"
    printf '.section .tbss,"awT",@nobits\n.long 0\n' > "$work/tls.s"
    printf '.section .text2,"ax"\nnop\n' > "$work/text2.s"
    as --32 -o "$work/s.o" "$work/s.s" && as --32 -o "$work/tls.o" "$work/tls.s" && as --32 -o "$work/text2.o" "$work/text2.s"
    ld -m elf_i386 -pie -o "$work/pie" "$work/s.o"
    ld -m elf_i386 -shared -o "$work/libt.so" "$work/tls.o"
    ld -m elf_i386 -dynamic-linker /lib/ld-linux.so.2 -o "$work/dynamic" "$work/s.o" "$work/libt.so"
    ld -m elf_i386 -static --section-start=.text2=0x08100000 -o "$work/two-code" "$work/s.o" "$work/text2.o"
    ld -m elf_i386 -static -N -o "$work/writable-code" "$work/s.o" 2> /dev/null
    for refused in "pie:is position-independent (ELF type 3)" "dynamic:is dynamically linked" \
      "two-code:has two executable segments" \
      "writable-code:has a segment that is both written and executed"; do
      name=${refused%%:*}
      "$kova" disasm "$work/$name" > "$work/refused.out" 2> "$work/refused.err"
      check "$name: refused, status 1" test $? = 1
      check "$name: refused with the reason" grep -qF "kova: '$work/$name' ${refused#*:}" "$work/refused.err"
    done
    # Three of our own filters, as GCC and ld made them (code, read-only
    # data, data and bss, tables of pointers): a nop at the start of one
    # function that every run calls, and the same text through each.
    bin=$(dirname "$kova")
    "$bin/sigils" < "$source_dir/examples/factorial.kova" > "$work/stage-0"
    "$bin/assort" < "$work/stage-0" > "$work/stage-sigils"
    "$bin/pack" < "$work/stage-sigils" > "$work/stage-pack"
    for program in sigils pack survey; do
      input=$work/stage-0
      [ "$program" = pack ] && input=$work/stage-sigils
      [ "$program" = survey ] && input=$work/stage-pack
      "$kova" disasm "$bin/$program" > "$work/f.kova"
      "$kova" build -o "$work/f.back" "$work/f.kova" 2> "$work/f.err"
      check "$program: the disassembly builds without a warning" test ! -s "$work/f.err"
      check "$program: every loaded byte at its address" same_memory "$bin/$program" "$work/f.back"
      awk '{ print } /^_ZN4kova5flushEPNS_11buffered_fdE:$/ { print "  90/nop" }' "$work/f.kova" > "$work/f.nops.kova"
      check "$program: a nop was inserted" grep -q '^  90/nop$' "$work/f.nops.kova"
      rm -f "$work/f.nops"
      check "$program: with the nop, it builds" "$kova" build -o "$work/f.nops" "$work/f.nops.kova"
      same "$program: with the nop, the same output" "$("$bin/$program" < "$input"; echo "status $?")" \
        "$("$work/f.nops" < "$input"; echo "status $?")"
    done
    # kova itself, the same way: its self-checks (tables of rows whose bytes
    # spell code addresses, tables of pointers to code), and a build.
    "$kova" disasm "$kova" > "$work/k.kova"
    awk '{ print } /^_ZN4kova5flushEPNS_11buffered_fdE:$/ { print "  90/nop" }' "$work/k.kova" > "$work/k.nops.kova"
    check "kova: with the nop, it builds" "$kova" build -o "$work/k.nops" "$work/k.nops.kova"
    same "kova: with the nop, its self-checks" "$("$kova" test | tail -c 20)" "$("$work/k.nops" test | tail -c 20)"
    "$kova" build --strip -o "$work/k.theirs" "$source_dir/examples/factorial.kova"
    "$work/k.nops" build --strip -o "$work/k.ours" "$source_dir/examples/factorial.kova"
    check "kova: with the nop, it builds the same image" cmp -s "$work/k.theirs" "$work/k.ours"
    printf 'void _start(void) { for (;;) {} }\n' > "$work/t.c"
    if command -v gcc > /dev/null && gcc -m32 -static -nostdlib -o "$work/t" "$work/t.c" 2> /dev/null; then
      cat > "$work/free.c" <<'EOF'
static const char greeting[] = "freestanding C\n";
static int weights[4] = {1, 2, 3, 4};
static int scratch[256];
static int twice(int x) { return 2 * x; }
static int plus_one(int x) { return x + 1; }
static int (*const ops[2])(int) = {twice, plus_one};
static int (*chosen)(int) = plus_one;
static int sys(int n, int a, int b, int c) {
  int r;
  __asm__ volatile("int $0x80" : "=a"(r) : "a"(n), "b"(a), "c"(b), "d"(c) : "memory");
  return r;
}
__attribute__((noinline)) static int pick(int k) {
  switch (k) {
    case 0: return 11; case 1: return 23; case 2: return 35; case 3: return 47;
    case 4: return 59; case 5: return 61; case 6: return 73; default: return 5;
  }
}
void _start(void) {
  sys(4, 1, (int)greeting, sizeof greeting - 1);
  for (int i = 0; i < 256; i++) scratch[i] = i * weights[i & 3];
  int s = 0;
  for (int i = 0; i < 256; i++) s += scratch[i] & 7;
  s = ops[s & 1](s) + chosen(s) + pick(s % 9);
  sys(1, s & 0xff, 0, 0);
  for (;;) {}
}
EOF
      gcc -m32 -static -nostdlib -O2 -fno-pie -no-pie -o "$work/free" "$work/free.c"
      edit_check "$work/free" "gcc -m32 -static -nostdlib"
    else
      echo "gcc -m32 cannot link here: the C program is left out"
    fi
    ;;
  busybox)
    need python3 apt-get dpkg dpkg-deb
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      echo "the i386 architecture is not set up for apt: skipped"
      exit 77
    fi
    fetch_busybox || { echo "busybox-static:i386 cannot be fetched: skipped"; exit 77; }
    busybox_checks
    ;;
  busybox-deb)
    need python3 dpkg-deb
    if ! ls "$build_dir"/busybox/busybox-static_*_i386.deb > /dev/null 2>&1; then
      command -v apt-get > /dev/null && command -v dpkg > /dev/null &&
        dpkg --print-foreign-architectures | grep -qx i386 && fetch_busybox ||
        { echo "no busybox-static_*_i386.deb in $build_dir/busybox, and none can be fetched: skipped"; exit 77; }
    fi
    busybox_checks
    ;;
  tls)
    need python3 as ld readelf
    # A program that finds its PT_TLS header through the headers at ld's
    # __ehdr_start (as a C library's static startup does where the kernel
    # gives no AT_PHDR), copies the template below a thread pointer it sets
    # with set_thread_area, and reads .tdata and .tbss through %gs.
    cat > "$work/tls.s" <<'EOF'
.section .tdata,"awT",@progbits
.align 8
t1: .long 0x11223344
t2: .long 7, 0x55667788
.section .tbss,"awT",@nobits
.align 8
t3: .zero 12
.data
.align 4
desc: .long -1, 0, 0xfffff, 0x51
msg: .ascii "thread-local storage\n"
.bss
.align 64
block: .zero 256
block_end: .zero 64
.text
.globl _start
_start:
  mov $__ehdr_start, %esi
  mov 28(%esi), %edi
  add %esi, %edi
  movzwl 44(%esi), %ecx
1: cmpl $7, (%edi)
  je 2f
  add $32, %edi
  loop 1b
  mov $1, %eax
  mov $90, %ebx
  int $0x80
2: mov 20(%edi), %eax
  mov 28(%edi), %edx
  dec %edx
  add %edx, %eax
  not %edx
  and %edx, %eax
  mov $block_end, %ebx
  mov %ebx, %edx
  sub %eax, %edx
  mov 8(%edi), %esi
  mov 16(%edi), %ecx
  mov %edx, %edi
  rep movsb
  mov %ebx, (%ebx)
  mov %ebx, desc+4
  mov $243, %eax
  mov $desc, %ebx
  int $0x80
  test %eax, %eax
  jz 3f
  mov $1, %eax
  mov $91, %ebx
  int $0x80
3: mov desc, %eax
  shl $3, %eax
  or $3, %eax
  mov %ax, %gs
  cmpl $0x11223344, %gs:t1@ntpoff
  jne 4f
  cmpl $0x55667788, %gs:t2@ntpoff+4
  jne 4f
  mov %gs:t3@ntpoff+8, %ebx
  add %gs:t2@ntpoff, %ebx
  push %ebx
  mov $4, %eax
  mov $1, %ebx
  mov $msg, %ecx
  mov $21, %edx
  int $0x80
  pop %ebx
  mov $1, %eax
  int $0x80
4: mov $1, %eax
  mov $92, %ebx
  int $0x80
EOF
    as --32 -o "$work/tls.o" "$work/tls.s" && ld -m elf_i386 -static -o "$work/tls" "$work/tls.o"
    same "the program runs as ld made it" "thread-local storage
status 7" "$("$work/tls"; echo "status $?")"
    edit_check "$work/tls" "a program that reads its thread-local storage"
    # The header itself (but its offset in the file), as readelf shows it,
    # for that program and for one of .tbss alone (a template of no bytes).
    printf '.globl _start\n_start: mov $1,%%eax\n int $0x80\n' > "$work/s.s"
    printf '.section .tbss,"awT",@nobits\n.align 16\n.long 0\n' > "$work/tbss.s"
    as --32 -o "$work/s.o" "$work/s.s" && as --32 -o "$work/tbss.o" "$work/tbss.s"
    ld -m elf_i386 -static -o "$work/tbss" "$work/s.o" "$work/tbss.o"
    for name in tls tbss; do
      "$kova" disasm "$work/$name" > "$work/$name.kova"
      check "$name: the text asks for the header" grep -q '^#tls ' "$work/$name.kova"
      "$kova" build -o "$work/$name.back" "$work/$name.kova" 2> "$work/$name.err"
      check "$name: the disassembly builds without a warning" test ! -s "$work/$name.err"
      check "$name: every loaded byte at its address" same_memory "$work/$name" "$work/$name.back"
      same "$name: the same PT_TLS header" "$(tls_header "$work/$name")" "$(tls_header "$work/$name.back")"
    done
    # kova build's headers stand where ld put the image's, at __ehdr_start.
    cat > "$work/headers.py" <<'PY'
import struct, sys
def headers(path):
    data = bytearray(open(path, 'rb').read())
    phoff, = struct.unpack_from('<I', data, 28)
    phnum, = struct.unpack_from('<H', data, 44)
    return data, [(phoff + 32 * i, struct.unpack_from('<8I', data, phoff + 32 * i)) for i in range(phnum)]
theirs, their_headers = headers(sys.argv[1])
ours, our_headers = headers(sys.argv[2])
their_page = min(h[2] for _, h in their_headers if h[0] == 1 and h[1] == 0)
our_page = min((h[1], h[2] - h[1]) for _, h in our_headers if h[0] == 1)[1]
print("headers at %#x, the image's at %#x" % (our_page, their_page))
# Without its PT_TLS header the rebuilt program finds none.
for at, h in our_headers:
    if h[0] == 7: struct.pack_into('<I', ours, at, 0)
open(sys.argv[3], 'wb').write(ours)
PY
    same "kova build's headers where the image's were" "headers at 0x8048000, the image's at 0x8048000" \
      "$(python3 "$work/headers.py" "$work/tls" "$work/tls.back" "$work/tls.none" 2>&1)"
    chmod +x "$work/tls.none"
    same "without its PT_TLS header the program finds none" "status 90" "$("$work/tls.none"; echo "status $?")"
    # kova's own image with a '#tls' line comes back byte for byte, the line too.
    printf '== code 0x09000000\nEntry:\n  b8 1/imm32\n  cd 80\n== data 0x0a000000\n  ff\nTls:\n  01 02 03 04\n#tls Tls 4 0x10 4\n' \
      > "$work/own.kova"
    "$kova" build -o "$work/own" "$work/own.kova" && "$kova" build --strip -o "$work/own.stripped" "$work/own.kova"
    "$kova" disasm "$work/own" > "$work/own.back.kova"
    check "kova's image: the '#tls' line comes back" grep -qx '#tls Tls 4 0x10 4' "$work/own.back.kova"
    "$kova" build --strip -o "$work/own.back" "$work/own.back.kova"
    check "kova's image: the same file" cmp -s "$work/own.stripped" "$work/own.back"
    ;;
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
