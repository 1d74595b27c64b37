#!/usr/bin/env bash
# cmake --install puts the nine programs in PREFIX/bin and nothing else.
# Usage: install.sh BUILD_DIR
set -u
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" > /dev/null || { echo "0 passed, 1 failed"; exit 1; }
expected="assort digit-compiler flat-survey hex kova number-compiler pack sigils survey"
actual=$(ls "$prefix/bin" | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" = "$expected" ]; then
  echo "1 passed, 0 failed"
else
  echo "FAIL installed: $actual"
  echo "0 passed, 1 failed"
  exit 1
fi
