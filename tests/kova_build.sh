#!/usr/bin/env bash
# kova build's files: the mode, the default name, no temporary or partial
# file left behind on success or failure, --flat's bytes, and an OUT that is
# not a regular file.
# Usage: kova_build.sh KOVA FLAT_SURVEY HEX SOURCE_DIR
set -u
kova=$1 flat_survey=$2 hex=$3 source_dir=$4 pack=$(dirname "$1")/pack
. "$(dirname "$0")/check.sh"
leftovers() { ls -A "$work/$1" | grep -c 'kova-' ; }

mkdir "$work/a"
cp "$source_dir/examples/packed/exit_status.kova" "$work/a/prog.kova"
(cd "$work/a" && umask 022 && "$kova" build prog.kova)
check "default name is the source without its extension" test -x "$work/a/prog"
check "mode 0755 less umask 022" test "$(stat -c %a "$work/a/prog")" = 755
"$work/a/prog"; status=$?
check "the built program runs (status 42)" test "$status" = 42
check "no temporary file left after success" test "$(leftovers a)" = 0

mkdir "$work/b"
(cd "$work/b" && umask 077 && "$kova" build -o out "$source_dir/examples/packed/exit_status.kova")
check "mode 0755 less umask 077" test "$(stat -c %a "$work/b/out")" = 700

mkdir "$work/c"
printf '== code 0x09000000\nb8 01 00 00 00\ncd 80\n' > "$work/c/bad.kova"
(cd "$work/c" && "$kova" build bad.kova 2>/dev/null); status=$?
check "a failing stage gives status 1" test "$status" = 1
check "a failing stage leaves no output" test ! -e "$work/c/bad"
check "a failing stage leaves no temporary file" test "$(leftovers c)" = 0

mkdir "$work/d"
cp "$source_dir/examples/packed/exit_status.kova" "$work/d/p.kova"
(cd "$work/d" && "$kova" build --flat -o flat p.kova)
"$flat_survey" < "$work/d/p.kova" | "$hex" > "$work/d/expected"
check "--flat writes flat-survey's bytes" cmp -s "$work/d/flat" "$work/d/expected"

mkdir "$work/e"
chmod 555 "$work/e"
if [ "$(id -u)" != 0 ]; then
  message=$("$kova" build -o "$work/e/x" "$source_dir/examples/packed/exit_status.kova" 2>&1)
  check "an unwritable directory is named with its reason" \
    test "$message" = "kova: cannot write '$work/e/x': Permission denied"
fi
message=$("$kova" build -o "$work/missing/x" "$source_dir/examples/packed/exit_status.kova" 2>&1); status=$?
check "a missing directory is named with its reason" \
  test "$message:$status" = "kova: cannot write '$work/missing/x': No such file or directory:1"

# What OUT names is written through when it is a device or a pipe at the
# path itself, or typed as a descriptor's name: a file renamed over it would
# take its place. A link is replaced, whatever it leads to.
mkdir "$work/f"
"$kova" build --strip -o "$work/f/expected" "$source_dir/examples/packed/exit_status.kova"
mkfifo "$work/f/pipe"
exec 4<> "$work/f/pipe"  # a reader, open before kova opens the pipe
timeout 10 head -c "$(stat -c %s "$work/f/expected")" <&4 > "$work/f/from-pipe" &
reader=$!
"$kova" build --strip -o "$work/f/pipe" "$source_dir/examples/packed/exit_status.kova"
wait "$reader"
exec 4<&-
check "a pipe as OUT is written through and stays a pipe" test -p "$work/f/pipe"
check "the pipe carries the image" cmp -s "$work/f/from-pipe" "$work/f/expected"
message=$(timeout 10 "$kova" build -o "$work/f/pipe" "$source_dir/examples/packed/exit_status.kova" 2>&1); status=$?
check "a pipe no process reads is refused at once, with that reason" test "$status:$message" = \
  "1:kova: cannot write '$work/f/pipe': no process has the FIFO open for reading"
