#!/usr/bin/env python3
"""Writes the editors' grammars of Quill from the language's own lists.

The words of the language come from docs/language.md (the sentence that
lists them after "a word of the language"); the instructions and the
engine's variables from the instruction reference that `quillkit reference`
writes (docs/instructions.md). Run it again when an instruction is added:

    python3 editors/make_grammar.py [--reference docs/instructions.md]

It writes editors/vscode/syntaxes/quill.tmLanguage.json (a TextMate grammar,
which VS Code, Kate and most editors read) and editors/vim/syntax/quill.vim
(Vim and Neovim).
"""

import argparse
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# How the words of the language are coloured.
CONTROL = ["if", "else", "while", "do", "for", "to", "step", "break", "continue", "switch", "case",
           "default", "return", "wait", "cutscene", "override"]
CONSTANTS = ["true", "false"]
# The kinds of named numbers: `room.hall`, `key.escape`, ...
NAMED_KINDS = ["room", "object", "script", "costume", "sound", "image", "charset", "music"]


def language_words(language_md):
    text = open(language_md, encoding="utf-8").read()
    m = re.search(r"a word of the\s+language \(`([^`]*)`\)", text)
    if not m:
        sys.exit(f"{language_md}: no list of the language's words found")
    return m.group(1).split()


def reference_names(reference_md):
    """The instructions (with '_' for '-') and the engine's variables of the reference."""
    instructions, variables, constant_kinds = [], [], set()
    section = ""
    for line in open(reference_md, encoding="utf-8"):
        if line.startswith("## "):
            section = line[3:].strip()
            continue
        m = re.match(r"\|\s*\d+\s*\|\s*`([a-z0-9_-]+)`", line)
        if m and section == "Engine variables":
            variables.append(m.group(1))
        elif m:
            instructions.append(m.group(1).replace("-", "_"))
        if section == "Constants":
            for kind in re.findall(r"`([a-z_]+)\.[a-z_0-9]+`", line):
                constant_kinds.add(kind)
    if not instructions:
        sys.exit(f"{reference_md}: no instructions found")
    return sorted(set(instructions)), sorted(set(variables)), sorted(constant_kinds)


def words(names):
    # Longer names first, so that an alternation never stops at a prefix.
    return "|".join(sorted(names, key=lambda n: (-len(n), n)))


def textmate(keywords, instructions, variables, kinds):
    declarations = [k for k in keywords if k not in CONTROL and k not in CONSTANTS]
    return {
        "$schema": "https://raw.githubusercontent.com/martinring/tmlanguage/master/tmlanguage.json",
        "name": "Quill",
        "scopeName": "source.quill",
        "fileTypes": ["quill"],
        "patterns": [
            {"include": "#comments"},
            {"include": "#strings"},
            {"include": "#function-declaration"},
            {"include": "#keywords"},
            {"include": "#instructions"},
            {"include": "#engine-variables"},
            {"include": "#named-numbers"},
            {"include": "#numbers"},
            {"include": "#operators"},
        ],
        "repository": {
            "comments": {
                "patterns": [
                    {"name": "comment.line.double-slash.quill", "match": r"//.*$"},
                    {"name": "comment.block.quill", "begin": r"/\*", "end": r"\*/"},
                ]
            },
            "strings": {
                "patterns": [
                    {
                        "name": "string.quoted.double.quill",
                        "begin": '"',
                        "end": '"',
                        "patterns": [
                            {"name": "constant.character.escape.quill", "match": r"\\."},
                            {"name": "variable.other.placeholder.quill", "match": r"\{[^{}\"]*\}"},
                        ],
                    },
                    {"name": "constant.character.quill", "match": r"'(?:\\.|[^'\\])'"},
                ]
            },
            "function-declaration": {
                "match": r"\b(fn)\s+([A-Za-z_][A-Za-z0-9_]*)",
                "captures": {"1": {"name": "storage.type.function.quill"},
                             "2": {"name": "entity.name.function.quill"}},
            },
            "keywords": {
                "patterns": [
                    {"name": "keyword.control.quill", "match": r"\b(?:" + words(CONTROL) + r")\b"},
                    {"name": "storage.type.quill", "match": r"\b(?:" + words(declarations) + r")\b"},
                    {"name": "constant.language.quill", "match": r"\b(?:" + words(CONSTANTS) + r")\b"},
                ]
            },
            "instructions": {
                "match": r"\b(" + words(instructions) + r")\b(?:\s*(\.)\s*([A-Za-z_][A-Za-z0-9_]*))?",
                "captures": {"1": {"name": "support.function.instruction.quill"},
                             "2": {"name": "punctuation.accessor.quill"},
                             "3": {"name": "support.function.form.quill"}},
            },
            "engine-variables": {
                "name": "variable.language.quill",
                "match": r"\b(?:" + words(variables) + r")\b",
            },
            "named-numbers": {
                "match": r"\b(" + words(sorted(set(NAMED_KINDS) | set(kinds))) +
                         r")\s*(\.)\s*([A-Za-z_][A-Za-z0-9_]*)",
                "captures": {"1": {"name": "support.type.quill"},
                             "2": {"name": "punctuation.accessor.quill"},
                             "3": {"name": "constant.other.quill"}},
            },
            "numbers": {
                "name": "constant.numeric.quill",
                "match": r"\b(?:0[xX][0-9A-Fa-f]+|[0-9]+)\b",
            },
            "operators": {
                "name": "keyword.operator.quill",
                "match": r"\+\+|--|&&|\|\||==|!=|<=|>=|\+=|-=|\*=|/=|%=|[-+*/%<>=!&|^~]",
            },
        },
    }


