// Every word of every example has a scope of the grammar's own: read from
// the snapshots vscode-tmgrammar-snap wrote (a ">" line of source, then "#"
// lines of carets and the scopes under them). A header line is a header, a
// label's line a label definition.
// Usage: node grammar_words.js DIR (the examples and their .snap files)
const fs = require("node:fs");
const path = require("node:path");

const failures = [];
let words = 0;
function check(file) {
  const lines = fs.readFileSync(file, "utf8").split("\n");
  let source = null;
  let number = 0;
  const scopes = new Map(); // source line -> list of scopes
  for (const line of lines) {
    if (line.startsWith(">")) {
      source = line.slice(1);
      number++;
      scopes.set(number, []);
      continue;
    }
    const m = /^#( *)(\^+) (.*)$/.exec(line);
    if (!m || source === null) continue;
    const start = m[1].length;
    const text = source.slice(start, start + m[2].length);
    scopes.get(number).push(m[3]);
    if (m[3] === "source.kova" && text.trim() !== "") failures.push(`${file}:${number}: '${text}' has no scope`);
    if (text.trim() !== "") words++;
  }
  const sourceLines = lines.filter((l) => l.startsWith(">")).map((l) => l.slice(1));
  sourceLines.forEach((text, i) => {
    const got = scopes.get(i + 1).join(" ");
    if (/^==\s/.test(text) && !got.includes("keyword.other.segment.kova")) failures.push(`${file}:${i + 1}: header not a header`);
    if (/^\S+:\s*(#.*)?$/.test(text) && !got.includes("entity.name.label.kova")) failures.push(`${file}:${i + 1}: label not a label`);
  });
}
const dir = process.argv[2];
const snaps = fs.readdirSync(dir, { recursive: true }).filter((f) => f.endsWith(".snap"));
for (const f of snaps) check(path.join(dir, f));
for (const f of failures.slice(0, 40)) console.log(`FAIL ${f}`);
console.log(`${snaps.length} examples, ${words} scoped tokens: ${failures.length === 0 ? "passed" : "failed"}`);
process.exit(failures.length === 0 && snaps.length > 0 ? 0 : 1);
