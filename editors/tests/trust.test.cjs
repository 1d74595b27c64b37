// kova-lsp in a folder another has filled: what kova.build names is read
// only when it is a regular file inside the workspace folder (links
// resolved), below kova's size limit, or where the setting
// allowOutsideSources allows it; whatever else is named is said on its line
// of kova.build and never read, and the server answers throughout.
// Environment: KOVA_LSP (the launcher).
const test = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { uri, startServer, open, at } = require("./lsp_client.cjs");

const main = "== code 0x09000000\nEntry:\n  e8/call Helper/disp32\n  c3/return\n";
const helper = "== code 0x09000000\nHelper:\n  c3/return\n";
const secret = "Secret-label:\n  c3/return\n";

async function initialize(server, folders, initializationOptions) {
  await server.request("initialize", {
    processId: process.pid,
    rootUri: uri(folders[0]),
    capabilities: {},
    workspaceFolders: folders.map((f, i) => ({ uri: uri(f), name: `w${i}` })),
    initializationOptions,
  });
  server.notify("initialized", {});
}

// A fresh tree: top/ (a folder above the workspace), top/work/ (the
// workspace folder, with main.kova) and top/other/ (outside it, with
// helper.kova, another label and a secret-looking file).
function tree() {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), "kova-lsp-trust-"));
  const work = path.join(top, "work");
  const other = path.join(top, "other");
  fs.mkdirSync(work);
  fs.mkdirSync(other);
  fs.writeFileSync(path.join(work, "main.kova"), main);
  fs.writeFileSync(path.join(other, "helper.kova"), helper);
  fs.writeFileSync(path.join(other, "secret.kova"), secret);
  return { top, work, other, file: path.join(work, "main.kova") };
}

const everything = (server) => JSON.stringify(server.history);

