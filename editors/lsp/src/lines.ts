// Lines both ways between kova's counting and the editor's. kova ends a line
// at a newline alone (a CR before it is part of the line end, any other CR
// a byte of the line); the editor also ends one at a lone CR. Columns are
// bytes for kova, UTF-16 units for the editor. A kova line with lone CRs
// spans several editor lines; most lines have none and map one to one.
import { Position, Range } from "vscode-languageserver/node";

// The UTF-16 column of byte column b in text.
export function utf16Column(text: string, b: number): number {
  if (!/[^\x00-\x7f]/.test(text)) return Math.min(b, text.length);
  return Buffer.from(text, "utf8").subarray(0, b).toString("utf8").length;
}

// The byte column of UTF-16 column c in text.
export function byteColumn(text: string, c: number): number {
  return Buffer.byteLength(text.slice(0, c), "utf8");
}

export class LineMap {
  private readonly text: string;
  private readonly starts: number[] = []; // where each kova line starts in text
  private readonly firsts: number[] = []; // the editor line each kova line starts on, and one past the last

  constructor(text: string) {
    this.text = text;
    let editorLine = 0;
    let cr = text.indexOf("\r");
    for (let at = 0; ; ) {
      this.starts.push(at);
      this.firsts.push(editorLine);
      const newline = text.indexOf("\n", at);
      const end = newline < 0 ? text.length : newline;
      for (; cr >= 0 && cr < end; cr = text.indexOf("\r", cr + 1)) {
        if (!(cr === end - 1 && newline >= 0)) editorLine++;
      }
      editorLine++;
      if (newline < 0) break;
      at = newline + 1;
    }
    this.firsts.push(editorLine);
  }

  // kova's count of lines: the text after the last newline is one, empty or not.
  get lineCount(): number {
    return this.starts.length;
  }

  // Kova line n (from 1) without its line end; "" past the last.
  lineText(n: number): string {
    if (n < 1 || n > this.starts.length) return "";
    const start = this.starts[n - 1];
    let end = n < this.starts.length ? this.starts[n] - 1 : this.text.length;
    if (n < this.starts.length && this.text[end - 1] === "\r") end--;
    return this.text.slice(start, end);
  }

  // The editor's position of byte column b of kova line n.
  position(n: number, b: number): Position {
    const line = Math.min(Math.max(n, 1), this.starts.length);
    const parts = this.lineText(line).split("\r");
    let first = this.firsts[line - 1];
    for (const [i, part] of parts.entries()) {
      const bytes = Buffer.byteLength(part, "utf8");
      if (b <= bytes || i === parts.length - 1) return Position.create(first, utf16Column(part, Math.max(b, 0)));
      b -= bytes + 1;
      first++;
    }
    return Position.create(first, 0);
  }

  // The editor's range of bytes start..end of kova line n.
  range(n: number, start: number, end: number): Range {
    return Range.create(this.position(n, start), this.position(n, end));
  }

  // The whole of kova line n, its line end aside.
  lineRange(n: number): Range {
    return this.range(n, 0, Buffer.byteLength(this.lineText(n), "utf8"));
  }

  // The kova line (from 1) and byte column of an editor position.
  place(pos: Position): { line: number; byte: number } {
    if (pos.line < 0) return { line: 0, byte: 0 };
    if (pos.line >= this.firsts[this.starts.length]) return { line: this.starts.length + 1, byte: 0 };
    let low = 0;
    let high = this.starts.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (this.firsts[middle] <= pos.line) low = middle;
      else high = middle - 1;
    }
    const parts = this.lineText(low + 1).split("\r");
    const part = Math.min(Math.max(pos.line - this.firsts[low], 0), parts.length - 1);
    let byte = 0;
    for (let i = 0; i < part; i++) byte += Buffer.byteLength(parts[i], "utf8") + 1;
    return { line: low + 1, byte: byte + byteColumn(parts[part], Math.max(pos.character, 0)) };
  }
}
