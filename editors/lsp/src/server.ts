#!/usr/bin/env node
// kova-lsp: the language server of kova. Every answer comes from the
// document `kova index` writes for the program a file belongs to, run on the
// text the editor holds (unsaved edits included) a moment after the last
// keystroke; a request that comes before that run waits for it, so no
// answer is made from text older than the request.
import * as fs from "node:fs";
import * as os from "node:os";
import * as path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import {
  CompletionItem,
  CompletionItemKind,
  createConnection,
  Diagnostic,
  DiagnosticSeverity,
  DocumentSymbol,
  Hover,
  Location,
  MarkupKind,
  Position,
  ProposedFeatures,
  Range,
  ResponseError,
  SymbolInformation,
  SymbolKind,
  TextDocuments,
  TextDocumentSyncKind,
  TextEdit,
  WorkspaceEdit,
} from "vscode-languageserver/node";
import { TextDocument } from "vscode-languageserver-textdocument";
import * as kova from "./kova";

const Debounce_ms = 60; // after the last keystroke; kova index on 1,000 lines takes a few ms

const connection = createConnection(ProposedFeatures.all);
const documents = new TextDocuments(TextDocument);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "kova-lsp-"));
process.on("exit", () => fs.rmSync(scratch, { recursive: true, force: true }));

// One program: its sources, its latest document, and the run under way.
interface Program {
  key: string;
  folder: string;
  files: string[];
  index: kova.Index | null;
  running: Promise<void> | null;
  timer: NodeJS.Timeout | null;
  dirty: boolean;
  published: Set<string>; // the URIs given diagnostics, cleared when the program closes
}

const programs = new Map<string, Program>();
let groups: Promise<kova.Group[]> | null = null;

function fileOf(uri: string): string {
  return uri.startsWith("file:") ? fileURLToPath(uri) : uri;
}

function uriOf(file: string): string {
  return pathToFileURL(file).href;
}

function programFor(uri: string): Program {
  const { folder, files } = kova.programOf(fileOf(uri));
  const key = files.join("\n");
  let p = programs.get(key);
  if (!p) {
    p = { key, folder, files, index: null, running: null, timer: null, dirty: true, published: new Set() };
    programs.set(key, p);
  }
  return p;
}

// The text of a source as the editor holds it, else as saved.
function textOf(file: string): string {
  const open = documents.get(uriOf(file));
  if (open) return open.getText();
  try {
    return fs.readFileSync(file, "utf8");
  } catch {
    return "";
  }
}

function lineText(file: string, line: number): string {
  const open = documents.get(uriOf(file));
  if (open) return open.getText(Range.create(line - 1, 0, line, 0)).replace(/\r?\n$/, "");
  return textOf(file).split("\n")[line - 1]?.replace(/\r$/, "") ?? "";
}

function rangeOf(p: Program, place: kova.Place): Range {
  const file = p.files[place.file ?? 0];
  const line = Math.max(place.line, 1) - 1;
  const text = lineText(file, line + 1);
  if (place.file === null) return Range.create(line, 0, line, text.length);
  return Range.create(line, kova.utf16Column(text, place.start), line, kova.utf16Column(text, place.end));
}

function locationOf(p: Program, place: kova.Place): Location {
  return Location.create(uriOf(p.files[place.file ?? 0]), rangeOf(p, place));
}

async function run(p: Program): Promise<void> {
  p.dirty = false;
  const sources = p.files.map((file) => ({ file, text: documents.get(uriOf(file))?.getText() ?? null }));
  try {
    p.index = await kova.indexProgram(p.folder, sources, scratch);
  } catch (e) {
    connection.console.error(String(e));
    return;
  }
  publish(p);
}

// Runs kova index on p now, after the run under way; true once p's document
// is as new as the editor's text.
async function refresh(p: Program): Promise<void> {
  if (p.timer) {
    clearTimeout(p.timer);
    p.timer = null;
  }
  while (p.dirty || p.running) {
    if (p.running) {
      await p.running;
      continue;
    }
    p.running = run(p).finally(() => {
      p.running = null;
    });
  }
}

function schedule(p: Program): void {
  p.dirty = true;
  if (p.timer) clearTimeout(p.timer);
  p.timer = setTimeout(() => {
    p.timer = null;
    void refresh(p);
  }, Debounce_ms);
}

