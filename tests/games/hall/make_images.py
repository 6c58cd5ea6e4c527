#!/usr/bin/env python3
"""Draws the sample game's Wiz images as indexed PNG files in the hall's
palette (read from rooms/hall.png): the painting that hangs on the hall's
wall, and the game's cursor. Colour 5 is a Wiz image's see-through colour,
so neither picture uses it for anything it shows. Run from anywhere; the
pictures are committed."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CLEAR = 5


def hall_palette():
    with open(os.path.join(HERE, "rooms", "hall.png"), "rb") as f:
        data = f.read()
    at = 8
    while at < len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"PLTE":
            plte = data[at + 8:at + 8 + size]
            return plte + bytes(768 - len(plte))
        at += 12 + size
    raise SystemExit("rooms/hall.png has no palette")


PALETTE = hall_palette()


def png(path, pixels, width, height):
    rows = b"".join(b"\0" + bytes(pixels[y * width:(y + 1) * width]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)) +
            chunk(b"PLTE", PALETTE) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    full = os.path.join(HERE, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


# The hall's ramps (make_pictures.py): sky 25..32, frame 33..36, floor
# 17..24, glow 55..60, dark 71..74, brass 49..54, rug 65..70.
SKY, FRAME, FLOOR, GLOW, DARK, BRASS, RUG = 25, 33, 17, 55, 71, 49, 65

# --- the painting: a gilt frame round a landscape at dusk, a hill, a sun and
# a red house; its corners are cut off (see-through) ---
W, H = 80, 60
painting = [CLEAR] * (W * H)
for y in range(H):
    for x in range(W):
        edge = min(x, y, W - 1 - x, H - 1 - y)
        if edge < 5:
            if (x < 3 or x > W - 4) and (y < 3 or y > H - 4):
                continue  # the cut corners
            c = BRASS + (1 if edge in (0, 4) else 3 if edge == 2 else 2)
        else:
            c = SKY + min(7, (y - 5) * 8 // 36)
            hill = 30 + ((x - 30) ** 2) // 70
            if y >= hill:
                c = FLOOR + 2 + (x // 6 + y // 5) % 3
            if (x - 24) ** 2 + (y - 20) ** 2 <= 36:
                c = GLOW + 2
            if 54 <= x <= 64 and 30 <= y <= 40:
                c = RUG + 3 if y > 33 else RUG + 5
        painting[y * W + x] = c
png("images/painting.png", painting, W, H)

# --- the cursor: an arrow, its tip at (1, 1), dark outline, brass inside ---
S = 32
cursor = [CLEAR] * (S * S)
for y in range(1, 22):
    for x in range(1, y + 1):
        if x > 14:
            break
        inside = 1 < x < y and y < 21
        cursor[y * S + x] = BRASS + 4 if inside else DARK
for y in range(16, 27):  # the stem
    for x in range(7, 12):
        cursor[y * S + x] = BRASS + 4 if 7 < x < 11 and y < 26 else DARK
png("images/cursor.png", cursor, S, S)
