#!/usr/bin/env python3
"""quillmoor --dap, spoken to over pipes as an editor speaks to it.

The sample is packed and launched headless. A breakpoint asked for on a
blank line of the kit's start script is moved to the line after, which has
code; the game stops there as the boot script starts the kit; the call
stack shows the kit's start under the boot script's call of it; two steps
go two lines on; a step out stops in the boot script on its next line; of
two conditional breakpoints there, the game stops at the one whose
condition holds; the start's first arguments (the colours the boot script
passes) are locals shown by their names, and the global one was copied into
has it by name. A step over the title's wait stops at the line after it, frames
later. The game then runs to its last frame: "terminated", then "exited".
Messages that are not sound requests are answered with error responses,
and the adapter goes on; input whose framing cannot be read ends it with
the reason on stderr and status 1.

A game whose boot script divides by zero on its second line stops there
with reason "exception" and the fault's text; let go on, it ends with
status 1. A game that loops for ever stops at a pause, in its loop, with
reason "pause"; terminate ends it with status 0.
"""

import argparse
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from content_frames import read_frame, write_frame  # noqa: E402

TIMEOUT = 60

# From games/sample/scripts/boot.quill: sentence_colour = 55 and choice_colour = 75,
# passed to the kit's start (start_script on line 20).
SENTENCE_COLOUR = "55"
CHOICE_COLOUR = "75"


