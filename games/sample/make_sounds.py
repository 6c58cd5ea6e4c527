#!/usr/bin/env python3
"""Makes the sample game's sounds as WAVE files (16-bit mono at 22050 Hz, as
a recording program would leave them): the door's creak, the lamp's switch,
a footstep for the walk of the actors' costumes, the printer, the gate and a
key in a lock; the three rooms' tunes, which the engine streams and the kit
starts again when they end (8-bit at 11025 Hz, to keep the files small);
and every spoken line, said by espeak-ng (Debian's espeak-ng package, see
scripts/deps.sh). `quillkit pack` turns them into the engine's 8-bit sounds
at 11025 Hz. Run from anywhere; the files are committed, so packing the
sample needs no step before `quillkit pack`. Any sound editor can replace
them."""
import math
import os
import random
import struct
import subprocess
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 22050


def write_wave(path, width, rate, frames):
    """A mono WAVE file of `width`-byte samples, its folder made first."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(frames)


def write(name, samples):
    write_wave(os.path.join(HERE, "sounds", name), 2, RATE,
               b"".join(struct.pack("<h", max(-32767, min(32767, round(s * 32767)))) for s in samples))


def envelope(i, n, attack, release):
    t = i / RATE
    end = (n - i) / RATE
    return min(1.0, t / attack if attack else 1.0, end / release if release else 1.0)


rng = random.Random(7)  # the same files every time

# The door: a creak that rises and falls in pitch, with a rough edge, 0.8 s.
n = int(0.8 * RATE)
door, phase = [], 0.0
for i in range(n):
    t = i / n
    pitch = 180 + 260 * math.sin(math.pi * t) + 30 * math.sin(2 * math.pi * 7 * t)
    phase += 2 * math.pi * pitch / RATE
    rough = 0.55 * math.sin(phase) + 0.25 * math.sin(2.01 * phase) + 0.12 * (rng.random() * 2 - 1)
    door.append(0.8 * rough * envelope(i, n, 0.05, 0.15))
write("door.wav", door)

# The lamp's switch: a sharp click and a short ring, 0.09 s.
n = int(0.09 * RATE)
switch = []
for i in range(n):
    t = i / RATE
    click = (rng.random() * 2 - 1) * math.exp(-t * 400)
    ring = 0.4 * math.sin(2 * math.pi * 2400 * t) * math.exp(-t * 60)
    switch.append(0.9 * (click + ring) * envelope(i, n, 0, 0.01))
write("lamp_switch.wav", switch)

# A footstep: a low thud with a scuff, 0.12 s.
n = int(0.12 * RATE)
step = []
for i in range(n):
    t = i / RATE
    thud = math.sin(2 * math.pi * (90 - 200 * t) * t) * math.exp(-t * 35)
    scuff = 0.3 * (rng.random() * 2 - 1) * math.exp(-t * 60)
    step.append(0.7 * (thud + scuff) * envelope(i, n, 0.002, 0.02))
write("footstep.wav", step)

# The rooms' tunes: slow plucked chords, each tone fading before the next so
# that a tune loops without a seam; 8-bit at 11025 Hz to keep the files
# small, each longer than the engine's streaming ring.
MUSIC_RATE = 11025


def tune(name, chords, order, seconds, pattern, brightness):
    eighth = int(MUSIC_RATE * seconds / (len(order) * 8))
    music = []
    for bar in order:
        chord = chords[bar]
        for k in range(8):
            note = chord[pattern[k]] + (12 if k == 3 else 0)
            freq = 440 * 2 ** ((note - 69) / 12)
            bass = 440 * 2 ** ((chord[0] - 12 - 69) / 12)
            for i in range(eighth):
                t = i / MUSIC_RATE
                tone = math.sin(2 * math.pi * freq * t) + brightness * math.sin(4 * math.pi * freq * t)
                low = math.sin(2 * math.pi * bass * t) if k in (0, 4) else 0.0
                music.append(0.18 * tone * math.exp(-t * 4) + 0.12 * low * math.exp(-t * 2.5))
    write_wave(os.path.join(HERE, "music", name), 1, MUSIC_RATE,
               bytes(max(1, min(255, round(128 + s * 127))) for s in music))


# The hall: A minor, F, C and G. The study: a calmer D minor and B flat. The
# garden: C major under the moon, brighter.
tune("hall_theme.wav", [(57, 60, 64, 69), (53, 57, 60, 65), (48, 52, 55, 60), (55, 59, 62, 67)],
     [0, 1, 2, 3, 0, 1, 3, 0, 0], 24, (0, 1, 2, 3, 2, 1, 2, 1), 0.3)
tune("study_theme.wav", [(50, 53, 57, 62), (46, 50, 53, 58), (45, 49, 52, 57), (50, 53, 57, 60)],
     [0, 1, 0, 2, 0, 1, 2, 3, 0], 27, (0, 2, 1, 3, 1, 2, 1, 2), 0.15)
tune("garden_theme.wav", [(48, 52, 55, 60), (53, 57, 60, 64), (55, 59, 62, 67), (57, 60, 64, 69)],
     [0, 1, 2, 0, 3, 1, 2, 0], 22, (0, 1, 2, 3, 1, 2, 3, 2), 0.45)

# The printer: a rattle of its head going back and forth, 1.6 s.
n = int(1.6 * RATE)
printer = []
for i in range(n):
    t = i / RATE
    head = 0.5 * math.sin(2 * math.pi * 110 * t) * (0.6 + 0.4 * math.sin(2 * math.pi * 5 * t))
    rattle = 0.25 * (rng.random() * 2 - 1) * (1 if int(t * 20) % 2 else 0.3)
    printer.append(0.6 * (head + rattle) * envelope(i, n, 0.02, 0.1))
write("printer.wav", printer)

# The gate: a long low creak of iron, 1.2 s.
n = int(1.2 * RATE)
gate, phase = [], 0.0
for i in range(n):
    t = i / n
    pitch = 90 + 120 * math.sin(math.pi * t) + 20 * math.sin(2 * math.pi * 11 * t)
    phase += 2 * math.pi * pitch / RATE
    gate.append(0.7 * (0.6 * math.sin(phase) + 0.3 * math.sin(3.02 * phase) +
                       0.1 * (rng.random() * 2 - 1)) * envelope(i, n, 0.05, 0.2))
write("gate.wav", gate)

# A key turning in a lock: two clicks, 0.3 s.
n = int(0.3 * RATE)
unlock = []
for i in range(n):
    t = i / RATE
    a = (rng.random() * 2 - 1) * math.exp(-t * 300) + 0.5 * math.sin(2 * math.pi * 1800 * t) * math.exp(-t * 80)
    t2 = max(0.0, t - 0.18)
    b = ((rng.random() * 2 - 1) * math.exp(-t2 * 300) + 0.5 * math.sin(2 * math.pi * 1500 * t2) * math.exp(-t2 * 80)
         if t >= 0.18 else 0.0)
    unlock.append(0.8 * (a + b) * envelope(i, n, 0, 0.02))
write("unlock.wav", unlock)

# Every spoken line, said by espeak-ng: the lines are read from the scripts
# themselves (a message that starts with {voice NAME}), so that a line's
# text and its voice never differ. Names that start with k_ are the keeper's
# (a low, slow voice), the others Wren's. The [[talkie]] entries of game.toml
# after the line "# --- voices" are written here too.
import glob
import json
import re

lines = {}
for source in sorted(glob.glob(os.path.join(HERE, "**", "*.quill"), recursive=True) +
                     glob.glob(os.path.join(HERE, "..", "kit", "**", "*.quill"), recursive=True)):
    with open(source) as f:
        for name, text in re.findall(r'"\{voice (\w+)\}([^"\n]*)"', f.read()):
            lines[name] = text.replace("\\n", " ")
def say(path, lang, name, text):
    """The line said by espeak-ng in the language (the keeper's voice for k_
    lines, Wren's for the others) into path, kept as the engine plays it:
    8-bit at 11025 Hz, a quarter of the size."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    voice = ["-v", lang, "-s", "140", "-p", "35"] if name.startswith("k_") else ["-v", lang + "+f3", "-s", "160", "-p", "60"]
    subprocess.run(["espeak-ng"] + voice + ["-w", path, text], check=True)
    with wave.open(path, "rb") as r:
        rate, raw = r.getframerate(), r.readframes(r.getnframes())
    said = struct.unpack("<%dh" % (len(raw) // 2), raw)
    step = rate // 11025
    write_wave(path, 1, rate // step, bytes(max(1, min(255, 128 + sum(said[i:i + step]) // step // 256))
                                            for i in range(0, len(said) - step + 1, step)))

for name, text in sorted(lines.items()):
    say(os.path.join(HERE, "voices", name + ".wav"), "en", name, text)

# The lines in each translation of po/ that has a voice of espeak-ng's own
# (not the pseudo-language): voices/LANG/NAME.wav, the same names, said from
# the translation of each {voice NAME} line; the packer finds them there.
def translations(po_file):
    """The (source, translation) of each entry that is neither fuzzy nor obsolete."""
    out, entry, field = [], {}, None
    with open(po_file, encoding="utf-8") as f:
        for line in f.read().split("\n") + [""]:
            if not line.strip():
                if entry.get("msgstr") and not entry.get("fuzzy"):
                    out.append((entry.get("msgid", ""), entry["msgstr"]))
                entry, field = {}, None
            elif line.startswith("#,") and "fuzzy" in line:
                entry["fuzzy"] = True
            elif line.startswith(("msgid ", "msgstr ")):
                field, rest = line.split(" ", 1)
                entry[field] = json.loads(rest)
            elif line.startswith('"') and field:
                entry[field] += json.loads(line)
    return out

def spoken(text):
    """A message as words to say: without its {codes} and escapes."""
    return re.sub(r"\{[^}]*\}", "", text).replace("\\n", " ").replace('\\"', '"')

for po_file in sorted(glob.glob(os.path.join(HERE, "po", "*.po"))):
    lang = os.path.splitext(os.path.basename(po_file))[0]
    if lang == "xx":
        continue
    for source, translation in translations(po_file):
        said = re.match(r"\{voice (\w+)\}", translation)
        if not said or said.group(1) not in lines:
            continue
        name = said.group(1)
        say(os.path.join(HERE, "voices", lang, name + ".wav"), lang, name, spoken(translation))

manifest = os.path.join(HERE, "game.toml")
with open(manifest) as f:
    toml = f.read()
head = toml.split("# --- voices")[0]
entries = "".join(f'\n[[talkie]]\nname = "{name}"\naudio = "voices/{name}.wav"\nlipsync = true\n' for name in sorted(lines))
with open(manifest, "w") as f:
    f.write(head + "# --- voices (written by make_sounds.py from the scripts' {voice NAME} lines) ---\n" + entries)
