#!/usr/bin/env node
// kova-lsp: the language server of kova. Every answer comes from the
// document `kova index` writes for the program a file belongs to, run on the
// text the editor holds (unsaved edits included) a moment after the last
// keystroke; a request that comes before that run waits for it, so no
// answer is made from text older than the request. What a folder holds is
// not trusted (trust.ts), nor what comes over the wire (framing.ts).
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
  InitializeParams,
  Location,
  LSPErrorCodes,
  MarkupKind,
  Position,
  ProposedFeatures,
  Range,
  ResponseError,
  ResponseMessage,
  StreamMessageWriter,
  SymbolInformation,
  SymbolKind,
  TextDocuments,
  TextDocumentSyncKind,
  TextEdit,
  WorkspaceEdit,
} from "vscode-languageserver/node";
import { TextDocument } from "vscode-languageserver-textdocument";
import { FramedReader } from "./framing";
import * as kova from "./kova";
import { LineMap } from "./lines";
import * as trust from "./trust";

const Debounce_ms = 60; // after the last keystroke; kova index on 1,000 lines takes a few ms

// The scratch folder goes with the server, however it ends: at exit, and on
// every signal that would end it and can be caught (then raised again, so
// that the status says the signal).
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "kova-lsp-"));
const removeScratch = () => fs.rmSync(scratch, { recursive: true, force: true });
process.on("exit", removeScratch);
for (const signal of ["SIGTERM", "SIGHUP", "SIGINT", "SIGQUIT", "SIGUSR2", "SIGALRM", "SIGXCPU", "SIGXFSZ"] as const) {
  process.on(signal, () => {
    removeScratch();
    process.removeAllListeners(signal);
    process.kill(process.pid, signal);
  });
}

const writer = new StreamMessageWriter(process.stdout);
const reader = new FramedReader(process.stdin, {
  answer: (id, code, message) => void writer.write({ jsonrpc: "2.0", id, error: { code, message } } as ResponseMessage),
  warn: (message) => process.stderr.write(message + "\n"),
});
// Standard input ended: the client is gone.
reader.onClose(() => process.exit(reader.shutdown ? 0 : 1));
process.stdout.on("error", () => process.exit(1));
const connection = createConnection(ProposedFeatures.all, reader, writer);
const documents = new TextDocuments(TextDocument);
process.on("unhandledRejection", (e) => connection.console.error(`kova-lsp: ${String(e)}`));

let allowed: trust.Trust = { folders: [], outside: [] };
let outsideSetting: unknown = undefined;

// The texts one run of kova index was given, and their lines: the
// program's own sources first (count of them), then the library members
// it took, as kova index names them in sources.
interface Run {
  files: string[];
  texts: string[];
  maps: (LineMap | undefined)[];
  count: number;
  members: { file: string; text: string }[]; // of the -L folders, given to kova
}

// One program: its plan, its latest document and that of its last build
// that succeeded, and the run under way.
interface Program {
  key: string;
  plan: kova.Plan;
  index: kova.Index | null;
  run: Run | null;
  good: { index: kova.Index; run: Run } | null;
  refused: { line: number; message: string }[];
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
  const plan = kova.programOf(fileOf(uri), allowed);
  const key = [plan.build ?? "", ...plan.files].join("\n");
  let p = programs.get(key);
  if (!p) {
    p = { key, plan, index: null, run: null, good: null, refused: [], running: null, timer: null, dirty: true, published: new Set() };
    programs.set(key, p);
  }
  p.plan = plan; // the same sources, and kova.build's lines as they are now
  return p;
}

function mapOf(run: Run, file: number): LineMap {
  return (run.maps[file] ??= new LineMap(run.texts[file] ?? ""));
}

function rangeOf(run: Run, place: kova.Place): Range {
  const map = mapOf(run, place.file ?? 0);
  const line = Math.max(place.line, 1);
  if (place.file === null) return map.lineRange(line);
  return map.range(line, place.start, place.end);
}

function locationOf(run: Run, place: kova.Place): Location {
  return Location.create(uriOf(run.files[place.file ?? 0]), rangeOf(run, place));
}

