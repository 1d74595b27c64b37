// The VS Code package's manifest against what VS Code reads of it, since VS
// Code itself cannot run here: the fields a package needs, each contribution
// point's shape, the files they name, the commands declared against those
// the code registers, the grammars' patterns compiled by the same regex
// engine VS Code uses; the problem matcher against kova build's real
// reports; the snippets, filled with their defaults, built and run; and the
// sources and built file of a program as the tasks and gdb are given them.
// Usage: node vscode_package.cjs VSCODE_BUILD_DIR KOVA GOLDEN_KOVA_CASES
// (NODE_PATH holds vscode-oniguruma.)
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { spawnSync } = require("node:child_process");

const [dir, kovaGiven, cases] = process.argv.slice(2);
const kova = path.resolve(kovaGiven);
const manifest = JSON.parse(fs.readFileSync(path.join(dir, "package.json"), "utf8"));
const contributes = manifest.contributes ?? {};
const failures = [];
let checks = 0;
function check(ok, what) {
  checks++;
  if (!ok) failures.push(what);
  return ok;
}
const isString = (v) => typeof v === "string" && v !== "";
const isStrings = (v) => Array.isArray(v) && v.every(isString);
function fileIn(relative, what) {
  return check(isString(relative) && fs.existsSync(path.join(dir, relative)), `${what}: ${relative} is not in the package`);
}
function readJson(relative, what) {
  try {
    return JSON.parse(fs.readFileSync(path.join(dir, relative), "utf8"));
  } catch (e) {
    check(false, `${what}: ${relative} is not JSON: ${e.message}`);
    return null;
  }
}

// --- the package itself ---
check(/^[a-z0-9][a-z0-9-]*$/.test(manifest.name ?? ""), "name: lower case, digits and '-'");
check(/^\d+\.\d+\.\d+$/.test(manifest.version ?? ""), "version: MAJOR.MINOR.PATCH");
check(isString(manifest.publisher), "publisher is missing");
check(/^\^?\d+\.\d+\.\d+$/.test(manifest.engines?.vscode ?? ""), "engines.vscode: a version range such as ^1.82.0");
check(isString(manifest.license), "license is missing");
fileIn(manifest.main, "main");
fileIn("LICENSE", "the licence");
fileIn("README.md", "the README");
if (fileIn(manifest.icon, "icon")) {
  const png = fs.readFileSync(path.join(dir, manifest.icon));
  check(png.subarray(1, 4).toString("latin1") === "PNG", "icon: not a PNG");
  check(png.readUInt32BE(16) >= 128 && png.readUInt32BE(20) >= 128, "icon: smaller than 128 by 128");
}
check(isStrings(manifest.activationEvents ?? []), "activationEvents: a list of strings");
const Categories = ["Programming Languages", "Snippets", "Linters", "Themes", "Debuggers", "Formatters", "Keymaps",
  "SCM Providers", "Other", "Extension Packs", "Language Packs", "Data Science", "Machine Learning", "Visualization",
  "Notebooks", "Education", "Testing"];
check((manifest.categories ?? []).every((c) => Categories.includes(c)), `categories: one of ${Categories.join(", ")}`);

const Points = ["languages", "grammars", "breakpoints", "debuggers", "taskDefinitions", "problemMatchers", "snippets",
  "commands", "menus", "configuration"];
for (const key of Object.keys(contributes)) check(Points.includes(key), `contributes.${key}: not a point this check knows`);

// --- languages, grammars, breakpoints, snippets ---
const languages = new Set();
for (const [i, l] of (contributes.languages ?? []).entries()) {
  const what = `contributes.languages[${i}]`;
  check(/^[a-z][a-z0-9-]*$/.test(l.id ?? ""), `${what}.id`);
  check(!languages.has(l.id), `${what}: id ${l.id} twice`);
  languages.add(l.id);
  check(isStrings(l.extensions ?? []) && (l.extensions ?? []).every((e) => e.startsWith(".")), `${what}.extensions`);
  check(isStrings(l.filenames ?? []), `${what}.filenames`);
  check((l.extensions ?? []).length + (l.filenames ?? []).length > 0, `${what}: names no file`);
  if (l.configuration !== undefined && fileIn(l.configuration, `${what}.configuration`)) {
    const c = readJson(l.configuration, `${what}.configuration`);
    check(c === null || typeof c.comments === "object", `${what}.configuration: no comments`);
  }
}
check(languages.has("kova") && languages.has("kova-build"), "the languages kova and kova-build");
check((contributes.languages ?? []).some((l) => (l.filenames ?? []).includes("kova.build")), "kova.build is no language's file");

