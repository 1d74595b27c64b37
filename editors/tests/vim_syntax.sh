#!/bin/sh
# Vim's syntax file on every example, through the ftdetect and syntax files
# on 'runtimepath' (Vim or Neovim, whichever is given).
# Usage: vim_syntax.sh VIM VIM_FILES_DIR EXAMPLES_DIR
set -u
vim=$1 files=$2 examples=$3
check=$(dirname "$0")/vim_syntax.vim
failed=0 count=0
for example in "$examples"/*.kova "$examples"/packed/*.kova; do
  count=$((count + 1))
  if ! "$vim" -N -u NONE -i NONE -n -es -c "set runtimepath^=$files" -c 'filetype on' -c 'syntax on' \
      -c "edit $example" -S "$check" < /dev/null; then
    echo "FAIL $example"
    failed=$((failed + 1))
  fi
done
echo "$((count - failed)) passed, $failed failed"
[ "$failed" = 0 ]
