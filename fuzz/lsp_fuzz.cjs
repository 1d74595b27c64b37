// The protocol fuzzer of kova-lsp: rounds of generated input over stdio
// (broken framing, JSON that is no request, positions and ranges anywhere,
// kova.build naming files of every kind), each round followed by a sound
// request whose answer must come. A server that ends, stops answering or
// writes what is no message fails the run. Every round is made from the
// seed and its number alone: the same seed and rounds replay a failure, and
// --from N starts at the failing round (without the state the rounds before
// it left in the server).
//
// Usage: node fuzz/lsp_fuzz.cjs [--rounds N] [--seed S] [--from N] [--failures DIR]
// --rounds defaults to 300; $KOVA_LSP_FUZZ_ROUNDS, where set, wins over it,
// so that a long run may be asked of ctest's short one:
//   KOVA_LSP_FUZZ_ROUNDS=50000 ctest --preset default -R fuzz/lsp
// KOVA_LSP names the launcher (default: build/bin/kova-lsp of this tree).
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { frame, startRaw } = require("../editors/tests/wire.cjs");

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : fallback;
}
const rounds = Number(process.env.KOVA_LSP_FUZZ_ROUNDS || option("--rounds", 300));
process.env.KOVA_LSP ||= path.join(__dirname, "..", "build", "bin", "kova-lsp");
const seed = Number(option("--seed", 1));
const from = Number(option("--from", 0));
const failures = option("--failures", null);

// --- deterministic randomness: a round's choices come from seed and round ---

function rng(a, b) {
  let s = (BigInt(a) * 0x9e3779b97f4a7c15n + BigInt(b) * 0xbf58476d1ce4e5b9n + 1n) & 0xffffffffffffffffn;
  const next = () => {
    s = (s + 0x9e3779b97f4a7c15n) & 0xffffffffffffffffn;
    let z = s;
    z = ((z ^ (z >> 30n)) * 0xbf58476d1ce4e5b9n) & 0xffffffffffffffffn;
    z = ((z ^ (z >> 27n)) * 0x94d049bb133111ebn) & 0xffffffffffffffffn;
    return Number((z ^ (z >> 31n)) & 0xffffffffn);
  };
  const below = (n) => (n <= 0 ? 0 : next() % n);
  return { below, pick: (list) => list[below(list.length)], chance: (n) => below(n) === 0 };
}

// --- the workspace: a program, and files of every kind for kova.build ---

const top = fs.mkdtempSync(path.join(os.tmpdir(), "kova-lsp-fuzz-"));
const work = path.join(top, "work");
fs.mkdirSync(work);
const program = "== code 0x09000000\nEntry:\n  e8/call Helper/disp32\n  c3/return\nHelper:\n  8b/copy *Value 1/r32/ecx\n  c3/return\n== data 0x0a000000\nValue:\n  05 00 00 00\n";
const files = {
  "main.kova": program,
  "helper.kova": "== code 0x09000000\nOther:\n  c3/return\n",
  "nul.kova": "== code 0x09000000\nEntry:\n  c3\u0000/return\n",
  "empty.kova": "",
  "utf8.kova": Buffer.from([0x3d, 0x3d, 0x20, 0xed, 0xa0, 0x80, 0x0a, 0xf4, 0x90, 0x80, 0x80, 0xc0, 0xaf, 0x0a]),
  "cr.kova": "== code 0x09000000\rEntry:\r\n  c3/return\r\r\n\r",
};
for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(work, name), text);
fs.mkdirSync(path.join(work, "dir.kova"));
const links = { "zero.kova": "/dev/zero", "stdin.kova": "/dev/stdin", "environ.kova": "/proc/self/environ", "passwd.kova": "/etc/passwd",
  "loop.kova": "loop.kova", "dangling.kova": path.join(top, "none") };
for (const [name, target] of Object.entries(links)) fs.symlinkSync(target, path.join(work, name));
try {
  execFileSync("mkfifo", [path.join(work, "fifo.kova")]);
} catch {
  // No FIFO here; the other kinds remain.
}
{
  const fd = fs.openSync(path.join(work, "huge.kova"), "w");
  fs.ftruncateSync(fd, 0x10000000);
  fs.closeSync(fd);
}
const names = [...Object.keys(files), "dir.kova", ...Object.keys(links), "fifo.kova", "huge.kova", "../../../../etc/shadow", "/etc/hostname", "no-such.kova"];
const uri = (name) => pathToFileURL(path.resolve(work, name)).href;

// --- generators ---

