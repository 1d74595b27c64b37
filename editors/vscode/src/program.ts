// A kova program as the tasks and the debugger see it: its sources in build
// order (the lines of the nearest kova.build that names the file, as
// kova-lsp reads it, else the file alone), the kova that builds it and the
// file kova build writes (the first source without its extension).
import * as fs from "node:fs";
import * as path from "node:path";

export interface Program {
  folder: string; // the folder of its kova.build, or of its one file
  files: string[]; // absolute, in build order
  libraries?: { option: "-l" | "-L"; value: string }[]; // -L folders absolute
}

// The sources a kova.build lists (blank lines and lines that start with #
// aside) and its -l NAME and -L DIR lines, or null where there is none.
function listedSources(buildFile: string): Program | null {
  let text: string;
  try {
    text = fs.readFileSync(buildFile, "utf8");
  } catch {
    return null;
  }
  const folder = path.dirname(buildFile);
  const program: Program = { folder, files: [], libraries: [] };
  for (const l of text.split("\n").map((l) => l.trim())) {
    const option = /^-([lL])\s*(.*)$/.exec(l);
    if (option && option[1] === "l") program.libraries!.push({ option: "-l", value: option[2] });
    else if (option) program.libraries!.push({ option: "-L", value: path.resolve(folder, option[2]) });
    else if (l !== "" && !l.startsWith("#")) program.files.push(path.resolve(folder, l));
  }
  return program;
}

export function programOf(file: string): Program {
  for (let folder = path.dirname(file); ; folder = path.dirname(folder)) {
    const listed = listedSources(path.join(folder, "kova.build"));
    if (listed !== null && listed.files.includes(file)) return listed;
    if (path.dirname(folder) === folder) break;
  }
  return { folder: path.dirname(file), files: [file] };
}

// The program a kova.build lists; none where it lists no source.
export function programListedBy(buildFile: string): Program | undefined {
  const program = listedSources(buildFile);
  return program !== null && program.files.length > 0 ? program : undefined;
}

// The path kova build writes the program to.
export function builtProgram(program: Program): string {
  const first = program.files[0];
  const extension = path.extname(first);
  return extension === "" ? first : first.slice(0, -extension.length);
}

// The kova to run: the setting kova.path, else the kova beside a kova-lsp
// given by its path, else the one on the PATH.
export function kovaCommand(kovaPath: string | undefined, serverPath: string | undefined): string {
  if (kovaPath) return kovaPath;
  if (serverPath && path.isAbsolute(serverPath)) {
    const beside = path.join(path.dirname(serverPath), "kova");
    if (fs.existsSync(beside)) return beside;
  }
  return "kova";
}

// The libraries and the sources as kova is given them from folder: paths
// relative where they lie under it (so its messages name them so), else
// absolute, and absolute where there is no folder.
export function sourceArguments(program: Program, folder: string | undefined): string[] {
  const from = (f: string) => {
    if (folder === undefined) return f;
    const relative = path.relative(folder, f);
    return relative === "" ? "." : relative.startsWith("..") || path.isAbsolute(relative) ? f : relative;
  };
  const libraries = (program.libraries ?? []).flatMap((l) => [l.option, l.option === "-L" ? from(l.value) : l.value]);
  return [...libraries, ...program.files.map(from)];
}
