// kova-lsp driven over stdio by vscode-jsonrpc, as an editor drives it: an
// example opened, edited into an error and back, and every answer checked
// against what kova itself says (the listing, kova build's message).
// Environment: KOVA_LSP (the launcher), KOVA_BIN (kova, for the listing),
// KOVA_EXAMPLES (the examples' folder).
const test = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { uri, startServer, initialized, open, change, at, span, writeLongProgram, typoLine, mistype } = require("./lsp_client.cjs");

const kovaBin = process.env.KOVA_BIN;
const factorial = path.join(process.env.KOVA_EXAMPLES, "factorial.kova");

// Every line of the listing that shows bytes: line number -> address, bytes.
function listingOf(file) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kova-lsp-listing-"));
  execFileSync(kovaBin, ["build", "--listing", path.join(dir, "listing"), "-o", path.join(dir, "program"), file]);
  const listing = fs.readFileSync(path.join(dir, "listing"), "utf8");
  fs.rmSync(dir, { recursive: true, force: true });
  const rows = new Map();
  for (const m of listing.matchAll(/^ *(\d+) ([0-9a-f]{8}) ((?:[0-9a-f]{2} )+)/gm)) {
    rows.set(Number(m[1]), { address: m[2], bytes: m[3].trim() });
  }
  return rows;
}

