#!/usr/bin/env bash
# cmake --install puts the nine programs in PREFIX/bin (and kova-lsp where
# it is built), the two manual pages in PREFIX/share/man, and nothing else.
# Usage: install.sh BUILD_DIR
set -u
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" > /dev/null || { echo "0 passed, 1 failed"; exit 1; }
expected="bin/assort bin/digit-compiler bin/flat-survey bin/hex bin/kova bin/number-compiler bin/pack bin/sigils bin/survey share/man/man1/kova.1 share/man/man5/kova-notation.5 share/man/man7/kova-std.7"
# kova-lsp, where Node built it, with its code and packages in lib/kova-lsp
# (editors/tests/installed.sh runs it).
if [ -e "$1/bin/kova-lsp" ]; then
  expected="bin/assort bin/digit-compiler bin/flat-survey bin/hex bin/kova bin/kova-lsp bin/number-compiler bin/pack bin/sigils bin/survey lib/kova-lsp/out/server.js share/man/man1/kova.1 share/man/man5/kova-notation.5 share/man/man7/kova-std.7"
fi
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' |
  awk '!/^lib\/kova-lsp\// || $0 == "lib/kova-lsp/out/server.js"' | awk '!/^lib\/kova\//' |
  sort | tr '\n' ' ' | sed 's/ $//')
# kova's library folder, lib/kova: the tests' entry and every member of std,
# found by the installed kova beside itself.
source_dir=$(cd "$(dirname "$0")/.." && pwd)
library_expected=$(cd "$source_dir/lib" && ls test-entry.kova std/*.kova | tr '\n' ' ')
library_actual=$(cd "$prefix/lib/kova" 2> /dev/null && ls test-entry.kova std/*.kova 2> /dev/null | tr '\n' ' ')
if [ "$library_actual" != "$library_expected" ]; then
  echo "FAIL installed library: $library_actual"
  echo "0 passed, 1 failed"
  exit 1
fi
printf '== code 0x09000000\nEntry:\n  6a/push 3/imm8\n  e8/call std-exit/disp32\n' > "$prefix/three.kova"
"$prefix/bin/kova" run -l std "$prefix/three.kova"
status=$?
if [ "$status" != 3 ]; then
  echo "FAIL the installed kova run -l std: status $status, not 3"
  echo "0 passed, 1 failed"
  exit 1
fi
if [ "$actual" = "$expected" ]; then
  echo "1 passed, 0 failed"
else
  echo "FAIL installed: $actual"
  echo "0 passed, 1 failed"
  exit 1
fi
