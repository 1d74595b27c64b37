// kova-lsp where the editor and kova could disagree: renames kova would read
// otherwise, lines ended by a lone CR (a line end to the editor, a byte of
// the line to kova), and hovers while the program has errors.
// Environment: KOVA_LSP (the launcher).
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { uri, startServer, initialized, open, change, at, span } = require("./lsp_client.cjs");

// A folder with file name holding text, a server initialized on it, and the
// text's first diagnostics.
async function serverOn(name, text) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "kova-lsp-edit-"));
  const file = path.join(folder, name);
  fs.writeFileSync(file, text);
  const server = startServer();
  await initialized(server, folder);
  open(server, file, text);
  const first = await server.diagnostics(uri(file));
  const done = async () => {
    await server.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  };
  return { server, file, doc: { uri: uri(file) }, first, done };
}

test("rename refuses registers, numbers and names already written", async () => {
  const program = [
    "== code 0x09000000",
    "Entry:",
    "  e8/call Helper/disp32",
    "  e8/call Later/disp32",
    "  c3/return",
    "Helper:",
    "  8b/copy *Value 1/r32/ecx",
    "  c3/return",
    "== data 0x0a000000",
    "Value:",
    "  05 00 00 00",
    "",
  ].join("\n");
  const s = await serverOn("rename.kova", program);
  try {
    const rename = (newName) => s.server.request("textDocument/rename", { textDocument: s.doc, position: at(6, 12), newName });
    const cases = [
      [["eax", "ecx", "esp", "edi", "xmm0", "xmm7"], /is a register: kova reads \*\w+ and %\w+ as the register/],
      [["ax", "cx", "al", "bh"], /is a register/],
      [["ff", "12", "0x10", "-1", "9lives", "zz"], /is a number to kova/],
      [["two words", "a/b", "x:", "#c", "*p", "%q", ""], /is no label name/],
      [["Helper", "Entry"], /a label '\w+' is defined already \(rename\.kova:\d+\)/],
      [["Later"], /a label 'Later' is written already \(rename\.kova:4\): the words that name it would name this one/],
    ];
    for (const [names, refusal] of cases) {
      for (const newName of names) await assert.rejects(rename(newName), refusal, `'${newName}'`);
    }
    // Words that kova reads as labels, though they look like numbers.
    for (const newName of ["ffffffff", "a", "eaxx", "Eax"]) {
      const edit = await rename(newName);
      assert.deepEqual(edit.changes[s.doc.uri].map((e) => [e.range.start.line, e.newText]), [[9, newName], [6, newName]]);
    }
  } finally {
    await s.done();
  }
});

test("a lone CR ends a line for the editor, not for kova", async (t) => {
  // Line 2 holds a lone CR in its comment: the editor's lines after it are
  // one more than kova's.
  const lines = ["== code 0x09000000", "Entry:  # one\rtwo", "  e8/call Far/disp32", "  e8/call Missing/disp32", "Far:", "  c3/return", ""];
  for (const [what, end] of [["LF", "\n"], ["CR LF", "\r\n"]]) {
    await t.test(what, async () => {
      const s = await serverOn("cr.kova", lines.join(end));
      try {
        assert.deepEqual(s.first.map((d) => [d.range, d.message]), [[span(4, 10, 17), "unknown label 'Missing'"]]);
        const definition = await s.server.request("textDocument/definition", { textDocument: s.doc, position: at(3, 11) });
        assert.deepEqual(definition, [{ uri: s.doc.uri, range: span(5, 0, 3) }]);
        const references = await s.server.request("textDocument/references", {
          textDocument: s.doc,
          position: at(5, 1),
          context: { includeDeclaration: false },
        });
        assert.deepEqual(references, [{ uri: s.doc.uri, range: span(3, 10, 13) }]);
        // The hover on the editor's line 3 is about kova's line 3, not 4.
        const hover = await s.server.request("textDocument/hover", { textDocument: s.doc, position: at(3, 11) });
        assert.match(hover.contents.value, /^\*\*Far\*\*/);
      } finally {
        await s.done();
      }
    });
  }
  await t.test("a word after the CR", async () => {
    // kova reads the CR as a blank: its report is on the word after it, on
    // the editor's next line.
    const s = await serverOn("after.kova", "== code 0x09000000\nEntry:\r  c3/return\n");
    try {
      assert.deepEqual(s.first.map((d) => [d.range, d.source]), [[span(2, 2, 11), "kova pack"]]);
    } finally {
      await s.done();
    }
  });
});

