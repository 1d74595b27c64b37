#!/bin/sh
# The VS Code extension packs into a .vsix with vsce, as npm run build packs
# it (the build has compiled its code), holding its code, its grammar, its
# settings and the language client, and nothing of the build's own tools.
# Usage: vscode_extension.sh VSCODE_BUILD_DIR
set -eu
cd "$1"
rm -f kova-0.1.0.vsix
node_modules/.bin/vsce package --skip-license --allow-missing-repository -o kova-0.1.0.vsix > vsce.log 2>&1 ||
  { cat vsce.log; exit 1; }
python3 - kova-0.1.0.vsix <<'PY'
import sys, zipfile
files = set(zipfile.ZipFile(sys.argv[1]).namelist())
failures = [f"lacks {f}" for f in ["package.json", "out/extension.js", "syntaxes/kova.tmLanguage.json",
            "language-configuration.json", "node_modules/vscode-languageclient/package.json"]
            if "extension/" + f not in files]
failures += [f"holds {f}" for f in ["src/extension.ts", "node_modules/typescript/package.json"]
             if "extension/" + f in files]
for f in failures:
    print("FAIL the .vsix " + f)
print(f"{1 - bool(failures)} passed, {int(bool(failures))} failed")
sys.exit(1 if failures else 0)
PY
