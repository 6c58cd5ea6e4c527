/*
 * Writes a new game folder from built-in parts: a manifest, the engine's box texts, Quill scripts,
 * a WAV chime and PNG pictures drawn here pixel by pixel. Every picture carries one 256-colour
 * palette whose fixed entries the constants name, so the scripts and manifests refer to colours by
 * index (the title's 80, the kit's 90 to 95, 255 as see-through). WriteStarterGame makes the plain
 * one-room game; WriteKitStarterGame adds the adventure kit's files, objects, Wiz images, silent
 * voice lines and a test walkthrough. Both refuse a folder that already holds anything before
 * writing a file.
 */
#include "packer/starter.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "packer/block_writer.h"
#include "packer/kit_files.h"
#include "packer/png_image.h"

namespace qm {

namespace {

// The room's palette: the wall and the floor in shades, the hero's colours,
// the chest's and the text's. Entry 15 is white, where the engine keeps it.
constexpr int kStarterWall = 16;    // 16 shades from here
// Floor shades run 32 to 47, just after the wall's 16 to 31, so the two ramps do not overlap.
constexpr int kStarterFloor = 32;   // 16 shades from here
// Single colours from 50 up; palette entries no set call reaches stay black.
constexpr int kStarterSkin = 50, kStarterShirt = 51, kStarterTrousers = 52, kStarterHair = 53, kStarterShoes = 54;
constexpr int kStarterWood = 60, kStarterWoodDark = 61, kStarterGold = 62, kStarterGlow = 63;
constexpr int kStarterWindow = 70, kStarterFrame = 71, kStarterMoon = 72;
constexpr int kStarterTitle = 80;   // a warm yellow for the title
// 255 is also the `transparent` value in both manifests, so the hero's and the chest's backgrounds
// drop out.
constexpr int kStarterClear = 255;  // see-through in the hero's and the chest's pictures

// 768 bytes: 256 entries of red, green and blue.
std::array<uint8_t, 768> StarterPalette() {
  std::array<uint8_t, 768> p{};
  auto set = [&](int i, int r, int g, int b) {
    p[3 * i] = static_cast<uint8_t>(r);
    p[3 * i + 1] = static_cast<uint8_t>(g);
    p[3 * i + 2] = static_cast<uint8_t>(b);
  };
  set(15, 255, 255, 255);
  // Wall entry 16 + i is (40 + 3i, 48 + 3i, 70 + 4i), from (40, 48, 70) to (85, 93, 130); the
  // floor goes from (70, 48, 30) to (145, 93, 60).
  for (int i = 0; i < 16; ++i) {
    set(kStarterWall + i, 40 + 3 * i, 48 + 3 * i, 70 + 4 * i);
    set(kStarterFloor + i, 70 + 5 * i, 48 + 3 * i, 30 + 2 * i);
  }
  set(kStarterSkin, 230, 180, 140);
  set(kStarterShirt, 180, 40, 40);
  set(kStarterTrousers, 40, 60, 130);
  set(kStarterHair, 70, 40, 20);
  set(kStarterShoes, 30, 25, 20);
  set(kStarterWood, 140, 90, 40);
  set(kStarterWoodDark, 90, 55, 25);
  set(kStarterGold, 220, 180, 50);
  set(kStarterGlow, 250, 230, 120);
  set(kStarterWindow, 20, 24, 60);
  set(kStarterFrame, 110, 80, 50);
  set(kStarterMoon, 240, 240, 210);
  set(kStarterTitle, 250, 210, 90);
  // Entries 90 to 95 are the ones kStarterPanel, kStarterBrass and kStarterPale name below; the
  // kit's boot script passes 95 and 90 by number.
  for (int i = 0; i < 4; ++i) set(90 + i, 30 + 10 * i, 22 + 7 * i, 14 + 5 * i);  // the kit's panel: dark wood
  set(94, 200, 170, 90);                                                        // its brass
  set(95, 210, 210, 200);                                                       // a conversation's lines
  set(kStarterClear, 255, 0, 255);
  return p;
}

// Every picture carries the full starter palette, so the PNGs written from any of them share
// colour indices.
Image StarterPicture(int width, int height, uint8_t fill) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * height, fill);
  image.palette = StarterPalette();
  return image;
}

// Fills the half-open rectangle x0..x1 by y0..y1, clipped to the picture; an empty or off-picture
// rectangle draws nothing.
void FillRect(Image& image, int x0, int y0, int x1, int y1, uint8_t colour) {
  for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) image.pixels[y * image.width + x] = colour;
}