// The texts of p's sources: the editor's where it holds one, else the
// file's where trust admits it.
function snapshot(p: Program): { run: Run; refused: { line: number; message: string }[] } {
  const run: Run = { files: [], texts: [], maps: [], count: 0, members: [] };
  const refused = [...p.plan.refused];
  const root = p.plan.root;
  for (const file of p.plan.files) {
    const open = documents.get(uriOf(file));
    let text: string;
    if (open) text = open.getText();
    else {
      const read = trust.readFile(file, (real) => root !== null && trust.admitted(allowed, root, real));
      if ("refused" in read) {
        refused.push({ line: p.plan.lineOf.get(file) ?? 1, message: `${path.relative(p.plan.folder, file)} ${read.refused}: not read` });
        continue;
      }
      text = read.text;
    }
    run.files.push(file);
    run.texts.push(text);
  }
  run.count = run.files.length;
  run.members = libraryMembers(p, refused);
  return { run, refused };
}

// The members of the libraries p links that lie in its -L folders (each
// .kova file of FOLDER/NAME, as kova takes them): the editor's text where
// it holds one, else the file's where trust admits it.
function libraryMembers(p: Program, refused: { line: number; message: string }[]): { file: string; text: string }[] {
  const members: { file: string; text: string }[] = [];
  const root = p.plan.root;
  for (const folder of p.plan.libraries.folders) {
    for (const name of p.plan.libraries.names) {
      const library = path.join(folder, name);
      let entries: string[];
      try {
        entries = fs.readdirSync(library);
      } catch {
        continue; // not a library of this folder
      }
      for (const entry of entries.sort()) {
        if (!entry.endsWith(".kova") || entry.startsWith(".")) continue;
        const file = path.join(library, entry);
        const open = documents.get(uriOf(file));
        if (open) {
          members.push({ file, text: open.getText() });
          continue;
        }
        const read = trust.readFile(file, (real) => root !== null && trust.admitted(allowed, root, real));
        if ("refused" in read) {
          if (!read.refused.endsWith(", not a source")) {
            refused.push({ line: p.plan.lineOf.get(folder) ?? 1, message: `${path.relative(p.plan.folder, file)} ${read.refused}: not read` });
          }
          continue;
        }
        members.push({ file, text: read.text });
      }
    }
  }
  return members;
}

// The members index took, appended to run: a member of a -L folder with the
// text kova was given, one of kova's own installed libraries read from
// kova's folder (kova names it by its absolute path).
function addMembers(p: Program, run: Run, index: kova.Index): void {
  const given = new Map(run.members.map((m) => [m.file, m.text]));
  for (let i = run.count; i < index.sources.length; i++) {
    const file = path.resolve(p.plan.folder, index.sources[i]);
    let text = given.get(file);
    if (text === undefined && path.isAbsolute(index.sources[i])) {
      const read = trust.readFile(file, () => true);
      text = "text" in read ? read.text : "";
    }
    run.files.push(file);
    run.texts.push(text ?? "");
  }
}

