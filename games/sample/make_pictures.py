#!/usr/bin/env python3
"""Draws every picture of the sample game as indexed PNG files in one shared
palette: the title, the hall, the study and the garden (each with the
panel of the adventure kit painted along its foot, rows 400 to 479), the
states of their objects, the two characters' costumes (Wren, who the player
is, and the keeper), the kit's panel and arrows, the inventory items and
the cursor. Run from anywhere; the pictures are committed, so packing the
sample needs no step before `quillkit pack`. Any paint program can replace
them: a room's picture gives the room its size and its palette, and the
other pictures use its colours."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 640, 480
PANEL_Y = 400                   # the kit's panel: the sentence line and the inventory bar

# --- the palette: ramps of colours; 5 is a Wiz image's see-through colour
# and 255 a costume's or an object's ---
palette = [(0, 0, 0)] * 256


def ramp(first, count, a, b):
    for i in range(count):
        t = i / max(count - 1, 1)
        palette[first + i] = tuple(round(a[k] + (b[k] - a[k]) * t) for k in range(3))
    return first


WALL = ramp(1, 16, (92, 58, 40), (168, 120, 78))      # the hall: dark at the ceiling, light at the floor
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
PANEL = ramp(96, 4, (26, 18, 12), (72, 52, 34))
STUDY = ramp(100, 16, (38, 58, 48), (112, 140, 108))  # the study's green walls
GRASS = ramp(116, 8, (18, 44, 22), (70, 118, 58))
NIGHT = ramp(124, 8, (8, 10, 34), (46, 56, 104))
STONE = ramp(132, 6, (64, 64, 70), (160, 160, 168))
IRON = ramp(138, 4, (26, 26, 30), (96, 96, 108))
LEAF = ramp(142, 6, (16, 52, 26), (60, 124, 58))
PAPER = ramp(148, 4, (196, 190, 172), (250, 248, 238))
GREEN = ramp(152, 4, (34, 82, 46), (92, 160, 92))     # Wren's coat
RED_HAIR = ramp(156, 2, (130, 52, 24), (196, 104, 48))
MOON = ramp(158, 2, (220, 220, 190), (255, 255, 236))
palette[255] = (255, 0, 255)
CLEAR = 255
WIZ_CLEAR = 5


def png(path, pixels, width, height, pal=None):
    pal = pal or palette
    rows = b"".join(b"\0" + bytes(pixels[y * width:(y + 1) * width]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)) +
            chunk(b"PLTE", bytes(c for rgb in pal for c in rgb)) + chunk(b"IDAT", zlib.compress(rows, 9)) +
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

    def crop(self, x0, y0, w, h):
        c = Canvas(w, h)
        c.px = [self.px[(y0 + y) * self.w + x0 + x] for y in range(h) for x in range(w)]
        return c

    def save(self, path):
        png(path, self.px, self.w, self.h)


def panel(c):
    """The kit's panel along the foot of a room: dark wood, a brass rule on
    top, and seven sunken slots for the inventory between two arrow wells."""
    c.rect(0, PANEL_Y, W, H, lambda x, y: PANEL + (1 if (x // 32 + y // 40) % 2 else 0))
    c.rect(0, PANEL_Y, W, PANEL_Y + 2, BRASS + 2)
    for i in range(7):
        x = 80 + 68 * i
        c.rect(x, 420, x + 64, 476, PANEL)
        c.rect(x, 420, x + 64, 421, DARK)
        c.rect(x, 475, x + 64, 476, PANEL + 3)
    for x in (16, 576):
        c.rect(x, 420, x + 48, 476, PANEL)


# --- room 1, the hall ---
FLOOR_Y = 300
hall = Canvas(W, H)
hall.rect(0, 0, W, FLOOR_Y, lambda x, y: WALL + min(15, y * 16 // FLOOR_Y))
hall.rect(0, FLOOR_Y - 10, W, FLOOR_Y, FRAME + 1)                                   # skirting board
hall.rect(0, FLOOR_Y, W, PANEL_Y, lambda x, y: FLOOR + min(7, (y - FLOOR_Y) * 8 // 100) -
          (1 if (x + (y - FLOOR_Y) * 3) % 80 < 2 else 0))                          # planks
hall.rect(360, 40, 520, 200, FRAME)                                                 # the window
hall.rect(368, 48, 512, 192, lambda x, y: SKY + min(7, (y - 48) * 8 // 144))
for sx, sy in ((392, 70), (470, 100), (430, 62)):
    hall.rect(sx, sy, sx + 3, sy + 3, STARS + 1)
hall.rect(436, 48, 444, 192, FRAME + 2)
hall.rect(368, 116, 512, 124, FRAME + 2)
hall.rect(352, 200, 528, 210, FRAME + 3)                                            # sill
hall.ellipse(300, 356, 140, 26, lambda x, y: RUG + min(5, int(abs(x - 300) / 28)))  # the rug
hall.rect(528, 236, 624, 248, TABLE + 3)                                            # the table
hall.rect(536, 248, 546, 330, TABLE)
hall.rect(606, 248, 616, 330, TABLE)
hall.rect(56, 88, 184, 96, FRAME + 3)                                              # the study door's lintel
panel(hall)
hall.save("rooms/hall.png")

# The study door (object door): 112 x 200 at (64, 96), locked and shut, or open.
shut = Canvas(112, 200)
shut.rect(0, 0, 112, 200, FRAME)
shut.rect(8, 8, 104, 200, lambda x, y: DOOR + 4 + ((x // 24) % 2) * 2 - (1 if x % 24 == 0 else 0))
shut.rect(20, 24, 92, 84, DOOR + 2)
shut.rect(20, 104, 92, 184, DOOR + 2)
shut.rect(84, 110, 94, 120, BRASS + 5)                                              # the handle
shut.rect(86, 124, 92, 132, DARK)                                                   # the keyhole
shut.save("rooms/door_shut.png")
opened = Canvas(112, 200)
opened.rect(0, 0, 112, 200, FRAME)
opened.rect(8, 8, 104, 200, lambda x, y: DARK + min(3, y // 50))
opened.rect(8, 8, 24, 200, DOOR + 1)                                                # the door, seen edge on
opened.save("rooms/door_open.png")

# The lamp on the table: 48 x 96 at (552, 144), off or lit. A state's picture
# carries the wall behind it, so the lit lamp's glow never stays round the dark one.
LAMP_X, LAMP_Y = 552, 144


def lamp(lit):
    c = hall.crop(LAMP_X, LAMP_Y, 48, 96)
    if lit:
        c.ellipse(24, 28, 23, 27, lambda x, y: GLOW + min(5, int(((x - 24) ** 2 + (y - 28) ** 2) ** 0.5) // 5))
    c.rect(8, 16, 40, 44, BRASS + 4 if not lit else GLOW + 5)                        # the shade
    c.rect(12, 12, 36, 16, BRASS + 2)
    c.rect(21, 44, 27, 88, BRASS + 1)                                               # the stem
    c.rect(10, 88, 38, 96, BRASS)                                                   # the foot
    return c


lamp(False).save("rooms/lamp_off.png")
lamp(True).save("rooms/lamp_on.png")

# The hall's z-plane: the table stands in front of whoever walks behind it.
zplane = Canvas(W, H)
zplane.rect(528, 236, 624, 248, 1)
zplane.rect(536, 248, 546, 330, 1)
zplane.rect(606, 248, 616, 330, 1)
mask_palette = list(palette)
mask_palette[1] = (255, 255, 255)
png("rooms/hall_z1.png", zplane.px, W, H, mask_palette)

# The painting in the study: a gilt frame round a landscape at dusk; its
# corners are cut off (see-through).
PW, PH = 96, 76
painting = Canvas(PW, PH, WIZ_CLEAR)
for y in range(PH):
    for x in range(PW):
        edge = min(x, y, PW - 1 - x, PH - 1 - y)
        if edge < 5:
            if (x < 3 or x > PW - 4) and (y < 3 or y > PH - 4):
                continue
            col = BRASS + (1 if edge in (0, 4) else 3 if edge == 2 else 2)
        else:
            col = SKY + min(7, (y - 5) * 8 // 44)
            if y >= 38 + ((x - 36) ** 2) // 90:
                col = GRASS + 3 + (x // 6 + y // 5) % 3
            if (x - 28) ** 2 + (y - 24) ** 2 <= 40:
                col = GLOW + 2
            if 62 <= x <= 76 and 36 <= y <= 50:                                       # the house, its gate
                col = RUG + 3 if y > 40 else RUG + 5
            if 66 <= x <= 70 and 44 <= y <= 50:
                col = IRON + 1
        painting.px[y * PW + x] = col

# --- room 2, the study: green walls, a door back to the hall, a desk with
# the printer, a glass door to the garden; the painting hangs on the wall
# (the same picture as the Wiz image images/painting.png, which the printer prints) ---
study = Canvas(W, H)
study.rect(0, 0, W, FLOOR_Y, lambda x, y: STUDY + min(15, y * 16 // FLOOR_Y))
for x in range(0, W, 40):                                                           # panelling
    study.rect(x, 150, x + 2, FLOOR_Y - 10, STUDY + 6)
study.rect(0, 146, W, 150, FRAME + 2)
study.rect(0, FLOOR_Y - 10, W, FLOOR_Y, FRAME + 1)
study.rect(0, FLOOR_Y, W, PANEL_Y, lambda x, y: TABLE + min(3, (y - FLOOR_Y) // 25) -
           (1 if (x // 64 + (y - FLOOR_Y) // 20) % 2 == 0 and y % 20 == 0 else 0))
study.rect(32, 100, 144, FLOOR_Y, FRAME)                                            # the doorway to the hall
study.rect(40, 108, 136, FLOOR_Y, lambda x, y: DARK + min(3, (y - 108) // 50))
for y in range(PH):                                                                 # the painting on the wall
    for x in range(PW):
        if painting.px[y * PW + x] != WIZ_CLEAR:
            study.px[(92 + y) * W + 192 + x] = painting.px[y * PW + x]
study.rect(300, 250, 470, 262, TABLE + 3)                                           # the desk
study.rect(306, 262, 464, 330, TABLE + 1)
study.rect(316, 272, 454, 300, TABLE + 2)                                           # its drawer
study.rect(380, 284, 392, 288, BRASS + 3)
study.rect(500, 110, 604, FLOOR_Y, FRAME + 1)                                       # the garden door, glazed
study.rect(508, 118, 596, FLOOR_Y - 4, lambda x, y: NIGHT + min(7, (y - 118) // 24))
study.rect(550, 118, 554, FLOOR_Y - 4, FRAME + 1)
study.rect(508, 200, 596, 204, FRAME + 1)
study.ellipse(530, 150, 8, 8, MOON + 1)
panel(study)
study.save("rooms/study.png")

# The study's z-plane: the desk stands in front of whoever walks behind it.
zplane = Canvas(W, H)
zplane.rect(300, 250, 470, 262, 1)
zplane.rect(306, 262, 464, 330, 1)
png("rooms/study_z1.png", zplane.px, W, H, mask_palette)

# The printer on the desk: 72 x 48 at (344, 200); idle, or with a printed sheet.
def printer(with_sheet):
    c = study.crop(344, 200, 72, 48)
    c.rect(4, 16, 68, 48, IRON + 2)
    c.rect(4, 16, 68, 18, IRON + 3)
    c.rect(10, 26, 62, 30, DARK)                                                    # the slot
    c.rect(54, 36, 60, 40, GLOW + 2)                                                # the lamp of its switch
    if with_sheet:
        c.rect(14, 0, 58, 26, PAPER + 3)
        c.rect(20, 6, 52, 20, PAPER + 1)
    else:
        c.rect(16, 8, 56, 16, PAPER + 2)                                            # the paper in its tray
    return c


printer(False).save("rooms/printer_idle.png")
printer(True).save("rooms/printer_printed.png")

# --- room 3, the garden at night: the house's wall with its door, a hedge, a
# stone wall with an iron gate, grass; the moon ---
garden = Canvas(W, H)
garden.rect(0, 0, W, 260, lambda x, y: NIGHT + min(7, y * 8 // 260))
for sx, sy in ((200, 30), (260, 80), (330, 40), (470, 60), (560, 24), (610, 100), (150, 110)):
    garden.rect(sx, sy, sx + 2, sy + 2, STARS)
garden.ellipse(520, 70, 28, 28, lambda x, y: MOON + (1 if (x - 512) ** 2 + (y - 62) ** 2 < 300 else 0))
garden.rect(120, 150, W, 280, lambda x, y: STONE + 1 + ((x // 24 + y // 12) % 2) - (1 if y % 12 == 0 else 0))
garden.rect(120, 146, W, 152, STONE + 4)                                            # the wall's coping
for cx in (180, 300, 620):
    garden.ellipse(cx, 250, 60, 36, lambda x, y: LEAF + min(5, abs(x - cx) // 12))  # the hedge
garden.rect(400, 140, 496, 150, STONE + 5)                                          # the gate's arch stones
garden.rect(0, 60, 120, FLOOR_Y + 20, lambda x, y: STONE + ((x // 20 + y // 10) % 2))  # the house
garden.rect(20, 110, 100, FLOOR_Y + 20, FRAME + 1)                                  # its door, ajar
garden.rect(26, 116, 94, FLOOR_Y + 20, lambda x, y: GLOW + min(5, (y - 116) // 40))
garden.rect(0, 260, W, PANEL_Y, lambda x, y: GRASS + min(7, (y - 260) * 8 // 140) -
            (1 if (x * 7 + y * 13) % 23 == 0 else 0))
garden.rect(400, 150, 496, 300, lambda x, y: NIGHT + 6)                             # through the gate: the lane
BUSH = (580, 330, 56, 36)
garden.ellipse(*BUSH, lambda x, y: LEAF + min(5, abs(x - 580) // 12 + (1 if (x + y) % 7 == 0 else 0)))  # a bush near the front
panel(garden)
garden.save("rooms/garden.png")

# The garden's z-plane: the bush hides whoever walks behind it.
zplane = Canvas(W, H)
zplane.ellipse(*BUSH, 1)
png("rooms/garden_z1.png", zplane.px, W, H, mask_palette)

# The gate: 96 x 144 at (400, 152), shut (iron bars, a padlock) or swung open.
def gate(open_):
    c = garden.crop(400, 152, 96, 144)
    if open_:
        c.rect(0, 0, 10, 144, IRON + 1)                                             # seen edge on
        c.rect(0, 0, 28, 6, IRON + 2)
        return c
    for x in range(4, 96, 14):
        c.rect(x, 0, x + 5, 144, IRON + 2)
    c.rect(0, 10, 96, 16, IRON + 3)
    c.rect(0, 116, 96, 122, IRON + 3)
    c.rect(42, 66, 56, 84, BRASS + 1)                                               # the padlock
    c.rect(45, 58, 53, 66, BRASS + 3)
    return c


gate(False).save("rooms/gate_shut.png")
gate(True).save("rooms/gate_open.png")

# --- room 4, the title: the garden's night sky over the house's roofs ---
title = Canvas(W, H)
title.rect(0, 0, W, H, lambda x, y: NIGHT + min(7, y * 8 // H))
for sx, sy in ((60, 40), (140, 90), (230, 30), (330, 70), (420, 26), (510, 110), (590, 50), (90, 160), (560, 170)):
    title.rect(sx, sy, sx + 2, sy + 2, STARS + 1)
title.ellipse(480, 120, 40, 40, lambda x, y: MOON + (1 if (x - 470) ** 2 + (y - 110) ** 2 < 600 else 0))
for i, (x0, x1, top) in enumerate(((0, 180, 360), (160, 330, 320), (300, 470, 350), (450, 640, 330))):
    title.rect(x0, top, x1, H, DARK + (i % 2))
    title.rect(x0 + 30, top + 30, x0 + 46, top + 50, GLOW + 2)                      # a lit window
title.save("rooms/title.png")


# --- room 5, the kit's menus: the panel's dark wood with a brass rule ---
menu = Canvas(W, H, PANEL)
menu.rect(0, 34, W, 36, BRASS + 2)
menu.rect(0, 430, W, 432, BRASS + 2)
menu.save("rooms/kit_menu.png")


# --- the characters: 32 x 80 cels, feet at the bottom centre ---
def person(coat, hair, eyes_open=True, mouth_open=False, stride=0, long_hair=False):
    c = Canvas(32, 80, CLEAR)
    c.rect(9 - 3 * stride, 66, 15 - 3 * stride, 80, TROUSERS + 1)                  # legs; a stride swings them apart
    c.rect(17 + 3 * stride, 66, 23 + 3 * stride, 80, TROUSERS)
    c.rect(8 - 3 * stride, 76, 15 - 3 * stride, 80, BOOTS)
    c.rect(17 + 3 * stride, 76, 24 + 3 * stride, 80, BOOTS + 1)
    c.rect(6, 28, 26, 68, lambda x, y: coat + (3 if 10 <= x < 22 else 1))           # coat
    c.rect(14, 30, 18, 66, coat)
    c.rect(2, 30, 6, 58, coat + 2)                                                  # arms
    c.rect(26, 30, 30, 58, coat + 2)
    c.rect(2, 58, 6, 63, SKIN + 2)                                                  # hands
    c.rect(26, 58, 30, 63, SKIN + 2)
    c.ellipse(16, 16, 9, 12, lambda x, y: SKIN + (3 if x > 12 else 2))              # head
    c.rect(7, 3, 25, 9, hair + 1)                                                   # hair
    c.rect(7, 9, 9, 16, hair)
    if long_hair:
        c.rect(6, 8, 9, 30, hair)
        c.rect(23, 8, 26, 30, hair + 1)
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
    return c


for who, coat, hair, long_hair in (("wren", GREEN, RED_HAIR, True), ("keeper", COAT, HAIR, False)):
    person(coat, hair, long_hair=long_hair).save(f"costumes/{who}_stand.png")
    person(coat, hair, eyes_open=False, long_hair=long_hair).save(f"costumes/{who}_blink.png")
    person(coat, hair, mouth_open=True, long_hair=long_hair).save(f"costumes/{who}_talk.png")
    person(coat, hair, stride=1, long_hair=long_hair).save(f"costumes/{who}_step1.png")
    person(coat, hair, stride=-1, long_hair=long_hair).save(f"costumes/{who}_step2.png")

# --- Wiz images (colour 5 see-through) ---
painting.save("images/painting.png")
# The kit's panel, as every room's picture has it: drawn over the panel to empty it.
hall.crop(0, PANEL_Y, W, H - PANEL_Y).save("images/kit_panel.png")
hall.crop(0, PANEL_Y, W, 20).save("images/kit_sentence.png")        # its sentence line alone


def arrow(pointing_left):
    c = Canvas(48, 56, WIZ_CLEAR)
    for y in range(8, 48):
        half = 20 - abs(y - 28)
        for x in range(12, 12 + half + 1):
            c.px[y * 48 + (59 - x if pointing_left else x)] = BRASS + 3 if x > 13 else DARK
    return c


arrow(True).save("images/kit_arrow_left.png")
arrow(False).save("images/kit_arrow_right.png")



# The inventory items, 64 x 56 (one slot): the brass key, the print, the iron key.
def item(draw):
    c = Canvas(64, 56, WIZ_CLEAR)
    draw(c)
    return c


def brass_key(c):
    c.ellipse(18, 28, 10, 10, BRASS + 4)
    c.ellipse(18, 28, 4, 4, WIZ_CLEAR)
    c.rect(28, 26, 56, 31, BRASS + 3)
    c.rect(46, 31, 50, 38, BRASS + 3)
    c.rect(52, 31, 56, 36, BRASS + 3)


def iron_key(c):
    c.ellipse(16, 28, 12, 12, IRON + 3)
    c.ellipse(16, 28, 6, 6, WIZ_CLEAR)
    c.rect(28, 25, 58, 32, IRON + 2)
    c.rect(44, 32, 49, 42, IRON + 2)
    c.rect(52, 32, 57, 40, IRON + 2)


def the_print(c):
    c.rect(10, 6, 54, 50, PAPER + 3)
    small = [painting.px[int(y * PH / 34) * PW + int(x * PW / 36)] for y in range(34) for x in range(36)]
    for y in range(34):
        for x in range(36):
            if small[y * 36 + x] != WIZ_CLEAR:
                c.px[(11 + y) * 64 + 14 + x] = small[y * 36 + x]


item(brass_key).save("images/item_brass_key.png")
item(iron_key).save("images/item_iron_key.png")
item(the_print).save("images/item_print.png")

# The cursor: an arrow, its tip at (1, 1), dark outline, brass inside.
S = 32
cursor = Canvas(S, S, WIZ_CLEAR)
for y in range(1, 22):
    for x in range(1, y + 1):
        if x > 14:
            break
        cursor.px[y * S + x] = BRASS + 4 if (1 < x < y and y < 21) else DARK
for y in range(16, 27):
    for x in range(7, 12):
        cursor.px[y * S + x] = BRASS + 4 if 7 < x < 11 and y < 26 else DARK
cursor.save("images/cursor.png")


# --- the game's icon for the desktop and the window (the [release] table's
# `icon`): the keeper's lamp lit in a night-blue tile, 512 x 512 true colour
# with a see-through corner. Drawn at twice the size, each pixel the mean of
# four, so that its edges are smooth. ---
def png_rgba(path, rgba, width, height):
    rows = b"".join(b"\0" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    with open(os.path.join(HERE, path), "wb") as f:
        f.write(data)


def icon_colour(u, v):
    """The colour (r, g, b, a) at (u, v) of the unit tile, y downwards."""
    # The tile: a rounded square, night blue darkening upwards.
    m, r = 0.04, 0.16
    dx, dy = max(m + r - u, 0, u - (1 - m - r)), max(m + r - v, 0, v - (1 - m - r))
    if u < m or u > 1 - m or v < m or v > 1 - m or dx * dx + dy * dy > r * r:
        return (0, 0, 0, 0)
    lo, hi = palette[NIGHT], palette[NIGHT + 7]
    t = (v - m) / (1 - 2 * m)
    col = [lo[k] + (hi[k] - lo[k]) * t for k in range(3)]
    for sx, sy in ((0.2, 0.18), (0.8, 0.24), (0.16, 0.6), (0.86, 0.68), (0.3, 0.86)):
        if (u - sx) ** 2 + (v - sy) ** 2 < 0.012 ** 2:
            col = list(palette[STARS + 1])
    # The lamp's light around it.
    d = math.hypot(u - 0.5, (v - 0.56) * 0.9)
    glow = max(0.0, 1 - d / 0.42) ** 2 * 0.8
    col = [col[k] + (palette[GLOW][k] - col[k]) * glow for k in range(3)]

    def brass(shade):
        return list(palette[BRASS + shade])

    # The handle: a ring's upper half above the cap.
    if v < 0.27 and 0.05 ** 2 <= (u - 0.5) ** 2 + (v - 0.27) ** 2 <= 0.075 ** 2:
        col = brass(3)
    # The cap: a roof from 0.26 to 0.35, widening downwards.
    if 0.26 <= v < 0.35 and abs(u - 0.5) <= 0.07 + (v - 0.26) * 1.1:
        col = brass(4 if u < 0.5 else 2)
    # The glass, lit from the flame within.
    if 0.35 <= v < 0.72 and abs(u - 0.5) <= 0.14:
        f = math.hypot((u - 0.5) / 0.14, (v - 0.56) / 0.2)
        col = [palette[GLOW + 5][k] + (palette[GLOW][k] - palette[GLOW + 5][k]) * min(1.0, f) for k in range(3)]
        if (u - 0.5) ** 2 / 0.045 ** 2 + (v - 0.56) ** 2 / 0.09 ** 2 <= 1:
            col = [255, 255, 240]                                           # the flame
        if abs(u - 0.5) > 0.12 or abs(u - 0.5) < 0.01:
            col = brass(1)                                                  # the frame's bars
    # The base.
    if 0.72 <= v < 0.8 and abs(u - 0.5) <= 0.17 - (v - 0.72) * 0.8:
        col = brass(3 if v < 0.75 else 1)
    return (col[0], col[1], col[2], 255)


ICON = 512
rgba = bytearray(ICON * ICON * 4)
for y in range(ICON):
    for x in range(ICON):
        acc = [0.0, 0.0, 0.0, 0.0]
        for sy in (0.25, 0.75):
            for sx in (0.25, 0.75):
                r_, g_, b_, a_ = icon_colour((x + sx) / ICON, (y + sy) / ICON)
                acc[0] += r_ * a_
                acc[1] += g_ * a_
                acc[2] += b_ * a_
                acc[3] += a_
        at = 4 * (y * ICON + x)
        if acc[3]:
            rgba[at:at + 3] = bytes(min(255, round(acc[k] / acc[3])) for k in range(3))
        rgba[at + 3] = round(acc[3] / 4)
png_rgba("icon.png", rgba, ICON, ICON)
