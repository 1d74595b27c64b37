#!/bin/sh
# kova-lsp as cmake --install puts it: the server's tests run against the
# installed launcher and kova, in a prefix of their own.
# Usage: installed.sh BUILD_DIR NODE SERVER_TEST
set -u
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" > /dev/null || exit 1
KOVA_LSP=$prefix/bin/kova-lsp KOVA_BIN=$prefix/bin/kova "$2" --test "$3"
