// The server's side of the wire: messages framed by their headers, read
// from a stream that may hold anything. A message whose header is broken is
// skipped up to the next header (raw CR LF and "Content-Length:" never occur
// inside a JSON text, so the next header is found even inside a body that
// claimed too many bytes); a text that is no JSON, or no request, gets the
// error answer the JSON-RPC rules give it; until initialize every request
// gets ServerNotInitialized and every notification but exit is dropped, as
// the protocol says. Only sound messages reach the connection.
import { AbstractMessageReader, DataCallback, Disposable, Message } from "vscode-languageserver/node";
import { Source_capacity } from "./trust";

const Header_capacity = 0x2000; // the headers of one message; a client writes about 30 bytes
const Message_capacity = Source_capacity + 0x1000000; // the largest text kova takes, and room for its JSON
const Resync_tail = 32; // bytes kept after a fault, where the next header may have begun

export const Parse_error = -32700;
export const Invalid_request = -32600;
export const Server_not_initialized = -32002;

type Id = string | number | null;

export interface Wire {
  answer(id: Id, code: number, message: string): void;
  warn(message: string): void;
}

const header_names = [Buffer.from("Content-Length:", "latin1"), Buffer.from("content-length:", "latin1")];

// Where a header line "Content-Length: DIGITS" then a line end begins in
// buf between from and to, or -1; one whose end has not come yet counts
// only when partial is true.
function findHeader(whole: Buffer, from: number, to: number, partial: boolean): number {
  const buf = whole.subarray(0, to);
  let best = -1;
  for (const name of header_names) {
    for (let at = buf.indexOf(name, from); at >= 0; at = buf.indexOf(name, at + 1)) {
      let i = at + name.length;
      while (i < to && (buf[i] === 0x20 || buf[i] === 0x09)) i++;
      const digits = i;
      while (i < to && buf[i] >= 0x30 && buf[i] <= 0x39) i++;
      const ended = i < to && (buf[i] === 0x0d || buf[i] === 0x0a) && i > digits;
      if (ended || (partial && i === to)) {
        if (best < 0 || at < best) best = at;
        break;
      }
    }
  }
  return best;
}

export class FramedReader extends AbstractMessageReader {
  private pending: Buffer = Buffer.alloc(0); // bytes before a header is complete
  private body: Buffer | null = null; // the body being filled
  private filled = 0;
  private callback: DataCallback | null = null;
  private rescan = false; // pending begins with the end of a body already answered
  initialized = false;
  shutdown = false;

  constructor(
    private readonly input: NodeJS.ReadableStream,
    private readonly wire: Wire,
  ) {
    super();
  }

  listen(callback: DataCallback): Disposable {
    this.callback = callback;
    const data = (chunk: Buffer) => this.take(chunk);
    const close = () => this.fireClose();
    this.input.on("data", data);
    this.input.on("end", close);
    this.input.on("error", close);
    return Disposable.create(() => {
      this.input.off("data", data);
      this.input.off("end", close);
      this.input.off("error", close);
    });
  }

  take(chunk: Buffer): void {
    while (chunk.length > 0) {
      if (this.body) chunk = this.fill(chunk);
      else chunk = this.header(chunk);
    }
  }

  // Bytes into the body; what follows it is returned.
  private fill(chunk: Buffer): Buffer {
    const body = this.body!;
    const n = Math.min(chunk.length, body.length - this.filled);
    chunk.copy(body, this.filled, 0, n);
    const from = Math.max(0, this.filled - 64);
    this.filled += n;
    const next = findHeader(body, from, this.filled, false);
    if (next >= 0) {
      this.body = null;
      this.broken(`a message is shorter than its Content-Length said`);
      return Buffer.concat([body.subarray(next, this.filled), chunk.subarray(n)]);
    }
    if (this.filled < body.length) return chunk.subarray(n);
    this.body = null;
    if (this.deliver(body)) return chunk.subarray(n);
    // No JSON: a length too short may have cut the next header, so the
    // body's end is looked at again with what follows (its fault answered).
    this.rescan = true;
    return Buffer.concat([body.subarray(Math.max(0, body.length - Resync_tail)), chunk.subarray(n)]);
  }

