#!/bin/sh
# The VS Code extension packs into a .vsix with vsce, as npm run build packs
# it (the build has bundled its code and drawn its icon): its bundle, which
# holds the language client, its grammars, snippets, settings, icon, README
# and licence, and none of its sources, packages or build tools.
# Usage: vscode_extension.sh VSCODE_BUILD_DIR
set -eu
cd "$1"
rm -f kova-0.1.0.vsix
node_modules/.bin/vsce package --no-dependencies --allow-missing-repository -o kova-0.1.0.vsix > vsce.log 2>&1 ||
  { cat vsce.log; exit 1; }
python3 - kova-0.1.0.vsix <<'PY'
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
files = set(archive.namelist())
failures = [f"lacks {f}" for f in ["package.json", "out/extension.js", "syntaxes/kova.tmLanguage.json",
            "syntaxes/kova-build.tmLanguage.json", "snippets/kova.code-snippets", "language-configuration.json",
            "kova-build-configuration.json", "images/icon.png", "readme.md", "LICENSE.txt"]
            if "extension/" + f not in files]
failures += [f"holds {f}" for f in sorted(files)
             if f.startswith(("extension/src/", "extension/node_modules/", "extension/scripts/", "extension/test/"))]
bundle = archive.read("extension/out/extension.js").decode()
if 'require("vscode-languageclient' in bundle:
    failures.append("loads the language client from node_modules: it is not bundled")
for f in failures:
    print("FAIL the .vsix " + f)
print(f"{1 - bool(failures)} passed, {int(bool(failures))} failed")
sys.exit(1 if failures else 0)
PY
