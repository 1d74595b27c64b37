#!/usr/bin/env bash
# A message that proposes a change leads to no other: each golden case of
# kova whose message proposes one holds its source with the change made
# (fixed*.kova), which builds without an error or a warning.
# Usage: kova_fixed_sources.sh KOVA SOURCE_DIR
set -u
kova=$1 source_dir=$2
. "$(dirname "$0")/check.sh"

for fixed in "$source_dir"/tests/kova/*/fixed*.kova; do
  name=${fixed#"$source_dir/tests/kova/"}
  said=$(cd "$(dirname "$fixed")" && "$kova" build -o /dev/null "$(basename "$fixed")" 2>&1)
  check "$name builds" test $? = 0
  same "$name builds without a report" "" "$said"
done
check "the fixed sources were found" test "$passed" -gt 10
finish
