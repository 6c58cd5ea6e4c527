// The Quill extension: the language server (`quillkit lsp`) for every .quill
// file, and the debugger type "quill", whose adapter is `quillmoor --dap`.
"use strict";
const vscode = require("vscode");

let client = null;

function startLanguageServer(context) {
  let lsp;
  try {
    lsp = require("vscode-languageclient/node");
  } catch (e) {
    // Packed without its dependencies: colours and the debugger still work.
    return;
  }
  const command = vscode.workspace.getConfiguration("quill").get("quillkitPath", "quillkit");
  const server = { command, args: ["lsp"], transport: lsp.TransportKind.stdio };
  client = new lsp.LanguageClient("quill", "Quill language server", { run: server, debug: server }, {
    documentSelector: [{ scheme: "file", language: "quill" }],
  });
  context.subscriptions.push({ dispose: () => client && client.stop() });
  client.start().catch((e) => vscode.window.showWarningMessage(`Quill: ${command} lsp did not start: ${e.message}`));
}

class AdapterFactory {
  createDebugAdapterDescriptor() {
    const engine = vscode.workspace.getConfiguration("quill").get("quillmoorPath", "quillmoor");
    return new vscode.DebugAdapterExecutable(engine, ["--dap"]);
  }
}

class ConfigurationProvider {
  resolveDebugConfiguration(folder, config) {
    if (!config.type && !config.request && !config.name) {
      config.type = "quill";
      config.request = "launch";
      config.name = "Play the game";
    }
    if (!config.sourceRoot && folder) config.sourceRoot = folder.uri.fsPath;
    if (!config.game) {
      return vscode.window.showInformationMessage("Quill: the launch configuration names no game (GAME.KZ0)").then(() => undefined);
    }
    return config;
  }
}

function activate(context) {
  startLanguageServer(context);
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory("quill", new AdapterFactory()),
    vscode.debug.registerDebugConfigurationProvider("quill", new ConfigurationProvider())
  );
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
