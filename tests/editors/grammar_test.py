#!/usr/bin/env python3
"""The Quill grammar of the editors (editors/vscode/syntaxes/quill.tmLanguage.json).

Without a TextMate library at hand, the check runs the grammar with a small
TextMate matcher of its own (Python's `re` reads the grammar's patterns,
which keep to the subset both dialects share):
  - the file is well-formed JSON with a scope name, and every pattern compiles;
  - every word of the language (the compiler's own list) and every
    instruction (from `quillkit reference`, the opcode table's) is coloured
    as such on a line by itself;
  - run over the sample's and the kit's sources line by line, each word of
    the language and each instruction outside comments and strings is
    coloured as a word of the language or an instruction, and a comment or a
    string is coloured as one through to its end.
The extension folder (two levels above the grammar) must load it: its
package.json names the grammar for `.quill` files by its path and scope, and
the language's settings file is there and reads. The grammar is checked
against the TextMate grammar's schema (every rule of a known shape, every
`#name` it includes in its repository); and where node finds the TextMate
library of npm (vscode-textmate and vscode-oniguruma: `npm install` in the
extension folder, or on NODE_PATH), the grammar is loaded through it as the
editor loads it and run over the sources (grammar_load.js).
"""

import argparse
import glob
import jsonschema
import json
import os
import re
import subprocess
import sys
import tempfile

KEYWORD_SCOPES = ("keyword.", "storage.", "constant.language.")

# The TextMate grammar's format, as far as editors read it.
_RULE = {"$ref": "#/definitions/rule"}
_CAPTURES = {"type": "object", "patternProperties": {"^[0-9]+$": _RULE}, "additionalProperties": False}
GRAMMAR_SCHEMA = {
    "type": "object",
    "required": ["scopeName", "patterns"],
    "properties": {
        "name": {"type": "string"}, "scopeName": {"type": "string", "pattern": "^[a-z0-9]+(\\.[a-z0-9-]+)*$"},
        "fileTypes": {"type": "array", "items": {"type": "string"}},
        "patterns": {"type": "array", "items": _RULE},
        "repository": {"type": "object", "additionalProperties": _RULE},
        "$schema": {"type": "string"}, "uuid": {"type": "string"}, "comment": {"type": "string"},
    },
    "additionalProperties": False,
    "definitions": {
        "rule": {
            "type": "object",
            "properties": {
                "name": {"type": "string"}, "contentName": {"type": "string"}, "comment": {"type": "string"},
                "match": {"type": "string"}, "begin": {"type": "string"}, "end": {"type": "string"},
                "while": {"type": "string"}, "include": {"type": "string"},
                "captures": _CAPTURES, "beginCaptures": _CAPTURES, "endCaptures": _CAPTURES,
                "whileCaptures": _CAPTURES,
                "patterns": {"type": "array", "items": _RULE}, "repository": {"type": "object", "additionalProperties": _RULE},
                "applyEndPatternLast": {"type": ["integer", "boolean"]}, "disabled": {"type": ["integer", "boolean"]},
            },
            "additionalProperties": False,
            "dependencies": {"begin": {"anyOf": [{"required": ["end"]}, {"required": ["while"]}]},
                             "end": ["begin"], "while": ["begin"]},
            "not": {"anyOf": [{"required": ["match", "begin"]}, {"required": ["match", "include"]},
                              {"required": ["begin", "include"]}]},
        }
    },
}


def schema_problems(data):
    """The grammar against the format's schema; every `#name` it includes must be in its repository."""
    problems = [f"schema: {'/'.join(map(str, e.absolute_path))}: {e.message}"
                for e in jsonschema.Draft7Validator(GRAMMAR_SCHEMA).iter_errors(data)]
    repository = data.get("repository", {})

    def includes(node):
        if isinstance(node, dict):
            for key, value in node.items():
                if key == "include" and isinstance(value, str):
                    yield value
                else:
                    yield from includes(value)
        elif isinstance(node, list):
            for value in node:
                yield from includes(value)
    for name in includes(data):
        if name.startswith("#") and name[1:] not in repository:
            problems.append(f"the grammar includes {name}, which its repository has not")
    return problems