async function indexed(uri: string): Promise<{ p: Program; index: kova.Index; file: number } | null> {
  const p = programFor(uri);
  await refresh(p);
  const file = p.files.indexOf(fileOf(uri));
  if (!p.index || file < 0) return null;
  return { p, index: p.index, file };
}

function publish(p: Program): void {
  const index = p.index!;
  const byUri = new Map<string, Diagnostic[]>();
  for (const file of p.files) byUri.set(uriOf(file), []);
  for (const d of index.diagnostics) {
    const uri = uriOf(p.files[d.file ?? 0]);
    byUri.get(uri)!.push({
      range: rangeOf(p, d),
      severity: DiagnosticSeverity.Error,
      source: `kova ${d.stage}`,
      message: d.message,
    });
  }
  if (index.more > 0 && index.diagnostics.length > 0) {
    const last = index.diagnostics[index.diagnostics.length - 1];
    byUri.get(uriOf(p.files[last.file ?? 0]))!.push({
      range: rangeOf(p, last),
      severity: DiagnosticSeverity.Error,
      source: "kova",
      message: `${index.more} more error${index.more === 1 ? "" : "s"} not shown`,
    });
  }
  for (const [uri, diagnostics] of byUri) {
    void connection.sendDiagnostics({ uri, diagnostics });
    p.published.add(uri);
  }
}

// The label whose definition or reference holds the position, and that place.
function placeAt(index: kova.Index, p: Program, file: number, pos: Position): { label: kova.Label; range: Range } | null {
  for (const label of index.labels) {
    for (const place of [...label.definitions, ...label.references]) {
      if (place.file !== file || place.line - 1 !== pos.line) continue;
      const range = rangeOf(p, place);
      if (range.start.character <= pos.character && pos.character <= range.end.character) return { label, range };
    }
  }
  return null;
}

function labelAt(index: kova.Index, p: Program, file: number, pos: Position): kova.Label | null {
  return placeAt(index, p, file, pos)?.label ?? null;
}

function where(p: Program, place: kova.Place): string {
  return `${path.relative(p.folder, p.files[place.file ?? 0])}:${place.line}`;
}

function labelHover(p: Program, label: kova.Label): string {
  const parts = [`**${label.name}**`];
  if (label.address) parts.push(`\`${label.address}\``);
  const what = [label.kind, label.segment].filter(Boolean).join(", ");
  if (what) parts.push(`(${what})`);
  let text = parts.join(" ");
  if (label.definitions.length === 0) text += "\n\nnot defined";
  else text += "\n\ndefined at " + label.definitions.map((d) => where(p, d)).join(", ");
  return text;
}

function lineHover(lines: kova.Line[]): string {
  return lines
    .map((l) => {
      let text = `\`${l.address}\`  \`${l.bytes}\``;
      if (l.mnemonic) text += `  ${l.mnemonic}`;
      if (l.meaning && l.meaning !== l.mnemonic) text += ` — ${l.meaning}`;
      return text;
    })
    .join("\n\n");
}

connection.onInitialize(() => {
  return {
    capabilities: {
      textDocumentSync: TextDocumentSyncKind.Incremental,
      hoverProvider: true,
      definitionProvider: true,
      referencesProvider: true,
      documentSymbolProvider: true,
      workspaceSymbolProvider: true,
      renameProvider: { prepareProvider: true },
      completionProvider: { triggerCharacters: ["%", "/", "*", " "] },
    },
    serverInfo: { name: "kova-lsp", version: "0.1.0" },
  };
});

documents.onDidOpen((e) => schedule(programFor(e.document.uri)));
documents.onDidChangeContent((e) => schedule(programFor(e.document.uri)));
documents.onDidClose((e) => {
  const p = programFor(e.document.uri);
  if (!p.files.some((f) => documents.get(uriOf(f)))) {
    for (const uri of p.published) void connection.sendDiagnostics({ uri, diagnostics: [] });
    programs.delete(p.key);
  } else {
    schedule(p);
  }
});

// A kova.build or a source changed on disk: every open program is indexed
// anew, since which files form it, or the text of one not open, may differ.
connection.onDidChangeWatchedFiles(() => {
  for (const doc of documents.all()) schedule(programFor(doc.uri));
});

connection.onHover(async ({ textDocument, position }): Promise<Hover | null> => {
  const x = await indexed(textDocument.uri);
  if (!x) return null;
  const label = labelAt(x.index, x.p, x.file, position);
  if (label) return { contents: { kind: MarkupKind.Markdown, value: labelHover(x.p, label) } };
  const lines = (x.index.lines ?? []).filter((l) => l.file === x.file && l.line - 1 === position.line);
  if (lines.length === 0) return null;
  return {
    contents: { kind: MarkupKind.Markdown, value: lineHover(lines) },
    range: Range.create(position.line, 0, position.line, lineText(x.p.files[x.file], position.line + 1).length),
  };
});

