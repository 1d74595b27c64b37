// What the server knows of a program: the document `kova index` writes
// (kova(1), THE INDEX), the program's sources as the editor holds them, and
// the way from the document's byte columns to the editor's positions.
import { execFile } from "node:child_process";
import * as fs from "node:fs";
import * as path from "node:path";

export interface Place {
  file: number | null;
  line: number;
  start: number;
  end: number;
}

export interface Diagnostic extends Place {
  severity: "error";
  stage: string;
  message: string;
}

export interface Segment {
  name: string;
  address?: string;
  size?: number;
  flags?: string;
  headers: Place[];
}

export interface Label {
  name: string;
  address?: string;
  kind?: "function" | "local" | "object";
  segment?: string;
  definitions: Place[];
  references: Place[];
}

export interface Line extends Place {
  address: string;
  bytes: string;
  mnemonic?: string;
  meaning?: string;
}

export interface Index {
  version: number;
  built: boolean;
  sources: string[];
  entry?: string;
  diagnostics: Diagnostic[];
  more: number;
  segments: Segment[];
  labels: Label[];
  lines?: Line[];
}

export interface Subop {
  subop: number;
  name: string;
  mnemonic: string;
  meaning: string;
}

export interface Group {
  opcode: string;
  subops: Subop[];
}

// The kova to run: $KOVA, else the one on the PATH.
export function kovaCommand(): string {
  return process.env.KOVA || "kova";
}

function runKova(args: string[], cwd: string): Promise<string> {
  return new Promise((resolve, reject) => {
    execFile(kovaCommand(), args, { cwd, maxBuffer: 1 << 30, encoding: "utf8" }, (error, stdout, stderr) => {
      if (error) reject(new Error(`kova ${args[0]} failed: ${stderr.trim() || error.message}`));
      else resolve(stdout);
    });
  });
}

// The program's sources, in build order: each a path (absolute) and the text
// the editor holds for it, or null to read the file.
export interface Source {
  file: string;
  text: string | null;
}

let runNumber = 0;

// kova index over the sources as given. Each is written under scratch at its
// path relative to the program's folder (or under "_" where it lies outside
// it), so that the reports name the files as the user knows them.
export async function indexProgram(folder: string, sources: Source[], scratch: string): Promise<Index> {
  const dir = path.join(scratch, String(runNumber++));
  const names: string[] = [];
  for (const [i, s] of sources.entries()) {
    let name = path.relative(folder, s.file);
    if (name.startsWith("..") || path.isAbsolute(name)) name = path.join("_", String(i), path.basename(s.file));
    names.push(name);
    const target = path.join(dir, name);
    await fs.promises.mkdir(path.dirname(target), { recursive: true });
    const text = s.text ?? (await fs.promises.readFile(s.file, "utf8").catch(() => ""));
    await fs.promises.writeFile(target, text);
  }
  try {
    return JSON.parse(await runKova(["index", ...names], dir)) as Index;
  } finally {
    fs.promises.rm(dir, { recursive: true, force: true }).catch(() => {});
  }
}

export async function instructionGroups(): Promise<Group[]> {
  const document = JSON.parse(await runKova(["index", "--groups"], process.cwd()));
  return document.groups as Group[];
}

// The sources of the program that file belongs to: the lines of the nearest
// kova.build, in its folder or a folder above, that names it (blank lines
// and lines that start with # aside), else the file alone.
export function programOf(file: string): { folder: string; files: string[] } {
  for (let folder = path.dirname(file); ; folder = path.dirname(folder)) {
    let text: string | null = null;
    try {
      text = fs.readFileSync(path.join(folder, "kova.build"), "utf8");
    } catch {
      // None here.
    }
    if (text !== null) {
      const listed = text
        .split("\n")
        .map((l) => l.trim())
        .filter((l) => l !== "" && !l.startsWith("#"))
        .map((l) => path.resolve(folder, l));
      if (listed.includes(file)) return { folder, files: listed };
    }
    if (path.dirname(folder) === folder) break;
  }
  return { folder: path.dirname(file), files: [file] };
}

// The UTF-16 column of byte column b in text (the editor counts UTF-16
// units, kova bytes).
export function utf16Column(text: string, b: number): number {
  if (!/[^\x00-\x7f]/.test(text)) return Math.min(b, text.length);
  return Buffer.from(text, "utf8").subarray(0, b).toString("utf8").length;
}

export function byteColumn(text: string, c: number): number {
  return Buffer.byteLength(text.slice(0, c), "utf8");
}