test("an example: hover, definition, references, symbols, completion, rename", async (t) => {
  const server = startServer();
  const answer = await initialized(server, path.dirname(factorial));
  assert.equal(answer.serverInfo.name, "kova-lsp");
  open(server, factorial);
  assert.deepEqual(await server.diagnostics(uri(factorial)), []);
  const doc = { uri: uri(factorial) };

  await t.test("hover on every line that became bytes equals the listing", async () => {
    const rows = listingOf(factorial);
    assert.ok(rows.size >= 15);
    for (const [line, row] of rows) {
      const hover = await server.request("textDocument/hover", { textDocument: doc, position: at(line - 1, 1) });
      const first = hover.contents.value.split("\n")[0];
      assert.ok(first.startsWith(`\`${row.address}\`  \`${row.bytes}\``), `line ${line}: ${first}`);
    }
    const hover = await server.request("textDocument/hover", { textDocument: doc, position: at(26, 4) });
    assert.equal(hover.contents.value, "`090000ad`  `8b 8c 25 08 00 00 00`  mov r32, r/m32 — copy r/m32 to r32");
    assert.equal(await server.request("textDocument/hover", { textDocument: doc, position: at(0, 3) }), null);
  });

  await t.test("hover on a label reference", async () => {
    const hover = await server.request("textDocument/hover", { textDocument: doc, position: at(15, 12) });
    assert.equal(hover.contents.value, "**Factorial** `090000aa` (function, code)\n\ndefined at factorial.kova:24");
  });

  await t.test("definition and references", async () => {
    assert.deepEqual(await server.request("textDocument/definition", { textDocument: doc, position: at(33, 12) }), [
      { uri: doc.uri, range: span(28, 0, 14) },
    ]);
    const references = (includeDeclaration) =>
      server.request("textDocument/references", { textDocument: doc, position: at(28, 3), context: { includeDeclaration } });
    assert.deepEqual(await references(false), [{ uri: doc.uri, range: span(33, 10, 24) }]);
    assert.deepEqual(await references(true), [
      { uri: doc.uri, range: span(28, 0, 14) },
      { uri: doc.uri, range: span(33, 10, 24) },
    ]);
    assert.equal(await server.request("textDocument/definition", { textDocument: doc, position: at(14, 4) }), null);
  });

  await t.test("document and workspace symbols", async () => {
    const symbols = await server.request("textDocument/documentSymbol", { textDocument: doc });
    const shape = (s) => [s.name, s.detail, s.kind, s.range.start.line, s.range.end.line, (s.children ?? []).map(shape)];
    assert.deepEqual(symbols.map(shape), [
      ["code", "09000094", 2, 12, 37, [
        ["Entry", "09000094", 12, 13, 22, []],
        ["Factorial", "090000aa", 12, 23, 27, []],
        ["Factorial-loop", "090000b9", 20, 28, 33, []],
        ["Factorial-done", "090000c4", 20, 34, 37, []],
      ]],
      ["data", "0a0000c6", 2, 38, 38, []],
    ]);
    const found = await server.request("workspace/symbol", { query: "factorial-" });
    assert.deepEqual(found.map((s) => [s.name, s.location.range.start.line, s.containerName]), [
      ["Factorial-loop", 28, "code"],
      ["Factorial-done", 34, "code"],
    ]);
  });

  await t.test("completion of registers, operand names, subops and labels", async () => {
    // A line of its own at the end of the code, as the user types it.
    let version = 2;
    const complete = async (text) => {
      change(server, factorial, version++, span(37, 0, 0), `  ${text}\n`);
      const items = await server.request("textDocument/completion", { textDocument: doc, position: at(37, 2 + text.length) });
      change(server, factorial, version++, { start: at(37, 0), end: at(38, 0) }, "");
      return items.map((i) => i.label);
    };
    const registers = await complete("89/copy %e");
    assert.ok(registers.includes("%eax") && registers.includes("%edi") && registers.includes("%xmm7"));
    assert.ok(!registers.includes("Entry"));
    const operands = await complete("68/push 5/");
    assert.ok(operands.includes("imm32") && operands.includes("disp8") && operands.includes("subop"));
    assert.deepEqual((await complete("83 ")).slice(0, 8), [
      "0/subop/add", "1/subop/or", "2/subop/adc", "3/subop/sbb", "4/subop/and", "5/subop/sub", "6/subop/xor", "7/subop/cmp",
    ]);
    assert.deepEqual((await complete("0f ba ")).slice(0, 2), ["4/subop/bt", "5/subop/bts"]);
    const labels = await complete("e8/call Fa");
    assert.deepEqual(labels, ["Entry", "Factorial", "Factorial-loop", "Factorial-done"]);
    assert.deepEqual(await complete("# in a comment Fa"), []);
  });

  await t.test("an edit into an error and back", async () => {
    // Line 31: "Factorial-done/disp8" misspelt, unsaved.
    change(server, factorial, 50, span(30, 40, 41), "");
    const misspelt = (d) => d.length > 0 && d[0].message.includes("Factorial-dne");
    assert.deepEqual(await server.diagnostics(uri(factorial), misspelt), [
      {
        range: span(30, 29, 42),
        severity: 1,
        source: "kova survey",
        message: "unknown label 'Factorial-dne' (did you mean 'Factorial-done', defined at factorial.kova:35?)",
      },
    ]);
    // While the program does not build, hover gives the bytes of the last
    // build that did, marked so, and still the labels.
    const bytes = await server.request("textDocument/hover", { textDocument: doc, position: at(24, 3) });
    assert.equal(bytes.contents.value, "`090000aa`  `55`  push ebp\n\n*(last good build)*");
    const label = await server.request("textDocument/hover", { textDocument: doc, position: at(30, 31) });
    assert.equal(label.contents.value, "**Factorial-dne**\n\nnot defined");
    change(server, factorial, 51, span(30, 40, 40), "o");
    assert.deepEqual(await server.diagnostics(uri(factorial), (d) => d.length === 0), []);
    // A sigils error, at its word.
    change(server, factorial, 52, span(18, 11, 14), "ebz");
    const [d] = await server.diagnostics(uri(factorial), (d) => d.length > 0 && d[0].message.includes("ebz"));
    assert.deepEqual([d.range, d.source], [span(18, 11, 14), "kova sigils"]);
    change(server, factorial, 53, span(18, 11, 14), "ebx");
    assert.deepEqual(await server.diagnostics(uri(factorial), (d) => d.length === 0), []);
    // An error of the whole program, on the first line of the first source.
    change(server, factorial, 54, span(13, 4, 5), "i");
    const [whole] = await server.diagnostics(uri(factorial), (d) => d.length > 0);
    assert.deepEqual([whole.range, whole.message.slice(0, 31)], [span(0, 0, 70), "survey: no label Entry: the pro"]);
    change(server, factorial, 55, span(13, 4, 5), "y");
    assert.deepEqual(await server.diagnostics(uri(factorial), (d) => d.length === 0), []);
  });

  await t.test("rename a label, and a name that cannot be one", async () => {
    const edit = await server.request("textDocument/rename", { textDocument: doc, position: at(33, 12), newName: "Again" });
    assert.deepEqual(edit, {
      changes: { [doc.uri]: [{ range: span(28, 0, 14), newText: "Again" }, { range: span(33, 10, 24), newText: "Again" }] },
    });
    const prepared = await server.request("textDocument/prepareRename", { textDocument: doc, position: at(33, 12) });
    assert.deepEqual(prepared, { range: span(33, 10, 24), placeholder: "Factorial-loop" });
    for (const newName of ["ab", "9lives", "two words", "Factorial"]) {
      await assert.rejects(server.request("textDocument/rename", { textDocument: doc, position: at(33, 12), newName }));
    }
  });

  await server.stop();
});

