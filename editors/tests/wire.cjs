// kova-lsp (the launcher that KOVA_LSP names) over a raw stdio connection:
// bytes written as they are, whatever they hold, and the server's messages
// read back one by one. The protocol tests and the protocol fuzzer use it.
const { spawn } = require("node:child_process");

const Wait_ms = 20000; // bounds a server that never answers, not its speed

function frame(message) {
  const body = Buffer.from(typeof message === "string" ? message : JSON.stringify(message), "utf8");
  return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`, "latin1"), body]);
}

// A server and what it has said: its messages in order, its standard error,
// and how it ended.
function startRaw(env = {}) {
  const child = spawn(process.env.KOVA_LSP, ["--stdio"], { stdio: ["pipe", "pipe", "pipe"], env: { ...process.env, ...env } });
  const messages = [];
  const waiting = new Set();
  let pending = Buffer.alloc(0);
  let stderr = "";
  let ended = null;
  const wake = () => {
    for (const w of [...waiting]) w();
  };
  child.stdout.on("data", (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (;;) {
      const end = pending.indexOf("\r\n\r\n");
      if (end < 0) break;
      const m = /Content-Length: *(\d+)/i.exec(pending.subarray(0, end).toString("latin1"));
      if (!m) throw new Error(`the server wrote a header without a length: ${pending.subarray(0, end)}`);
      const length = Number(m[1]);
      if (pending.length < end + 4 + length) break;
      messages.push(JSON.parse(pending.subarray(end + 4, end + 4 + length).toString("utf8")));
      pending = pending.subarray(end + 4 + length);
    }
    wake();
  });
  child.stderr.on("data", (chunk) => {
    stderr = (stderr + chunk).slice(-0x10000);
  });
  child.stdin.on("error", () => {});
  const exited = new Promise((resolve) =>
    child.on("exit", (code, signal) => {
      ended = { code, signal };
      wake();
      resolve(ended);
    }),
  );
  let nextId = 1;

  const write = (bytes) => {
    if (!child.stdin.destroyed) child.stdin.write(bytes);
  };
  const send = (message) => write(frame(message));
  // The first message not yet taken that ok accepts, taken; the others stay
  // for a later next().
  const next = (ok, what) =>
    new Promise((resolve, reject) => {
      const check = () => {
        for (let i = 0; i < messages.length; i++) {
          if (ok(messages[i])) {
            const [m] = messages.splice(i, 1);
            cleanup();
            return resolve(m);
          }
        }
        if (ended) {
          cleanup();
          reject(new Error(`the server ended (${JSON.stringify(ended)}) before ${what}; its standard error:\n${stderr}`));
        }
      };
      const timer = setTimeout(() => {
        cleanup();
        reject(new Error(`no ${what} within ${Wait_ms / 1000} s; standard error:\n${stderr}`));
      }, Wait_ms);
      const cleanup = () => {
        clearTimeout(timer);
        waiting.delete(check);
      };
      waiting.add(check);
      check();
    });
  const answer = (id) => next((m) => m.id === id && !("method" in m), `an answer to id ${JSON.stringify(id)}`);
  const request = async (method, params) => {
    const id = nextId++;
    send({ jsonrpc: "2.0", id, method, params });
    return answer(id);
  };
  const notify = (method, params) => send({ jsonrpc: "2.0", method, params });
  const kill = (signal = "SIGTERM") => {
    if (!ended) child.kill(signal);
    return exited;
  };
  return {
    child, messages, write, send, next, answer, request, notify, exited, kill,
    stderr: () => stderr,
    ended: () => ended,
  };
}

module.exports = { frame, startRaw, Wait_ms };