const methods = ["textDocument/hover", "textDocument/definition", "textDocument/references", "textDocument/documentSymbol",
  "textDocument/completion", "textDocument/rename", "textDocument/prepareRename", "workspace/symbol", "initialize", "no/such",
  "$/cancelRequest", "textDocument/didOpen", "textDocument/didChange", "textDocument/didClose", "workspace/didChangeWatchedFiles",
  "workspace/didChangeConfiguration", "initialized", "$/setTrace"];
const words = ["Entry", "Helper", "Value", "eax", "*ecx", "%esp", "e8/call", "8b/copy", "1/r32/ecx", "05", "ff/imm32",
  "== code 0x09000000", "== data 0x0a000000", "Label:", "# note", '"str', "\r", "\r\n", "\n", "\t", "\u0000", "é", "😀", "0x", "-"];

function number(r) {
  return r.pick([0, 1, 2, 3, 5, 9, 10, 100, -1, -2147483648, 2147483647, 4294967296, 1e300, 0.5, NaN, Infinity, r.below(40)]);
}

function position(r) {
  if (r.chance(10)) return r.pick([null, "0:0", [1, 2], {}, { line: "1" }]);
  return { line: r.chance(2) ? r.below(14) : number(r), character: r.chance(2) ? r.below(40) : number(r) };
}

function range(r) {
  if (r.chance(10)) return r.pick([null, {}, { start: position(r) }]);
  return { start: position(r), end: position(r) };
}

function text(r) {
  let t = "";
  for (let n = r.below(12); n > 0; n--) t += r.pick(words) + r.pick([" ", "\n", "  ", "\r", ""]);
  return r.chance(4) ? program + t : t;
}

function value(r, depth = 0) {
  switch (r.below(depth > 2 ? 5 : 8)) {
    case 0: return null;
    case 1: return r.chance(2);
    case 2: return number(r);
    case 3: return text(r);
    case 4: return r.pick(names);
    case 5: return Array.from({ length: r.below(4) }, () => value(r, depth + 1));
    default: {
      const o = {};
      for (let n = r.below(4); n > 0; n--) o[r.pick(["uri", "line", "textDocument", "position", "text", "id", "method", "x"])] = value(r, depth + 1);
      return o;
    }
  }
}

// The params of method, mostly of the right shape with wild values.
function params(r, method) {
  const doc = { uri: r.chance(8) ? r.pick(["", "file:", "untitled:x", "file:///dev/zero", "http://x/y"]) : uri(r.pick(names)) };
  if (r.chance(12)) return value(r);
  switch (method) {
    case "textDocument/didOpen": return { textDocument: { ...doc, languageId: "kova", version: r.below(5), text: text(r) } };
    case "textDocument/didChange": return {
      textDocument: { ...doc, version: number(r) },
      contentChanges: Array.from({ length: 1 + r.below(3) }, () => (r.chance(4) ? { text: text(r) } : { range: range(r), text: text(r) })),
    };
    case "textDocument/didClose": return { textDocument: doc };
    case "workspace/didChangeWatchedFiles": return { changes: [{ uri: doc.uri, type: 1 + r.below(3) }] };
    case "workspace/didChangeConfiguration": return { settings: { kova: { allowOutsideSources: r.pick([true, false, [top], ["/"], "x", null, [3]]) } } };
    case "workspace/symbol": return { query: r.chance(3) ? "" : text(r) };
    case "textDocument/rename": return { textDocument: doc, position: position(r), newName: r.chance(2) ? r.pick(words) : value(r) };
    case "textDocument/references": return { textDocument: doc, position: position(r), context: r.chance(3) ? value(r) : { includeDeclaration: r.chance(2) } };
    default: return { textDocument: doc, position: position(r) };
  }
}

function message(r) {
  const method = r.pick(methods);
  const m = { jsonrpc: "2.0", method, params: params(r, method) };
  if (!method.startsWith("textDocument/did") && !method.startsWith("workspace/did") && method !== "initialized") m.id = 1000000 + r.below(1000);
  if (r.chance(6)) m.id = value(r);
  if (r.chance(20)) delete m.jsonrpc;
  return m;
}