def vim(keywords, instructions, variables, kinds):
    declarations = [k for k in keywords if k not in CONTROL and k not in CONSTANTS]

    def lines(group, names):
        out, row = [], []
        for n in names:
            row.append(n)
            if len(" ".join(row)) > 90:
                out.append(f"syntax keyword {group} " + " ".join(row))
                row = []
        if row:
            out.append(f"syntax keyword {group} " + " ".join(row))
        return "\n".join(out)

    kind_words = "\\|".join(sorted(set(NAMED_KINDS) | set(kinds)))
    return f"""" Vim syntax file for Quill, the script language of Quillmoor's games.
" Written by editors/make_grammar.py; do not edit by hand.
if exists("b:current_syntax")
  finish
endif

{lines("quillConditional", CONTROL)}
{lines("quillDeclaration", declarations)}
{lines("quillBoolean", CONSTANTS)}
{lines("quillInstruction", instructions)}
{lines("quillEngineVariable", variables)}
syntax match quillNamedNumber "\\<\\({kind_words}\\)\\.\\h\\w*"
syntax match quillNumber "\\<\\(0[xX]\\x\\+\\|\\d\\+\\)\\>"
syntax region quillString start=+"+ skip=+\\\\.+ end=+"+ oneline
syntax match quillCharacter "'\\(\\\\.\\|[^'\\\\]\\)'"
syntax match quillLineComment "//.*$"
syntax region quillBlockComment start="/\\*" end="\\*/"

highlight default link quillConditional Conditional
highlight default link quillDeclaration StorageClass
highlight default link quillBoolean Boolean
highlight default link quillInstruction Function
highlight default link quillEngineVariable Identifier
highlight default link quillNamedNumber Constant
highlight default link quillNumber Number
highlight default link quillString String
highlight default link quillCharacter Character
highlight default link quillLineComment Comment
highlight default link quillBlockComment Comment

let b:current_syntax = "quill"
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--reference", default=os.path.join(ROOT, "docs", "instructions.md"))
    ap.add_argument("--language", default=os.path.join(ROOT, "docs", "language.md"))
    ap.add_argument("--out", default=HERE, help="the editors folder to write into")
    args = ap.parse_args()
    keywords = language_words(args.language)
    instructions, variables, kinds = reference_names(args.reference)
    grammar = textmate(keywords, instructions, variables, kinds)
    with open(os.path.join(args.out, "vscode", "syntaxes", "quill.tmLanguage.json"), "w", encoding="utf-8") as f:
        json.dump(grammar, f, indent=2)
        f.write("\n")
    with open(os.path.join(args.out, "vim", "syntax", "quill.vim"), "w", encoding="utf-8") as f:
        f.write(vim(keywords, instructions, variables, kinds))


if __name__ == "__main__":
    main()