def extension_problems(extension, grammar_path, data):
    """The extension folder names the grammar for .quill files, and its language settings read."""
    problems = []
    try:
        manifest = json.load(open(os.path.join(extension, "package.json"), encoding="utf-8"))
    except (OSError, ValueError) as e:
        return [f"the extension's package.json: {e}"]
    contributes = manifest.get("contributes", {})
    language = next((l for l in contributes.get("languages", []) if ".quill" in l.get("extensions", [])), None)
    if not language:
        return ["package.json gives no language for .quill files"]
    entry = next((g for g in contributes.get("grammars", []) if g.get("language") == language.get("id")), None)
    if not entry:
        problems.append(f"package.json gives no grammar for the language {language.get('id')}")
    else:
        if not os.path.isfile(os.path.join(extension, entry.get("path", ""))) or not os.path.samefile(
                os.path.join(extension, entry["path"]), grammar_path):
            problems.append(f"package.json's grammar path {entry.get('path')} is not {grammar_path}")
        if entry.get("scopeName") != data.get("scopeName"):
            problems.append(f"package.json's scope {entry.get('scopeName')} is not the grammar's {data.get('scopeName')}")
    try:
        json.load(open(os.path.join(extension, language.get("configuration", "")), encoding="utf-8"))
    except (OSError, ValueError) as e:
        problems.append(f"the language's settings {language.get('configuration')}: {e}")
    if not os.path.isfile(os.path.join(extension, manifest.get("main", ""))):
        problems.append(f"the extension's main {manifest.get('main')} is not there")
    return problems


def npm_library_problems(extension, keywords, files):
    """The grammar loaded by the TextMate library of npm, when node finds it; None when it does not."""
    env = dict(os.environ)
    env["NODE_PATH"] = os.pathsep.join(p for p in (os.path.join(extension, "node_modules"), env.get("NODE_PATH")) if p)
    try:
        found = subprocess.run(["node", "-e", "require.resolve('vscode-textmate'); require.resolve('vscode-oniguruma')"],
                               env=env, capture_output=True).returncode == 0
    except OSError:
        return None
    if not found:
        return None
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("\n".join(sorted(keywords)))
    try:
        r = subprocess.run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "grammar_load.js"),
                            extension, f.name] + files, env=env, capture_output=True, text=True, timeout=300)
    finally:
        os.unlink(f.name)
    print(r.stdout.strip().split("\n")[-1] if r.stdout.strip() else r.stderr.strip())
    return [] if r.returncode == 0 else (r.stdout + r.stderr).strip().split("\n")
INSTRUCTION_SCOPE = "support.function.instruction."


class Rule:
    def __init__(self, raw, grammar):
        self.name = raw.get("name")
        self.captures = raw.get("captures", {})
        if "match" in raw:
            self.match = re.compile(raw["match"])
            self.begin = self.end = None
        else:
            self.match = None
            self.begin = re.compile(raw["begin"])
            self.end = re.compile(raw["end"])
        self.inner = grammar.flatten(raw.get("patterns", []))


class Grammar:
    def __init__(self, data):
        self.repository = data.get("repository", {})
        self.rules_by_id = {}
        self.top = self.flatten(data["patterns"])

    def flatten(self, patterns, seen=()):
        out = []
        for p in patterns:
            if "include" in p:
                key = p["include"]
                if not key.startswith("#") or key[1:] not in self.repository:
                    raise ValueError(f"include {key} names nothing in the repository")
                if key in seen:
                    continue
                entry = self.repository[key[1:]]
                out += self.flatten(entry["patterns"] if "patterns" in entry and "match" not in entry
                                    and "begin" not in entry else [entry], seen + (key,))
            elif "match" in p or "begin" in p:
                if id(p) not in self.rules_by_id:
                    self.rules_by_id[id(p)] = Rule(p, self)
                out.append(self.rules_by_id[id(p)])
            elif "patterns" in p:
                out += self.flatten(p["patterns"], seen)
        return out

    def tokenize(self, line, stack):
        """Scopes of each character of `line`; `stack` holds the regions left open by lines before."""
        scopes = [[] for _ in range(len(line) + 1)]

        def mark(a, b, name):
            if name:
                for i in range(a, b):
                    scopes[i].append(name)

        def mark_match(rule, m):
            mark(m.start(), m.end(), rule.name)
            for group, cap in rule.captures.items():
                g = int(group)
                if g <= (m.re.groups or 0) and m.start(g) >= 0:
                    mark(m.start(g), m.end(g), cap.get("name"))

        pos = 0
        region_start = 0
        while pos <= len(line):
            rules = stack[-1].inner if stack else self.top
            best, best_rule = None, None
            if stack:
                best = stack[-1].end.search(line, pos)
                best_rule = "end"
            for r in rules:
                m = (r.match or r.begin).search(line, pos)
                if m and (best is None or m.start() < best.start()):
                    best, best_rule = m, r
            if best is None:
                break
            if best_rule == "end":
                mark(region_start, best.end(), stack[-1].name)
                stack.pop()
                pos = best.end()
                region_start = pos
                continue
            if best_rule.match:
                mark_match(best_rule, best)
            else:
                if stack:
                    mark(region_start, best.start(), stack[-1].name)
                stack.append(best_rule)
                region_start = best.start()
            pos = best.end() if best.end() > best.start() else best.start() + 1
        if stack:
            mark(region_start, len(line), stack[-1].name)
        return scopes