const compile = [];
for (const [i, g] of (contributes.grammars ?? []).entries()) {
  const what = `contributes.grammars[${i}]`;
  check(languages.has(g.language), `${what}.language ${g.language} is not a language`);
  if (!fileIn(g.path, `${what}.path`)) continue;
  const grammar = readJson(g.path, `${what}.path`);
  if (grammar === null) continue;
  check(grammar.scopeName === g.scopeName, `${what}: scopeName ${g.scopeName}, the file says ${grammar.scopeName}`);
  // Every rule's patterns, and every include found.
  const walk = (rule, where) => {
    for (const key of ["match", "begin", "end", "while"]) if (rule[key] !== undefined) compile.push([rule[key], `${g.path} ${where}.${key}`]);
    if (typeof rule.include === "string" && rule.include.startsWith("#")) {
      check(grammar.repository?.[rule.include.slice(1)] !== undefined, `${g.path} ${where}: include ${rule.include} is not in the repository`);
    }
    (rule.patterns ?? []).forEach((p, k) => walk(p, `${where}.patterns[${k}]`));
  };
  walk(grammar, "");
  for (const [name, rule] of Object.entries(grammar.repository ?? {})) walk(rule, `repository.${name}`);
}
for (const [i, b] of (contributes.breakpoints ?? []).entries()) {
  check(languages.has(b.language), `contributes.breakpoints[${i}].language ${b.language} is not a language`);
}
check((contributes.breakpoints ?? []).some((b) => b.language === "kova"), "no breakpoints in kova files");
const snippets = [];
for (const [i, s] of (contributes.snippets ?? []).entries()) {
  const what = `contributes.snippets[${i}]`;
  check(languages.has(s.language), `${what}.language`);
  if (!fileIn(s.path, `${what}.path`)) continue;
  const file = readJson(s.path, `${what}.path`) ?? {};
  for (const [name, snippet] of Object.entries(file)) {
    check(isString(snippet.prefix) || isStrings(snippet.prefix), `${s.path} ${name}: prefix`);
    check(isString(snippet.body) || (Array.isArray(snippet.body) && snippet.body.every((l) => typeof l === "string")), `${s.path} ${name}: body`);
    check(isString(snippet.description), `${s.path} ${name}: description`);
    snippets.push([name, snippet]);
  }
}