// Fills the pixels whose offsets, divided by the radii, give dx² + dy² ≤ 1, clipping to the
// picture; every call here passes radii above 0.
void FillEllipse(Image& image, int cx, int cy, int rx, int ry, uint8_t colour) {
  for (int y = cy - ry; y <= cy + ry; ++y)
    for (int x = cx - rx; x <= cx + rx; ++x) {
      const double dx = static_cast<double>(x - cx) / rx, dy = static_cast<double>(y - cy) / ry;
      if (dx * dx + dy * dy <= 1.0 && x >= 0 && y >= 0 && x < image.width && y < image.height)
        image.pixels[y * image.width + x] = colour;
    }
}

// The room: a wall with a night window and the moon in it, a wooden floor.
Image StarterRoom() {
  Image room = StarterPicture(640, 480, kStarterWall);
  // Wall rows 0 to 299 step through the 16 wall shades as y × 16 / 300: row 0 gets 16, row 150
  // gets 24, row 299 gets 31.
  for (int y = 0; y < 300; ++y) FillRect(room, 0, y, 640, y + 1, static_cast<uint8_t>(kStarterWall + y * 16 / 300));
  // Floor rows 300 to 479 do the same over 180 rows, from 32 to 47.
  for (int y = 300; y < 480; ++y)
    FillRect(room, 0, y, 640, y + 1, static_cast<uint8_t>(kStarterFloor + (y - 300) * 16 / 180));
  // Two-pixel board lines every 80 pixels in the floor's darkest shade, drawn over the gradient.
  for (int x = 0; x < 640; x += 80) FillRect(room, x, 300, x + 2, 480, kStarterFloor);  // the boards
  FillRect(room, 0, 292, 640, 300, kStarterWoodDark);                                 // the skirting
  // A frame 10 pixels wide around the glass, the moon in the upper right pane, then bars at x 157
  // to 162 and y 147 to 152 that split the glass into four panes.
  FillRect(room, 80, 80, 240, 220, kStarterFrame);                                    // the window
  FillRect(room, 90, 90, 230, 210, kStarterWindow);
  FillEllipse(room, 190, 125, 18, 18, kStarterMoon);
  FillRect(room, 157, 90, 163, 210, kStarterFrame);
  FillRect(room, 90, 147, 230, 153, kStarterFrame);
  return room;
}

// The hero, 32 by 80 pixels, standing or in one of two strides.
Image StarterHero(int stride) {
  // Starts see-through (255) and paints over it, so only the drawn figure shows.
  Image hero = StarterPicture(32, 80, kStarterClear);
  FillEllipse(hero, 16, 10, 7, 9, kStarterSkin);
  FillRect(hero, 9, 0, 23, 5, kStarterHair);
  FillRect(hero, 8, 20, 24, 48, kStarterShirt);
  FillRect(hero, 4, 22, 8, 44, kStarterSkin);    // the arms
  FillRect(hero, 24, 22, 28, 44, kStarterSkin);
  // Stride 1 moves the legs 4 pixels apart (left at x 6 to 10, right at 21 to 25); stride 2 moves
  // them 4 pixels inward so they overlap, the right leg drawn over the left.
  const int spread = stride == 0 ? 0 : stride == 1 ? 4 : -4;
  FillRect(hero, 10 - spread, 48, 15 - spread, 76, kStarterTrousers);
  FillRect(hero, 17 + spread, 48, 22 + spread, 76, kStarterTrousers);
  FillRect(hero, 8 - spread, 76, 15 - spread, 80, kStarterShoes);
  FillRect(hero, 17 + spread, 76, 24 + spread, 80, kStarterShoes);
  return hero;
}

// The chest of the tutorial, 64 by 48 pixels: shut, or open with its gold.
Image StarterChest(bool open) {
  // Both states share the body and lock drawn below; the open chest has a raised lid, a glow and
  // gold above the body, the shut one a lid over rows 14 to 23.
  Image chest = StarterPicture(64, 48, kStarterClear);
  if (open) {
    FillRect(chest, 0, 0, 64, 14, kStarterWoodDark);  // the lid, raised
    FillRect(chest, 6, 14, 58, 22, kStarterGlow);
    FillEllipse(chest, 32, 20, 20, 5, kStarterGold);
  } else {
    FillRect(chest, 0, 14, 64, 24, kStarterWoodDark);  // the lid, shut
  }
  FillRect(chest, 0, 24, 64, 48, kStarterWood);
  FillRect(chest, 0, 32, 64, 35, kStarterWoodDark);
  FillRect(chest, 28, 26, 36, 38, kStarterGold);  // the lock
  return chest;
}