connection.onDefinition(async ({ textDocument, position }) => {
  const x = await indexed(textDocument.uri);
  const label = x && labelAt(x.index, x.p, x.file, position);
  if (!x || !label) return null;
  return label.definitions.map((d) => locationOf(x.p, d));
});

connection.onReferences(async ({ textDocument, position, context }) => {
  const x = await indexed(textDocument.uri);
  const label = x && labelAt(x.index, x.p, x.file, position);
  if (!x || !label) return null;
  const places = context.includeDeclaration ? [...label.definitions, ...label.references] : label.references;
  return places.map((r) => locationOf(x.p, r));
});

function symbolKind(label: kova.Label): SymbolKind {
  if (label.kind === "function") return SymbolKind.Function;
  if (label.kind === "object") return SymbolKind.Variable;
  return SymbolKind.Key;
}

// Segments as the headers of this file open them, each holding the labels
// defined under it up to the next header.
connection.onDocumentSymbol(async ({ textDocument }): Promise<DocumentSymbol[] | null> => {
  const x = await indexed(textDocument.uri);
  if (!x) return null;
  const lineCount = textOf(x.p.files[x.file]).replace(/\n$/, "").split("\n").length;
  const headers = x.index.segments
    .flatMap((s) => s.headers.filter((h) => h.file === x.file).map((h) => ({ segment: s, place: h })))
    .sort((a, b) => a.place.line - b.place.line);
  const labels = x.index.labels
    .flatMap((l) => l.definitions.filter((d) => d.file === x.file).map((d) => ({ label: l, place: d })))
    .sort((a, b) => a.place.line - b.place.line);
  const endOf = (line: number, marks: { place: kova.Place }[]) => {
    const next = marks.find((m) => m.place.line > line);
    return next ? next.place.line - 1 : lineCount;
  };
  const lineRange = (from: number, to: number) =>
    Range.create(from - 1, 0, Math.max(to, from) - 1, lineText(x.p.files[x.file], Math.max(to, from)).length);
  const symbol = (name: string, detail: string | undefined, kind: SymbolKind, place: kova.Place, to: number) =>
    DocumentSymbol.create(name, detail, kind, lineRange(place.line, to), rangeOf(x.p, place), []);
  const top: DocumentSymbol[] = [];
  for (const { label, place } of labels.filter((l) => !headers.some((h) => h.place.line < l.place.line))) {
    top.push(symbol(label.name, label.address, symbolKind(label), place, endOf(place.line, [...labels, ...headers])));
  }
  for (const { segment, place } of headers) {
    const end = endOf(place.line, headers);
    const s = symbol(segment.name, segment.address, SymbolKind.Module, place, end);
    for (const l of labels.filter((l) => l.place.line > place.line && l.place.line <= end)) {
      const labelEnd = Math.min(end, endOf(l.place.line, labels));
      s.children!.push(symbol(l.label.name, l.label.address, symbolKind(l.label), l.place, labelEnd));
    }
    top.push(s);
  }
  return top;
});

connection.onWorkspaceSymbol(async ({ query }): Promise<SymbolInformation[]> => {
  const wanted = query.toLowerCase();
  const result: SymbolInformation[] = [];
  const seen = new Set<string>();
  for (const p of programs.values()) {
    await refresh(p);
    for (const label of p.index?.labels ?? []) {
      if (!label.name.toLowerCase().includes(wanted)) continue;
      for (const d of label.definitions) {
        const location = locationOf(p, d);
        const key = `${location.uri}:${d.line}:${label.name}`;
        if (seen.has(key)) continue;
        seen.add(key);
        result.push(SymbolInformation.create(label.name, symbolKind(label), location.range, location.uri, label.segment));
      }
    }
  }
  return result;
});

const Registers = ["eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi", "al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"]
  .concat([0, 1, 2, 3, 4, 5, 6, 7].map((n) => `xmm${n}`));
