// What the server knows of a program: the document `kova index` writes
// (kova(1), THE INDEX), which sources form it (its kova.build, as far as
// trust.ts admits them), and kova index run on the texts the editor holds.
import { execFile } from "node:child_process";
import * as fs from "node:fs";
import * as path from "node:path";
import * as trust from "./trust";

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

// A line's bytes as pack made them, in a program that does not build.
export interface Packed extends Place {
  bytes: string;
  mnemonic?: string;
  meaning?: string;
}

// A label a member of the libraries named defines (whether the program
// took that member or not), and the comment that gives its contract.
export interface LibraryLabel {
  name: string;
  library: string;
  member: string;
  line: number;
  taken: boolean;
  contract: string;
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
  packed?: Packed[];
  library?: LibraryLabel[];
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

class KovaFailure extends Error {
  constructor(message: string, readonly stderr: string) {
    super(message);
  }
}

function runKova(args: string[], cwd: string): Promise<string> {
  return new Promise((resolve, reject) => {
    execFile(kovaCommand(), args, { cwd, maxBuffer: 1 << 30, encoding: "utf8" }, (error, stdout, stderr) => {
      if (error) reject(new KovaFailure(`kova ${args[0]} failed: ${stderr.trim() || error.message}`, stderr));
      else resolve(stdout);
    });
  });
}

// The document of a program kova index refused whole (a library not found,
// a label both the program and a library member define): its reports, each
// at the line it names where that is a source, else at the first line.
function refusedIndex(names: string[], stderr: string): Index {
  const diagnostics: Diagnostic[] = [];
  const lines = stderr.split("\n");
  for (const [i, l] of lines.entries()) {
    const m = /^(.*?):(\d+): error: (.*)$/.exec(l);
    const file = m ? names.indexOf(m[1]) : -1;
    if (m && file >= 0) {
      diagnostics.push({ file, line: Number(m[2]), start: 0, end: Buffer.byteLength(lines[i + 1] ?? "", "utf8"), severity: "error", stage: "index", message: m[3] });
    } else if (m || (l.trim() !== "" && diagnostics.length === 0)) {
      diagnostics.push({ file: 0, line: 1, start: 0, end: 0, severity: "error", stage: "index", message: l.replace(/^kova: /, "") });
    }
  }
  return { version: 1, built: false, sources: names, diagnostics, more: 0, segments: [], labels: [] };
}

let runNumber = 0;

// The libraries a program links: -l names in order, -L folders (absolute).
export interface Libraries {
  names: string[];
  folders: string[];
}

// kova index over the sources (absolute paths) and their texts, with the
// libraries and the texts of the members of -L folders. Each text is
// written under scratch at its own path, and kova runs in the copy of the
// program's folder, so that the reports name every file by its path from
// that folder, as kova build run there names it (a source outside it as
// "../lib/helper.kova"); kova reads only these copies, and of the
// installed libraries beside it, its own.
export async function indexProgram(
  folder: string,
  files: string[],
  texts: string[],
  scratch: string,
  libraries: Libraries = { names: [], folders: [] },
  members: { file: string; text: string }[] = [],
): Promise<Index> {
  const root = path.join(scratch, String(runNumber++));
  const cwd = path.join(root, folder);
  try {
    await fs.promises.mkdir(cwd, { recursive: true });
    const names: string[] = [];
    for (const [i, file] of files.entries()) {
      const name = path.relative(folder, file);
      names.push(name.startsWith("-") ? `./${name}` : name);
      const target = path.join(root, file);
      await fs.promises.mkdir(path.dirname(target), { recursive: true });
      await fs.promises.writeFile(target, texts[i]);
    }
    for (const m of members) {
      const target = path.join(root, m.file);
      await fs.promises.mkdir(path.dirname(target), { recursive: true });
      await fs.promises.writeFile(target, m.text);
    }
    const options: string[] = [];
    for (const f of libraries.folders) {
      const relative = path.relative(folder, f) || ".";
      options.push("-L", relative.startsWith("-") ? `./${relative}` : relative);
    }
    for (const n of libraries.names) options.push("-l", n);
    try {
      return JSON.parse(await runKova(["index", ...options, ...names], cwd)) as Index;
    } catch (e) {
      if (e instanceof KovaFailure && e.stderr.trim() !== "") return refusedIndex(names, e.stderr);
      throw e;
    }
  } finally {
    fs.promises.rm(root, { recursive: true, force: true }).catch(() => {});
  }
}

export async function instructionGroups(): Promise<Group[]> {
  const document = JSON.parse(await runKova(["index", "--groups"], process.cwd()));
  return document.groups as Group[];
}

const Build_file_capacity = 0x100000; // a kova.build of 1 MiB lists tens of thousands of sources

// A program as its kova.build plans it: the folder its names are relative
// to, the sources admitted (in build order), and the lines of kova.build
// refused, each with its reason.
export interface Plan {
  folder: string;
  root: string | null;
  build: string | null;
  buildText: string | null;
  files: string[];
  lineOf: Map<string, number>;
  libraries: Libraries;
  refused: { line: number; message: string }[];
}

// The program file belongs to: that of the nearest kova.build, in its folder
// or a folder above it inside its workspace folder, that names it (blank
// lines and lines that start with # aside), else the file alone. A source
// whose real path is not admitted is left out, and said on its line of
// kova.build; file itself is the editor's and always kept.
export function programOf(file: string, allowed: trust.Trust): Plan {
  const root = trust.workspaceOf(allowed, file);
  const alone: Plan = {
    folder: path.dirname(file),
    root,
    build: null,
    buildText: null,
    files: [file],
    lineOf: new Map(),
    libraries: { names: [], folders: [] },
    refused: [],
  };
  if (root === null) return alone;
  const realRoot = trust.realPath(root);
  for (let folder = path.dirname(file); trust.inside(folder, root); folder = path.dirname(folder)) {
    const build = path.join(folder, "kova.build");
    if (trust.present(build)) {
      const read = trust.readFile(build, (real) => trust.inside(real, realRoot), Build_file_capacity);
      if ("refused" in read) {
        alone.build ??= build;
        alone.refused.push({ line: 1, message: `kova.build ${read.refused}: not read` });
      } else {
        const plan = fromBuild(file, allowed, root, build, read.text);
        if (plan) return plan;
      }
    }
    if (path.dirname(folder) === folder) break;
  }
  return alone;
}

// A library's name as -l takes it: a folder's name, never a path.
const Library_name = /^[A-Za-z0-9_][A-Za-z0-9_.+-]*$/;

function fromBuild(file: string, allowed: trust.Trust, root: string, build: string, text: string): Plan | null {
  const folder = path.dirname(build);
  const listed: { file: string; line: number }[] = [];
  const options: { option: string; value: string; line: number }[] = [];
  for (const [i, l] of text.split("\n").entries()) {
    const name = l.trim();
    const option = /^-([lL])\s*(.*)$/.exec(name);
    if (option) options.push({ option: option[1], value: option[2], line: i + 1 });
    else if (name !== "" && !name.startsWith("#")) listed.push({ file: path.resolve(folder, name), line: i + 1 });
  }
  if (!listed.some((l) => l.file === file)) return null;
  const plan: Plan = {
    folder,
    root,
    build,
    buildText: text,
    files: [],
    lineOf: new Map(),
    libraries: { names: [], folders: [] },
    refused: [],
  };
  for (const o of options) {
    if (o.option === "l") {
      if (Library_name.test(o.value)) plan.libraries.names.push(o.value);
      else plan.refused.push({ line: o.line, message: `-l takes a library's name (a folder's, as std), not '${o.value}': not linked` });
      continue;
    }
    const dir = path.resolve(folder, o.value);
    const real = trust.realPath(dir);
    if (o.value === "") plan.refused.push({ line: o.line, message: "-L needs a folder" });
    else if (trust.admitted(allowed, root, real)) {
      plan.libraries.folders.push(dir);
      plan.lineOf.set(dir, o.line);
    }
    else {
      plan.refused.push({ line: o.line, message: `-L ${o.value} lies outside the workspace folder (it is ${real}): not read; the setting kova.allowOutsideSources allows it` });
    }
  }
  for (const l of listed) {
    const real = trust.realPath(l.file);
    if (l.file === file || trust.admitted(allowed, root, real)) {
      plan.files.push(l.file);
      plan.lineOf.set(l.file, l.line);
    } else {
      plan.refused.push({ line: l.line, message: `${path.relative(folder, l.file)} lies outside the workspace folder (it is ${real}): not read; the setting kova.allowOutsideSources allows it` });
    }
  }
  return plan;
}