// A short chime: 0.4 seconds of two notes that fade, 22050 Hz, 16-bit mono.
std::string StarterChime() {
  // 8820 samples: two fifths of a second at 22050 Hz.
  constexpr int kRate = 22050, kSamples = kRate * 2 / 5;
  std::string data;
  for (int i = 0; i < kSamples; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // An 880 Hz note with a 1320 Hz one at half its weight, both under exp(−8t), which leaves
    // about 4% of the start by 0.4 s.
    const double v = std::exp(-t * 8) * (0.6 * std::sin(2 * M_PI * 880 * t) + 0.3 * std::sin(2 * M_PI * 1320 * t));
    // The peak stays under 0.9 × 20000 = 18000, inside the 16-bit range.
    const int16_t s = static_cast<int16_t>(std::lround(v * 20000));
    // Each sample goes low byte first, as WAV data is little-endian.
    data += static_cast<char>(s & 0xFF);
    data += static_cast<char>((s >> 8) & 0xFF);
  }
  auto u32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  };
  auto u16 = [](uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  // A 44-byte WAV header: the RIFF size is 36 plus the data, then a 16-byte PCM format chunk
  // (format 1, one channel, 22050 Hz, 44100 bytes a second, 2-byte frames, 16 bits) and the data
  // chunk.
  return "RIFF" + u32(static_cast<uint32_t>(36 + data.size())) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) +
         u32(kRate) + u32(kRate * 2) + u16(2) + u16(16) + "data" + u32(static_cast<uint32_t>(data.size())) + data;
}

// The plain starter's manifest is this head, the hero, the tail and the release table joined in
// that order; the floor box spans x 16 to 624 and y 310 to 470 of the 640 × 480 room.
constexpr const char* kStarterManifestHead = R"(# A game started with `quillkit new`: one room, a hero who walks where the
# player clicks, a title in a charset made from DejaVu Sans, and a chime.
# Its scripts are written in Quill (docs/language.md); entries with a `name`
# are known to every script by it (room.attic, costume.hero, sound.chime).
# Pack it with: quillkit pack DIR OUT/GAME
# Play it with: quillmoor --game OUT/GAME.KZ0

inf = "game.inf"                # the texts of the engine's boxes (quit, restart, pause, options)

[maxima]
global_vars = 200
rooms = 2
scripts = 16
sounds = 8
charsets = 4
costumes = 8
objects = 16
room_objects = 16
inventory = 16
images = 4

[[rooms]]
number = 1
name = "attic"
picture = "rooms/attic.png"     # the room's size, palette and picture
transparent = 255               # object pictures are see-through where they use colour 255
entry = "rooms/attic/entry.quill"

[[rooms.boxes]]                 # the floor the hero walks on
corners = [[16, 310], [624, 310], [624, 470], [16, 470]]

)";

// The hero, in both starters' manifests.
constexpr const char* kStarterHero = R"([[costumes]]                    # the hero: cels in the room's colours, 255 see-through
number = 1
name = "hero"
room = 1
transparent = 255

[[costumes.cels]]
name = "stand"
file = "costumes/hero_stand.png"

[[costumes.cels]]
name = "step1"
file = "costumes/hero_step1.png"

[[costumes.cels]]
name = "step2"
file = "costumes/hero_step2.png"

[[costumes.chores]]
chore = "init"
all = "stand"

[[costumes.chores]]
chore = "stand"
all = "stand"

[[costumes.chores]]
chore = "walk"
all = "step1 stand step2 stand loop"

)";

constexpr const char* kStarterManifestTail = R"([[scripts]]                     # the boot script: the engine starts it first
number = 1
name = "boot"
room = 1
source = "scripts/boot.quill"

[[scripts]]                     # the input script: every click and key
number = 2
name = "input"
room = 1
source = "scripts/input.quill"

[[sounds]]
number = 1
name = "chime"
room = 1
audio = "sounds/chime.wav"

[[charsets]]                    # DejaVu Sans at 16 pixels
number = 1
name = "main"
room = 1
font = "DejaVu Sans"
size = 16
bits = 1
)";

