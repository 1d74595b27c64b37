// kova-lsp on a raw stdio connection, as the protocol has it: requests
// before initialize, malformed messages answered with the id they had (or
// null), broken framing skipped to the next header, and the scratch folder
// gone however the server ends. Environment: KOVA_LSP (the launcher).
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { frame, startRaw } = require("./wire.cjs");

const initialize = (server, folder) =>
  server.request("initialize", {
    processId: null,
    rootUri: folder ? pathToFileURL(folder).href : null,
    capabilities: {},
    workspaceFolders: folder ? [{ uri: pathToFileURL(folder).href, name: "w" }] : null,
  });

// The server still answers: shutdown then gets its null.
async function alive(server) {
  const answer = await server.request("workspace/symbol", { query: "" });
  assert.deepEqual(answer.result, [], JSON.stringify(answer));
}

test("requests before initialize are ServerNotInitialized; notifications are dropped", async () => {
  const server = startRaw();
  try {
    server.notify("textDocument/didOpen", { textDocument: { uri: "file:///nowhere/x.kova", languageId: "kova", version: 1, text: "" } });
    for (const method of ["textDocument/hover", "shutdown", "workspace/symbol"]) {
      const answer = await server.request(method, {});
      assert.equal(answer.error.code, -32002, `${method}: ${JSON.stringify(answer)}`);
    }
    const answer = await initialize(server, null);
    assert.equal(answer.result.serverInfo.name, "kova-lsp");
    const again = await initialize(server, null);
    assert.equal(again.error.code, -32600);
    await alive(server);
  } finally {
    await server.kill();
  }
});

test("malformed messages get an error answer with their id, or null", async () => {
  const server = startRaw();
  try {
    await initialize(server, null);
    const cases = [
      // [the body as sent, the id of the answer, its code]
      ["{not json", null, -32700],
      ['{"jsonrpc":"2.0","id":3,"method":"workspace/symbol","params":{"query":""}', null, -32700],
      ["[]", null, -32600],
      ['[{"jsonrpc":"2.0","id":4,"method":"shutdown"}]', null, -32600],
      ["17", null, -32600],
      ['"text"', null, -32600],
      ["null", null, -32600],
      ['{"jsonrpc":"2.0","id":{"a":1},"method":"workspace/symbol","params":{"query":""}}', null, -32600],
      ['{"jsonrpc":"2.0","id":[5],"method":"workspace/symbol","params":{"query":""}}', null, -32600],
      ['{"jsonrpc":"2.0","id":true,"method":"workspace/symbol","params":{"query":""}}', null, -32600],
      ['{"jsonrpc":"2.0","id":null,"method":"workspace/symbol","params":{"query":""}}', null, -32600],
      ['{"jsonrpc":"2.0","id":7,"method":5}', 7, -32600],
      ['{"jsonrpc":"2.0","id":"eight","method":["x"]}', "eight", -32600],
      ['{"jsonrpc":"1.0","id":9,"method":"shutdown"}', 9, -32600],
      ['{"id":10,"method":"shutdown"}', 10, -32600],
      ['{"jsonrpc":"2.0","id":11,"method":"workspace/symbol","params":"query"}', 11, -32600],
      ['{"jsonrpc":"2.0","id":12,"method":"no/such/method"}', 12, -32601],
    ];
    for (const [body, id, code] of cases) {
      server.write(frame(body));
      const answer = await server.next((m) => "error" in m && m.id === id, `an error answer to ${body}`);
      assert.equal(answer.error.code, code, `${body}: ${JSON.stringify(answer)}`);
    }
    // Neither the refused shutdowns nor anything else stopped the server.
    await alive(server);
  } finally {
    await server.kill();
  }
});

test("broken framing is skipped to the next header", async () => {
  const server = startRaw();
  try {
    await initialize(server, null);
    const good = (id) => frame({ jsonrpc: "2.0", id, method: "workspace/symbol", params: { query: "" } });
    const body = '{"jsonrpc":"2.0","id":99,"method":"workspace/symbol","params":{"query":""}}';
    const cases = [
      ["a length that is no number", `Content-Length: abc\r\n\r\n${body}`],
      ["a negative length", `Content-Length: -5\r\n\r\n${body}`],
      ["a length past what the server takes", `Content-Length: 99999999999\r\n\r\n${body}`],
      ["no length at all", `Content-Type: application/vscode-jsonrpc\r\n\r\n${body}`],
      ["a length too short", `Content-Length: 20\r\n\r\n${body}`],
      ["a length too long", `Content-Length: 5000\r\n\r\n${body}`],
      ["a body cut short, then the next header cut by it", "Content-Length: 9\r\n\r\n{\"a\":"],
      ["bytes that are no header", "\u0000\u00ff garbage {}}\r\n\r\n"],
      ["a header line without its end", "Content-Length: 40"],
      ["headers longer than any", "X-Filler: " + "x".repeat(20000)],
    ];
    let id = 100;
    for (const [what, bytes] of cases) {
      server.write(Buffer.from(bytes, "latin1"));
      server.write(good(++id));
      const answer = await server.answer(id);
      assert.deepEqual(answer.result, [], `after ${what}: ${JSON.stringify(answer)}`);
    }
    assert.ok(!server.messages.some((m) => m.id === 99 && "result" in m), "a broken message was taken for a sound one");
    // A message a byte at a time.
    for (const byte of good(++id)) server.write(Buffer.from([byte]));
    assert.deepEqual((await server.answer(id)).result, []);
    assert.match(server.stderr(), /skipped to the next header/);
  } finally {
    await server.kill();
  }
});

test("shutdown, then exit: status 0; exit without shutdown: 1; input closed: the server ends", async () => {
  let server = startRaw();
  await initialize(server, null);
  assert.equal((await server.request("shutdown")).result, null);
  assert.equal((await server.request("workspace/symbol", { query: "" })).error.code, -32600);
  server.notify("exit");
  assert.deepEqual(await server.exited, { code: 0, signal: null });
  server = startRaw();
  await initialize(server, null);
  server.notify("exit");
  assert.deepEqual(await server.exited, { code: 1, signal: null });
  server = startRaw();
  await initialize(server, null);
  server.child.stdin.end();
  assert.deepEqual(await server.exited, { code: 1, signal: null });
});

test("the scratch folder is removed on SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGALRM and at exit", async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "kova-lsp-tmp-"));
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "kova-lsp-test-"));
  const file = path.join(folder, "main.kova");
  fs.writeFileSync(file, "== code 0x09000000\nEntry:\n  c3/return\n");
  const scratches = () => fs.readdirSync(tmp).filter((n) => n.startsWith("kova-lsp-"));
  try {
    for (const end of ["SIGTERM", "SIGHUP", "SIGINT", "SIGQUIT", "SIGALRM", "exit"]) {
      const server = startRaw({ TMPDIR: tmp });
      await initialize(server, folder);
      server.notify("initialized", {});
      server.notify("textDocument/didOpen", {
        textDocument: { uri: pathToFileURL(file).href, languageId: "kova", version: 1, text: fs.readFileSync(file, "utf8") },
      });
      await server.next((m) => m.method === "textDocument/publishDiagnostics", "diagnostics");
      assert.equal(scratches().length, 1, end);
      if (end === "exit") {
        await server.request("shutdown");
        server.notify("exit");
        assert.equal((await server.exited).code, 0);
      } else {
        assert.equal((await server.kill(end)).signal, end);
      }
      assert.deepEqual(scratches(), [], `left behind after ${end}`);
    }
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
