// kova-lsp on a program that links libraries: the -l and -L lines of its
// kova.build, kova's own std found beside kova, a library of the user's in
// the workspace, and a -L folder outside it refused.
// Environment: KOVA_LSP (the launcher, with kova and lib/kova/std beside it).
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { uri, startServer, initialized, open, at } = require("./lsp_client.cjs");

const main = [
  "== code 0x09000000",
  "Entry:",
  "  6a/push 7/imm8",
  "  e8/call Twice/disp32",
  "  83 0/subop/add %esp 4/imm8",
  "  50/push-eax",
  "  e8/call std-exit/disp32",
  "",
].join("\n");

// The user's own library mine/, a routine with its contract.
const twice = [
  "# Twice(n): n doubled.",
  "#   in:  *(esp+4) = n",
  "#   out: eax = 2n",
  "",
  "== code 0x09000000",
  "Twice:",
  "  8b/copy *(esp+4) 0/r32/eax",
  "  01/add %eax 0/r32/eax",
  "  c3/return",
  "",
].join("\n");

// A workspace work/ with main.kova, libs/mine/twice.kova (and leak.kova, a
// link to other/mine/twice.kova) and the kova.build given, and a library
// outside it, other/mine/.
function tree(build) {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), "kova-lsp-library-"));
  const work = path.join(top, "work");
  for (const d of ["work/libs/mine", "other/mine"]) fs.mkdirSync(path.join(top, d), { recursive: true });
  fs.writeFileSync(path.join(work, "main.kova"), main);
  fs.writeFileSync(path.join(work, "libs/mine/twice.kova"), twice);
  fs.writeFileSync(path.join(top, "other/mine/twice.kova"), twice.replace("Twice(n)", "Secret(n)"));
  // A member that is a link out of the workspace: never read.
  fs.symlinkSync(path.join(top, "other/mine/twice.kova"), path.join(work, "libs/mine/leak.kova"));
  fs.writeFileSync(path.join(work, "kova.build"), build);
  return { top, work, file: path.join(work, "main.kova"), build: path.join(work, "kova.build") };
}

async function serverOn(build, initializationOptions) {
  const w = tree(build);
  const server = startServer();
  if (initializationOptions) {
    await server.request("initialize", {
      processId: process.pid,
      rootUri: uri(w.work),
      capabilities: {},
      workspaceFolders: [{ uri: uri(w.work), name: "work" }],
      initializationOptions,
    });
    server.notify("initialized", {});
  } else {
    await initialized(server, w.work);
  }
  open(server, w.file);
  const done = async () => {
    await server.stop();
    fs.rmSync(w.top, { recursive: true, force: true });
  };
  return { server, w, doc: { uri: uri(w.file) }, done };
}

const markdown = (hover) => hover?.contents?.value ?? "";