// The release table, ready to fill in: both starters end their manifest with it.
constexpr const char* kStarterRelease = R"(
# The game as players get it: `quillkit release DIR OUT` makes a Debian
# package, a portable folder and a zip for a game site from this table
# (docs/quillkit.md, Releasing a game). Fill it in, draw an icon (a square
# PNG of 256 x 256 pixels or more) and take the '#' off each line.
# [release]
# id = "org.example.Attic"            # your domain reversed, then the game
# name = "The Attic"
# version = "0.1.0"
# summary = "One line that says what the game is"
# description = """
# What the game is about, for the stores and the package: paragraphs
# separated by an empty line.
# """
# licence = "CC-BY-SA-4.0"            # an SPDX licence expression
# developer = "Your Name"
# email = "you@example.org"
# homepage = "https://example.org/attic/"  # optional, but the screenshots need it
# icon = "icon.png"
# categories = "Game;AdventureGame;"
# content_rating = {}                 # OARS words, such as { violence-cartoon = "mild" }; {} for none
# screenshots = [                     # taken by playing the game's [[tests]]
#   { test = "NAME OF A TEST", frame = 100, caption = "What the picture shows" },
# ]
)";

constexpr const char* kStarterInf = R"(; The texts of the engine's boxes for this game. The packer copies this file
; beside the packed game, where the engine looks for it.
[GameOptions]
PauseCaption=The attic
PauseMsg=The game is paused.  Press Play to go on.
OptionCaption=The attic - Options
PrintSetup=0
QuitMsg=Do you want to leave the attic?
RestartMsg=Do you want to start again?
)";

// The script's title_colour 80 is kStarterTitle's entry, so the two must change together to keep
// the title yellow.
constexpr const char* kStarterBoot = R"(// The boot script: the engine starts it when the game starts. It sends
// every click and key to the input script, enters the attic, whose entry
// code places the hero, and prints the title until the player clicks.

const title_colour = 80             // a warm yellow of the attic's palette

min_jiffies = 2                     // thirty frames a second
talk_delay_unit = 2                 // how long a spoken line stays, for each of its characters
input_script = script.input
cutscene_exit_key = key.escape
cursor_command.cursor_on()
cursor_command.input_on()
load_room(room.attic)

// The title, printed into the picture once the attic is drawn (after its
// entry code), stays until the player's first click; then the attic is
// drawn again without it.
wait frames 2
print_text.begin()
print_text.at(320, 20)
print_text.color(title_colour)
print_text.center()
print_text.text("Click on the floor to walk.")
wait until input_event & (input.left_click | input.right_click)
kernel_set([kernel.reload_all])
)";

// The hero starts at (320, 420), inside the floor box of the plain manifest.
constexpr const char* kStarterEntry = R"(// The attic's entry code: runs each time the attic is entered. The hero
// stands on the floor and the chime plays.

const hero = 1

actor_command.select(hero)
actor_command.costume(costume.hero)
actor_command.animation_period(4)   // an animation step every four frames
put_actor_at(hero, 320, 420, room.attic)
animate_actor(hero, animate.face + direction.down)
ego = hero

cursor_command.charset(charset.main)

start_sound.sound(sound.chime)
start_sound.end()
)";

constexpr const char* kStarterInput = R"(// The input script: the engine starts it with every click and key while
// input is on. A click walks the hero there (a point off the floor takes
// him to the nearest point on it).

param kind, key, button, x, y      // kind: 2 for a click, 4 for a key

const click = 2
const hero = 1

if kind == click {
    walk_actor_to(hero, x, y)
}
)";

// Makes the parent folders first, writes the bytes without newline translation, and throws if the
// stream failed at any point.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw PackError(path.string() + ": cannot write");
}

// --- the starter game made with the adventure kit (quillkit new --kit) ---

constexpr int kStarterPanel = 90;   // 4 shades of dark wood for the kit's panel
constexpr int kStarterBrass = 94;   // its rule and the arrows
constexpr int kStarterPale = 95;    // a conversation's lines
// Index 5 is see-through in Wiz images, so the kit's arrows and bar item are filled with it rather
// than 255.
constexpr int kStarterWizClear = 5; // see-through in a Wiz image

