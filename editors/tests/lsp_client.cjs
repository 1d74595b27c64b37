// kova-lsp (the launcher that KOVA_LSP names) driven over stdio by
// vscode-jsonrpc, as an editor drives it: the server and its connection, the
// notifications an editor sends, and the 1,000-line program that the tests
// type into and bench/run times.
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const rpc = require("vscode-jsonrpc/node");

const uri = (file) => pathToFileURL(file).href;

// A server, its connection, and the diagnostics it has published by URI.
function startServer() {
  const child = spawn(process.env.KOVA_LSP, ["--stdio"], { stdio: ["pipe", "pipe", "inherit"] });
  const connection = rpc.createMessageConnection(
    new rpc.StreamMessageReader(child.stdout),
    new rpc.StreamMessageWriter(child.stdin),
  );
  const waiting = [];
  const published = new Map();
  const history = []; // every diagnostic published, in order
  connection.onNotification("textDocument/publishDiagnostics", (p) => {
    published.set(p.uri, p.diagnostics);
    history.push(...p.diagnostics.map((d) => ({ uri: p.uri, ...d })));
    for (const w of waiting.splice(0)) w();
  });
  connection.onNotification("window/logMessage", (p) => process.stderr.write(`kova-lsp: ${p.message}\n`));
  connection.listen();
  // The next diagnostics for uri that satisfy ok; none within 20 s is a
  // failure (a server that never answers), not a measure of its speed.
  const diagnostics = (target, ok = () => true) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no such diagnostics for ${target}: ${JSON.stringify(published.get(target))}`)), 20000);
      const check = () => {
        const d = published.get(target);
        if (d && ok(d)) {
          published.delete(target);
          clearTimeout(timer);
          resolve(d);
        } else waiting.push(check);
      };
      check();
    });
  const request = (method, params) => connection.sendRequest(method, params);
  const notify = (method, params) => connection.sendNotification(method, params);
  const stop = async () => {
    await request("shutdown");
    notify("exit");
    connection.dispose();
    await new Promise((r) => child.on("exit", r));
  };
  return { request, notify, diagnostics, stop, published, history };
}

async function initialized(server, folder) {
  const answer = await server.request("initialize", {
    processId: process.pid,
    rootUri: uri(folder),
    capabilities: {},
    workspaceFolders: [{ uri: uri(folder), name: "kova" }],
  });
  server.notify("initialized", {});
  return answer;
}

function open(server, file, text, version = 1) {
  server.notify("textDocument/didOpen", {
    textDocument: { uri: uri(file), languageId: "kova", version, text: text ?? fs.readFileSync(file, "utf8") },
  });
}

function change(server, file, version, range, text) {
  server.notify("textDocument/didChange", {
    textDocument: { uri: uri(file), version },
    contentChanges: [{ range, text }],
  });
}

const at = (line, character) => ({ line, character });
const span = (line, start, end) => ({ start: at(line, start), end: at(line, end) });

// A program of 1,000 lines, written to long.kova in folder: blocks that each
// copy an argument and call themselves, then a return. Returns the file and
// its lines.
function writeLongProgram(folder) {
  const lines = ["== code 0x09000000", "Entry:"];
  for (let i = 0; lines.length < 998; i++) lines.push(`Block-${i}:`, `  8b/copy *(ebp+8) 1/r32/ecx`, `  e8/call Block-${i}/disp32`);
  lines.push("  c3/return");
  const file = path.join(folder, "long.kova");
  fs.writeFileSync(file, lines.join("\n") + "\n");
  return { file, lines };
}

// Where the typist of mistype works: the "c" of the last call's label.
const typoLine = (lines) => lines.length - 2;
const typoColumn = (lines) => lines[typoLine(lines)].indexOf("Block") + 3;

// Three keystrokes 20 ms apart on the last call's label, as a typist makes
// them: "Blok", "Bloxk", "Blok". The text the server last hears names a
// label that is not there. Returns the version of the last change.
async function mistype(server, file, lines, version = 1) {
  const line = typoLine(lines);
  const column = typoColumn(lines);
  const pause = () => new Promise((r) => setTimeout(r, 20));
  change(server, file, ++version, span(line, column, column + 1), "");
  await pause();
  change(server, file, ++version, span(line, column, column), "x");
  await pause();
  change(server, file, ++version, span(line, column, column + 1), "");
  return version;
}

// The "c" typed back: the program as writeLongProgram wrote it. Returns the
// version of the change.
function mend(server, file, lines, version) {
  const column = typoColumn(lines);
  change(server, file, ++version, span(typoLine(lines), column, column), "c");
  return version;
}

module.exports = { uri, startServer, initialized, open, change, at, span, writeLongProgram, typoLine, mistype, mend };
