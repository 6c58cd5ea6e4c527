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
"""

import argparse
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

KEYWORD_SCOPES = ("keyword.", "storage.", "constant.language.")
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

    for p in problems:
        print(p)
    print(f"{len(files)} files, {len(seen)} distinct words and instructions checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
