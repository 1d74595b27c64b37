#!/usr/bin/env bash
# cmake --install puts the nine programs in PREFIX/bin (and kova-lsp where
# it is built), the two manual pages in PREFIX/share/man, and nothing else.
# Usage: install.sh BUILD_DIR
set -u
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" > /dev/null || { echo "0 passed, 1 failed"; exit 1; }
expected="bin/assort bin/digit-compiler bin/flat-survey bin/hex bin/kova bin/number-compiler bin/pack bin/sigils bin/survey share/man/man1/kova.1 share/man/man5/kova-notation.5"
# kova-lsp, where Node built it, with its code and packages in lib/kova-lsp
# (editors/tests/installed.sh runs it).
if [ -e "$1/bin/kova-lsp" ]; then
  expected="bin/assort bin/digit-compiler bin/flat-survey bin/hex bin/kova bin/kova-lsp bin/number-compiler bin/pack bin/sigils bin/survey lib/kova-lsp/out/server.js share/man/man1/kova.1 share/man/man5/kova-notation.5"
fi
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' |
  awk '!/^lib\/kova-lsp\// || $0 == "lib/kova-lsp/out/server.js"' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" = "$expected" ]; then
  echo "1 passed, 0 failed"
else
  echo "FAIL installed: $actual"
  echo "0 passed, 1 failed"
  exit 1
fi