// A sound message's frame, broken one way or another.
function framing(r, bytes) {
  const body = bytes.subarray(bytes.indexOf("\r\n\r\n") + 4);
  switch (r.below(10)) {
    case 0: return Buffer.concat([Buffer.from(`Content-Length: ${r.pick(["", "x", "-3", "1e3", "99999999999", " 12 ", "0x10", String(body.length + 1 + r.below(50))])}\r\n\r\n`), body]);
    case 1: return Buffer.concat([Buffer.from(`Content-Length: ${Math.max(0, body.length - 1 - r.below(body.length))}\r\n\r\n`), body]);
    case 2: return bytes.subarray(0, r.below(bytes.length));
    case 3: return Buffer.concat([Buffer.from(r.pick(["Content-Type: x\r\n\r\n", "content-length: 2\n\n", "\r\n", "Content-Length: 3\r\nContent-Length: 4\r\n\r\n"])), body]);
    case 4: return Buffer.from(Array.from({ length: r.below(300) }, () => r.below(256)));
    case 5: {
      const b = Buffer.from(bytes);
      for (let n = 1 + r.below(4); n > 0; n--) b[r.below(b.length)] = r.below(256);
      return b;
    }
    case 6: return Buffer.concat([Buffer.from("X: " + "y".repeat(r.below(20000))), bytes]);
    case 7: return Buffer.concat([bytes.subarray(0, r.below(bytes.length)), bytes]);
    default: return frame(body.toString("latin1").slice(0, r.below(body.length + 1)));
  }
}

// One round's bytes, and what a failing one is kept as.
function roundOf(n) {
  const r = rng(seed, n);
  const parts = [];
  for (let k = 1 + r.below(4); k > 0; k--) {
    const sound = frame(message(r));
    switch (r.below(5)) {
      case 0: parts.push(framing(r, sound)); break;
      case 1: parts.push(frame(JSON.stringify(value(r)))); break;
      case 2: {
        // kova.build rewritten to name files of every kind, and said so.
        const listed = ["main.kova", ...Array.from({ length: r.below(4) }, () => r.pick(names))];
        parts.push({ build: listed.join(r.pick(["\n", "\r\n", "\r"])) + "\n" });
        parts.push(frame({ jsonrpc: "2.0", method: "workspace/didChangeWatchedFiles", params: { changes: [{ uri: uri("kova.build"), type: 2 }] } }));
        break;
      }
      default: parts.push(sound);
    }
  }
  return parts;
}

// --- the run ---

async function main() {
  const server = startRaw({ TMPDIR: top });
  let failed = null;
  let round = from;
  let id = 1;
  const live = async (what) => {
    const asked = `live-${id++}`;
    server.send({ jsonrpc: "2.0", id: asked, method: "workspace/symbol", params: { query: "" } });
    const answer = await server.answer(asked);
    if (!("result" in answer) && !("error" in answer)) throw new Error(`${what}: an answer with neither result nor error`);
  };
  try {
    // A few rounds before initialize, then the session.
    for (let k = 0; k < 3; k++) for (const part of roundOf(-1 - k)) if (Buffer.isBuffer(part)) server.write(part);
    server.send({
      jsonrpc: "2.0", id: "init", method: "initialize",
      params: { processId: null, rootUri: pathToFileURL(work).href, capabilities: {}, workspaceFolders: [{ uri: pathToFileURL(work).href, name: "w" }],
        initializationOptions: { allowOutsideSources: true } },
    });
    await server.answer("init");
    server.send({ jsonrpc: "2.0", method: "initialized", params: {} });
    server.send({ jsonrpc: "2.0", method: "textDocument/didOpen", params: { textDocument: { uri: uri("main.kova"), languageId: "kova", version: 1, text: program } } });
    await live("after initialize");
    for (; round < from + rounds; round++) {
      for (const part of roundOf(round)) {
        if (Buffer.isBuffer(part)) server.write(part);
        else fs.writeFileSync(path.join(work, "kova.build"), part.build);
      }
      await live(`round ${round}`);
    }
    // Its end is its own: shutdown, exit, status 0.
    server.send({ jsonrpc: "2.0", id: "bye", method: "shutdown" });
    await server.answer("bye");
    server.send({ jsonrpc: "2.0", method: "exit" });
    const ended = await server.exited;
    if (ended.code !== 0) throw new Error(`exit after shutdown: ${JSON.stringify(ended)}`);
  } catch (e) {
    failed = e;
  } finally {
    await server.kill();
  }
  const left = fs.readdirSync(top).filter((n) => n.startsWith("kova-lsp-"));
  fs.rmSync(top, { recursive: true, force: true });
  if (!failed && left.length) failed = new Error(`scratch folders left behind: ${left.join(" ")}`);
  if (failed) {
    process.stderr.write(`FAIL round ${round} (--seed ${seed} --from ${round}): ${failed.message}\n`);
    if (failures) {
      fs.mkdirSync(failures, { recursive: true });
      const parts = roundOf(round).map((p) => (Buffer.isBuffer(p) ? p : Buffer.from(`[kova.build: ${JSON.stringify(p.build)}]`)));
      fs.writeFileSync(path.join(failures, `lsp-seed${seed}-round${round}`), Buffer.concat(parts));
    }
    console.log(`${round - from} passed, 1 failed`);
    process.exit(1);
  }
  console.log(`${rounds} passed, 0 failed`);
}

main();