// The attic of the kit's starter: the room above the kit's panel, rows 400 to 479.
Image KitStarterRoom() {
  // Starts from the plain attic and covers rows 400 to 479 with the kit's panel; the kit
  // manifest's floor box stops at 396 to stay above it.
  Image room = StarterRoom();
  for (int y = 400; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      room.pixels[y * 640 + x] = static_cast<uint8_t>(kStarterPanel + ((x / 32 + y / 40) % 2));
  FillRect(room, 0, 400, 640, 402, kStarterBrass);
  // Seven slots of 64 × 56 pixels at a 68-pixel step, from x 80 to 143 up to 488 to 551, rows 420
  // to 475, in shade 92.
  for (int i = 0; i < 7; ++i) FillRect(room, 80 + 68 * i, 420, 144 + 68 * i, 476, kStarterPanel + 2);
  return room;
}

// Copies a w × h block from (x0, y0) with no bounds checks, so the block must lie inside the
// source, as each call here does (240 + 24 ≤ 640, 368 + 16 ≤ 480).
Image Crop(const Image& from, int x0, int y0, int w, int h) {
  Image out = StarterPicture(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.pixels[y * w + x] = from.pixels[(y0 + y) * from.width + x0 + x];
  return out;
}

// The bar's arrows, 48 by 56, pointing left or right.
Image KitStarterArrow(bool left) {
  Image arrow = StarterPicture(48, 56, kStarterWizClear);
  // Rows 8 to 47 make a triangle: half = 20 − |y − 28| grows from 0 at row 8 to 20 at row 28. The
  // right arrow fills x 12 to 12 + half, its tip at (32, 28); the left one mirrors each x to 59 −
  // x, so its base is at x 47 and its tip at x 27.
  for (int y = 8; y < 48; ++y) {
    const int half = 20 - std::abs(y - 28);
    for (int x = 12; x <= 12 + half; ++x) arrow.pixels[y * 48 + (left ? 59 - x : x)] = kStarterBrass;
  }
  return arrow;
}

// The key: lying on the floor (24 by 16, see-through 255) and as an item of the bar (64 by 56).
Image KitStarterKey(int width, int height, int x0, int y0, uint8_t clear) {
  // A ring of radius 5 whose radius-2 hole is painted back in the clear colour, a shaft and one
  // tooth below it; (x0, y0) is the ring's top left, so the 24 × 16 floor key placed at (1, 3)
  // ends at x 22.
  Image key = StarterPicture(width, height, clear);
  FillEllipse(key, x0 + 5, y0 + 5, 5, 5, kStarterGold);
  FillEllipse(key, x0 + 5, y0 + 5, 2, 2, clear);
  FillRect(key, x0 + 10, y0 + 4, x0 + 22, y0 + 7, kStarterGold);
  FillRect(key, x0 + 17, y0 + 7, x0 + 19, y0 + 10, kStarterGold);
  return key;
}

// A short silence in place of a recorded line, 8-bit 11025 Hz mono.
std::string KitStarterSilence() {
  // 2205 bytes of 128, the unsigned 8-bit silence value: 0.2 s at 11025 Hz.
  const std::string data(2205, static_cast<char>(128));
  auto u32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  };
  auto u16 = [](uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  // The chime's header layout with 11025 bytes a second, 1-byte frames and 8 bits.
  return "RIFF" + u32(static_cast<uint32_t>(36 + data.size())) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) +
         u32(11025) + u32(11025) + u16(1) + u16(8) + "data" + u32(static_cast<uint32_t>(data.size())) + data;
}

// The key object at (240, 368) matches the crop that makes key_gone.png, and the chest at (448,
// 320) takes the 64 × 48 chest pictures.
constexpr const char* kKitStarterManifestHead = R"(# A game started with `quillkit new --kit`: one room, a hero, a key and a
# chest, played with the adventure kit in kit/ (docs/kit.md): a right click
# chooses the verb, the sentence line says what a click will do, the key goes
# into the inventory bar, S saves and O sets the options. The scripts are
# written in Quill (docs/language.md).
# Pack it with: quillkit pack DIR OUT/GAME
# Play it with: quillmoor --game OUT/GAME.KZ0
# Test it with: quillkit test DIR

inf = "game.inf"                # the texts of the engine's boxes, and the options the kit answers

[[tests]]
name = "the key opens the chest"
input = "tests/walkthrough.txt"
frames = 700

[maxima]
global_vars = 200
room_local_vars = 65
room_objects = 64
arrays = 64
flobjects = 16
inventory = 32
rooms = 6
scripts = 20
sounds = 8
charsets = 5
costumes = 4
objects = 64
images = 16

[[rooms]]
number = 1
name = "attic"
picture = "rooms/attic.png"     # the room above the kit's panel (rows 400 to 479)
transparent = 255
entry = "rooms/attic/entry.quill"

[[rooms.boxes]]                 # the floor, down to the panel
corners = [[16, 310], [624, 310], [624, 396], [16, 396]]

[[rooms.objects]]               # the chest: shut (state 1) or open (state 2); objects are numbered from 17
number = 17
name = "chest"
x = 448
y = 320
images = ["rooms/chest_shut.png", "rooms/chest_open.png"]
walk_to = [[-24, 64], [-24, 64]]

[[rooms.objects.verbs]]
verb = 2                        # look at
source = "rooms/attic/chest_look.quill"

[[rooms.objects.verbs]]
verb = 6                        # use ... with it
source = "rooms/attic/chest_use_with.quill"

[[rooms.objects]]               # the key on the floor
number = 18
name = "key"
x = 240
y = 368
images = ["rooms/key.png", "rooms/key_gone.png"] # the floor without the key, drawn when it is taken
walk_to = [[12, 20], [12, 20]]

[[rooms.objects.verbs]]
verb = 2
source = "rooms/attic/key_look.quill"

[[rooms.objects.verbs]]
verb = 5                        # pick up
source = "rooms/attic/key_pick_up.quill"

[[rooms.objects]]               # the window: no picture, a box on the wall
number = 19
name = "window"
x = 80
y = 80
width = 160
height = 144
walk_to = [[80, 240]]

[[rooms.objects.verbs]]
verb = 2
source = "rooms/attic/window_look.quill"

[[rooms]]                       # the kit's menus
number = 5
name = "kit_menu"
picture = "rooms/kit_menu.png"

)";