test("a program on std and a library of its own: no unknown labels, completion, hover, definition", async () => {
  const s = await serverOn("# the program\n-l std\n-l mine\n-L libs\nmain.kova\n");
  try {
    assert.deepEqual(await s.server.diagnostics(s.doc.uri), []);
    const [leak] = await s.server.diagnostics(uri(s.w.build), (d) => d.length > 0);
    assert.equal(leak.range.start.line, 3);
    assert.match(leak.message, /^libs\/mine\/leak\.kova lies outside the workspace folder \(it is .*\/other\/mine\/twice\.kova\).*: not read$/);

    // Completion: std's routines, taken or not, with their contracts; not
    // the places inside them.
    const items = await s.server.request("textDocument/completion", { textDocument: s.doc, position: at(6, 10) });
    const byLabel = new Map(items.map((i) => [i.label, i]));
    for (const [name, contract] of [
      ["std-exit", /std-exit\(status\): ends the process/],
      ["std-write-decimal", /std-write-decimal\(fd, n\)[\s\S]*in:  \*\(esp\+4\) = fd/],
      ["std-write-unsigned", /std-write-unsigned\(fd, n\)/],
      ["std-string-length", /std-string-length/],
      ["Twice", /Twice\(n\): n doubled\.\n  in:  \*\(esp\+4\) = n/],
    ]) {
      const item = byLabel.get(name);
      assert.ok(item, `${name} is offered`);
      assert.equal(item.kind, 3); // Function
      assert.match(item.documentation.value, contract, name);
      assert.match(item.documentation.value, /^defined in the library (std|mine) \(\w+\.kova:\d+\)\n\n```text\n/, name);
    }
    assert.equal(byLabel.get("std-write-decimal").detail, "std: write_decimal.kova");
    assert.ok(!byLabel.has("std-string-length-loop"), "a place inside a routine is not offered");
    assert.ok(byLabel.has("Entry"), "the program's own labels are still offered");

    // Hover on the call of std-exit: its contract; on Twice: the user's.
    const hover = markdown(await s.server.request("textDocument/hover", { textDocument: s.doc, position: at(6, 14) }));
    assert.match(hover, /^\*\*std-exit\*\* `[0-9a-f]{8}` \(function, code\)/);
    assert.match(hover, /defined in the library std \(exit\.kova:\d+\)/);
    assert.match(hover, /```text\nstd-exit\(status\): ends the process with status[\s\S]*in:  \*\(esp\+4\) = status/);
    const mine = markdown(await s.server.request("textDocument/hover", { textDocument: s.doc, position: at(3, 12) }));
    assert.match(mine, /defined in the library mine \(twice\.kova:6\)\n\n```text\nTwice\(n\): n doubled\./);

    // Definition: into the member file, at the label's line.
    const [std] = await s.server.request("textDocument/definition", { textDocument: s.doc, position: at(6, 14) });
    assert.match(std.uri, /\/lib\/kova\/std\/exit\.kova$/);
    const text = fs.readFileSync(new URL(std.uri), "utf8").split("\n");
    assert.equal(text[std.range.start.line].slice(std.range.start.character, std.range.end.character), "std-exit");
    const [own] = await s.server.request("textDocument/definition", { textDocument: s.doc, position: at(3, 12) });
    assert.equal(own.uri, uri(path.join(s.w.work, "libs/mine/twice.kova")));
    assert.deepEqual(own.range, { start: at(5, 0), end: at(5, 5) });

    // Rename leaves a library's labels alone, and takes none of their names.
    const rename = (position, newName) => s.server.request("textDocument/rename", { textDocument: s.doc, position, newName });
    await assert.rejects(rename(at(6, 14), "Leave"), /'std-exit' is defined in the library std \(exit\.kova:\d+\): kova-lsp renames only a program's own labels/);
    await assert.rejects(rename(at(1, 1), "std-allocate"), /a label 'std-allocate' is defined in the library std \(allocate\.kova:\d+\)/);
  } finally {
    await s.done();
  }
});

test("without -l std, std's labels are unknown; a -L folder outside the workspace is refused unless allowed", async () => {
  const s = await serverOn("main.kova\n-L libs\n-L ../other\n");
  try {
    const d = await s.server.diagnostics(s.doc.uri, (d) => d.length > 0);
    assert.ok(d.some((x) => /std-exit/.test(x.message)), JSON.stringify(d));
    assert.ok(d.some((x) => /Twice/.test(x.message)), "the library outside is not read");
    const build = await s.server.diagnostics(uri(s.w.build), (d) => d.length > 0);
    assert.equal(build.length, 1);
    assert.equal(build[0].range.start.line, 2);
    assert.match(build[0].message, /^-L \.\.\/other lies outside the workspace folder \(it is .*\/other\): not read; the setting kova\.allowOutsideSources allows it$/);
    assert.ok(!JSON.stringify(s.server.history).includes("Secret"));
  } finally {
    await s.done();
  }
  // Where the setting allows the folder outside, its library is linked.
  const allowed = await serverOn("main.kova\n-l std\n-l mine\n-L ../other\n", { allowOutsideSources: true });
  try {
    assert.deepEqual(await allowed.server.diagnostics(allowed.doc.uri), []);
    const hover = markdown(await allowed.server.request("textDocument/hover", { textDocument: allowed.doc, position: at(3, 12) }));
    assert.match(hover, /defined in the library mine \(twice\.kova:6\)\n\n```text\nSecret\(n\): n doubled\./);
  } finally {
    await allowed.done();
  }
});

test("what kova refuses of a program's libraries is said, not dropped", async () => {
  const cases = [
    // [kova.build, the text of main.kova, the report]
    ["-l nowhere\nmain.kova\n", main, /no library 'nowhere'/],
    ["-l std\nmain.kova\n", main.replace("Entry:", "Entry:\nstd-exit:"), /label 'std-exit' is defined here and by the library std/],
    ["-l ../../etc\nmain.kova\n", main, null],
  ];
  for (const [build, text, report] of cases) {
    const s = await serverOn(build);
    try {
      fs.writeFileSync(s.w.file, text);
      s.server.notify("textDocument/didChange", { textDocument: { uri: s.doc.uri, version: 2 }, contentChanges: [{ text }] });
      if (report) {
        const d = await s.server.diagnostics(s.doc.uri, (d) => d.some((x) => report.test(x.message)));
        assert.ok(d.length >= 1, build);
      } else {
        const b = await s.server.diagnostics(uri(s.w.build), (d) => d.length > 0);
        assert.match(b[0].message, /^-l takes a library's name \(a folder's, as std\), not '\.\.\/\.\.\/etc': not linked$/);
      }
    } finally {
      await s.done();
    }
  }
});
