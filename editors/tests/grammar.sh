#!/bin/sh
# The TextMate grammar: the scope assertions of editors/vscode/test/*.kova
# (vscode-tmgrammar-test), then every example tokenized
# (vscode-tmgrammar-snap) and each of its words found a scope.
# Usage: grammar.sh VSCODE_BUILD_DIR VSCODE_SOURCE_DIR EXAMPLES_DIR
set -eu
bin=$1/node_modules/.bin source=$2 examples=$3
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$source"
"$bin/vscode-tmgrammar-test" 'test/*.kova'
mkdir "$tmp/packed"
cp "$examples"/*.kova "$tmp/"
cp "$examples"/packed/*.kova "$tmp/packed/"
"$bin/vscode-tmgrammar-snap" --config "$source/package.json" -s source.kova -u "$tmp/**/*.kova" > /dev/null
node "$here/grammar_words.js" "$tmp"