constexpr const char* kKitStarterManifestTail = R"([[scripts]]                     # the boot script: the engine starts it first
number = 1
name = "boot"
room = 1
source = "scripts/boot.quill"

[[scripts]]                     # names and pictures of things, for the kit
number = 10
name = "describe"
room = 1
source = "scripts/describe.quill"

[[scripts]]                     # what the verbs do to actors (none but the hero here)
number = 11
name = "actor_verbs"
room = 1
source = "scripts/actor_verbs.quill"

[[scripts]]
number = 2
name = "kit_start"
room = 1
source = "kit/scripts/start.quill"

[[scripts]]
number = 3
name = "kit_input"
room = 1
source = "kit/scripts/input.quill"

[[scripts]]
number = 4
name = "kit_panel"
room = 1
source = "kit/scripts/panel.quill"

[[scripts]]
number = 5
name = "kit_sound_done"
room = 1
source = "kit/scripts/sound_done.quill"

[[scripts]]
number = 6
name = "kit_menu"
room = 1
source = "kit/scripts/menu.quill"

[[scripts]]
number = 7
name = "kit_options"
room = 1
source = "kit/scripts/options.quill"

[[images]]
number = 1
name = "kit_panel"
room = 1
wiz = "images/kit_panel.png"

[[images]]
number = 2
name = "kit_sentence"
room = 1
wiz = "images/kit_sentence.png"

[[images]]
number = 3
name = "kit_arrow_left"
room = 1
wiz = "images/kit_arrow_left.png"

[[images]]
number = 4
name = "kit_arrow_right"
room = 1
wiz = "images/kit_arrow_right.png"

[[images]]
number = 5
name = "item_key"
room = 1
wiz = "images/item_key.png"

[[sounds]]
number = 1
name = "chime"
room = 1
audio = "sounds/chime.wav"

[[charsets]]
number = 1
name = "main"
room = 1
font = "DejaVu Sans"
size = 16
bits = 1

[[charsets]]                    # the kit's talk text, large and larger, for the player's options
number = 2
name = "large"
room = 1
font = "DejaVu Sans"
size = 22
bits = 1

[[charsets]]
number = 3
name = "larger"
room = 1
font = "DejaVu Sans"
size = 28
bits = 1

# The kit's replies. Silence here: record them (espeak-ng -w voices/kit_look.wav "...").
[[talkie]]
name = "kit_look"
audio = "voices/kit_look.wav"

[[talkie]]
name = "kit_cannot"
audio = "voices/kit_cannot.wav"
)";

constexpr const char* kKitStarterInf = R"(; The texts of the engine's boxes for this game, and the game options of its
; options box, which the kit's options script answers.
[GameOptions]
PauseCaption=The attic
PauseMsg=The game is paused.  Press Play to go on.
OptionCaption=The attic - Options
PrintSetup=0
Option1=Subtitles
Option2=Music
Option3=Sound effects
Option4=Quick text
QuitMsg=Do you want to leave the attic?
RestartMsg=Do you want to start again?
)";

// The list passed to kit_start begins with palette entries 80, 95 and 90 (the title yellow, the
// pale lines, the panel wood), then the three charsets the kit manifest defines.
constexpr const char* kKitStarterBoot = R"(// The boot script: the engine starts it first. It starts the kit with three
// colours of the attic's palette (the sentence line, a conversation's lines,
// the menus' ground), makes the hero the ego and enters the attic.
import "../kit/kit.quill"