test("a program of several sources named by kova.build", async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "kova-lsp-test-"));
  const main = path.join(folder, "main.kova");
  const lib = path.join(folder, "lib", "helpers.kova");
  fs.mkdirSync(path.dirname(lib));
  fs.writeFileSync(path.join(folder, "kova.build"), "main.kova\n# the helpers\nlib/helpers.kova\n");
  fs.writeFileSync(main, "== code 0x09000000\nEntry:\n  e8/call Helper/disp32\n  e8/call Helper/disp32\n  c3\n");
  fs.writeFileSync(lib, "== code 0x09000000\nHelper:\n  c3/return\n");
  const server = startServer();
  await initialized(server, folder);
  try {
    open(server, main);
    assert.deepEqual(await server.diagnostics(uri(main)), []);
    const doc = { uri: uri(main) };
    assert.deepEqual(await server.request("textDocument/definition", { textDocument: doc, position: at(2, 12) }), [
      { uri: uri(lib), range: span(1, 0, 6) },
    ]);
    const edit = await server.request("textDocument/rename", { textDocument: doc, position: at(3, 10), newName: "Assist" });
    assert.deepEqual(Object.keys(edit.changes).sort(), [uri(lib), uri(main)].sort());
    assert.equal(edit.changes[uri(main)].length, 2);
    assert.deepEqual(edit.changes[uri(lib)], [{ range: span(1, 0, 6), newText: "Assist" }]);
    // lib's unsaved text counts: the label renamed there (not saved) leaves
    // main's calls unknown, reported in main.
    open(server, lib);
    change(server, lib, 2, span(1, 0, 6), "Assist");
    const reported = await server.diagnostics(uri(main), (d) => d.length > 0);
    assert.deepEqual(reported.map((d) => [d.range.start.line, d.message]), [
      [2, "unknown label 'Helper'"],
      [3, "unknown label 'Helper'"],
    ]);
    // lib closed unsaved: its saved text holds again. Then saved elsewhere,
    // renamed: the watched file's change is taken.
    server.notify("textDocument/didClose", { textDocument: { uri: uri(lib) } });
    assert.deepEqual(await server.diagnostics(uri(main), (d) => d.length === 0), []);
    fs.writeFileSync(lib, "== code 0x09000000\nAssist:\n  c3/return\n");
    server.notify("workspace/didChangeWatchedFiles", { changes: [{ uri: uri(lib), type: 2 }] });
    assert.equal((await server.diagnostics(uri(main), (d) => d.length > 0)).length, 2);
    // A file not named in kova.build is a program of its own.
    const alone = path.join(folder, "alone.kova");
    fs.writeFileSync(alone, "== code 0x09000000\nEntry:\n  e8/call Helper/disp32\n");
    open(server, alone);
    const [d] = await server.diagnostics(uri(alone), (d) => d.length > 0);
    assert.equal(d.message, "unknown label 'Helper'");
  } finally {
    await server.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// How soon they come is bench/run's to measure (its editor table), not a
// test's: a shared machine's load would decide it.
test("diagnostics of the last keystroke on 1,000 lines", async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "kova-lsp-test-"));
  const { file, lines } = writeLongProgram(folder);
  const server = startServer();
  await initialized(server, folder);
  try {
    open(server, file);
    assert.deepEqual(await server.diagnostics(uri(file)), []);
    await mistype(server, file, lines);
    const [d] = await server.diagnostics(uri(file), (d) => d.length > 0);
    assert.match(d.message, /^unknown label 'Blok-/);
    assert.equal(d.range.start.line, typoLine(lines));
  } finally {
    await server.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