  // Bytes into the headers; what follows them is returned, once complete.
  private header(chunk: Buffer): Buffer {
    this.pending = this.pending.length ? Buffer.concat([this.pending, chunk]) : chunk;
    const buf = this.pending;
    let end = buf.indexOf("\r\n\r\n");
    let endLength = 4;
    const bare = buf.indexOf("\n\n");
    if (bare >= 0 && (end < 0 || bare < end)) {
      end = bare;
      endLength = 2;
    }
    if (end < 0) {
      if (buf.length > Header_capacity) this.resync("the headers of a message are too long");
      return Buffer.alloc(0);
    }
    let length = -1;
    let fault: string | null = null;
    for (const line of buf.subarray(0, end).toString("latin1").split(/\r?\n/)) {
      const m = /^([A-Za-z][A-Za-z0-9-]*):[ \t]*(.*?)[ \t]*$/.exec(line);
      if (!m) {
        fault = "bytes that are no header where a message should begin";
        break;
      }
      if (m[1].toLowerCase() !== "content-length") continue;
      if (!/^[0-9]{1,10}$/.test(m[2])) {
        fault = `a Content-Length that is no length ('${m[2].slice(0, 40)}')`;
        break;
      }
      length = Number(m[2]);
      if (length > Message_capacity) {
        fault = `a message of ${length} bytes, more than ${Message_capacity} kova-lsp takes`;
        break;
      }
    }
    if (!fault && length < 0) fault = "a message without a Content-Length";
    if (fault) {
      this.resync(fault);
      return Buffer.alloc(0);
    }
    this.pending = Buffer.alloc(0);
    this.rescan = false;
    this.body = Buffer.allocUnsafe(length);
    this.filled = 0;
    const rest = buf.subarray(end + endLength);
    if (length === 0) {
      this.body = null;
      this.deliver(Buffer.alloc(0));
    }
    return rest;
  }

  // A fault at the start of pending: the bytes up to the next header go.
  private resync(fault: string): void {
    const buf = this.pending;
    const next = findHeader(buf, 1, buf.length, true);
    if (next >= 0) this.pending = buf.subarray(next);
    else this.pending = buf.subarray(Math.max(0, buf.length - Resync_tail));
    this.broken(fault);
    if (next >= 0) {
      const again = this.pending;
      this.pending = Buffer.alloc(0);
      this.take(again);
    }
  }

  private broken(fault: string): void {
    this.wire.warn(`kova-lsp: ${fault}; skipped to the next header`);
    if (!this.rescan) this.wire.answer(null, Parse_error, `Parse error: ${fault}`);
    this.rescan = false;
  }

  // Hands on the message in body; false when it is no JSON.
  private deliver(body: Buffer): boolean {
    let message: unknown;
    try {
      message = JSON.parse(body.toString("utf8"));
    } catch (e) {
      this.wire.answer(null, Parse_error, `Parse error: ${(e as Error).message.slice(0, 200)}`);
      return false;
    }
    this.dispatch(message);
    return true;
  }

  private dispatch(message: unknown): void {
    const m = message as { [key: string]: unknown };
    if (typeof message !== "object" || message === null || Array.isArray(message)) {
      this.wire.answer(null, Invalid_request, "Invalid request: a message is one JSON object");
      return;
    }
    const validId = typeof m.id === "string" || (typeof m.id === "number" && Number.isFinite(m.id));
    const id = validId ? (m.id as string | number) : null;
    if (!("method" in m)) {
      // An answer to a request of the server's; nothing answers an answer.
      if (Message.isResponse(m as unknown as Message)) this.callback?.(m as unknown as Message);
      else this.wire.warn("kova-lsp: a message that is neither a request, a notification nor an answer: dropped");
      return;
    }
    const request = "id" in m;
    const invalid =
      m.jsonrpc !== "2.0"
        ? 'its "jsonrpc" is not "2.0"'
        : typeof m.method !== "string"
          ? 'its "method" is not a string'
          : request && !validId
            ? 'its "id" is neither a string nor a number'
            : "params" in m && (typeof m.params !== "object" || m.params === null)
              ? 'its "params" are neither an object nor an array'
              : null;
    if (invalid) {
      if (request) this.wire.answer(id, Invalid_request, `Invalid request: ${invalid}`);
      else this.wire.warn(`kova-lsp: a notification whose ${invalid.slice(4)}: dropped`);
      return;
    }
    const method = m.method as string;
    if (method === "exit") {
      this.callback?.(m as unknown as Message);
      return;
    }
    if (!this.initialized && method !== "initialize") {
      if (request) this.wire.answer(id, Server_not_initialized, `the server is not initialized: ${method} before initialize`);
      return;
    }
    if (method === "initialize") {
      if (!request) return;
      if (this.initialized) {
        this.wire.answer(id, Invalid_request, "Invalid request: initialize was received already");
        return;
      }
      this.initialized = true;
    }
    if (this.shutdown) {
      if (request) this.wire.answer(id, Invalid_request, `Invalid request: ${method} after shutdown`);
      return;
    }
    if (method === "shutdown" && request) this.shutdown = true;
    this.callback?.(m as unknown as Message);
  }
}