// --- commands, against the code that registers them ---
const registered = new Set();
const sources = path.join(dir, "src");
for (const f of fs.readdirSync(sources).filter((f) => f.endsWith(".ts"))) {
  for (const m of fs.readFileSync(path.join(sources, f), "utf8").matchAll(/registerCommand\(\s*"([^"]+)"/g)) registered.add(m[1]);
}
const declared = new Set();
for (const [i, c] of (contributes.commands ?? []).entries()) {
  check(isString(c.command) && isString(c.title), `contributes.commands[${i}]: command and title`);
  check(!declared.has(c.command), `contributes.commands[${i}]: ${c.command} twice`);
  declared.add(c.command);
  check(registered.has(c.command), `command ${c.command} is declared and never registered`);
}
for (const c of registered) check(declared.has(c), `command ${c} is registered and not declared`);
for (const c of ["kova.build", "kova.run", "kova.restartServer"]) check(declared.has(c), `no command ${c}`);
for (const [menu, items] of Object.entries(contributes.menus ?? {})) {
  for (const item of items) check(declared.has(item.command), `menus.${menu}: ${item.command} is not a command`);
}
for (const [name, p] of Object.entries(contributes.configuration?.properties ?? {})) {
  // A setting's type is one JSON schema type or a list of them.
  const schemaTypes = ["string", "boolean", "number", "integer", "array", "object", "null"];
  const types = Array.isArray(p.type) ? p.type : [p.type];
  check(types.length > 0 && types.every((t) => schemaTypes.includes(t)) && isString(p.description), `configuration ${name}: type and description`);
  check(p.scope === undefined || ["application", "machine", "machine-overridable", "window", "resource", "language-overridable"].includes(p.scope), `configuration ${name}: scope`);
}

// --- tasks and the debug configuration ---
const taskCommands = new Set();
for (const [i, t] of (contributes.taskDefinitions ?? []).entries()) {
  const what = `contributes.taskDefinitions[${i}]`;
  check(isString(t.type) && typeof t.properties === "object", `${what}: type and properties`);
  for (const r of t.required ?? []) check(t.properties?.[r] !== undefined, `${what}: required ${r} is not a property`);
  for (const [name, p] of Object.entries(t.properties ?? {})) check(isString(p.type), `${what}.properties.${name}.type`);
  for (const c of t.properties?.command?.enum ?? []) taskCommands.add(`${t.type}: ${c}`);
}
check(taskCommands.has("kova: build") && taskCommands.has("kova: run"), "no task kova build and kova run");
// A snippet body writes ^"\${...}" for a string that keeps ${...} (the
// snippet escape \$ keeps it from being a placeholder).
const unsnippet = (v) => (typeof v === "string" && v.startsWith('^"') && v.endsWith('"') ? v.slice(2, -1).replace(/\\\$/g, "$") : v);
for (const [i, d] of (contributes.debuggers ?? []).entries()) {
  const what = `contributes.debuggers[${i}]`;
  check(isString(d.type), `${what}.type`);
  for (const l of d.languages ?? []) check(languages.has(l), `${what}.languages: ${l} is not a language`);
  const configurations = (d.initialConfigurations ?? []).map((c, k) => [c, `${what}.initialConfigurations[${k}]`]);
  for (const [k, s] of (d.configurationSnippets ?? []).entries()) {
    check(isString(s.label) && isString(s.description) && typeof s.body === "object", `${what}.configurationSnippets[${k}]`);
    const body = Object.fromEntries(Object.entries(s.body ?? {}).map(([key, v]) => [key, unsnippet(v)]));
    configurations.push([body, `${what}.configurationSnippets[${k}].body`]);
  }
  check(configurations.length > 0, `${what}: no configuration`);
  for (const [c, where] of configurations) {
    check(c.type === d.type && isString(c.name) && ["launch", "attach"].includes(c.request), `${where}: type, name, request`);
    check(c.MIMode === "gdb", `${where}: MIMode gdb`);
    for (const m of JSON.stringify(c).matchAll(/\$\{command:([^}]+)\}/g)) check(registered.has(m[1]), `${where}: \${command:${m[1]}} is not registered`);
    if (c.preLaunchTask !== undefined) check(taskCommands.has(c.preLaunchTask), `${where}: preLaunchTask ${c.preLaunchTask} is no task`);
  }
}
check((contributes.debuggers ?? []).some((d) => d.type === "cppdbg"), "no gdb configuration (cppdbg)");

