#!/usr/bin/env bash
# bench-ref on what it reads and what it must refuse: gen.py's programs give
# the very file kova build --strip makes; any other program is refused with
# its line, status 1 and no file.
#   ref_checks.sh BENCH-REF KOVA SOURCE-DIR
set -u
ref=$1 kova=$2 src=$3
command -v python3 >/dev/null || { echo "no python3: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0 passed=0
say() { if [ "$1" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $2"; fi; }

python3 "$src/bench/gen.py" --size 20000 --labels 150 "$work/g" >/dev/null
"$ref" "$work/g.kova" "$work/ref.exe" && "$kova" build --strip -o "$work/kova.exe" "$work/g.kova" &&
  cmp -s "$work/ref.exe" "$work/kova.exe"
[ $? -eq 0 ] && say ok || say no "gen.py's program: bench-ref and kova build --strip differ"

refused() {  # NAME FILE EXPECTED-MESSAGE-PART
  rm -f "$work/out.exe"
  "$ref" "$2" "$work/out.exe" 2>"$work/err"
  status=$?
  if [ $status -eq 1 ] && [ ! -e "$work/out.exe" ] && grep -q -- "$3" "$work/err"; then say ok; else
    say no "$1: status $status, $(cat "$work/err")"; fi
}
refused "the packed form" "$work/g.packed" "cannot read '.*/disp32'"
refused "an example with comments" "$src/examples/hello.kova" "line 1: cannot read '#"
sed 's/^Entry:$/Start:/' "$work/g.kova" >"$work/no-entry.kova"
refused "no Entry" "$work/no-entry.kova" "label 'Entry' is defined on no line"
sed 's/%eax/%eay/' "$work/g.kova" >"$work/register.kova"
refused "an unknown register" "$work/register.kova" "cannot read '%eay'"
{ head -n 2 "$work/g.kova"; echo "eb/jump Far/disp8"; for i in $(seq 200); do echo "90/nop"; done; echo "Far:";
  tail -n +3 "$work/g.kova"; } >"$work/reach.kova"
refused "a /disp8 out of reach" "$work/reach.kova" "label 'Far' is out of a /disp8's reach"
{ cat "$work/g.kova"; echo "== code 0x0a000000"; } >"$work/third.kova"
refused "a third segment" "$work/third.kova" "cannot read '=='"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
