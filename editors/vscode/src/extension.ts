// The kova extension: the language server kova-lsp, started over stdio for
// every .kova file; the colours come from the TextMate grammar alone.
import { ExtensionContext, workspace } from "vscode";
import { LanguageClient, LanguageClientOptions, ServerOptions } from "vscode-languageclient/node";

let client: LanguageClient | undefined;

export async function activate(context: ExtensionContext): Promise<void> {
  // A folder not trusted could name the programs to start: nothing runs.
  if (!workspace.isTrusted) return;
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
    synchronize: { fileEvents: workspace.createFileSystemWatcher("**/{kova.build,*.kova}") },
  };
  client = new LanguageClient("kova", "kova", serverOptions, clientOptions);
  context.subscriptions.push(client);
  await client.start();
}

export function deactivate(): Promise<void> | undefined {
  return client?.stop();
}
