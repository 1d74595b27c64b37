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

let runNumber = 0;

// kova index over the sources (absolute paths) and their texts. Each text is
// written under scratch at its own path, and kova runs in the copy of the
// program's folder, so that the reports name every file by its path from
// that folder, as kova build run there names it (a source outside it as
// "../lib/helper.kova").
export async function indexProgram(folder: string, files: string[], texts: string[], scratch: string): Promise<Index> {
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
    return JSON.parse(await runKova(["index", ...names], cwd)) as Index;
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
  refused: { line: number; message: string }[];
}

// The program file belongs to: that of the nearest kova.build, in its folder
// or a folder above it inside its workspace folder, that names it (blank
// lines and lines that start with # aside), else the file alone. A source
// whose real path is not admitted is left out, and said on its line of
// kova.build; file itself is the editor's and always kept.
export function programOf(file: string, allowed: trust.Trust): Plan {
  const root = trust.workspaceOf(allowed, file);
  const alone: Plan = { folder: path.dirname(file), root, build: null, buildText: null, files: [file], lineOf: new Map(), refused: [] };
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

function fromBuild(file: string, allowed: trust.Trust, root: string, build: string, text: string): Plan | null {
  const folder = path.dirname(build);
  const listed: { file: string; line: number }[] = [];
  for (const [i, l] of text.split("\n").entries()) {
    const name = l.trim();
    if (name !== "" && !name.startsWith("#")) listed.push({ file: path.resolve(folder, name), line: i + 1 });
  }
  if (!listed.some((l) => l.file === file)) return null;
  const plan: Plan = { folder, root, build, buildText: text, files: [], lineOf: new Map(), refused: [] };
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
