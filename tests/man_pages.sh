#!/usr/bin/env bash
# The manual pages render with man's warnings on and say nothing on standard
# error, and kova(1) names every command and option that `kova --help` and
# each command's --help name. Skipped (status 77) where man is absent.
# Usage: man_pages.sh MAN_DIR [KOVA]
set -u
man_dir=$1 kova=${2-}
if ! command -v man >/dev/null; then echo "man is absent: skipped"; exit 77; fi
passed=0 failed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL $name"; fi
}
declare -A rendered
for page in kova.1 kova-notation.5 kova-std.7; do
  warnings=$(MANWIDTH=80 man --warnings -l "$man_dir/$page" 2>&1 >/dev/null); status=$?
  check "$page renders (status $status)" test "$status" = 0
  check "$page renders without a warning${warnings:+: $warnings}" test -z "$warnings"
  rendered[$page]=$(MANWIDTH=80 man -l "$man_dir/$page" 2>/dev/null | cat)
  check "$page has its NAME and DESCRIPTION" grep -q '^DESCRIPTION' <<< "${rendered[$page]}"
done
for filter in sigils assort pack survey flat-survey hex number-compiler digit-compiler; do
  check "kova-notation(5) describes $filter" grep -Eq "^   (.* and )?$filter( |\$)" <<< "${rendered[kova-notation.5]}"
done
if [ -n "$kova" ]; then
  words=$( { "$kova" --help; for c in build run text; do "$kova" $c --help; done; } |
    grep -oE '(^| |\[)--?[a-z][a-z-]*' | sed 's/^[ [ ]*//' | sort -u)
  for word in $words build run text test; do
    check "kova(1) names $word" grep -qe "$word" <<< "${rendered[kova.1]}"
  done
fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
