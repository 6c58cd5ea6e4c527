#!/usr/bin/env python3
"""Draws the sample game's pictures as indexed PNG files: the hall (room 1) and
the states of its two objects, the door and the lamp. Run from anywhere; the
pictures are committed, so packing the sample needs no step before
`quillkit pack`. Any paint program can replace them: the room's picture gives
the room its size and its palette, and object pictures use its colours."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 640, 480

# --- the palette: ramps of colours, index 255 the see-through colour ---
palette = [(0, 0, 0)] * 256


def ramp(first, count, a, b):
    for i in range(count):
        t = i / max(count - 1, 1)
        palette[first + i] = tuple(round(a[k] + (b[k] - a[k]) * t) for k in range(3))
    return first


WALL = ramp(1, 16, (92, 58, 40), (168, 120, 78))      # dark at the ceiling, light at the floor
FLOOR = ramp(17, 8, (70, 40, 22), (134, 84, 44))
SKY = ramp(25, 8, (40, 70, 140), (150, 190, 235))
FRAME = ramp(33, 4, (46, 30, 20), (110, 78, 52))
DOOR = ramp(41, 8, (60, 34, 18), (150, 96, 52))
BRASS = ramp(49, 6, (90, 70, 20), (230, 200, 110))
GLOW = ramp(55, 6, (255, 190, 60), (255, 250, 210))
TABLE = ramp(61, 4, (64, 38, 24), (120, 76, 44))
RUG = ramp(65, 6, (110, 24, 30), (190, 70, 60))
DARK = ramp(71, 4, (12, 8, 6), (40, 28, 20))
STARS = ramp(75, 2, (200, 200, 160), (255, 255, 230))
SKIN = ramp(80, 4, (150, 96, 70), (236, 184, 150))
COAT = ramp(84, 4, (24, 48, 78), (70, 112, 160))
TROUSERS = ramp(88, 3, (40, 40, 46), (84, 84, 96))
HAIR = ramp(91, 2, (48, 28, 14), (96, 60, 30))
BOOTS = ramp(93, 2, (20, 14, 10), (60, 40, 26))
palette[255] = (255, 0, 255)
CLEAR = 255


def png(path, pixels, width, height):
    rows = b"".join(b"\0" + bytes(pixels[y * width:(y + 1) * width]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)) +
            chunk(b"PLTE", bytes(c for rgb in palette for c in rgb)) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))
    full = os.path.join(HERE, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


class Canvas:
    def __init__(self, width, height, fill=0):
        self.w, self.h = width, height
        self.px = [fill] * (width * height)

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(y0, 0), min(y1, self.h)):
            for x in range(max(x0, 0), min(x1, self.w)):
                self.px[y * self.w + x] = colour(x, y) if callable(colour) else colour

    def ellipse(self, cx, cy, rx, ry, colour):
        for y in range(cy - ry, cy + ry + 1):
            for x in range(cx - rx, cx + rx + 1):
                if 0 <= x < self.w and 0 <= y < self.h and ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1:
                    self.px[y * self.w + x] = colour(x, y) if callable(colour) else colour


# --- room 1, the hall ---
FLOOR_Y = 352
hall = Canvas(W, H)
hall.rect(0, 0, W, FLOOR_Y, lambda x, y: WALL + min(15, y * 16 // FLOOR_Y))
hall.rect(0, FLOOR_Y - 12, W, FLOOR_Y, FRAME + 1)                                   # skirting board
hall.rect(0, FLOOR_Y, W, H, lambda x, y: FLOOR + min(7, (y - FLOOR_Y) * 8 // (H - FLOOR_Y)) -
          (1 if (x + (y - FLOOR_Y) * 3) % 80 < 2 else 0))                          # planks
# the window: night sky with two stars, a frame and a cross
hall.rect(360, 72, 520, 232, FRAME)
hall.rect(368, 80, 512, 224, lambda x, y: SKY + min(7, (y - 80) * 8 // 144))
for sx, sy in ((392, 100), (470, 130), (430, 92)):
    hall.rect(sx, sy, sx + 3, sy + 3, STARS + 1)
hall.rect(436, 80, 444, 224, FRAME + 2)
hall.rect(368, 148, 512, 156, FRAME + 2)
hall.rect(352, 232, 528, 242, FRAME + 3)                                            # sill
# the rug and the table
hall.ellipse(420, 420, 170, 40, lambda x, y: RUG + min(5, int(abs(x - 420) / 34)))
hall.rect(528, 280, 624, 292, TABLE + 3)
hall.rect(536, 292, 546, FLOOR_Y + 30, TABLE)
hall.rect(606, 292, 616, FLOOR_Y + 30, TABLE)
hall.rect(88, 144, 216, 152, FRAME + 3)                                             # the door's lintel
png("rooms/hall.png", hall.px, W, H)

# --- the door (object 1): 112 x 200 at (96, 152) ---
closed = Canvas(112, 200)
closed.rect(0, 0, 112, 200, FRAME)
closed.rect(8, 8, 104, 200, lambda x, y: DOOR + 4 + ((x // 24) % 2) * 2 - (1 if x % 24 == 0 else 0))
closed.rect(20, 24, 92, 84, DOOR + 2)
closed.rect(20, 104, 92, 184, DOOR + 2)
closed.rect(84, 110, 94, 120, BRASS + 5)                                            # the handle
png("rooms/door_closed.png", closed.px, 112, 200)
opened = Canvas(112, 200)
opened.rect(0, 0, 112, 200, FRAME)
opened.rect(8, 8, 104, 200, lambda x, y: DARK + min(3, y // 50))
opened.rect(8, 8, 24, 200, DOOR + 1)                                                 # the door, seen edge on
png("rooms/door_open.png", opened.px, 112, 200)

# --- the lamp (object 2) on the table: 48 x 96 at (552, 184) ---
# A state's picture is drawn over the picture of the state before it, not over
# the bare hall, so each lamp picture carries the wall behind it: see-through
# pixels would leave the lit lamp's glow around the dark one.
LAMP_X, LAMP_Y = 552, 184


def lamp(lit):
    c = Canvas(48, 96)
    c.px = [hall.px[(LAMP_Y + y) * W + LAMP_X + x] for y in range(96) for x in range(48)]
    if lit:
        c.ellipse(24, 28, 23, 27, lambda x, y: GLOW + min(5, int(((x - 24) ** 2 + (y - 28) ** 2) ** 0.5) // 5))
    c.rect(8, 16, 40, 44, BRASS + 4 if not lit else GLOW + 5)                        # the shade
    c.rect(12, 12, 36, 16, BRASS + 2)
    c.rect(21, 44, 27, 88, BRASS + 1)                                               # the stem
    c.rect(10, 88, 38, 96, BRASS)                                                   # the foot
    return c.px


png("rooms/lamp_off.png", lamp(False), 48, 96)
png("rooms/lamp_on.png", lamp(True), 48, 96)

# --- the hall's z-plane: the table stands in front of whoever is behind it ---
zplane = Canvas(W, H)
zplane.rect(528, 280, 624, 292, 1)
zplane.rect(536, 292, 546, FLOOR_Y + 30, 1)
zplane.rect(606, 292, 616, FLOOR_Y + 30, 1)
palette_saved = palette[1]
palette[1] = (255, 255, 255)
png("rooms/hall_z1.png", zplane.px, W, H)
palette[1] = palette_saved

# --- the keeper, the sample's character (costume 1): 32 x 80 cels, feet at the bottom centre ---
def keeper(eyes_open=True, mouth_open=False, stride=0):
    c = Canvas(32, 80, CLEAR)
    # legs and boots; a stride of 1 or -1 swings them apart, seen from the side
    c.rect(9 - 3 * stride, 66, 15 - 3 * stride, 80, TROUSERS + 1)
    c.rect(17 + 3 * stride, 66, 23 + 3 * stride, 80, TROUSERS)
    c.rect(8 - 3 * stride, 76, 15 - 3 * stride, 80, BOOTS)
    c.rect(17 + 3 * stride, 76, 24 + 3 * stride, 80, BOOTS + 1)
    c.rect(6, 28, 26, 68, lambda x, y: COAT + (3 if 10 <= x < 22 else 1))           # coat
    c.rect(14, 30, 18, 66, COAT)                                                    # its buttons' line
    c.rect(2, 30, 6, 58, COAT + 2)                                                  # arms
    c.rect(26, 30, 30, 58, COAT + 2)
    c.rect(2, 58, 6, 63, SKIN + 2)                                                  # hands
    c.rect(26, 58, 30, 63, SKIN + 2)
    c.ellipse(16, 16, 9, 12, lambda x, y: SKIN + (3 if x > 12 else 2))              # head
    c.rect(7, 3, 25, 9, HAIR + 1)                                                   # hair
    c.rect(7, 9, 9, 16, HAIR)
    if eyes_open:
        c.rect(11, 13, 13, 16, DARK)
        c.rect(19, 13, 21, 16, DARK)
    else:
        c.rect(11, 15, 13, 16, SKIN)
        c.rect(19, 15, 21, 16, SKIN)
    if mouth_open:
        c.rect(13, 21, 19, 25, DARK + 1)
    else:
        c.rect(13, 22, 19, 23, SKIN)
    return c.px


png("costumes/keeper_stand.png", keeper(), 32, 80)
png("costumes/keeper_blink.png", keeper(eyes_open=False), 32, 80)
png("costumes/keeper_talk.png", keeper(mouth_open=True), 32, 80)
png("costumes/keeper_step1.png", keeper(stride=1), 32, 80)
png("costumes/keeper_step2.png", keeper(stride=-1), 32, 80)