class Adapter:
    def __init__(self, quillmoor):
        self.proc = subprocess.Popen([quillmoor, "--dap"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.seq = 0
        self.messages = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()
        self.stderr = []
        threading.Thread(target=lambda: self.stderr.extend(self.proc.stderr), daemon=True).start()

    def read(self):
        while True:
            message = read_frame(self.proc.stdout)
            self.messages.put(message)
            if message is None:
                return

    def send_raw(self, body):
        write_frame(self.proc.stdin, body)

    def request(self, command, **arguments):
        self.seq += 1
        message = {"seq": self.seq, "type": "request", "command": command}
        if arguments:
            message["arguments"] = arguments
        self.send_raw(json.dumps(message).encode())
        return self.response(self.seq)

    def next_message(self):
        m = self.messages.get(timeout=TIMEOUT)
        if m is None:
            raise AssertionError("the adapter ended its output; stderr: " + b"".join(self.stderr).decode(errors="replace"))
        return m

    def response(self, seq):
        while True:
            m = self.next_message()
            if m["type"] == "response" and m["request_seq"] == seq:
                return m
            if m["type"] == "event":
                self.pending.append(m)

    pending = []

    def event(self, name):
        for i, m in enumerate(self.pending):
            if m["event"] == name:
                return self.pending.pop(i)
        while True:
            m = self.next_message()
            if m["type"] == "event" and m["event"] == name:
                return m
            if m["type"] == "event":
                self.pending.append(m)


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quillmoor", required=True)
    ap.add_argument("--quillkit", required=True)
    ap.add_argument("--source", required=True, help="the source checkout")
    args = ap.parse_args()
    sample = os.path.join(args.source, "games", "sample")
    kit_start = os.path.join(args.source, "games", "kit", "scripts", "start.quill")
    boot = os.path.join(sample, "scripts", "boot.quill")

    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([args.quillkit, "pack", sample, os.path.join(tmp, "SAMPLE")], check=True,
                       stdout=subprocess.DEVNULL)
        a = Adapter(args.quillmoor)
        try:
            r = a.request("initialize", adapterID="quill", linesStartAt1=True)
            check(r["success"] and r["body"]["supportsConditionalBreakpoints"], f"initialize: {r}")

            # Messages that are not sound requests: each gets an error response, and the adapter goes on.
            a.send_raw(b"{not json")
            bad = a.next_message()
            check(bad["type"] == "response" and not bad["success"] and bad["message"], f"not JSON: {bad}")
            for command, arguments in [("stackTrace", {"threadId": "one"}), ("flyToTheMoon", {}),
                                       ("setBreakpoints", {"source": 7})]:
                r = a.request(command, **arguments)
                check(not r["success"] and r["message"], f"{command} {arguments}: {r}")

            r = a.request("launch", game=os.path.join(tmp, "SAMPLE.KZ0"), headless=True, frames=200, seed=1,
                          ini=os.path.join(tmp, "k.ini"), sourceRoot=sample)
            check(r["success"], f"launch: {r}")
            a.event("initialized")
            # Line 13 of the kit's start is blank: the breakpoint moves to line 14.
            r = a.request("setBreakpoints", source={"path": kit_start}, breakpoints=[{"line": 13}])
            placed = r["body"]["breakpoints"]
            check(r["success"] and placed[0]["verified"] and placed[0]["line"] == 14, f"setBreakpoints: {r}")
            r = a.request("setBreakpoints", source={"path": os.path.join(tmp, "elsewhere.quill")},
                          breakpoints=[{"line": 3}])
            check(not r["body"]["breakpoints"][0]["verified"], f"a file the game has not: {r}")
            check(a.request("configurationDone")["success"], "configurationDone")

            stop = a.event("stopped")["body"]
            check(stop["reason"] == "breakpoint", f"stopped: {stop}")
            thread = stop["threadId"]
            r = a.request("threads")
            check(thread in [t["id"] for t in r["body"]["threads"]], f"threads: {r}")

            def top(expected_line):
                r = a.request("stackTrace", threadId=thread)
                frames = r["body"]["stackFrames"]
                check(frames and os.path.samefile(frames[0]["source"]["path"], kit_start) and
                      frames[0]["line"] == expected_line, f"stackTrace at line {expected_line}: {frames}")
                return frames

            frames = top(14)
            # The boot script waits in its call of the kit's start, line 20.
            check(len(frames) >= 2 and os.path.samefile(frames[1]["source"]["path"], boot) and
                  frames[1]["line"] == 20, f"the caller: {frames}")

            for line in (15, 16):
                check(a.request("next", threadId=thread)["success"], "next")
                stop = a.event("stopped")["body"]
                check(stop["reason"] == "step" and stop["threadId"] == thread, f"step: {stop}")
                frames = top(line)

            # The locals by the names the start's `param` line gives them (a
            # place also by its number), the global by its Quill name.
            with open(kit_start, encoding="utf-8") as f:
                params = next(l for l in f if l.startswith("param ")).split(None, 1)[1].replace(",", " ").split()
            r = a.request("scopes", frameId=frames[0]["id"])
            scopes = {s["name"]: s["variablesReference"] for s in r["body"]["scopes"]}
            r = a.request("variables", variablesReference=scopes["Locals"])
            values = {v["name"]: v["value"] for v in r["body"]["variables"]}
            check(values.get(params[0]) == SENTENCE_COLOUR and values.get(params[1]) == CHOICE_COLOUR and
                  "l0" not in values and "l1" not in values, f"locals by their names {params[:2]}: {values}")
            for name in (params[1], "l1"):
                r = a.request("evaluate", expression=name, frameId=frames[0]["id"])
                check(r["success"] and r["body"]["result"] == CHOICE_COLOUR, f"evaluate {name}: {r}")
            r = a.request("variables", variablesReference=scopes["Globals"])
            values = {v["name"]: v["value"] for v in r["body"]["variables"]}
            check(values.get("kit_sentence_colour") == SENTENCE_COLOUR and
                  values.get("kit_choice_colour") == CHOICE_COLOUR, f"globals: {values}")
            r = a.request("evaluate", expression="kit_choice_colour", frameId=frames[0]["id"])
            check(r["success"] and r["body"]["result"] == CHOICE_COLOUR, f"evaluate: {r}")
            r = a.request("evaluate", expression="no_such_name", frameId=frames[0]["id"])
            check(not r["success"], f"evaluate of no variable: {r}")

            # A step out of the kit's start stops in its caller, the boot
            # script, on the first line with code after its call (line 20).
            check(a.request("setBreakpoints", source={"path": kit_start}, breakpoints=[])["success"], "clear")
            with open(boot, encoding="utf-8") as f:
                boot_lines = f.read().split("\n")
            after_call = next(n for n in range(21, len(boot_lines) + 1)
                              if boot_lines[n - 1].strip() and not boot_lines[n - 1].strip().startswith("//"))
            check(a.request("stepOut", threadId=thread)["success"], "stepOut")
            stop = a.event("stopped")["body"]
            frames = a.request("stackTrace", threadId=stop["threadId"])["body"]["stackFrames"]
            check(stop["reason"] == "step" and frames and os.path.samefile(frames[0]["source"]["path"], boot) and
                  frames[0]["line"] == after_call, f"step out to boot.quill:{after_call}: {stop} {frames[:1]}")

            # Conditional breakpoints on the next two lines with code: the
            # first's condition is false (the global holds the colour, 55).
            later = [n for n in range(after_call + 1, len(boot_lines) + 1)
                     if boot_lines[n - 1].strip() and not boot_lines[n - 1].strip().startswith("//")][:2]
            r = a.request("setBreakpoints", source={"path": boot},
                          breakpoints=[{"line": later[0], "condition": "kit_sentence_colour = 0"},
                                       {"line": later[1], "condition": "kit_sentence_colour = " + SENTENCE_COLOUR}])
            check(all(b["verified"] for b in r["body"]["breakpoints"]), f"conditional breakpoints: {r}")
            check(a.request("continue", threadId=thread)["success"], "continue")
            stop = a.event("stopped")["body"]
            frames = a.request("stackTrace", threadId=stop["threadId"])["body"]["stackFrames"]
            check(stop["reason"] == "breakpoint" and frames and frames[0]["line"] == later[1],
                  f"the breakpoint whose condition holds, boot.quill:{later[1]}: {stop} {frames[:1]}")
            check(a.request("setBreakpoints", source={"path": boot}, breakpoints=[])["success"], "clear")

            # A step over a wait goes on in a later frame, at the line after it.
            title = os.path.join(sample, "scripts", "title.quill")
            r = a.request("setBreakpoints", source={"path": title}, breakpoints=[{"line": 9}])
            check(r["body"]["breakpoints"][0]["verified"], f"title: {r}")
            check(a.request("continue", threadId=thread)["success"], "continue")
            stop = a.event("stopped")["body"]
            check(stop["reason"] == "breakpoint", f"at the wait: {stop}")
            check(a.request("next", threadId=stop["threadId"])["success"], "next over the wait")
            after = a.event("stopped")["body"]
            check(after["reason"] == "step" and after["threadId"] == stop["threadId"], f"after the wait: {after}")
            frames = a.request("stackTrace", threadId=after["threadId"])["body"]["stackFrames"]
            check(os.path.samefile(frames[0]["source"]["path"], title) and frames[0]["line"] == 10,
                  f"after the wait: {frames}")

            # On to the last frame.
            check(a.request("setBreakpoints", source={"path": title}, breakpoints=[])["success"], "clear")
            check(a.request("continue", threadId=thread)["success"], "continue")
            a.event("terminated")
            exited = a.event("exited")
            check(exited["body"]["exitCode"] == 0, f"exited: {exited}")
            check(a.request("disconnect")["success"], "disconnect")
            check(a.proc.wait(timeout=TIMEOUT) == 0, f"status {a.proc.returncode}")
        finally:
            if a.proc.poll() is None:
                a.proc.kill()
        fault_stops(args, tmp)
        pause_stops(args, tmp)

    # Framing that cannot be read: the session ends in order, the reason on stderr, status 1.
    r = subprocess.run([args.quillmoor, "--dap"], input=b"Content-Type: x\r\n\r\n{}", capture_output=True,
                       timeout=TIMEOUT)
    check(r.returncode == 1 and b"Content-Length" in r.stderr and not r.stdout, f"bad framing: {r}")
    print("the adapter stopped, stepped, read variables, ran the game to its end, stopped at a fault and paused")
    return 0


def launched(args, tmp, name, boot_source, frames):
    """A new game NAME whose boot script is `boot_source`, packed and launched headless for `frames` frames
    (configured, so it runs): the adapter and the boot script's path."""
    game = os.path.join(tmp, name)
    subprocess.run([args.quillkit, "new", game], check=True, stdout=subprocess.DEVNULL)
    boot = os.path.join(game, "scripts", "boot.quill")
    with open(boot, "w") as f:
        f.write(boot_source)
    subprocess.run([args.quillkit, "pack", game, os.path.join(game, "out", "GAME")], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    a = Adapter(args.quillmoor)
    a.request("initialize")
    check(a.request("launch", game=os.path.join(game, "out", "GAME.KZ0"), headless=True, frames=frames,
                    ini=os.path.join(tmp, name + ".ini"), sourceRoot=game)["success"], "launch")
    check(a.request("configurationDone")["success"], "configurationDone")
    return a, boot


def fault_stops(args, tmp):
    a, boot = launched(args, tmp, "attic", "var zero = 0\nvar quotient = 7 / zero\n", 100)
    try:
        stop = a.event("stopped")["body"]
        check(stop["reason"] == "exception" and "Divide by zero" in stop["text"], f"the fault's stop: {stop}")
        frames = a.request("stackTrace", threadId=stop["threadId"])["body"]["stackFrames"]
        check(frames and os.path.samefile(frames[0]["source"]["path"], boot)
              and frames[0]["line"] == 2, f"the fault's line: {frames}")
        check(a.request("continue", threadId=stop["threadId"])["success"], "continue")
        a.event("terminated")
        exited = a.event("exited")
        check(exited["body"]["exitCode"] == 1, f"exited: {exited}")
        check(a.request("disconnect")["success"], "disconnect")
        check(a.proc.wait(timeout=TIMEOUT) == 1, f"status {a.proc.returncode}")
    finally:
        if a.proc.poll() is None:
            a.proc.kill()


def pause_stops(args, tmp):
    """A pause asked for while a game runs on stops it where a script goes on next; terminate ends it."""
    # As many frames as the game would take days to play: only the pause stops it.
    a, boot = launched(args, tmp, "loop", "global turns\nwhile 1 {\n    turns++\n    break_here()\n}\n", 10**12)
    try:
        check(a.request("pause", threadId=1)["success"], "pause")
        stop = a.event("stopped")["body"]
        check(stop["reason"] == "pause", f"the pause's stop: {stop}")
        frames = a.request("stackTrace", threadId=stop["threadId"])["body"]["stackFrames"]
        check(frames and os.path.samefile(frames[0]["source"]["path"], boot) and frames[0]["line"] in (2, 3, 4),
              f"paused in the loop: {frames}")
        turns = a.request("evaluate", expression="turns", frameId=frames[0]["id"])
        check(turns["success"] and int(turns["body"]["result"]) >= 0, f"turns: {turns}")
        check(a.request("terminate")["success"], "terminate")
        a.event("terminated")
        check(a.request("disconnect")["success"], "disconnect")
        check(a.proc.wait(timeout=TIMEOUT) == 0, f"status {a.proc.returncode}")
    finally:
        if a.proc.poll() is None:
            a.proc.kill()


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as e:
        print("FAILED:", e)
        sys.exit(1)