// --- the problem matcher, on kova build's own reports ---
const matchers = contributes.problemMatchers ?? [];
const matcher = matchers.find((m) => m.name === "kova");
let regexp = null;
if (check(matcher !== undefined, "no problem matcher kova")) {
  check(isString(matcher.owner), "problem matcher: owner");
  const location = matcher.fileLocation;
  check(["absolute", "relative", "autoDetect"].includes(Array.isArray(location) ? location[0] : location), "problem matcher: fileLocation");
  try {
    regexp = new RegExp(matcher.pattern.regexp);
  } catch (e) {
    check(false, `problem matcher: ${e.message}`);
  }
  const groups = regexp ? new RegExp(`${regexp.source}|`).exec("").length - 1 : 0;
  for (const key of ["file", "line", "severity", "code", "message"]) {
    const n = matcher.pattern[key];
    check(n === undefined || (Number.isInteger(n) && n >= 1 && n <= groups), `problem matcher: ${key} group ${n}`);
  }
}
const task = (contributes.taskDefinitions ?? [])[0];
check(task !== undefined, "no task definition");
function matched(line) {
  const m = regexp.exec(line);
  if (!m) return null;
  const p = matcher.pattern;
  return { file: m[p.file], line: Number(m[p.line]), severity: m[p.severity], code: p.code ? m[p.code] : undefined, message: m[p.message] };
}
let reports = 0;
if (regexp) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "kova-matcher-"));
  try {
    for (const c of fs.readdirSync(cases).sort()) {
      const caseDir = path.join(cases, c);
      if (!fs.existsSync(path.join(caseDir, "args")) || !fs.existsSync(path.join(caseDir, "status"))) continue;
      const args = fs.readFileSync(path.join(caseDir, "args"), "utf8").split("\n").filter((a) => a !== "");
      if (args[0] !== "build" || fs.readFileSync(path.join(caseDir, "status"), "utf8").trim() === "0") continue;
      // A copy, so that nothing is written among the cases.
      const work = path.join(scratch, c);
      fs.cpSync(caseDir, work, { recursive: true });
      const run = spawnSync(kova, args, { cwd: work, encoding: "utf8" });
      for (const line of run.stderr.split("\n")) {
        const report = /^(\S.*?):(\d+): (error|warning)(?:\[[^\]]+\])?: (.*)$/.exec(line);
        const got = matched(line);
        if (report === null) {
          check(got === null, `${c}: the matcher takes '${line}', which is no report of a line`);
          continue;
        }
        reports++;
        if (!check(got !== null, `${c}: the matcher misses '${line}'`)) continue;
        const source = path.join(work, got.file);
        const lines = fs.existsSync(source) ? fs.readFileSync(source, "utf8").split("\n").length : 0;
        check(got.file === report[1] && got.line === Number(report[2]) && got.line <= lines, `${c}: '${line}' read as ${got.file}:${got.line}`);
        check(got.severity === report[3] && got.message === report[4], `${c}: '${line}' read as ${got.severity}: ${got.message}`);
      }
    }
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  check(reports >= 20, `only ${reports} reports of kova build to match`);
  // A warning names its kind in brackets; the path may hold ':' and ' '.
  const w = matched("src/my lib:2.kova:14: warning[KIND]: 'Foo:3: error: x' is what it says");
  check(w !== null && w.file === "src/my lib:2.kova" && w.line === 14 && w.severity === "warning" && w.code === "KIND" &&
    w.message === "'Foo:3: error: x' is what it says", `the matcher reads a warning as ${JSON.stringify(w)}`);
}

