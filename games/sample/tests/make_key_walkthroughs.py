#!/usr/bin/env python3
"""Writes keyboard_only.txt and pad_only.txt from walkthrough.txt: the same
game played without a mouse. Every click becomes the pointer moved there by
the arrow keys (or the pad's cross) and Return (or A); a verb's key becomes
right clicks by B on the pad, Escape the pad's Back. The pointer steps 1
pixel in the first frame a move key is held, then 1 + frames held / 2, up to
8 (docs/platform.md, "Play by keys and pad"). Moving takes frames that the
mouse did not: the lines after a click come that much later. The pictures
are left out (the sentence line names what the pointer passes over).

Run it from anywhere: python3 games/sample/tests/make_key_walkthroughs.py
"""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
VERBS = 5  # walk to, look at, use, talk to, pick up: B goes to the next


def travelled(frames):
    return sum(min(1 + h // 2, 8) for h in range(1, frames + 1))


def holds(distance):
    """The lengths of the holds that go exactly `distance`, each followed by a frame let go."""
    out = []
    while distance > 0:
        n = 1
        while travelled(n + 1) <= distance:
            n += 1
        out.append(n)
        distance -= travelled(n)
    return out


def move(lines, start, frm, to, pad):
    """Lines that take the pointer from `frm` to `to` from frame `start`; the first frame after them."""
    t = start
    for axis in (0, 1):
        d = to[axis] - frm[axis]
        if axis == 0:
            name = ("Right", "DPadRight") if d > 0 else ("Left", "DPadLeft")
        else:
            name = ("Down", "DPadDown") if d > 0 else ("Up", "DPadUp")
        for n in holds(abs(d)):
            if pad:
                lines.append(f"{t} pad-press {name[1]}")
                lines.append(f"{t + n} pad-release {name[1]}")
            else:
                for f in range(t, t + n):
                    lines.append(f"{f} key {name[0]}")
            t += n + 1
    return t


def convert(source, pad):
    out = []
    offset = 0
    pointer = (104, 56)  # where a game starts it
    free = 1  # the first frame no earlier line needs
    verb = 1
    for raw in source.splitlines():
        line = raw.split("#", 1)[0].strip()
        comment = raw.split("#", 1)[1].strip() if "#" in raw else ""
        if not line:
            continue
        words = line.split()
        frame = int(words[0]) + offset
        what = words[1]
        note = f"  # {comment}" if comment else ""
        if what == "expect-screenshot":
            continue
        if what == "expect":
            out.append(f"{frame} {' '.join(words[2:])}{note}".replace(f"{frame} ", f"{frame} expect ", 1))
            continue
        if what == "click":
            target = (int(words[2]), int(words[3]))
            end = move(out, free, pointer, target, pad)
            if end > frame:
                offset += end - frame
                frame = end
            pointer = target
            out.append(f"{frame} {'pad A' if pad else 'key Return'}{note}")
            free = frame + 2
            continue
        if what == "key":
            key = words[2]
            if not pad:
                out.append(f"{frame} key {key}{note}")
                free = frame + 1
            elif key == "Escape":
                out.append(f"{frame} pad Back{note}")
                free = frame + 2
            elif re.fullmatch(r"[1-5]", key):
                presses = (int(key) - verb) % VERBS
                for i in range(presses):
                    out.append(f"{frame + 2 * i} pad B{note if i == 0 else ''}")
                if presses:
                    offset += 2 * presses - 1
                free = frame + 2 * presses
                verb = int(key)
            else:
                raise SystemExit(f"no pad button for key {key}")
            continue
        raise SystemExit(f"cannot convert: {raw}")
    return out, offset


def main():
    with open(os.path.join(HERE, "walkthrough.txt")) as f:
        source = f.read()
    for pad, name, what in ((False, "keyboard_only.txt", "keys"), (True, "pad_only.txt", "pad events")):
        lines, offset = convert(source, pad)
        lines.sort(key=lambda l: int(l.split()[0]))  # by frame, in order within one
        head = [
            f"# The walkthrough played by {what} alone, written by make_key_walkthroughs.py",
            "# from walkthrough.txt: the pointer moved by "
            + ("the pad's cross, A the click, B the next verb, Back for Escape."
               if pad else "the arrows, Return the click, the verbs' keys."),
            f"# {offset} frames later than the walkthrough by its end.",
        ]
        with open(os.path.join(HERE, name), "w") as f:
            f.write("\n".join(head + lines) + "\n")
        print(f"{name}: {offset} frames more")


main()
