// The VS Code extension's grammar loaded as the editor loads it: found through
// the extension's package.json, read by vscode-textmate with the Oniguruma
// regular expressions (vscode-oniguruma), and run over every line of the
// Quill sources given. A line comment must come out as a comment, a string
// as a string, and each word of `keywords` as a word of the language.
// Usage: node grammar_load.js EXTENSION_DIR KEYWORDS_FILE SOURCE...
"use strict";
const fs = require("fs");
const path = require("path");
const vsctm = require("vscode-textmate");
const oniguruma = require("vscode-oniguruma");

async function main() {
  const [extension, keywordsFile, ...sources] = process.argv.slice(2);
  const manifest = JSON.parse(fs.readFileSync(path.join(extension, "package.json"), "utf8"));
  const language = (manifest.contributes.languages || []).find((l) => (l.extensions || []).includes(".quill"));
  if (!language) throw new Error("package.json gives no language for .quill files");
  const entry = (manifest.contributes.grammars || []).find((g) => g.language === language.id);
  if (!entry) throw new Error(`package.json gives no grammar for the language ${language.id}`);
  const wasm = fs.readFileSync(require.resolve("vscode-oniguruma/release/onig.wasm"));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (scopeName) => {
      if (scopeName !== entry.scopeName) return null;
      const file = path.join(extension, entry.path);
      return vsctm.parseRawGrammar(fs.readFileSync(file, "utf8"), file);
    },
  });
  const grammar = await registry.loadGrammar(entry.scopeName);
  if (!grammar) throw new Error(`the grammar ${entry.scopeName} did not load`);
  const keywords = new Set(fs.readFileSync(keywordsFile, "utf8").split(/\s+/).filter(Boolean));
  const problems = [];
  let lines = 0;
  for (const file of sources) {
    let stack = vsctm.INITIAL;
    fs.readFileSync(file, "utf8").split("\n").forEach((line, i) => {
      const r = grammar.tokenizeLine(line, stack);
      stack = r.ruleStack;
      lines++;
      const scopesAt = (at) => (r.tokens.find((t) => t.startIndex <= at && at < t.endIndex) || { scopes: [] }).scopes;
      const where = `${file}:${i + 1}`;
      const code = line.replace(/"(?:\\.|[^"\\])*"/g, (s) => " ".repeat(s.length));
      const comment = code.indexOf("//");
      if (comment >= 0 && !scopesAt(comment).some((s) => s.startsWith("comment.")))
        problems.push(`${where}: the comment is not coloured as one`);
      const string = line.indexOf('"');
      if (string >= 0 && (comment < 0 || string < comment) && !scopesAt(string).some((s) => s.startsWith("string.")))
        problems.push(`${where}: the string is not coloured as one`);
      for (const m of code.slice(0, comment < 0 ? code.length : comment).matchAll(/[A-Za-z_][A-Za-z0-9_]*/g)) {
        if (!keywords.has(m[0]) || code.slice(0, m.index).trimEnd().endsWith(".")) continue;
        if (!scopesAt(m.index).some((s) => /^(keyword|storage|constant\.language)\./.test(s)))
          problems.push(`${where}: '${m[0]}' is coloured ${scopesAt(m.index).join(" ")}`);
      }
    });
  }
  for (const p of problems) console.log(p);
  console.log(`vscode-textmate: ${sources.length} files, ${lines} lines, ${problems.length} problems`);
  process.exit(problems.length ? 1 : 0);
}

main().catch((e) => {
  console.log(`the grammar did not load: ${e.message}`);
  process.exit(1);
});