async function run(p: Program): Promise<void> {
  p.dirty = false;
  const { run, refused } = snapshot(p);
  p.refused = refused;
  if (run.files.length === 0) {
    publish(p);
    return;
  }
  try {
    const index = await kova.indexProgram(p.plan.folder, run.files, run.texts, scratch, p.plan.libraries, run.members);
    if (programs.get(p.key) !== p) return; // closed, or pruned, while kova ran
    addMembers(p, run, index);
    p.index = index;
    p.run = run;
    if (p.index.built) p.good = { index: p.index, run };
  } catch (e) {
    connection.console.error(String(e));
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

interface Indexed {
  p: Program;
  index: kova.Index;
  run: Run;
  file: number;
}

async function indexed(uri: string): Promise<Indexed | null> {
  const p = programFor(uri);
  await refresh(p);
  if (!p.index || !p.run) return null;
  const file = p.run.files.indexOf(fileOf(uri));
  if (file < 0) return null;
  return { p, index: p.index, run: p.run, file };
}

// The kova line and byte column of an editor position in x's file.
function placeOf(x: Indexed, pos: Position): { line: number; byte: number } {
  return mapOf(x.run, x.file).place(pos);
}

function publish(p: Program): void {
  const byUri = new Map<string, Diagnostic[]>();
  const list = (uri: string) => byUri.get(uri) ?? byUri.set(uri, []).get(uri)!;
  const index = p.index;
  const run = p.run;
  if (index && run) {
    for (const file of run.files.slice(0, run.count)) list(uriOf(file));
    for (const d of index.diagnostics) {
      list(uriOf(run.files[d.file ?? 0])).push({
        range: rangeOf(run, d),
        severity: DiagnosticSeverity.Error,
        source: `kova ${d.stage}`,
        message: d.message,
      });
    }
    if (index.more > 0 && index.diagnostics.length > 0) {
      const last = index.diagnostics[index.diagnostics.length - 1];
      list(uriOf(run.files[last.file ?? 0])).push({
        range: rangeOf(run, last),
        severity: DiagnosticSeverity.Error,
        source: "kova",
        message: `${index.more} more error${index.more === 1 ? "" : "s"} not shown`,
      });
    }
  }
  if (p.plan.build) {
    const build = new LineMap(p.plan.buildText ?? "");
    const diagnostics = list(uriOf(p.plan.build));
    for (const r of p.refused) {
      diagnostics.push({ range: build.lineRange(r.line), severity: DiagnosticSeverity.Error, source: "kova-lsp", message: r.message });
    }
  }
  for (const uri of p.published) if (!byUri.has(uri)) byUri.set(uri, []);
  for (const [uri, diagnostics] of byUri) {
    void connection.sendDiagnostics({ uri, diagnostics });
    p.published.add(uri);
  }
}

// The label whose definition or reference holds the position, and that place.
function placeAt(x: Indexed, pos: Position): { label: kova.Label; place: kova.Place } | null {
  const at = placeOf(x, pos);
  for (const label of x.index.labels) {
    for (const place of [...label.definitions, ...label.references]) {
      if (place.file === x.file && place.line === at.line && place.start <= at.byte && at.byte <= place.end) return { label, place };
    }
  }
  return null;
}

function labelAt(x: Indexed, pos: Position): kova.Label | null {
  return placeAt(x, pos)?.label ?? null;
}

function where(p: Program, run: Run, place: kova.Place): string {
  return `${path.relative(p.plan.folder, run.files[place.file ?? 0])}:${place.line}`;
}

// The entry of the libraries for a label name, where a member defines it.
function libraryLabel(index: kova.Index, name: string): kova.LibraryLabel | undefined {
  return index.library?.find((l) => l.name === name);
}

// Whether one of the program's own sources defines label.
function ownLabel(run: Run, label: kova.Label): boolean {
  return label.definitions.some((d) => (d.file ?? 0) < run.count);
}

// The library's entry for a label the program does not define itself.
function fromLibrary(x: Indexed, label: kova.Label): kova.LibraryLabel | undefined {
  return ownLabel(x.run, label) ? undefined : libraryLabel(x.index, label.name);
}

// Where a library defines a label, as its user knows it: the library and
// the member's name.
function libraryPlace(l: kova.LibraryLabel): string {
  return `the library ${l.library} (${path.basename(l.member)}:${l.line})`;
}

// A contract as the member's comment has it, line by line, in a fence
// longer than any run of backquotes it holds.
function contractText(l: kova.LibraryLabel): string {
  if (l.contract === "") return "";
  const longest = Math.max(2, ...(l.contract.match(/`+/g) ?? []).map((r) => r.length));
  const fence = "`".repeat(longest + 1);
  return `\n\n${fence}text\n${l.contract}\n${fence}`;
}

function labelHover(x: Indexed, label: kova.Label): string {
  const parts = [`**${label.name}**`];
  // Not built now: the address of the last build that was, marked so.
  const then = label.address || label.definitions.length === 0 ? null : x.p.good?.index.labels.find((l) => l.name === label.name);
  const shown = then?.address ? then : label;
  if (shown.address) parts.push(`\`${shown.address}\``);
  const what = [shown.kind, shown.segment].filter(Boolean).join(", ");
  if (what) parts.push(`(${what})`);
  if (shown !== label) parts.push("*(last good build)*");
  let text = parts.join(" ");
  const library = fromLibrary(x, label);
  if (library) return `${text}\n\ndefined in ${libraryPlace(library)}${contractText(library)}`;
  if (label.definitions.length === 0) text += "\n\nnot defined";
  else text += "\n\ndefined at " + label.definitions.map((d) => where(x.p, x.run, d)).join(", ");
  return text;
}

function lineHover(lines: (kova.Line | kova.Packed)[]): string {
  return lines
    .map((l) => {
      let text = "address" in l ? `\`${l.address}\`  \`${l.bytes}\`` : `\`${l.bytes}\``;
      if (l.mnemonic) text += `  ${l.mnemonic}`;
      if (l.meaning && l.meaning !== l.mnemonic) text += ` — ${l.meaning}`;
      return text;
    })
    .join("\n\n");
}

// Line n of x's file as the last good build knew it: the same line where
// the text before it, or after it, is unchanged since; null where an edit
// since holds it or the file was not in that build.
function goodLine(x: Indexed, n: number): { good: { index: kova.Index; run: Run }; file: number; line: number } | null {
  const good = x.p.good;
  if (!good) return null;
  const file = good.run.files.indexOf(x.run.files[x.file]);
  if (file < 0) return null;
  const now = mapOf(x.run, x.file);
  const then = mapOf(good.run, file);
  let same = 0;
  while (same < n && same < then.lineCount && now.lineText(same + 1) === then.lineText(same + 1)) same++;
  if (same >= n) return { good, file, line: n };
  const shift = then.lineCount - now.lineCount;
  for (let k = now.lineCount; k >= n; k--) {
    if (k + shift < 1 || now.lineText(k) !== then.lineText(k + shift)) return null;
  }
  return { good, file, line: n + shift };
}

// The setting allowOutsideSources: true, or a list of folders (absolute, or
// relative to the first workspace folder); anything else allows none.
function outsideOf(value: unknown): true | string[] {
  if (value === true) return true;
  if (!Array.isArray(value)) return [];
  const base = allowed.folders[0] ?? process.cwd();
  return value.filter((v): v is string => typeof v === "string" && v !== "").map((v) => path.resolve(base, v));
}

function settingOf(settings: unknown): unknown {
  const s = settings as { allowOutsideSources?: unknown; kova?: { allowOutsideSources?: unknown } } | null | undefined;
  return s?.kova?.allowOutsideSources ?? s?.allowOutsideSources;
}

// The folders or the setting changed: every program is planned anew.
function retrust(folders: string[], outside: unknown): void {
  allowed = { folders, outside: [] };
  allowed.outside = outsideOf(outside);
  for (const p of programs.values()) {
    if (p.timer) clearTimeout(p.timer);
    for (const uri of p.published) void connection.sendDiagnostics({ uri, diagnostics: [] });
  }
  programs.clear();
  for (const doc of documents.all()) schedule(programFor(doc.uri));
}

const folderPaths = (folders: { uri: string }[]) => folders.filter((f) => f.uri.startsWith("file:")).map((f) => fileOf(f.uri));
let configurable = false;

connection.onInitialize((params: InitializeParams) => {
  let folders: string[] = [];
  if (params.workspaceFolders) folders = folderPaths(params.workspaceFolders);
  else if (params.rootUri) folders = folderPaths([{ uri: params.rootUri }]);
  else if (params.rootPath) folders = [path.resolve(params.rootPath)];
  outsideSetting = settingOf(params.initializationOptions);
  allowed = { folders, outside: [] };
  allowed.outside = outsideOf(outsideSetting);
  configurable = params.capabilities.workspace?.configuration === true;
  const changes = params.capabilities.workspace?.workspaceFolders === true;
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
      workspace: { workspaceFolders: { supported: changes, changeNotifications: changes } },
    },
    serverInfo: { name: "kova-lsp", version: "0.1.0" },
  };
});

// The client's settings of section "kova", where it keeps them.
async function pullSettings(): Promise<void> {
  if (!configurable) return;
  try {
    const value = settingOf(await connection.workspace.getConfiguration("kova"));
    if (value !== undefined && JSON.stringify(value) !== JSON.stringify(outsideSetting)) {
      outsideSetting = value;
      retrust(allowed.folders, outsideSetting);
    }
  } catch {
    // A client that keeps none.
  }
}

connection.onInitialized(() => {
  void pullSettings();
  try {
    connection.workspace.onDidChangeWorkspaceFolders((e) => {
      const gone = new Set(folderPaths(e.removed));
      retrust([...allowed.folders.filter((f) => !gone.has(f)), ...folderPaths(e.added)], outsideSetting);
    });
  } catch {
    // The client does not change its folders.
  }
});

connection.onDidChangeConfiguration((e) => {
  const value = settingOf(e.settings);
  if (value !== undefined) {
    outsideSetting = value;
    retrust(allowed.folders, outsideSetting);
  }
  void pullSettings();
});

documents.onDidOpen((e) => schedule(programFor(e.document.uri)));
documents.onDidChangeContent((e) => schedule(programFor(e.document.uri)));
documents.onDidClose((e) => {
  const p = programFor(e.document.uri);
  if (!p.plan.files.some((f) => documents.get(uriOf(f)))) {
    if (p.timer) clearTimeout(p.timer);
    for (const uri of p.published) void connection.sendDiagnostics({ uri, diagnostics: [] });
    programs.delete(p.key);
  } else {
    schedule(p);
  }
});

// A kova.build or a source changed on disk: every open program is indexed
// anew, since which files form it, or the text of one not open, may differ.
connection.onDidChangeWatchedFiles(() => {
  const live = new Set<Program>();
  for (const doc of documents.all()) {
    const p = programFor(doc.uri);
    live.add(p);
    schedule(p);
  }
  prune(live);
});

// Programs no open file belongs to any more (their kova.build changed) go,
// and their diagnostics where no live program gave the same file any.
function prune(live: Set<Program>): void {
  const kept = new Set([...live].flatMap((p) => [...p.published]));
  for (const p of [...programs.values()]) {
    if (live.has(p)) continue;
    if (p.timer) clearTimeout(p.timer);
    for (const uri of p.published) if (!kept.has(uri)) void connection.sendDiagnostics({ uri, diagnostics: [] });
    programs.delete(p.key);
  }
}

connection.onHover(async ({ textDocument, position }): Promise<Hover | null> => {
  const x = await indexed(textDocument.uri);
  if (!x) return null;
  const label = labelAt(x, position);
  if (label) return { contents: { kind: MarkupKind.Markdown, value: labelHover(x, label) } };
  const { line } = placeOf(x, position);
  const range = mapOf(x.run, x.file).lineRange(line);
  const of = (index: kova.Index, file: number, n: number) => (index.lines ?? []).filter((l) => l.file === file && l.line === n);
  if (x.index.built) {
    const lines = of(x.index, x.file, line);
    return lines.length ? { contents: { kind: MarkupKind.Markdown, value: lineHover(lines) }, range } : null;
  }
  // The program does not build now: the bytes of this line when it last did.
  const then = goodLine(x, line);
  const lines = then ? of(then.good.index, then.file, then.line) : [];
  if (lines.length > 0) return { contents: { kind: MarkupKind.Markdown, value: `${lineHover(lines)}\n\n*(last good build)*` }, range };
  // Else the bytes pack made of the line now, where it got that far.
  const packed = (x.index.packed ?? []).filter((l) => l.file === x.file && l.line === line);
  if (packed.length === 0) return null;
  const note = "*(the line's bytes; no address while the program has errors)*";
  return { contents: { kind: MarkupKind.Markdown, value: `${lineHover(packed)}\n\n${note}` }, range };
});

connection.onDefinition(async ({ textDocument, position }) => {
  const x = await indexed(textDocument.uri);
  const label = x && labelAt(x, position);
  if (!x || !label) return null;
  return label.definitions.map((d) => locationOf(x.run, d));
});

connection.onReferences(async ({ textDocument, position, context }) => {
  const x = await indexed(textDocument.uri);
  const label = x && labelAt(x, position);
  if (!x || !label) return null;
  const places = context?.includeDeclaration ? [...label.definitions, ...label.references] : label.references;
  return places.map((r) => locationOf(x.run, r));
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
  const map = mapOf(x.run, x.file);
  const lineCount = map.lineCount - (map.lineText(map.lineCount) === "" ? 1 : 0);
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
    Range.create(map.position(from, 0), map.lineRange(Math.max(to, from)).end);
  const symbol = (name: string, detail: string | undefined, kind: SymbolKind, place: kova.Place, to: number) =>
    DocumentSymbol.create(name, detail, kind, lineRange(place.line, to), rangeOf(x.run, place), []);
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
    const run = p.run;
    if (!run) continue;
    for (const label of p.index?.labels ?? []) {
      if (!label.name.toLowerCase().includes(wanted)) continue;
      for (const d of label.definitions) {
        const location = locationOf(run, d);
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
  // A library's routines: those its comments give a contract, taken or not.
  const library = new Set<string>();
  for (const l of x?.index.library ?? []) {
    if (library.has(l.name)) continue;
    library.add(l.name);
    if (l.contract === "") continue;
    items.push({
      label: prefix + l.name,
      kind: CompletionItemKind.Function,
      detail: `${l.library}: ${path.basename(l.member)}`,
      documentation: { kind: MarkupKind.Markdown, value: `defined in ${libraryPlace(l)}${contractText(l)}` },
    });
  }
  for (const label of x?.index.labels ?? []) {
    if (label.definitions.length === 0 || (library.has(label.name) && !ownLabel(x!.run, label))) continue;
    items.push({
      label: prefix + label.name,
      kind: label.kind === "object" ? CompletionItemKind.Variable : CompletionItemKind.Function,
      detail: [label.address, label.kind, label.segment].filter(Boolean).join(" "),
    });
  }
  return items;
});

// What kova reads as a register where a name could stand (*ecx, %ecx): the
// table of sigils, and the 16-bit names it refuses by name.
const Register_names = new Set([...Registers, "ax", "cx", "dx", "bx", "sp", "bp", "si", "di"]);

// Why newName cannot replace label in x's program, or null when it can. A
// name kova reads as a register or a number would change what the words
// mean; one that is written already would join those words to the label.
function renameRefusal(x: Indexed, label: kova.Label, newName: string): string | null {
  if (Register_names.has(newName)) return `'${newName}' is a register: kova reads *${newName} and %${newName} as the register, not a label`;
  if (newName === "" || /[\s/:#"*%()+<,]/.test(newName)) return `'${newName}' is no label name: no blanks, and none of / : # " * % ( ) + < ,`;
  if (newName.length === 2 || /^[-0-9]/.test(newName)) {
    return `'${newName}' is a number to kova: a word of two characters is a byte, one that starts with a digit or '-' a number`;
  }
  const own = fromLibrary(x, label);
  if (own) return `'${label.name}' is defined in ${libraryPlace(own)}: kova-lsp renames only a program's own labels`;
  const theirs = libraryLabel(x.index, newName);
  if (theirs) return `a label '${newName}' is defined in ${libraryPlace(theirs)}: the words that name it would take that routine`;
  const taken = x.index.labels.find((l) => l.name === newName && l !== label);
  if (taken) {
    const place = taken.definitions[0] ?? taken.references[0];
    const what = taken.definitions.length > 0 ? "defined" : "written";
    return `a label '${newName}' is ${what} already (${where(x.p, x.run, place)}): the words that name it would name this one`;
  }
  for (const place of [...label.definitions, ...label.references]) {
    const file = x.run.files[place.file ?? 0];
    if (!allowed.folders.some((f) => trust.inside(trust.realPath(file), trust.realPath(f)))) {
      return `'${label.name}' is also written in ${where(x.p, x.run, place)}, outside the workspace: kova-lsp edits only files of the workspace`;
    }
  }
  return null;
}

connection.onPrepareRename(async ({ textDocument, position }) => {
  const x = await indexed(textDocument.uri);
  if (!x) return null;
  const at = placeAt(x, position);
  if (!at) return null;
  return { range: rangeOf(x.run, at.place), placeholder: at.label.name };
});

connection.onRenameRequest(async ({ textDocument, position, newName }): Promise<WorkspaceEdit | null> => {
  const x = await indexed(textDocument.uri);
  const label = x && labelAt(x, position);
  if (!x || !label) return null;
  const refusal = renameRefusal(x, label, String(newName));
  if (refusal) throw new ResponseError(LSPErrorCodes.RequestFailed, refusal);
  const changes: { [uri: string]: TextEdit[] } = {};
  for (const place of [...label.definitions, ...label.references]) {
    const loc = locationOf(x.run, place);
    (changes[loc.uri] ??= []).push(TextEdit.replace(loc.range, newName));
  }
  return { changes };
});

documents.listen(connection);
connection.listen();