min_jiffies = 2                     // a frame every two sixtieths of a second
talk_delay_unit = 2
cutscene_exit_key = key.escape
pause_key = 'p'
cursor_command.charset(charset.main)
start_script(script.kit_start, [80, 95, 90, charset.main, charset.large, charset.larger])
actor_command.select(1)
actor_command.costume(costume.hero)
actor_command.animation_period(4)
actor_command.talk_colour(15)
actor_command.talk_position(0, -90)
print_actor.begin(1)
print_actor.center()
print_actor.overhead()
print_actor.save()
ego = 1
cursor_command.cursor_on()
cursor_command.input_on()
load_room(room.attic)
)";

constexpr const char* kKitStarterEntry = R"(// The attic's entry code: the hero stands on the floor and the chime plays.
import "../../kit/kit.quill"

set_camera_at(320)
put_actor_at(ego, 320, 380, room.attic)
play_sound(sound.chime)
)";

constexpr const char* kKitStarterDescribe = R"(// The kit asks this script the name of a thing (kit_name) and the picture
// of an item (kit_icon). A thing left without a name is not clicked.
import "../kit/kit.quill"

param thing

switch thing {
    case object.chest { kit_name = "chest" }
    case object.window { kit_name = "window" }
    case object.key {
        kit_name = "key"
        kit_icon = image.item_key
    }
}
)";

constexpr const char* kKitStarterActorVerbs = R"(// What the verbs do to an actor other than the ego: started with the verb,
// the actor and the item given. There are none in the attic yet.
param verb, actor, item
)";

constexpr const char* kKitStarterChestLook = R"(import "../../kit/kit.quill"

global chest_opened

if chest_opened {
    say("It is open, and empty.")
} else {
    say("An old chest. It is locked.")
}
)";

// chest_opened is the global the look script also reads, and the walkthrough expects it to be 1 by
// frame 600.
constexpr const char* kKitStarterChestUseWith = R"(// Something used with the chest: the key opens it.
import "../../kit/kit.quill"

global chest_opened

if kit_used == object.key && !chest_opened {
    set_state(object.chest, 2)
    draw_object.state(object.chest, 2)
    play_sound(sound.chime)
    chest_opened = 1
    say("The key turns. It opens!")
} else {
    say("That does not open it.")
}
)";

constexpr const char* kKitStarterKeyLook = R"(import "../../kit/kit.quill"

say("A small brass key.")
)";

// key_gone.png is the room's floor under the key, so drawing state 2 covers the key before it
// moves into the inventory.
constexpr const char* kKitStarterKeyPickUp = R"(// Picking up the key: its second picture, the bare floor, is drawn where it
// lay, and it goes into the inventory bar.
import "../../kit/kit.quill"

draw_object.state(object.key, 2)
pick_up_object(object.key, room.attic)
)";

constexpr const char* kKitStarterWindowLook = R"(import "../../kit/kit.quill"

say("The moon is up.")
)";

// Each line is a frame number then an action; the clicks land on the key (x 240 to 263, y 368 to
// 383), the bar's first slot (x 80 to 143) and the chest (x 448 to 511, y 320 to 367).
constexpr const char* kKitStarterWalkthrough = R"(# The way through, for `quillkit test`: pick up the key, use it with the chest.
20 key 5                        # pick up
25 click 252 376                # the key
150 expect kit_mode = 0
150 key 3                       # use
155 click 112 448               # the key in the bar
160 click 480 350               # with the chest
600 expect chest_opened = 1
)";

}  // namespace

namespace {

// Refuses an existing file or non-empty folder, accepts an existing empty one, and creates the
// rest of the path; a check that itself fails counts as not there, and creation then reports the
// error.
void MakeNewGameFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::exists(dir, ec) &&
      (!std::filesystem::is_directory(dir, ec) || !std::filesystem::is_empty(dir, ec)))
    throw PackError(dir.string() + ": already there and not an empty folder; a new game goes into a new folder");
  std::filesystem::create_directories(dir, ec);
  if (ec) throw PackError(dir.string() + ": cannot make the folder: " + ec.message());
}

}  // namespace

