#!/bin/sh
# Neovim, headless, attaches kova-lsp to an example through its built-in
# client (editors/vim's settings) and reads a diagnostic and a hover.
# Usage: nvim.sh NVIM KOVA_LSP EXAMPLE
set -u
here=$(cd "$(dirname "$0")" && pwd)
KOVA_LSP=$2 KOVA_EXAMPLE=$3 exec "$1" --headless -u NONE -i NONE -n \
  -c "set runtimepath^=$here/../vim" -c 'filetype on' -c "luafile $here/nvim.lua"
