// The kova extension: the language server kova-lsp, started over stdio for
// every .kova file (the colours come from the TextMate grammar alone); the
// tasks kova build and kova run, whose reports the problem matcher $kova
// reads; the commands that run them and restart the server; and the path of
// the built program, which the debug configuration hands gdb.
import {
  commands,
  ExtensionContext,
  ProcessExecution,
  Task,
  TaskDefinition,
  TaskGroup,
  TaskPanelKind,
  TaskRevealKind,
  tasks,
  TaskScope,
  Uri,
  window,
  workspace,
  WorkspaceFolder,
} from "vscode";
import { LanguageClient, LanguageClientOptions, ServerOptions } from "vscode-languageclient/node";
import * as path from "node:path";
import { builtProgram, kovaCommand, Program, programListedBy, programOf, sourceArguments } from "./program";

let client: LanguageClient | undefined;

// What tasks.json may say of a kova task (contributes.taskDefinitions).
interface KovaTaskDefinition extends TaskDefinition {
  command: "build" | "run";
  sources?: string[];
}

function kovaToRun(): string {
  const settings = workspace.getConfiguration("kova");
  return kovaCommand(settings.get<string>("path"), settings.get<string>("server.path"));
}

// The program of the active kova editor (or kova.build), else the program
// of the workspace's one kova.build.
async function currentProgram(): Promise<Program | undefined> {
  const document = window.activeTextEditor?.document;
  if (document && document.uri.scheme === "file") {
    if (document.languageId === "kova") return programOf(document.uri.fsPath);
    if (document.languageId === "kova-build") return programListedBy(document.uri.fsPath);
  }
  const lists = await workspace.findFiles("**/kova.build", "**/node_modules/**", 2);
  return lists.length === 1 ? programListedBy(lists[0].fsPath) : undefined;
}

function workspaceFolderOf(program: Program): WorkspaceFolder | undefined {
  return workspace.getWorkspaceFolder(Uri.file(program.files[0]));
}

// kova build or kova run of the program, from its workspace folder, so that
// the reports name the sources as $kova finds them.
function kovaTask(definition: KovaTaskDefinition, program: Program): Task {
  const folder = workspaceFolderOf(program);
  const cwd = folder?.uri.fsPath;
  const execution = new ProcessExecution(kovaToRun(), [definition.command, ...sourceArguments(program, cwd)], {
    cwd: cwd ?? program.folder,
  });
  const task = new Task(definition, folder ?? TaskScope.Workspace, definition.command, "kova", execution, ["$kova"]);
  if (definition.command === "build") {
    task.group = TaskGroup.Build;
  } else {
    // The program reads its standard input from the terminal.
    task.presentationOptions = { reveal: TaskRevealKind.Always, focus: true, panel: TaskPanelKind.Dedicated };
  }
  return task;
}

// A task of tasks.json: its sources (relative to its workspace folder), or
// the current program where it names none.
async function resolveKovaTask(task: Task): Promise<Task | undefined> {
  const definition = task.definition as KovaTaskDefinition;
  let program: Program | undefined;
  if (definition.sources && definition.sources.length > 0) {
    const base = typeof task.scope === "object" ? task.scope.uri.fsPath : workspace.workspaceFolders?.[0]?.uri.fsPath;
    if (base === undefined) return undefined;
    const files = definition.sources.map((s) => path.resolve(base, s));
    program = { folder: path.dirname(files[0]), files };
  } else {
    program = await currentProgram();
  }
  return program ? kovaTask(definition, program) : undefined;
}

async function runOnCurrentProgram(command: "build" | "run"): Promise<void> {
  const program = await currentProgram();
  if (!program) {
    window.showErrorMessage("kova: no program to " + command + ": open one of its .kova files or its kova.build");
    return;
  }
  await workspace.saveAll(false);
  await tasks.executeTask(kovaTask({ type: "kova", command }, program));
}

function startClient(): LanguageClient {
  const settings = workspace.getConfiguration("kova");
  const kova = settings.get<string>("path");
  const env = kova ? { ...process.env, KOVA: kova } : process.env;
  const serverOptions: ServerOptions = {
    command: settings.get<string>("server.path") || "kova-lsp",
    args: ["--stdio"],
    options: { env },
  };
  const clientOptions: LanguageClientOptions = {
    documentSelector: [{ scheme: "file", language: "kova" }],
    // kova.build says which files form a program; a source saved elsewhere
    // changes what its program builds to.
    synchronize: {
      fileEvents: workspace.createFileSystemWatcher("**/{kova.build,*.kova}"),
      configurationSection: "kova",
    },
  };
  return new LanguageClient("kova", "kova", serverOptions, clientOptions);
}

export async function activate(context: ExtensionContext): Promise<void> {
  // A folder not trusted could name the programs to start: nothing runs.
  if (!workspace.isTrusted) return;
  context.subscriptions.push(
    tasks.registerTaskProvider("kova", {
      provideTasks: async () => {
        const program = await currentProgram();
        return program ? [kovaTask({ type: "kova", command: "build" }, program), kovaTask({ type: "kova", command: "run" }, program)] : [];
      },
      resolveTask: resolveKovaTask,
    }),
    commands.registerCommand("kova.build", () => runOnCurrentProgram("build")),
    commands.registerCommand("kova.run", () => runOnCurrentProgram("run")),
    commands.registerCommand("kova.restartServer", async () => {
      // A changed kova.server.path or kova.path takes effect here.
      if (client) {
        const old = client;
        client = undefined;
        await old.stop().catch(() => undefined);
      }
      client = startClient();
      await client.start();
    }),
    // ${command:kova.programPath} in a launch configuration: what gdb runs.
    commands.registerCommand("kova.programPath", async () => {
      const program = await currentProgram();
      if (!program) throw new Error("kova: no program to debug: open one of its .kova files or its kova.build");
      return builtProgram(program);
    }),
    { dispose: () => client?.stop() },
  );
  // Without the server the tasks and commands still work.
  client = startClient();
  try {
    await client.start();
  } catch (e) {
    const why = e instanceof Error ? e.message : String(e);
    window.showErrorMessage(`kova: kova-lsp did not start (${why}); see the setting kova.server.path, then run kova: Restart the language server`);
  }
}

export function deactivate(): Promise<void> | undefined {
  return client?.stop();
}
