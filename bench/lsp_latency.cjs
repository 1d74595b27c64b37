// kova-lsp's diagnostics as a typist meets them: the 1,000-line program of the
// editors' tests opened, mistyped (three keystrokes 20 ms apart), and the time
// from the last keystroke to the diagnostics that name the unknown label, once
// a round, in one server. Prints the times in ms as a JSON list.
// Usage: node lsp_latency.cjs ROUNDS, with KOVA_LSP (the launcher) and
// NODE_PATH (the server's packages) set.
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { uri, startServer, initialized, open, writeLongProgram, mistype, mend } = require(
  "../editors/tests/lsp_client.cjs",
);

async function main() {
  const rounds = Number(process.argv[2]);
  if (!Number.isInteger(rounds) || rounds < 1) throw new Error(`usage: lsp_latency.cjs ROUNDS (a whole number, 1 or more)`);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "kova-lsp-bench-"));
  const { file, lines } = writeLongProgram(folder);
  const server = startServer();
  const times = [];
  try {
    await initialized(server, folder);
    open(server, file);
    await server.diagnostics(uri(file));
    let version = 1;
    for (let i = 0; i < rounds; i++) {
      version = await mistype(server, file, lines, version);
      const typed = performance.now();
      const [d] = await server.diagnostics(uri(file), (d) => d.length > 0);
      times.push(performance.now() - typed);
      if (!/^unknown label 'Blok-/.test(d.message)) throw new Error(`unexpected diagnostic: ${d.message}`);
      version = mend(server, file, lines, version);
      await server.diagnostics(uri(file), (d) => d.length === 0);
    }
  } finally {
    await server.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
  process.stdout.write(JSON.stringify(times.map((t) => Math.round(t * 10) / 10)) + "\n");
}

main().catch((e) => {
  process.stderr.write(`${e.message || e}\n`);
  process.exit(1);
});