// The folder check comes first so nothing is written into an occupied folder; WriteText makes the
// scripts and sounds folders on demand.
void WriteStarterGame(const std::filesystem::path& dir) {
  std::error_code ec;
  MakeNewGameFolder(dir);
  std::filesystem::create_directories(dir / "rooms" / "attic", ec);
  std::filesystem::create_directories(dir / "costumes", ec);
  if (ec) throw PackError(dir.string() + ": cannot make the folder: " + ec.message());
  // The hero's part sits between head and tail, and the release table always ends the file.
  WriteText(dir / "game.toml", std::string(kStarterManifestHead) + kStarterHero + kStarterManifestTail + kStarterRelease);
  WriteText(dir / "game.inf", kStarterInf);
  WriteText(dir / "scripts" / "boot.quill", kStarterBoot);
  WriteText(dir / "scripts" / "input.quill", kStarterInput);
  WriteText(dir / "rooms" / "attic" / "entry.quill", kStarterEntry);
  WriteText(dir / "sounds" / "chime.wav", StarterChime());
  SavePngImage(dir / "rooms" / "attic.png", StarterRoom());
  SavePngImage(dir / "rooms" / "chest_shut.png", StarterChest(false));
  SavePngImage(dir / "rooms" / "chest_open.png", StarterChest(true));
  SavePngImage(dir / "costumes" / "hero_stand.png", StarterHero(0));
  SavePngImage(dir / "costumes" / "hero_step1.png", StarterHero(1));
  SavePngImage(dir / "costumes" / "hero_step2.png", StarterHero(2));
}

void WriteKitStarterGame(const std::filesystem::path& dir) {
  MakeNewGameFolder(dir);
  // The kit's own files go under kit/, where the manifest's script sources and the scripts'
  // imports reach them.
  for (const KitFile& f : KitFiles()) WriteText(dir / "kit" / f.path, f.text);
  WriteText(dir / "game.toml",
            std::string(kKitStarterManifestHead) + kStarterHero + kKitStarterManifestTail + kStarterRelease);
  WriteText(dir / "game.inf", kKitStarterInf);
  WriteText(dir / "scripts" / "boot.quill", kKitStarterBoot);
  WriteText(dir / "scripts" / "describe.quill", kKitStarterDescribe);
  WriteText(dir / "scripts" / "actor_verbs.quill", kKitStarterActorVerbs);
  WriteText(dir / "rooms" / "attic" / "entry.quill", kKitStarterEntry);
  WriteText(dir / "rooms" / "attic" / "chest_look.quill", kKitStarterChestLook);
  WriteText(dir / "rooms" / "attic" / "chest_use_with.quill", kKitStarterChestUseWith);
  WriteText(dir / "rooms" / "attic" / "key_look.quill", kKitStarterKeyLook);
  WriteText(dir / "rooms" / "attic" / "key_pick_up.quill", kKitStarterKeyPickUp);
  WriteText(dir / "rooms" / "attic" / "window_look.quill", kKitStarterWindowLook);
  WriteText(dir / "tests" / "walkthrough.txt", kKitStarterWalkthrough);
  WriteText(dir / "sounds" / "chime.wav", StarterChime());
  WriteText(dir / "voices" / "kit_look.wav", KitStarterSilence());
  WriteText(dir / "voices" / "kit_cannot.wav", KitStarterSilence());
  // The room is built once so the panel images and key_gone.png are cut from the same pixels the
  // room PNG holds.
  const Image room = KitStarterRoom();
  std::filesystem::create_directories(dir / "images");
  std::filesystem::create_directories(dir / "costumes");
  SavePngImage(dir / "rooms" / "attic.png", room);
  // The menu room is the panel's darkest shade over the whole screen.
  SavePngImage(dir / "rooms" / "kit_menu.png", StarterPicture(640, 480, kStarterPanel));
  SavePngImage(dir / "rooms" / "chest_shut.png", StarterChest(false));
  SavePngImage(dir / "rooms" / "chest_open.png", StarterChest(true));
  SavePngImage(dir / "rooms" / "key.png", KitStarterKey(24, 16, 1, 3, kStarterClear));
  // The key is not drawn into the room picture, so this crop is the bare floor at the key object's
  // place.
  SavePngImage(dir / "rooms" / "key_gone.png", Crop(room, 240, 368, 24, 16));
  // The whole panel and its top 20 rows for the sentence line, both taken from row 400 down.
  SavePngImage(dir / "images" / "kit_panel.png", Crop(room, 0, 400, 640, 80));
  SavePngImage(dir / "images" / "kit_sentence.png", Crop(room, 0, 400, 640, 20));
  SavePngImage(dir / "images" / "kit_arrow_left.png", KitStarterArrow(true));
  SavePngImage(dir / "images" / "kit_arrow_right.png", KitStarterArrow(false));
  // The bar's key, 64 × 56 like a slot, on the Wiz see-through colour 5.
  SavePngImage(dir / "images" / "item_key.png", KitStarterKey(64, 56, 20, 22, kStarterWizClear));
  SavePngImage(dir / "costumes" / "hero_stand.png", StarterHero(0));
  SavePngImage(dir / "costumes" / "hero_step1.png", StarterHero(1));
  SavePngImage(dir / "costumes" / "hero_step2.png", StarterHero(2));
}

}  // namespace qm
