// The editors colour every word as kova reads it: each byte of every
// example and golden program is given the class `kova index` says its word
// piece has (or none), and the TextMate grammar (through vscode-textmate, as
// VS Code runs it) or Vim's syntax file (synID of each byte) must give the
// same. Lines are tokenized in order, each from the state the one before
// left, so a string or an expression that spills onto the next line shows.
// Usage: node word_classes.cjs textmate KOVA SOURCE_DIR GRAMMAR_JSON
//        node word_classes.cjs vim KOVA SOURCE_DIR VIM VIM_FILES_DIR
// (NODE_PATH holds vscode-textmate and vscode-oniguruma for textmate.)
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { execFileSync } = require("node:child_process");

const [mode, kova, sourceDir] = process.argv.slice(2);

// Every program the repository holds, in each form a user writes: the
// examples, the driver's golden sources, and the filters' golden inputs.
function programs() {
  const files = [];
  const add = (dir, keep) => {
    const full = path.join(sourceDir, dir);
    if (!fs.existsSync(full)) return;
    for (const name of fs.readdirSync(full).sort()) if (keep(name)) files.push(path.join(full, name));
  };
  add("examples", (n) => n.endsWith(".kova"));
  add("examples/packed", (n) => n.endsWith(".kova"));
  add("editors/vscode/test", (n) => n.endsWith(".kova"));
  for (const dir of ["kova", "sigils", "assort", "pack", "survey", "flat-survey"]) {
    const cases = path.join(sourceDir, "tests", dir);
    if (!fs.existsSync(cases)) continue;
    for (const c of fs.readdirSync(cases).sort()) {
      add(path.join("tests", dir, c), (n) => (dir === "kova" ? n.endsWith(".kova") : n === "in"));
    }
  }
  return files.filter((f) => fs.statSync(f).isFile());
}

// The class of each byte of each line, from kova index: a Map of line
// number to an array over the line's bytes (null where no piece lies).
function expectedClasses(file) {
  let out;
  try {
    out = execFileSync(kova, ["index", path.basename(file)], {
      cwd: path.dirname(file),
      encoding: "utf8",
      maxBuffer: 1 << 30,
      stdio: ["ignore", "pipe", "ignore"],
    });
  } catch {
    return null; // a source kova does not read (empty, not text): nothing to colour
  }
  const lines = new Map();
  for (const w of JSON.parse(out).words) {
    const bytes = [];
    for (const [start, end, cls] of w.classes) for (let b = start; b < end; b++) bytes[b] = cls;
    lines.set(w.line, bytes);
  }
  return lines;
}

function sourceLines(file) {
  const bytes = fs.readFileSync(file);
  const lines = [];
  let start = 0;
  for (let i = 0; i <= bytes.length; i++) {
    if (i === bytes.length || bytes[i] === 0x0a) {
      if (i === bytes.length && start === i) break;
      lines.push(bytes.subarray(start, i));
      start = i + 1;
    }
  }
  return lines;
}

const failures = [];
let compared = 0;
let skippedLines = 0;
let skippedFiles = 0;

// Compares one line's classes, byte by byte, and notes each run that differs.
function compare(file, n, text, want, got) {
  compared++;
  for (let b = 0; b < want.length || b < got.length; b++) {
    const w = want[b] ?? null;
    const g = got[b] ?? null;
    if (w === g) continue;
    let e = b;
    while (e < Math.max(want.length, got.length) && (want[e] ?? null) === w && (got[e] ?? null) === g) e++;
    const piece = text.subarray(b, e).toString("latin1");
    failures.push(`${path.relative(sourceDir, file)}:${n}:${b + 1}: '${piece}' is ${w ?? "nothing"} to kova, ${g ?? "nothing"} to the ${mode === "vim" ? "Vim syntax" : "grammar"}`);
    b = e - 1;
  }
}

// --- the TextMate grammar ---

const Scope_classes = [
  ["constant.numeric.byte.kova", "byte"],
  ["constant.numeric.kova", "number"],
  ["constant.numeric.address.kova", "number"],
  ["variable.other.label.kova", "label-reference"],
  ["entity.name.label.kova", "label-definition"],
  ["storage.modifier.operand.kova", "metadata"],
  ["entity.other.attribute-name.metadata.kova", "metadata"],
  ["variable.other.register.kova", "register"],
  ["string.quoted.double.kova", "string"],
  ["comment.line.number-sign.kova", "comment"],
  ["keyword.other.segment.kova", "header"],
  ["entity.name.section.kova", "segment"],
];
const scopeClass = new Map(Scope_classes);