const hasFifo = (() => {
  try {
    execFileSync("mkfifo", ["--version"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
})();

// A file of size bytes that takes no room (a hole).
function sparse(file, size) {
  const fd = fs.openSync(file, "w");
  fs.ftruncateSync(fd, size);
  fs.closeSync(fd);
}

test("kova.build names nothing the server reads outside the workspace, nor what is no regular file", async (t) => {
  // [what, how the workspace is made, the line of kova.build, its refusal,
  //  the setting]
  const cases = [
    ["an absolute path", () => {}, "/etc/passwd", /lies outside the workspace folder/],
    ["../ climbs", () => {}, "../../../../../../../../etc/passwd", /lies outside the workspace folder/],
    ["a climb to a neighbour", () => {}, "../other/secret.kova", /lies outside the workspace folder/],
    ["a link to a file outside", (w) => fs.symlinkSync(path.join(w.other, "secret.kova"), path.join(w.work, "lib.kova")), "lib.kova",
      /lies outside the workspace folder \(it is .*other\/secret\.kova\)/],
    ["a link to /dev/zero", (w) => fs.symlinkSync("/dev/zero", path.join(w.work, "zero.kova")), "zero.kova", /lies outside|is a device/],
    ["/dev/zero, where outside sources are allowed", (w) => fs.symlinkSync("/dev/zero", path.join(w.work, "zero.kova")), "zero.kova",
      /zero\.kova is a device, not a source/, true],
    ["/dev/stdin, where outside sources are allowed", (w) => fs.symlinkSync("/dev/stdin", path.join(w.work, "in.kova")), "in.kova",
      /in\.kova is (a FIFO|a device|a socket|not a regular file), not a source/, true],
    ["/proc/self/environ by a link", (w) => fs.symlinkSync("/proc/self/environ", path.join(w.work, "env.kova")), "env.kova",
      /lies outside the workspace folder/],
    ["a file at kova's size limit", (w) => sparse(path.join(w.work, "big.kova"), 0x10000000), "big.kova",
      /big\.kova is 256 MiB; kova takes less than 256 MiB of sources/],
    ["a folder", (w) => fs.mkdirSync(path.join(w.work, "dir.kova")), "dir.kova", /dir\.kova is a folder, not a source/],
    ["a FIFO", (w) => execFileSync("mkfifo", [path.join(w.work, "fifo.kova")]), "fifo.kova", /fifo\.kova is a FIFO, not a source/, false, !hasFifo],
  ];
  for (const [what, make, line, refusal, outside, skip] of cases) {
    await t.test(what, { skip: skip ? "mkfifo is absent" : false }, async () => {
      const w = tree();
      make(w);
      const build = path.join(w.work, "kova.build");
      fs.writeFileSync(build, `main.kova\n${line}\n`);
      const server = startServer();
      try {
        await initialize(server, [w.work], outside ? { allowOutsideSources: true } : undefined);
        open(server, w.file);
        const [d] = await server.diagnostics(uri(build), (d) => d.length > 0);
        assert.match(d.message, refusal);
        assert.equal(d.range.start.line, 1);
        assert.match(d.message, /: not read/);
        // The program is main.kova alone: Helper is unknown, nothing else.
        const mine = await server.diagnostics(uri(w.file), (d) => d.length > 0);
        assert.deepEqual(mine.map((d) => d.message), ["unknown label 'Helper'"]);
        assert.deepEqual(await server.request("workspace/symbol", { query: "Secret" }), []);
        assert.doesNotMatch(everything(server), /root:|Secret-label/);
      } finally {
        await server.stop();
        fs.rmSync(w.top, { recursive: true, force: true });
      }
    });
  }
});

test("a kova.build that is no regular file, or lies outside, is not read", async (t) => {
  const cases = [
    ["a link to a kova.build outside", (w) => {
      fs.writeFileSync(path.join(w.other, "kova.build"), `${w.file}\n${path.join(w.other, "helper.kova")}\n`);
      fs.symlinkSync(path.join(w.other, "kova.build"), path.join(w.work, "kova.build"));
    }, /kova\.build lies outside the workspace folder/],
    ["a link to /dev/zero", (w) => fs.symlinkSync("/dev/zero", path.join(w.work, "kova.build")), /kova\.build is a device/],
    ["a FIFO", (w) => execFileSync("mkfifo", [path.join(w.work, "kova.build")]), /kova\.build is a FIFO/, !hasFifo],
  ];
  for (const [what, make, refusal, skip] of cases) {
    await t.test(what, { skip: skip ? "mkfifo is absent" : false }, async () => {
      const w = tree();
      make(w);
      const server = startServer();
      try {
        await initialize(server, [w.work]);
        open(server, w.file);
        const [d] = await server.diagnostics(uri(path.join(w.work, "kova.build")), (d) => d.length > 0);
        assert.match(d.message, refusal);
        const mine = await server.diagnostics(uri(w.file), (d) => d.length > 0);
        assert.deepEqual(mine.map((d) => d.message), ["unknown label 'Helper'"]);
      } finally {
        await server.stop();
        fs.rmSync(w.top, { recursive: true, force: true });
      }
    });
  }
});

test("kova.build is looked for only inside the file's own workspace folder", async () => {
  const w = tree();
  // Above the workspace: a kova.build that would add other/helper.kova.
  fs.writeFileSync(path.join(w.top, "kova.build"), "work/main.kova\nother/helper.kova\n");
  // A second root beside the first: its files are not the first's.
  const second = path.join(w.top, "second");
  fs.mkdirSync(second);
  fs.writeFileSync(path.join(second, "helper.kova"), helper);
  const inner = path.join(w.work, "inner");
  fs.mkdirSync(inner);
  fs.writeFileSync(path.join(inner, "main.kova"), main);
  fs.writeFileSync(path.join(inner, "kova.build"), "main.kova\n../../second/helper.kova\n");
  const server = startServer();
  try {
    await initialize(server, [w.work, second]);
    open(server, w.file);
    const mine = await server.diagnostics(uri(w.file), (d) => d.length > 0);
    assert.deepEqual(mine.map((d) => d.message), ["unknown label 'Helper'"]);
    open(server, path.join(inner, "main.kova"));
    const [d] = await server.diagnostics(uri(path.join(inner, "kova.build")), (d) => d.length > 0);
    assert.match(d.message, /^\.\.\/\.\.\/second\/helper\.kova lies outside the workspace folder/);
  } finally {
    await server.stop();
    fs.rmSync(w.top, { recursive: true, force: true });
  }
});

test("with allowOutsideSources naming a folder, sources there are read and keep their own path", async () => {
  const w = tree();
  fs.writeFileSync(path.join(w.work, "kova.build"), "main.kova\n../other/helper.kova\n");
  fs.writeFileSync(w.file, main.replace("Helper/disp32\n", "Helper/disp32\n  e8/call Helpr/disp32\n"));
  const server = startServer();
  try {
    await initialize(server, [w.work], { allowOutsideSources: [w.other] });
    open(server, w.file);
    const [d] = await server.diagnostics(uri(w.file), (d) => d.length > 0);
    assert.equal(d.message, "unknown label 'Helpr' (did you mean 'Helper', defined at ../other/helper.kova:2?)");
    assert.equal(d.range.start.line, 3);
    const doc = { uri: uri(w.file) };
    assert.deepEqual(await server.request("textDocument/definition", { textDocument: doc, position: at(2, 12) }), [
      { uri: uri(path.join(w.other, "helper.kova")), range: { start: at(1, 0), end: at(1, 6) } },
    ]);
    const hover = await server.request("textDocument/hover", { textDocument: doc, position: at(2, 12) });
    assert.equal(hover.contents.value, "**Helper**\n\ndefined at ../other/helper.kova:2");
    // Its file is outside the workspace: the rename would edit it, and is refused.
    await assert.rejects(
      server.request("textDocument/rename", { textDocument: doc, position: at(2, 12), newName: "Assist" }),
      /'Helper' is also written in \.\.\/other\/helper\.kova:2, outside the workspace/,
    );
  } finally {
    await server.stop();
    fs.rmSync(w.top, { recursive: true, force: true });
  }
});