test("hover while the program has errors: the last good build's bytes, or the line's own, marked", async () => {
  const program = ["== code 0x09000000", "Entry:", "  b8/copy-to-eax 1/imm32", "  e8/call Helper/disp32", "  c3/return", "Helper:", "  c3/return", ""];
  const s = await serverOn("hover.kova", program.join("\n"));
  try {
    assert.deepEqual(s.first, []);
    const hover = async (line) =>
      (await s.server.request("textDocument/hover", { textDocument: s.doc, position: at(line, 3) }))?.contents.value ?? null;
    const built = [await hover(2), await hover(4), await hover(6)];
    assert.match(built[0], /^`[0-9a-f]{8}`  `b8 01 00 00 00`/);
    const label = async (line) =>
      (await s.server.request("textDocument/hover", { textDocument: s.doc, position: at(line, 12) })).contents.value;
    const helper = await label(3);
    assert.match(helper, /^\*\*Helper\*\* `[0-9a-f]{8}` \(function, code\)\n\ndefined at hover\.kova:6$/);
    // A line with an error put in after Entry: every other line moves down one.
    change(s.server, s.file, 2, span(2, 0, 0), "  e8/call Nowhere/disp32\n");
    await s.server.diagnostics(s.doc.uri, (d) => d.length > 0);
    assert.equal(await hover(2), null);
    assert.equal(await label(4), helper.replace("code)", "code) *(last good build)*").replace(":6", ":7"));
    assert.deepEqual([await hover(3), await hover(5), await hover(7)], built.map((b) => `${b}\n\n*(last good build)*`));
    // A line changed since that build: the bytes pack made of it now, marked
    // as having no address.
    change(s.server, s.file, 3, span(5, 2, 4), "90");
    await s.server.diagnostics(s.doc.uri, (d) => d.length > 0);
    assert.match(await hover(5), /^`90`  \S[^\n]*\n\n\*\(the line's bytes; no address while the program has errors\)\*$/);
    assert.equal(await hover(7), `${built[2]}\n\n*(last good build)*`);
  } finally {
    await s.done();
  }
});

test("a source dropped from kova.build leaves the workspace symbols", async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "kova-lsp-edit-"));
  const main = path.join(folder, "main.kova");
  const build = path.join(folder, "kova.build");
  fs.writeFileSync(main, "== code 0x09000000\nEntry:\n  e8/call Helper/disp32\n  c3/return\n");
  fs.writeFileSync(path.join(folder, "helper.kova"), "== code 0x09000000\nHelper:\n  c3/return\n");
  fs.writeFileSync(build, "main.kova\nhelper.kova\n");
  const server = startServer();
  try {
    await initialized(server, folder);
    open(server, main);
    assert.deepEqual(await server.diagnostics(uri(main)), []);
    const symbols = async () => (await server.request("workspace/symbol", { query: "Helper" })).map((s) => s.location.uri);
    assert.deepEqual(await symbols(), [uri(path.join(folder, "helper.kova"))]);
    fs.writeFileSync(build, "main.kova\n");
    server.notify("workspace/didChangeWatchedFiles", { changes: [{ uri: uri(build), type: 2 }] });
    await server.diagnostics(uri(main), (d) => d.length > 0);
    assert.deepEqual(await symbols(), []);
  } finally {
    await server.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