"$kova" build --strip -o /dev/stdout "$source_dir/examples/packed/exit_status.kova" > "$work/f/typed"
check "-o /dev/stdout writes the image to standard output" cmp -s "$work/f/typed" "$work/f/expected"
ln -s /dev/null "$work/f/null-link"
"$kova" build --strip -o "$work/f/null-link" "$source_dir/examples/packed/exit_status.kova"
check "a link to a device as OUT is replaced by the image" cmp -s "$work/f/null-link" "$work/f/expected"
check "the device is still a device" test -c /dev/null
printf 'precious\n' > "$work/f/target"
ln -s target "$work/f/link"
"$kova" build --strip -o "$work/f/link" "$source_dir/examples/packed/exit_status.kova"
check "a link to a file as OUT is replaced by the image" test ! -L "$work/f/link"
check "the new file holds the image" cmp -s "$work/f/link" "$work/f/expected"
check "the link's old target is untouched" test "$(cat "$work/f/target")" = precious
# A link whose text names a descriptor is a link all the same: only the
# path typed names the descriptor.
for text in /proc/self/fd/1 /dev/stdout /dev/fd/1; do
  rm -f "$work/f/stdout-link"
  ln -s "$text" "$work/f/stdout-link"
  "$kova" build --strip -o "$work/f/stdout-link" "$source_dir/examples/packed/exit_status.kova" > "$work/f/stdout"
  # (Not read while a link: it would read the reader's own output.)
  check "a link to $text is replaced by the image" \
    eval 'test ! -L "$work/f/stdout-link" && cmp -s "$work/f/stdout-link" "$work/f/expected"'
  check "a link to $text writes nothing to standard output" test ! -s "$work/f/stdout"
done

# A temporary file left by a build ended by SIGKILL (its process gone) is
# removed by the next build of that output; one of a live process, or of
# another output, or not named as kova names them, is not.
mkdir "$work/stale"
sleep 0 & dead=$!; wait "$dead"
for name in "out.kova-$dead-0123456789abcdef" "out.kova-$$-0123456789abcdef" "other.kova-$dead-0123456789abcdef" \
  "out.kova-$dead-0123456789abcdeg" "out.kova-$dead-0123456789abcdef0"; do
  printf 'left\n' > "$work/stale/$name"
done
"$kova" build -o "$work/stale/out" "$source_dir/examples/packed/exit_status.kova"
# Both sides sorted alike: the two process ids may differ in their count of digits.
same "a build removes only its own stale temporary files" \
  "$(printf '%s\n' "other.kova-$dead-0123456789abcdef" out "out.kova-$$-0123456789abcdef" \
    "out.kova-$dead-0123456789abcdef0" "out.kova-$dead-0123456789abcdeg" | sort | tr '\n' ' ' | sed 's/ $//')" \
  "$(ls "$work/stale" | sort | tr '\n' ' ' | sed 's/ $//')"

# Never the source: an output is compared with the sources by the file it
# names, however it is spelled; nothing is written when they clash.
mkdir "$work/g"
cp "$source_dir/examples/packed/exit_status.kova" "$work/g/prog.kova"
cp "$work/g/prog.kova" "$work/g/original"
ln -s prog.kova "$work/g/link"
ln "$work/g/prog.kova" "$work/g/hard"
for spelling in ./prog.kova "$work/g/prog.kova" link hard ../g/prog.kova; do
  message=$(cd "$work/g" && "$kova" build -o "$spelling" prog.kova 2>&1); status=$?
  check "-o $spelling is refused as the source" test "$status" = 1
  check "-o $spelling names both" test "$message" = \
    "kova: the output '$spelling' is the source 'prog.kova' (the same file); give the output another name with -o"
  message=$(cd "$work/g" && "$kova" build --listing "$spelling" prog.kova 2>&1); status=$?
  check "--listing $spelling is refused as the source" test "$status:$message" = \
    "1:kova: the listing '$spelling' is the source 'prog.kova' (the same file); give the listing another name with --listing"
