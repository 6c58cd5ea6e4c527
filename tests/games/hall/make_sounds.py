#!/usr/bin/env python3
"""Makes the sample game's sounds as WAVE files (16-bit mono at 22050 Hz, as
a recording program would leave them): the door's creak, the lamp's switch,
a footstep for the walk of the actors' costumes, and the hall's quiet hum,
which loops while the player is in the hall; the hall's music, a tune of 24
seconds that the engine streams and the sound callback script starts again
when it ends (8-bit at 11025 Hz, to keep the file small); and the keeper's
spoken lines, said by espeak-ng (Debian's espeak-ng package, see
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


def write(name, samples):
    path = os.path.join(HERE, "sounds", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, round(s * 32767)))) for s in samples))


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

# The hall's hum: one second of a quiet low chord that loops without a seam
# (whole periods of 60, 90 and 120 Hz).
n = RATE
hum = [0.06 * math.sin(2 * math.pi * 60 * i / RATE) + 0.04 * math.sin(2 * math.pi * 90 * i / RATE) +
       0.02 * math.sin(2 * math.pi * 120 * i / RATE) for i in range(n)]
write("hall_hum.wav", hum)

# The hall's music: a slow tune over A minor, F, C and G, nine bars of 8
# eighth notes (24 seconds, longer than the engine's streaming ring), soft
# plucked tones that fade before the next, so that it loops without a seam.
MUSIC_RATE = 11025
BAR = [(57, 60, 64, 69), (53, 57, 60, 65), (48, 52, 55, 60), (55, 59, 62, 67)]
ORDER = [0, 1, 2, 3, 0, 1, 3, 0, 0]
eighth = int(MUSIC_RATE * 24 / (len(ORDER) * 8))
music = []
for bar in ORDER:
    chord = BAR[bar]
    for k in range(8):
        note = chord[(0, 1, 2, 3, 2, 1, 2, 1)[k]] + (12 if k == 3 else 0)
        freq = 440 * 2 ** ((note - 69) / 12)
        bass = 440 * 2 ** ((chord[0] - 12 - 69) / 12)
        for i in range(eighth):
            t = i / MUSIC_RATE
            tone = math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t)
            low = math.sin(2 * math.pi * bass * t) if k in (0, 4) else 0.0
            music.append(0.18 * tone * math.exp(-t * 4) + 0.12 * low * math.exp(-t * 2.5))
path = os.path.join(HERE, "music", "hall_theme.wav")
os.makedirs(os.path.dirname(path), exist_ok=True)
with wave.open(path, "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(1)
    w.setframerate(MUSIC_RATE)
    w.writeframes(bytes(max(1, min(255, round(128 + s * 127))) for s in music))

# The keeper's lines, spoken by espeak-ng: a low, slow English voice.
LINES = {
    "greeting": "Good evening. Mind the door, it sticks.",
    "lamp_on": "There. That is better.",
}
for name, text in LINES.items():
    path = os.path.join(HERE, "voices", name + ".wav")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["espeak-ng", "-v", "en", "-s", "140", "-p", "35", "-w", path, text], check=True)
