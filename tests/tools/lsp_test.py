#!/usr/bin/env python3
"""quillkit lsp spoken to as an editor speaks to it, over pipes, on the sample.

The expected places come from the sample's own files (read here), not from
the server: where a global is declared, the objects the manifest names.
Usage: lsp_test.py QUILLKIT SOURCE_DIR
"""
import json
import os
import subprocess
import sys
import time
import tomllib
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from content_frames import read_frame, write_frame  # noqa: E402

quillkit, source = sys.argv[1], sys.argv[2]
sample = os.path.join(source, "games", "sample")
talk_path = os.path.join(sample, "scripts", "keeper_talk.quill")
story_path = os.path.join(sample, "scripts", "story.quill")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what, file=sys.stderr)


def uri(path):
    return "file://" + urllib.parse.quote(os.path.normpath(path))


class Client:
    def __init__(self):
        self.p = subprocess.Popen([quillkit, "lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.seq = 0
        self.notes = []

    def raw(self, body):
        write_frame(self.p.stdin, body)

    def send(self, message):
        self.raw(json.dumps(message).encode())

    def read(self):
        message = read_frame(self.p.stdout)
        if message is None:
            raise EOFError("the server closed its output")
        return message

    def request(self, method, params):
        self.seq += 1
        self.send({"jsonrpc": "2.0", "id": self.seq, "method": method, "params": params})
        while True:
            m = self.read()
            if m.get("id") == self.seq:
                return m
            self.notes.append(m)

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def diagnostics(self, path, after):
        """The diagnostics published for `path` after the notification sent (a request flushes them)."""
        self.request("textDocument/documentSymbol", {"textDocument": {"uri": uri(path)}})
        found = [n for n in self.notes[after:] if n.get("method") == "textDocument/publishDiagnostics"
                 and n["params"]["uri"] == uri(path)]
        return found[-1]["params"]["diagnostics"] if found else None


c = Client()
init = c.request("initialize", {"processId": None, "rootUri": uri(sample), "capabilities": {}})
caps = init["result"]["capabilities"]
for cap in ("hoverProvider", "definitionProvider", "referencesProvider", "completionProvider", "renameProvider",
            "documentFormattingProvider", "signatureHelpProvider"):
    check(cap in caps, "capability " + cap)
c.notify("initialized", {})

# A broken copy of the conversation, held by the editor only: a mistyped
# global used twice, and a statement cut short. Each is one error, at its
# place; nothing after them is an echo.
text = open(talk_path, encoding="utf-8").read()
lines = text.split("\n")
typo_lines = [i for i, l in enumerate(lines) if "if !asked_about_door {" in l]
for i in typo_lines:
    lines[i] = lines[i].replace("asked_about_door", "asked_about_dor")
broken_at = next(i for i, l in enumerate(lines) if l.strip().startswith("face_actor("))
lines[broken_at] = "face_actor(keeper, "
broken = "\n".join(lines)
mark = len(c.notes)
started = time.monotonic()
c.notify("textDocument/didOpen", {"textDocument": {"uri": uri(talk_path), "languageId": "quill", "version": 1,
                                                    "text": broken}})
diags = c.diagnostics(talk_path, mark)
print("diagnostics of the sample after an edit: %.0f ms" % ((time.monotonic() - started) * 1000))
check(diags is not None, "diagnostics published for the broken file")
diags = diags or []
errors = [d for d in diags if d["severity"] == 1]
typo = [d for d in errors if "asked_about_dor" in d["message"]]
check(len(typo) == 1, "one error for the mistyped name, not one per use: %s" % errors)
if typo:
    first = typo_lines[0]
    col = lines[first].index("asked_about_dor")
    check(typo[0]["range"] == {"start": {"line": first, "character": col},
                               "end": {"line": first, "character": col + len("asked_about_dor")}},
          "the mistyped name's exact range: %s" % typo[0]["range"])
    check("did you mean 'asked_about_door'" in typo[0]["message"], "a near name suggested: %s" % typo[0]["message"])
check(any(d["range"]["start"]["line"] in (broken_at, broken_at + 1) for d in errors if d not in typo),
      "the cut statement is an error at its line: %s" % errors)
check(len(errors) == 2, "exactly two errors, no echoes: %s" % [e["message"] for e in errors])

# The file mended: its errors go.
mark = len(c.notes)
started = time.monotonic()
c.notify("textDocument/didChange", {"textDocument": {"uri": uri(talk_path), "version": 2},
                                    "contentChanges": [{"text": text}]})
diags = c.diagnostics(talk_path, mark)
print("diagnostics of the sample after a change to one file: %.0f ms" % ((time.monotonic() - started) * 1000))
check(diags == [], "no diagnostics once mended: %s" % diags)

# A change to an imported file checks again the files that import it, though
# their own texts did not change: the conversation calls the function the
# story declares, here renamed, then back.
story_text = open(story_path, encoding="utf-8").read()
for version, story_now, expected in ((1, story_text.replace("fn keeper_says(", "fn keeper_tells("), 1), (2, story_text, 0)):
    mark = len(c.notes)
    c.notify("textDocument/didOpen" if version == 1 else "textDocument/didChange",
             {"textDocument": {"uri": uri(story_path), "languageId": "quill", "version": version, "text": story_now},
              "contentChanges": [{"text": story_now}]})
    diags = c.diagnostics(talk_path, mark)
    found = [d for d in (diags or []) if d["severity"] == 1 and "keeper_says" in d["message"]]
    check(diags is not None and len(found) == expected and len(diags) == expected,
          "the conversation's diagnostics after story.quill changed: %s, not %d error(s) for keeper_says"
          % (diags, expected))
c.notify("textDocument/didClose", {"textDocument": {"uri": uri(story_path)}})

# Hover on an instruction: its signature from the instruction table.
face = next(i for i, l in enumerate(text.split("\n")) if l.strip().startswith("face_actor("))
hover = c.request("textDocument/hover", {"textDocument": {"uri": uri(talk_path)},
                                         "position": {"line": face, "character": 2}})
value = (hover.get("result") or {}).get("contents", {}).get("value", "")
check("face_actor(" in value, "hover shows the instruction's signature: %r" % value)

# Signature help inside calls, half typed at the end of the conversation.
# Expected texts: the instruction reference's rows and the functions'
# declarations with the comments above them, read from their files here.
def reference_row(name, form=None):
    """The stack inputs and result the generated reference lists for an instruction (or one of its forms)."""
    section = None
    for row in open(os.path.join(source, "docs", "instructions.md"), encoding="utf-8"):
        if row.startswith("### "):
            section = row
        cells = [c.strip() for c in row.strip().strip("|").split("|")]
        if form is None and len(cells) == 6 and cells[1] == "`%s`" % name:
            inputs, result = cells[3], cells[4]
        elif form is not None and section and "`%s`" % name in section and len(cells) == 6 and cells[0] == "`%s`" % form:
            inputs, result = cells[3], cells[4]
        else:
            continue
        return [i.strip().strip("`") for i in inputs.split(",") if i.strip()], result.strip("`")
    raise AssertionError("no reference row for %s %s" % (name, form))


def declared_fn(path, name):
    """A function's parameters and the comment lines above it, as its file writes them."""
    src = open(path, encoding="utf-8").read().split("\n")
    at = next(i for i, l in enumerate(src) if l.startswith("fn %s(" % name))
    params = [p.strip() for p in src[at][src[at].index("(") + 1:src[at].index(")")].split(",") if p.strip()]
    comment = []
    while at > 0 and src[at - 1].startswith("//"):
        at -= 1
        comment.insert(0, src[at][2:].strip())
    return "fn %s(%s)" % (name, ", ".join(params)), " ".join(comment)


def instruction_label(name, form=None):
    inputs, result = reference_row(name.replace("_", "-"), form)
    label = "%s%s(%s)" % (name, "." + form if form else "", ", ".join(inputs))
    return label + (" -> " + result if result else "")


kit_path = os.path.join(source, "games", "kit", "kit.quill")
face_and_say, face_and_say_doc = declared_fn(kit_path, "face_and_say")
keeper_says, keeper_says_doc = declared_fn(story_path, "keeper_says")
signature_cases = [  # the line typed ('|': the cursor), the signature, its active parameter
    ("face_actor(keeper, |", instruction_label("face_actor"), 1, ""),
    ("face_and_say(keeper, ego, |", face_and_say, 2, face_and_say_doc),
    ("keeper_says(|\"Hello.\")", keeper_says, 0, keeper_says_doc),
    ("print_line.at(10, |", instruction_label("print_line", "at"), 1, ""),
    ("face_actor(keeper, random(|", instruction_label("random"), 0, ""),
    ("face_actor(keeper, random(3), |", instruction_label("face_actor"), 2, ""),
    ("face_actor(keeper, [1, |", None, None, ""),
    ("chosen = 1 + |", None, None, ""),
]
for version, (typed_line, label, active, doc) in enumerate(signature_cases, start=10):
    c.notify("textDocument/didChange", {"textDocument": {"uri": uri(talk_path), "version": version},
                                        "contentChanges": [{"text": text + "\n" + typed_line.replace("|", "")}]})
    help = c.request("textDocument/signatureHelp", {"textDocument": {"uri": uri(talk_path)},
                                                    "position": {"line": len(text.split("\n")),
                                                                 "character": typed_line.index("|")}}).get("result")
    if label is None:
        check(help is None, "no signature in %r: %s" % (typed_line, help))
        continue
    sig = (help or {}).get("signatures", [{}])[help.get("activeSignature", 0) if help else 0]
    check(sig.get("label") == label and help.get("activeParameter") == active,
          "signature in %r: %s, not %r parameter %s" % (typed_line, help, label, active))
    shown = [sig["label"][a:b] for a, b in (p["label"] for p in sig.get("parameters", []))]
    check(shown == [p.strip() for p in label[label.index("(") + 1:label.index(")")].split(",") if p.strip()],
          "the parameters of %r are marked in its label: %s" % (label, shown))
    documentation = sig.get("documentation", {}).get("value", "").replace("\n", " ")
    check(doc in documentation, "the comment above %r documents it: %r" % (label, documentation))
c.notify("textDocument/didChange", {"textDocument": {"uri": uri(talk_path), "version": 30},
                                    "contentChanges": [{"text": text}]})

# Hover on a call of a kit function: its signature and the comment above it.
say, say_doc = declared_fn(kit_path, "say")
say_line = next(i for i, l in enumerate(text.split("\n")) if l.strip().startswith("say("))
hover = c.request("textDocument/hover", {"textDocument": {"uri": uri(talk_path)},
                                         "position": {"line": say_line, "character": text.split("\n")[say_line].index("say(") + 1}})
value = (hover.get("result") or {}).get("contents", {}).get("value", "")
check(say in value and say_doc in value.replace("\n", " "), "hover on a kit function: %r, not %r %r" % (value, say, say_doc))

# Go to the definition of a global declared in an imported file.
story = open(story_path, encoding="utf-8").read().split("\n")
decl = next(i for i, l in enumerate(story) if l.startswith("global asked_about_door"))
use = text.split("\n")[typo_lines[0]]
where = {"textDocument": {"uri": uri(talk_path)},
         "position": {"line": typo_lines[0], "character": use.index("asked_about_door") + 3}}
definition = c.request("textDocument/definition", where).get("result")
check(definition is not None and definition["uri"] == uri(story_path) and
      definition["range"]["start"] == {"line": decl, "character": story[decl].index("asked_about_door")},
      "definition across files: %s" % definition)
refs = c.request("textDocument/references", dict(where, context={"includeDeclaration": True})).get("result") or []
in_talk = [r for r in refs if r["uri"] == uri(talk_path)]
check(len(in_talk) == text.count("asked_about_door"), "every use in the conversation: %d" % len(in_talk))

# Completion after `object.`: the manifest's objects.
with open(os.path.join(sample, "game.toml"), "rb") as f:
    manifest = tomllib.load(f)
objects = {o["name"] for room in manifest.get("rooms", []) for o in room.get("objects", []) if "name" in o}
typed = text + "\nvar picked = object.\n"
c.notify("textDocument/didChange", {"textDocument": {"uri": uri(talk_path), "version": 3},
                                    "contentChanges": [{"text": typed}]})
last = len(typed.split("\n")) - 2
items = c.request("textDocument/completion", {"textDocument": {"uri": uri(talk_path)},
                                               "position": {"line": last, "character": len("var picked = object.")}})
labels = {i["label"] for i in (items.get("result") or [])}
check(objects and objects <= labels, "completion after object. lists the objects: missing %s" % (objects - labels))

# Rename of a local: every use in its file, nothing elsewhere.
c.notify("textDocument/didChange", {"textDocument": {"uri": uri(talk_path), "version": 4},
                                    "contentChanges": [{"text": text}]})
var_line = next(i for i, l in enumerate(text.split("\n")) if l.strip() == "var chosen")
edit = c.request("textDocument/rename", {"textDocument": {"uri": uri(talk_path)},
                                          "position": {"line": var_line, "character": 5}, "newName": "picked"})
changes = (edit.get("result") or {}).get("changes", {})
check(list(changes) == [uri(talk_path)] and len(changes[uri(talk_path)]) == text.count("chosen"),
      "rename of a local: %s" % {k: len(v) for k, v in changes.items()})

# Formatting: one edit giving the file in the one layout.
c.notify("textDocument/didChange", {"textDocument": {"uri": uri(talk_path), "version": 5},
                                    "contentChanges": [{"text": text.replace("\n    choice(1,", "\n  choice(1,")}]})
fmt = c.request("textDocument/formatting", {"textDocument": {"uri": uri(talk_path)},
                                             "options": {"tabSize": 4, "insertSpaces": True}}).get("result") or []
check(len(fmt) == 1 and fmt[0]["newText"] == text, "formatting gives the file laid out: %d edits" % len(fmt))

# A malformed message gets an error; the server reads on.
c.raw(b"{not json")
bad = c.read()
check(bad.get("error", {}).get("code") == -32700, "an error for a message that is not JSON: %s" % bad)
unknown = c.request("textDocument/noSuchThing", {})
check(unknown.get("error", {}).get("code") == -32601, "an error for an unknown method: %s" % unknown)

c.request("shutdown", None)
c.notify("exit", None)
check(c.p.wait(timeout=10) == 0, "exit after shutdown ends the server with status 0")

if failures:
    sys.exit(1)
print("language server: every check held")