done
check "the source is untouched" cmp -s "$work/g/prog.kova" "$work/g/original"
check "the link to the source is still a link" test -L "$work/g/link"
message=$(cd "$work/g" && "$kova" build --listing x -o ./x prog.kova 2>&1); status=$?
check "--listing and -o naming one new file are refused" test "$status:$message" = \
  "1:kova: the listing 'x' and the output './x' are the same file; a build writes each to a file of its own"
check "nothing written for a clash" test ! -e "$work/g/x" -a ! -e "$work/g/prog"

# All or nothing: a listing that cannot be written leaves no executable, and
# an older one untouched.
(cd "$work/g" && "$kova" build --listing "$work/missing/x.lst" prog.kova 2>/dev/null); status=$?
check "an unwritable listing fails the build" test "$status" = 1
check "an unwritable listing leaves no executable" test ! -e "$work/g/prog"
printf 'older\n' > "$work/g/prog"
(cd "$work/g" && "$kova" build --listing "$work/missing/x.lst" prog.kova 2>/dev/null)
check "an unwritable listing leaves the older executable" test "$(cat "$work/g/prog")" = older
(cd "$work/g" && "$kova" build --listing prog.lst prog.kova)
check "a build with a listing writes both" test -x "$work/g/prog" -a -s "$work/g/prog.lst"
check "the listing is 0644 less the umask" test "$(stat -c %a "$work/g/prog.lst")" = "$(printf '%o' $((0644 & ~$(umask))))"
check "no temporary file left after a listing" test "$(leftovers g)" = 0

mkdir "$work/h-source"
# A listing as long as its source: 790,000 comment lines, 1.58 MB.
{ cat "$source_dir/examples/packed/exit_status.kova"; yes '#' | head -n 790000; } > "$work/h-source/comments.kova"
"$kova" build -o /dev/null --listing "$work/h-source/comments.lst" "$work/h-source/comments.kova"; status=$?
check "a listing of 790,000 comment lines is written" test "$status" = 0
check "the listing has a row for every line" test "$(grep -c '^ *[0-9]* *#$' "$work/h-source/comments.lst")" = 790000

# A file-size limit fails the write with its reason, and leaves nothing.
mkdir "$work/h"
{ cat "$source_dir/examples/packed/exit_status.kova"; echo "== data 0x0a000000"
  for i in $(seq 200); do echo "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"; done; } > "$work/h-source/big.kova"
message=$(cd "$work/h" && ulimit -f 1 && "$kova" build -o big "$work/h-source/big.kova" 2>&1); status=$?
check "a file-size limit is a failed write" test "$status:$message" = \
  "1:kova: cannot write 'big': File too large (the limit on a file's size, ulimit -f, is 1024 bytes)"
check "a file-size limit leaves nothing behind" test "$(ls -A "$work/h" | wc -l)" = 0
message=$(cd "$work/h" && ulimit -f 1 && "$kova" run "$work/h-source/big.kova" 2>&1); status=$?
check "kova run past a file-size limit says so" test "$status:$message" = \
  "1:kova: cannot run '$work/h-source/big': File too large (the limit on a file's size, ulimit -f, is 1024 bytes)"