async function textmate(grammarFile) {
  const textmate = require("vscode-textmate");
  const oniguruma = require("vscode-oniguruma");
  const wasm = fs.readFileSync(path.join(path.dirname(require.resolve("vscode-oniguruma")), "onig.wasm"));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async () => textmate.parseRawGrammar(fs.readFileSync(grammarFile, "utf8"), grammarFile),
  });
  const grammar = await registry.loadGrammar("source.kova");
  for (const file of programs()) {
    const expected = expectedClasses(file);
    if (expected === null) {
      skippedFiles++;
      continue;
    }
    let state = textmate.INITIAL;
    sourceLines(file).forEach((raw, i) => {
      // VS Code ends a line at CR LF as at LF; a lone CR ends one too, where
      // kova reads a blank, so such a line is not compared.
      const bytes = raw.length > 0 && raw[raw.length - 1] === 0x0d ? raw.subarray(0, raw.length - 1) : raw;
      const text = bytes.toString("utf8");
      const result = grammar.tokenizeLine(text, state);
      state = result.ruleStack;
      if (bytes.includes(0x0d) || !Buffer.from(text, "utf8").equals(bytes)) {
        skippedLines++;
        return;
      }
      const got = [];
      for (const token of result.tokens) {
        let cls = null;
        for (let s = token.scopes.length - 1; s >= 0 && cls === null; s--) cls = scopeClass.get(token.scopes[s]) ?? null;
        // UTF-16 units to bytes.
        const from = Buffer.byteLength(text.slice(0, token.startIndex), "utf8");
        const to = Buffer.byteLength(text.slice(0, token.endIndex), "utf8");
        for (let b = from; b < to; b++) got[b] = cls;
      }
      compare(file, i + 1, bytes, expected.get(i + 1) ?? [], got);
    });
  }
}

// --- Vim's syntax file ---

const Group_classes = [
  ["kovaByte", "byte"],
  ["kovaNumber", "number"],
  ["kovaAddressNumber", "number"],
  ["kovaIndirectNumber", "number"],
  ["kovaIndirectByte", "byte"],
  ["kovaSegmentAddress", "number"],
  ["kovaLabelReference", "label-reference"],
  ["kovaIndirectLabel", "label-reference"],
  ["kovaLabel", "label-definition"],
  ["kovaMetadata", "metadata"],
  ["kovaOperand", "metadata"],
  ["kovaRegister", "register"],
  ["kovaIndirectRegister", "register"],
  ["kovaAddressRegister", "register"],
  ["kovaString", "string"],
  ["kovaEscape", "string"],
  ["kovaComment", "comment"],
  ["kovaHeader", "header"],
  ["kovaSegmentName", "segment"],
];
const groupClass = new Map(Group_classes);

// Vim writes, for each line of each file, the syntax group of each byte
// (run-length coded); the files are read as bytes, with no line-end
// conversion, as kova reads them.
function vim(vimProgram, vimFiles) {
  const files = programs();
  const expected = files.map(expectedClasses);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "kova-vim-"));
  try {
    const list = path.join(tmp, "files");
    const out = path.join(tmp, "groups");
    fs.writeFileSync(list, files.filter((f, i) => expected[i] !== null).join("\n") + "\n");
    const script = path.join(__dirname, "word_classes.vim");
    execFileSync(vimProgram, ["-N", "-u", "NONE", "-i", "NONE", "-n", "-es",
      "-c", `set runtimepath^=${vimFiles}`, "-c", "syntax on",
      "-c", `let g:kova_files = '${list}' | let g:kova_out = '${out}'`, "-S", script], { stdio: ["ignore", "inherit", "inherit"] });
    const groups = new Map(); // file -> line -> [group per byte]
    let current = null;
    for (const line of fs.readFileSync(out, "latin1").split("\n")) {
      if (line.startsWith("F ")) {
        current = new Map();
        groups.set(line.slice(2), current);
      } else if (line.startsWith("L ")) {
        const [, n, runs] = line.split(" ");
        const got = [];
        for (const run of (runs ?? "").split(",").filter((r) => r !== "")) {
          const [name, count] = run.split(":");
          for (let k = 0; k < Number(count); k++) got.push(groupClass.get(name) ?? null);
        }
        current.set(Number(n), got);
      }
    }
    files.forEach((file, i) => {
      if (expected[i] === null) {
        skippedFiles++;
        return;
      }
      const lines = groups.get(file);
      if (!lines) {
        failures.push(`${file}: Vim wrote nothing for it`);
        return;
      }
      sourceLines(file).forEach((bytes, k) => {
        // Bytes that are not UTF-8 are Vim's to show as it decodes them, as
        // in the grammar's comparison.
        if (!Buffer.from(bytes.toString("utf8"), "utf8").equals(bytes)) {
          skippedLines++;
          return;
        }
        compare(file, k + 1, bytes, expected[i].get(k + 1) ?? [], lines.get(k + 1) ?? []);
      });
    });
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

async function main() {
  if (mode === "textmate") await textmate(process.argv[5]);
  else if (mode === "vim") vim(process.argv[5], process.argv[6]);
  else throw new Error(`unknown mode ${mode}`);
  for (const f of failures.slice(0, 60)) console.log(`FAIL ${f}`);
  if (failures.length > 60) console.log(`... and ${failures.length - 60} more`);
  console.log(`${compared} lines compared (${skippedLines} with a lone CR or bytes that are not UTF-8 left out, ` +
    `${skippedFiles} sources kova does not read): ${failures.length === 0 ? "passed" : `${failures.length} differences`}`);
  process.exit(failures.length === 0 && compared > 0 ? 0 : 1);
}
main().catch((e) => {
  console.log(e.stack);
  process.exit(1);
});
