#!/usr/bin/env bash
# kova build's images carry a PT_GNU_STACK header (read and write) unless
# --exec-stack: without it the kernel makes every readable mapping of a
# 32-bit program executable. "headers" reads the program headers with
# readelf (skipped, status 77, where it is absent); "maps" reads
# /proc/PID/maps of a built program and of kova run's, each blocked in a read
# of a FIFO, and shows that no mapping is both writable and executable.
# Usage: kova_stack.sh CHECK KOVA
#   CHECK: headers or maps
set -u
check_name=$1 kova=$2
. "$(dirname "$0")/check.sh"

# Reads 4 bytes of standard input into its data segment, then exits 0.
cat > "$work/reader.kova" <<'EOF'
== code 0x09000000
Entry:
  b8 03 00 00 00
  bb 00 00 00 00
  b9 Buffer/imm32
  ba 04 00 00 00
  cd 80
  bb 00 00 00 00
  b8 01 00 00 00
  cd 80
== data 0x0a000000
Buffer:
  00 00 00 00
EOF
build() {  # build OUT [OPTION...]
  local out=$1; shift
  "$kova" build "$@" -o "$work/$out" "$work/reader.kova" || { echo "FAIL kova build $* of the reader"; exit 1; }
}

case $check_name in
headers)
  need readelf
  # The program headers as readelf -lW shows them, one line each, spaces
  # squeezed: type, offset, address, physical address, sizes, flags, align.
  headers() { readelf -lW "$work/$1" | awk '/^  (LOAD|GNU_STACK) / { $1 = $1; print }'; }
  build default
  build stripped --strip
  build exec-stack --exec-stack
  build both --strip --exec-stack
  with_stack="LOAD 0x000094 0x09000094 0x09000094 0x00022 0x00022 R E 0x1000
LOAD 0x0000b6 0x0a0000b6 0x0a0000b6 0x00004 0x00004 RW 0x1000
GNU_STACK 0x000000 0x00000000 0x00000000 0x00000 0x00000 RW 0"
  without="LOAD 0x000074 0x09000074 0x09000074 0x00022 0x00022 R E 0x1000
LOAD 0x000096 0x0a000096 0x0a000096 0x00004 0x00004 RW 0x1000"
  same "a build's last program header is the stack's, read and write, the segments after it" \
    "$with_stack" "$(headers default)"
  same "--strip keeps the stack's header" "$with_stack" "$(headers stripped)"
  same "--exec-stack leaves it out, and the segments start where the filters put them" \
    "$without" "$(headers exec-stack)"
  same "--strip --exec-stack likewise" "$without" "$(headers both)"
  same "e_phnum counts the stack's header" "There are 3 program headers, starting at offset 52" \
    "$(readelf -lW "$work/default" | grep '^There are')"
  same "an image with sections still reads without a warning" "" "$(readelf -a -W "$work/default" 2>&1 >/dev/null)"
  ;;
maps)
  [ -r /proc/self/maps ] || { echo "no /proc here: skipped"; exit 77; }
  mkfifo "$work/fifo"
  # The maps of process pid, once its program (mapped at 0x09000000) is
  # loaded: address range, access and name, one mapping a line.
  maps_of() {
    local pid=$1 tries=0
    until grep -q '^09000000-' "/proc/$pid/maps" 2>/dev/null; do
      tries=$((tries + 1))
      [ "$tries" -lt 200 ] || { echo "FAIL process $pid never loaded the program"; return; }
      sleep 0.05
    done
    awk '{ print $1, $2, $6 }' "/proc/$pid/maps"
  }
  # Where the reader, run as command..., is blocked in its read: its maps.
  # With --run, the command is kova run and the reader its child.
  blocked_maps() {
    local run=no
    [ "$1" = --run ] && { run=yes; shift; }
    "$@" < "$work/fifo" > /dev/null &
    local pid=$!
    exec 3> "$work/fifo"  # a writer that never writes: the read blocks
    local program=$pid tries=0
    if [ $run = yes ]; then
      program=
      until [ -n "$program" ] || [ "$tries" -ge 200 ]; do
        program=$(cat "/proc/$pid/task/$pid/children" 2>/dev/null | awk '{ print $1 }')
        tries=$((tries + 1))
        [ -n "$program" ] || sleep 0.05
      done
    fi
    [ -n "$program" ] && maps_of "$program" > "$work/maps"
    [ -n "$program" ] && kill -KILL "$program"
    exec 3>&-
    wait "$pid" 2>/dev/null
  }
  # A mapping's access, by the start of its range or its name.
  access() { awk -v at="$1" '$1 ~ "^" at "-" || $3 == at { print $2 }' "$work/maps"; }
  both_ways() {  # both_ways HOW: the maps just read give no mapping w and x
    same "$1: the code segment is read and execute" "r-xp" "$(access 09000000)"
    same "$1: the data segment is read and write" "rw-p" "$(access 0a000000)"
    same "$1: the stack is read and write" "rw-p" "$(access '[stack]')"
    same "$1: no mapping is both writable and executable" "" "$(awk '$2 ~ /w/ && $2 ~ /x/' "$work/maps")"
  }
  build default
  blocked_maps "$work/default"
  both_ways "kova build"
  blocked_maps --run "$kova" run "$work/reader.kova"
  same "kova run ends as its program did, by SIGKILL" 137 "$?"
  both_ways "kova run"
  build exec-stack --exec-stack
  blocked_maps "$work/exec-stack"
  same "--exec-stack: the stack and the data are executable again" "rwxp rwxp" \
    "$(access '[stack]') $(access 0a000000)"
  blocked_maps --run "$kova" run --exec-stack "$work/reader.kova"
  same "kova run --exec-stack: the stack is executable" "rwxp" "$(access '[stack]')"
  ;;
*)
  echo "unknown check '$check_name'"
  exit 2
  ;;
esac
finish