# A link planted by another user in a directory both can write is replaced,
# never followed: the executable (by -o and by its default name) and the
# listing alike. Run as root, with nobody as the other user.
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
  mkdir "$work/shared" "$work/victim"
  chmod 0755 "$work"
  chmod 0777 "$work/shared"
  printf 'precious\n' > "$work/victim/precious"
  cp "$source_dir/examples/packed/exit_status.kova" "$work/shared/x.kova"
  as_other() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  for planted in prog x x.lst; do
    as_other ln -s "$work/victim/precious" "$work/shared/$planted"
  done
  check "the other user planted the links" test -L "$work/shared/prog" -a -L "$work/shared/x.lst"
  (cd "$work/shared" && "$kova" build -o prog x.kova && "$kova" build --listing x.lst x.kova)
  check "the planted links' target is untouched" test "$(cat "$work/victim/precious")" = precious
  for planted in prog x x.lst; do
    check "the planted link $planted is replaced by a file of kova's user" \
      test ! -L "$work/shared/$planted" -a -f "$work/shared/$planted" -a "$(stat -c %u "$work/shared/$planted")" = 0
  done
  # Links whose text names a descriptor, climbing out of it to the file
  # (/dev/fd/.. is /proc/self), or to the victim's standard output, alone
  # and as the last of a chain of two: at -o and at --listing alike.
  forms=("/dev/fd/../../..$work/victim/precious" "/proc/self/fd/../../..$work/victim/precious" /dev/stdout
    /proc/self/fd/1 /dev/fd/1)
  for form in "${forms[@]}"; do
    for chained in no yes; do
      for option in -o --listing; do
        rm -f "$work/shared/out" "$work/shared/step"
        if [ "$chained" = yes ]; then
          as_other ln -s "$form" "$work/shared/step"
          as_other ln -s step "$work/shared/out"
        else
          as_other ln -s "$form" "$work/shared/out"
        fi
        if [ "$option" = -o ]; then
          (cd "$work/shared" && "$kova" build -o out x.kova > "$work/victim/stdout")
        else
          (cd "$work/shared" && "$kova" build -o /dev/null --listing out x.kova > "$work/victim/stdout")
        fi
        what="$option at a link to $form$([ "$chained" = yes ] && echo ', through a second link')"
        check "$what leaves the file untouched" test "$(cat "$work/victim/precious")" = precious
        check "$what writes nothing to the victim's standard output" test ! -s "$work/victim/stdout"
        check "$what is replaced by kova's own file" \
          test ! -L "$work/shared/out" -a -f "$work/shared/out" -a "$(stat -c %u "$work/shared/out")" = 0
      done
    done
  done
  # A FIFO the other user planted is written only through a reader, and
  # never waited on: with none, the build says so at once.
  rm -f "$work/shared/out"
  as_other mkfifo "$work/shared/out"
  message=$(cd "$work/shared" && timeout 10 "$kova" build -o out x.kova 2>&1); status=$?
  check "a planted FIFO with no reader is refused at once" test "$status:$message" = \
    "1:kova: cannot write 'out': no process has the FIFO open for reading"
  # A link at a folder of the path is followed, as by every tool: the
  # folder is the user's to choose.
  as_other ln -s "$work/victim" "$work/shared/folder"
  (cd "$work/shared" && "$kova" build -o folder/built x.kova)
  check "a link at a parent folder is followed" test -f "$work/victim/built" -a ! -L "$work/victim/built"
fi

# A program past the filters' capacities and the old fixed ones (sources
# of more than 16 MiB, more than 6 MiB after pack, more than 16,384 labels)
# builds, to the bytes GNU as and ld make of it where they are installed:
# kova's tables and texts follow the program.
mkdir "$work/large"
python3 "$source_dir/bench/gen.py" --size 12000000 --labels 40000 "$work/large/p" > /dev/null
"$kova" build --exec-stack -o "$work/large/p.exe" "$work/large/p.kova"; status=$?
check "a program of 18 MB of source and 40,000 labels builds" test "$status" = 0
if command -v as > /dev/null && command -v ld > /dev/null && command -v objcopy > /dev/null; then
  as --32 "$work/large/p.s" -o "$work/large/p.o" && ld -m elf_i386 $(cat "$work/large/p.ld") "$work/large/p.o" -o "$work/large/p.gnu"
  for section in .text .data; do objcopy -O binary -j "$section" "$work/large/p.gnu" "$work/large/s.bin"; cat "$work/large/s.bin"; done \
    > "$work/large/gnu.bin"
  python3 - "$work/large/p.exe" "$work/large/kova.bin" <<'LOADED'
import struct, sys
elf = open(sys.argv[1], "rb").read()
phoff, = struct.unpack_from("<I", elf, 0x1C)
size, count = struct.unpack_from("<HH", elf, 0x2A)
end = phoff + size * count
out = b""
for i in range(count):
    kind, offset, _, _, length = struct.unpack_from("<IIIII", elf, phoff + i * size)
    if kind == 1:
        out += elf[max(offset, end):offset + length]