// --- the snippets: filled with their defaults, they make a program kova runs ---
function fill(snippet) {
  const body = Array.isArray(snippet.body) ? snippet.body.join("\n") : snippet.body;
  let text = body;
  for (let again = true; again; ) {
    const next = text.replace(/\$\{\d+:([^{}]*)\}/g, "$1").replace(/\$\{\d+\|([^,|]*)[^}]*\|\}/g, "$1");
    again = next !== text;
    text = next;
  }
  return text.replace(/\$\{?\d+\}?/g, "");
}
const byName = Object.fromEntries(snippets);
if (check(byName.Program && byName["System call"] && byName.Function, "snippets: Program, System call and Function")) {
  const call = fill(byName["System call"]).split("\n").map((l) => "  " + l).join("\n");
  const program = fill(byName.Program).replace(/^== data/m, `${fill(byName.Function)}\n\n== data`)
    .replace(/^Entry:\n/m, `Entry:\n${call}\n  e8/call Name/disp32\n`);
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "kova-snippets-"));
  try {
    fs.writeFileSync(path.join(scratch, "snippets.kova"), program);
    const run = spawnSync(kova, ["run", "snippets.kova"], { cwd: scratch, encoding: "utf8" });
    check(run.status === 0 && run.stderr === "", `the snippets' program (status ${run.status}):\n${program}\n${run.stderr}`);
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

// --- the program the tasks build and the debugger runs ---
// program.ts, bundled as the extension's bundle takes it in, on a workspace
// of a two-source program under a kova.build and a file of its own: its
// sources, kova build of them from the workspace folder as the tasks run
// it, the file ${command:kova.programPath} names, and the reports where
// the problem matcher (relative to the workspace folder) finds them.
function checkProgram() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "kova-program-"));
  try {
    const bundle = path.join(scratch, "program.js");
    const esbuild = spawnSync(path.join(dir, "node_modules/.bin/esbuild"),
      [path.join(dir, "src/program.ts"), "--bundle", "--platform=node", "--format=cjs", `--outfile=${bundle}`], { encoding: "utf8" });
    if (!check(esbuild.status === 0, `esbuild of program.ts: ${esbuild.stderr}`)) return;
    const { programOf, builtProgram, sourceArguments } = require(bundle);
    const ws = path.join(scratch, "ws");
    const files = {
      "prog/kova.build": "main.kova\n# the library\n\nlib/helper.kova\n",
      "prog/main.kova": "== code 0x09000000\nEntry:\n  e8/call Helper/disp32\n  89/copy %ebx 0/r32/eax\n  b8/copy-to-eax 1/imm32/exit\n  cd/syscall 80/imm8\n",
      "prog/lib/helper.kova": "== code\nHelper:\n  b8/copy-to-eax 7/imm32\n  c3/return\n",
      "lone.kova": "== code 0x09000000\nEntry:\n  e8/call Nowhere/disp32\n",
    };
    for (const [name, text] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(ws, name)), { recursive: true });
      fs.writeFileSync(path.join(ws, name), text);
    }
    const program = programOf(path.join(ws, "prog/lib/helper.kova"));
    check(JSON.stringify(program.files) === JSON.stringify([path.join(ws, "prog/main.kova"), path.join(ws, "prog/lib/helper.kova")]),
      `the program of helper.kova: ${JSON.stringify(program)}`);
    const args = sourceArguments(program, ws);
    check(JSON.stringify(args) === JSON.stringify(["prog/main.kova", "prog/lib/helper.kova"]), `the sources as given: ${args}`);
    const build = spawnSync(kova, ["build", ...args], { cwd: ws, encoding: "utf8" });
    const built = builtProgram(program);
    check(build.status === 0 && fs.existsSync(built), `kova build ${args.join(" ")} wrote no ${built}: ${build.stderr}`);
    check(spawnSync(built).status === 7, `${built} does not exit with 7`);
    // A kova.build's -l and -L lines are kova's options, not sources.
    fs.writeFileSync(path.join(ws, "prog/kova.build"), "-l std\n-L lib\nmain.kova\nlib/helper.kova\n");
    fs.writeFileSync(path.join(ws, "prog/main.kova"), files["prog/main.kova"].replace(/  89[^]*/, "  50/push-eax\n  e8/call std-exit/disp32\n"));
    const linked = programOf(path.join(ws, "prog/main.kova"));
    const linkedArgs = sourceArguments(linked, ws);
    check(JSON.stringify(linkedArgs) === JSON.stringify(["-l", "std", "-L", "prog/lib", "prog/main.kova", "prog/lib/helper.kova"]),
      `the arguments of a program on std: ${linkedArgs}`);
    const std = spawnSync(kova, ["build", ...linkedArgs], { cwd: ws, encoding: "utf8" });
    check(std.status === 0 && spawnSync(built).status === 7, `kova build ${linkedArgs.join(" ")}: ${std.stderr}`);
    const lone = programOf(path.join(ws, "lone.kova"));
    check(lone.files.length === 1 && builtProgram(lone) === path.join(ws, "lone"), `the program of lone.kova: ${JSON.stringify(lone)}`);
    const broken = spawnSync(kova, ["build", ...sourceArguments(lone, ws)], { cwd: ws, encoding: "utf8" });
    const report = regexp ? matched(broken.stderr.split("\n")[0]) : null;
    check(report !== null && path.resolve(ws, report.file) === path.join(ws, "lone.kova") && report.line === 3,
      `the report of lone.kova: ${broken.stderr}`);
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}
checkProgram();

async function main() {
  // The grammars' patterns through Oniguruma, as VS Code compiles them.
  const oniguruma = require("vscode-oniguruma");
  const wasm = fs.readFileSync(path.join(path.dirname(require.resolve("vscode-oniguruma")), "onig.wasm"));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  for (const [source, where] of compile) {
    let ok = true;
    try {
      new oniguruma.OnigScanner([source]).dispose();
    } catch {
      ok = false;
    }
    check(ok, `${where}: the pattern does not compile`);
  }
  for (const f of failures) console.log(`FAIL ${f}`);
  console.log(`${checks - failures.length} passed, ${failures.length} failed (${reports} reports of kova build matched)`);
  process.exit(failures.length === 0 ? 0 : 1);
}
main().catch((e) => {
  console.log(e.stack);
  process.exit(1);
});