const Operand_names = [
  ["mod", "the ModR/M mod field: 0 indirect, 1 and 2 with a displacement, 3 direct"],
  ["rm32", "the ModR/M r/m field"],
  ["r32", "the ModR/M reg field, a register"],
  ["subop", "the ModR/M reg field, the instruction of a group"],
  ["base", "the SIB base register"],
  ["index", "the SIB index register"],
  ["scale", "the SIB scale, a shift count"],
  ["disp8", "an 8-bit displacement"],
  ["disp16", "a 16-bit displacement"],
  ["disp32", "a 32-bit displacement"],
  ["imm8", "an 8-bit immediate"],
  ["imm16", "a 16-bit immediate"],
  ["imm32", "a 32-bit immediate"],
];

// The byte words a line starts with, their metadata dropped ("0f ba").
function opcodeWords(words: string[]): string {
  return words.map((w) => w.split("/")[0]).join(" ");
}

connection.onCompletion(async ({ textDocument, position }): Promise<CompletionItem[]> => {
  const doc = documents.get(textDocument.uri);
  if (!doc) return [];
  const before = doc.getText(Range.create(position.line, 0, position.line, position.character));
  if (/(^|\s)#/.test(before.replace(/"(\\.|[^"\\])*"/g, ""))) return [];
  const word = /[^\s]*$/.exec(before)![0];
  const earlier = before.slice(0, before.length - word.length).trim().split(/\s+/).filter(Boolean);
  if (word.startsWith("%") || word.startsWith("*(") || (word.startsWith("*") && /^[a-z]*$/.test(word.slice(1)))) {
    const lead = word.startsWith("%") ? "%" : "";
    const registers = Registers.map((r) => ({ label: lead + r, kind: CompletionItemKind.Variable, detail: "register" }));
    if (!word.startsWith("*") || word.startsWith("*(")) return registers;
  }
  const slash = word.lastIndexOf("/");
  if (slash >= 0 && !word.startsWith('"')) {
    return Operand_names.map(([name, detail]) => ({ label: name, kind: CompletionItemKind.Property, detail }));
  }
  const items: CompletionItem[] = [];
  if (earlier.length > 0 && earlier[0] !== "==" && /^[0-9a-f]?$/.test(word)) {
    groups ??= kova.instructionGroups().catch(() => []);
    const opcode = opcodeWords(earlier);
    const group = (await groups).find((g) => g.opcode === opcode);
    for (const s of group?.subops ?? []) {
      items.push({
        label: `${s.subop}/subop/${s.name}`,
        kind: CompletionItemKind.EnumMember,
        detail: s.mnemonic,
        documentation: s.meaning,
        sortText: String(s.subop),
      });
    }
    if (items.length > 0) return items;
  }
  if (/^[0-9-]/.test(word)) return items;
  const x = await indexed(textDocument.uri);
  const prefix = word.startsWith("*") ? "*" : "";
  for (const label of x?.index.labels ?? []) {
    if (label.definitions.length === 0) continue;
    items.push({
      label: prefix + label.name,
      kind: label.kind === "object" ? CompletionItemKind.Variable : CompletionItemKind.Function,
      detail: [label.address, label.kind, label.segment].filter(Boolean).join(" "),
    });
  }
  return items;
});

// A label name: what a kova word reads as a name, and nothing that would
// split or end it.
function validName(name: string): boolean {
  return name.length > 0 && name.length !== 2 && !/^[-0-9]/.test(name) && !/[\s/:#"*%()+<]/.test(name);
}

connection.onPrepareRename(async ({ textDocument, position }) => {
  const x = await indexed(textDocument.uri);
  if (!x) return null;
  const at = placeAt(x.index, x.p, x.file, position);
  if (!at) return null;
  return { range: at.range, placeholder: at.label.name };
});

connection.onRenameRequest(async ({ textDocument, position, newName }): Promise<WorkspaceEdit | null> => {
  const x = await indexed(textDocument.uri);
  const label = x && labelAt(x.index, x.p, x.file, position);
  if (!x || !label) return null;
  if (!validName(newName)) {
    throw new ResponseError(1, `'${newName}' is no label name: not two characters, not starting with a digit or '-', no blanks or / : # " * %`);
  }
  if (x.index.labels.some((l) => l.name === newName && l.definitions.length > 0)) {
    throw new ResponseError(1, `a label '${newName}' is defined already`);
  }
  const changes: { [uri: string]: TextEdit[] } = {};
  for (const place of [...label.definitions, ...label.references]) {
    const loc = locationOf(x.p, place);
    (changes[loc.uri] ??= []).push(TextEdit.replace(loc.range, newName));
  }
  return { changes };
});

documents.listen(connection);
connection.listen();