open(sys.argv[2], "wb").write(out)
LOADED
  check "the large program's loaded bytes are GNU as and ld's" cmp -s "$work/large/kova.bin" "$work/large/gnu.bin"
fi
rm -rf "$work/large"

# kova index answers for what kova build builds, in the same memory: 800,000
# labels in 28 MB of source, its document written as it is made.
mkdir "$work/labels"
python3 -c "
import sys
n = 800000
lines = ['== code 0x09000000', 'Entry:', '  bb 00 00 00 00', '  b8 01 00 00 00', '  cd 80', '== data 0x0a000000']
for i in range(n):
    lines += ['Label-%06d:' % i, '  Label-%06d/imm32' % ((i * 7 + 1) % n)]
open(sys.argv[1], 'w').write('\\n'.join(lines) + '\\n')" "$work/labels/p.kova"
"$kova" build -o /dev/null "$work/labels/p.kova"; status=$?
check "a program of 800,000 labels builds" test "$status" = 0
"$kova" index "$work/labels/p.kova" > "$work/labels/p.json"; status=$?
check "its index is given with status 0" test "$status" = 0
same "its index is JSON with every label, built" "True 800001 800000" "$(python3 -c "
import json, sys
d = json.load(open(sys.argv[1], encoding='utf-8'))
print(d['built'], len(d['labels']), sum(1 for l in d['lines'] if l['address'] >= '0a000000'))" "$work/labels/p.json")"
rm -rf "$work/labels"

# The text after sigils is sized by the operands it expands, not by a fixed
# ratio: short memory operands make it six times the source, and it builds.
python3 -c "
import sys
lines = ['== code 0x09000000', 'Entry:'] + ['  8b *(esp) 0/r32'] * 100000
lines += ['  bb 00 00 00 00', '  b8 01 00 00 00', '  cd 80']
open(sys.argv[1], 'w').write('\\n'.join(lines) + '\\n')" "$work/grow.kova"
"$kova" run "$work/grow.kova"; status=$?
check "a source six times its size after sigils builds and runs" test "$status" = 0
rm -f "$work/grow.kova"

# Limits of the environment, said with their values.
truncate -s 3G "$work/h-source/huge.kova"
message=$("$kova" build -o /dev/null "$work/h-source/huge.kova" 2>&1); status=$?
check "a source past 2 GiB is refused with its size" test "$status:$message" = \
  "1:kova: '$work/h-source/huge.kova' is 3072 MiB; kova takes less than 256 MiB of sources in all"
rm -f "$work/h-source/huge.kova"
# A file whose size says less than it holds (0 for one of /proc) is
# refused as such, not as sources too large.
if [ -r /proc/kallsyms ] && [ "$(head -c 200000 /proc/kallsyms | wc -c)" -ge 200000 ]; then
  message=$("$kova" build -o /dev/null /proc/kallsyms 2>&1); status=$?
  check "a file larger than its size is said so" test "$status:$message" = \
    "1:/proc/kallsyms: error: the file holds more bytes than its size says (it changed as kova read it, or is not an ordinary file)"
fi
message=$(ulimit -v 262144 && "$kova" build -o /dev/null "$source_dir/examples/hello.kova" 2>&1); status=$?
check "a small program builds in a limited address space" test "$status:$message" = "0:"
message=$(ulimit -v 65536 && "$kova" build -o /dev/null "$source_dir/examples/hello.kova" 2>&1); status=$?
check "too little address space is said with the limit" test "$status:$message" = \
  "1:kova: cannot map the 64 MiB of memory that kova works in: Cannot allocate memory (the limit on its address space, ulimit -v, is 64 MiB)"
message=$(ulimit -v 16384 && echo 'cd 80' | "$pack" 2>&1); status=$?
check "pack in too little address space reports the refusal" test "$status:$message" = "1:pack: cannot map the 16 MiB that its output takes (ulimit -v may be too small)"

finish
