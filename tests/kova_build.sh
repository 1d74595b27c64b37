#!/usr/bin/env bash
# kova build's files: the mode, the default name, no temporary or partial
# file left behind on success or failure, --flat's bytes, and an OUT that is
# not a regular file.
# Usage: kova_build.sh KOVA FLAT_SURVEY HEX SOURCE_DIR
set -u
kova=$1 flat_survey=$2 hex=$3 source_dir=$4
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

# What OUT names is written through when it is not a regular file: a file
# renamed over a device, a pipe or a link would take its place.
mkdir "$work/f"
"$kova" build --strip -o "$work/f/expected" "$source_dir/examples/packed/exit_status.kova"
mkfifo "$work/f/pipe"
timeout 10 cat "$work/f/pipe" > "$work/f/from-pipe" &
reader=$!
"$kova" build --strip -o "$work/f/pipe" "$source_dir/examples/packed/exit_status.kova"
wait "$reader"
check "a pipe as OUT is written through and stays a pipe" test -p "$work/f/pipe"
check "the pipe carries the image" cmp -s "$work/f/from-pipe" "$work/f/expected"
touch "$work/f/target"
ln -s target "$work/f/link"
"$kova" build --strip -o "$work/f/link" "$source_dir/examples/packed/exit_status.kova"
check "a link as OUT stays a link" test -L "$work/f/link"
check "the link's file holds the image" cmp -s "$work/f/target" "$work/f/expected"
# As /dev/stdout, but here, so that a fault could replace only this link.
ln -s /proc/self/fd/1 "$work/f/stdout-link"
"$kova" build --strip -o "$work/f/stdout-link" "$source_dir/examples/packed/exit_status.kova" > "$work/f/stdout"
check "a link to standard output writes the image there" cmp -s "$work/f/stdout" "$work/f/expected"
check "a link to standard output stays a link" test -L "$work/f/stdout-link"

finish