def compiler_keywords(folder):
    for path in sorted(glob.glob(os.path.join(folder, "quill*.cpp")) + glob.glob(os.path.join(folder, "quill*.h"))):
        text = open(path, encoding="utf-8").read()
        for m in re.finditer(r"kKeywords\[\]\s*=\s*\{([^}]*)\}", text):
            words = re.findall(r'"([a-z_]+)"', m.group(1))
            if "import" in words:
                return words
    sys.exit(f"no list of the language's words (kKeywords) in {folder}/quill*")


def reference_instructions(quillkit):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "instructions.md")
        subprocess.run([quillkit, "reference", out], check=True, stdout=subprocess.DEVNULL)
        names, section = [], ""
        for line in open(out, encoding="utf-8"):
            if line.startswith("## "):
                section = line[3:].strip()
            m = re.match(r"\|\s*\d+\s*\|\s*`([a-z0-9_-]+)`", line)
            if m and section != "Engine variables":
                names.append(m.group(1).replace("-", "_"))
    if len(names) < 50:
        sys.exit("quillkit reference listed too few instructions")
    return set(names)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--grammar", required=True)
    ap.add_argument("--quillkit", required=True)
    ap.add_argument("--compiler", required=True, help="the folder of the Quill compiler's sources")
    ap.add_argument("sources", nargs="+", help="folders of .quill sources")
    args = ap.parse_args()

    data = json.load(open(args.grammar, encoding="utf-8"))
    problems = []
    if data.get("scopeName") != "source.quill":
        problems.append("the grammar's scopeName is not source.quill")
    # The extension folder loads the grammar, which has the format's shape
    # (the matcher below takes that for granted).
    extension = os.path.dirname(os.path.dirname(os.path.abspath(args.grammar)))
    problems += extension_problems(extension, args.grammar, data)
    shape = schema_problems(data)
    if shape:
        for p in problems + shape:
            print(p)
        return 1
    grammar = Grammar(data)
    keywords = set(compiler_keywords(args.compiler))
    instructions = reference_instructions(args.quillkit)

    def coloured(scopes, word):
        if word in keywords:
            return any(s.startswith(KEYWORD_SCOPES) for s in scopes)
        return any(s.startswith(INSTRUCTION_SCOPE) for s in scopes)

    # Each word alone.
    for word in sorted(keywords | instructions):
        scopes = grammar.tokenize(word, [])
        if not coloured(scopes[0], word) or not all(scopes[0] == s for s in scopes[:len(word)]):
            problems.append(f"'{word}' alone is coloured {scopes[0]}")

    # The sources, line by line.
    files = sorted(f for d in args.sources for f in glob.glob(os.path.join(d, "**", "*.quill"), recursive=True))
    if not files:
        problems.append("no .quill sources found")
    seen = set()
    for path in files:
        stack = []
        for number, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
            scopes = grammar.tokenize(line, stack)
            where = f"{os.path.relpath(path)}:{number}"
            for m in re.finditer(r"[A-Za-z_][A-Za-z0-9_]*", line):
                word = m.group(0)
                if word not in keywords and word not in instructions:
                    continue
                at = scopes[m.start()]
                if any(s.startswith(("comment.", "string.")) for s in at):
                    continue
                if m.start() > 0 and line[:m.start()].rstrip().endswith("."):
                    continue  # a form or a named number's name
                seen.add(word)
                if not coloured(at, word):
                    problems.append(f"{where}: '{word}' is coloured {at}")
            # A line comment runs to the end of the line.
            code = re.sub(r'"(?:\\.|[^"\\])*"', lambda s: " " * len(s.group(0)), line)
            if "//" in code:
                start = code.index("//")
                if not all(any(s.startswith("comment.") for s in sc) for sc in scopes[start:len(line)]):
                    problems.append(f"{where}: the comment is not coloured to the end of the line")
    if len(seen) < 10:
        problems.append(f"only {len(seen)} words of the language or instructions were seen in the sources")

    # The editors' own library reads the grammar, where it is installed.
    loaded = npm_library_problems(extension, keywords, files)
    if loaded is None:
        print("no TextMate library from npm (npm install in the extension folder): the grammar checked by its schema")
    else:
        problems += loaded

    for p in problems:
        print(p)
    print(f"{len(files)} files, {len(seen)} distinct words and instructions checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
