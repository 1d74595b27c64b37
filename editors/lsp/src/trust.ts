// What the server may read: a folder's files are another's work (a cloned
// repository, a shared parent folder), so a kova.build is looked for only
// inside a workspace folder, and a source is read only when, links
// resolved, it is a regular file inside that folder (or a folder the user's
// setting allows) and smaller than kova takes. Every file is opened without
// blocking and judged by what the open gave (fstat, /proc/self/fd) before a
// byte is read, so a FIFO, a device or a link swapped in between is seen.
import * as fs from "node:fs";
import * as path from "node:path";

// What kova build takes of a program's sources in all: less than
// Driver_source_capacity of core/limits.h, 256 MiB.
export const Source_capacity = 0x10000000;
const Read_chunk = 0x10000;

// The folders the server trusts: the workspace folders, and where sources
// may lie outside them (the setting allowOutsideSources: true for anywhere,
// or a list of folders).
export interface Trust {
  folders: string[];
  outside: true | string[];
}

// The real path of p, or p itself where it does not resolve.
export function realPath(p: string): string {
  try {
    return fs.realpathSync.native(p);
  } catch {
    return path.resolve(p);
  }
}

export function inside(file: string, folder: string): boolean {
  const rel = path.relative(folder, file);
  return rel === "" || (!rel.startsWith("..") && !path.isAbsolute(rel));
}

// The innermost workspace folder that holds file (as written), or null.
export function workspaceOf(trust: Trust, file: string): string | null {
  let best: string | null = null;
  for (const folder of trust.folders) {
    if (inside(file, folder) && (best === null || folder.length > best.length)) best = folder;
  }
  return best;
}

// Whether a source at real path may be read for a program of workspace
// folder root.
export function admitted(trust: Trust, root: string, real: string): boolean {
  if (inside(real, realPath(root))) return true;
  if (trust.outside === true) return true;
  return trust.outside.some((f) => inside(real, realPath(f)));
}

function outsideReason(real: string): string {
  return `lies outside the workspace folder (it is ${real}); the setting kova.allowOutsideSources allows it`;
}

export type Read = { text: string } | { refused: string };

function kindOf(st: fs.Stats): string {
  if (st.isDirectory()) return "a folder";
  if (st.isFIFO()) return "a FIFO";
  if (st.isCharacterDevice() || st.isBlockDevice()) return "a device";
  if (st.isSocket()) return "a socket";
  return "not a regular file";
}

// The text of file when it is a regular file of fewer than limit bytes
// whose real path may is true of; else why not.
export function readFile(file: string, may: (real: string) => boolean, limit = Source_capacity): Read {
  // Judged before the open too: opening some devices does something.
  try {
    const st = fs.statSync(file);
    if (!st.isFile()) return { refused: `is ${kindOf(st)}, not a source` };
  } catch (e) {
    return { refused: `cannot be read (${(e as NodeJS.ErrnoException).code ?? String(e)})` };
  }
  if (!may(realPath(file))) return { refused: outsideReason(realPath(file)) };
  let fd: number;
  try {
    fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK | fs.constants.O_NOCTTY);
  } catch (e) {
    return { refused: `cannot be read (${(e as NodeJS.ErrnoException).code ?? String(e)})` };
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile()) return { refused: `is ${kindOf(st)}, not a source` };
    let real: string;
    try {
      real = fs.readlinkSync(`/proc/self/fd/${fd}`);
    } catch {
      real = realPath(file);
    }
    if (!may(real)) return { refused: outsideReason(real) };
    if (st.size >= limit) return { refused: `is ${st.size >> 20} MiB; kova takes less than ${limit >> 20} MiB of sources` };
    // A file of /proc says size 0 and holds more: the reading stops at the
    // limit whatever the size said.
    const chunks: Buffer[] = [];
    let total = 0;
    for (;;) {
      const chunk = Buffer.allocUnsafe(Math.max(Math.min(st.size - total + 1, limit - total), Read_chunk));
      const n = fs.readSync(fd, chunk, 0, chunk.length, null);
      if (n === 0) break;
      chunks.push(chunk.subarray(0, n));
      total += n;
      if (total >= limit) return { refused: `holds ${limit >> 20} MiB or more; kova takes less` };
    }
    return { text: Buffer.concat(chunks, total).toString("utf8") };
  } catch (e) {
    return { refused: `cannot be read (${(e as NodeJS.ErrnoException).code ?? String(e)})` };
  } finally {
    fs.closeSync(fd);
  }
}

// Whether something is at p (a link counts, wherever it points).
export function present(p: string): boolean {
  try {
    fs.lstatSync(p);
    return true;
  } catch {
    return false;
  }
}
