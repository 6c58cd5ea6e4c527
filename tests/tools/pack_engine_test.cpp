// What the packer accepts, the engine plays and draws as the sources show:
// games packed from a manifest run headless, and their screenshots hold the
// source pictures' colours. What the packer must change it says; what the
// engine cannot show is refused.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <string>
#include <vector>

#include "packer/manifest.h"
#include "packer/png_image.h"
#include "support/png_pixels.h"
#include "support/run_program.h"
#include "support/test_engine.h"

namespace qm {
namespace {

constexpr const char* kBootIntoRoom1 = "    push-byte 1\n    load-room\nidle:\n    break-here\n    jump idle\n";
// The same, setting the screen band for a room of 96 rows itself.
constexpr const char* kBootWithLayout =
    "    push-word 384\n    push-byte 0\n    room-command screen-layout\n"
    "    push-byte 1\n    load-room\nidle:\n    break-here\n    jump idle\n";

// A palette of distinct dark colours: entry i is (i, 255 - i, i / 2), with
// (255, 255, 255) at `white` when that is set.
Image Picture(int width, int height, uint8_t (*pixel)(int x, int y), int white = -1) {
  Image p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels.push_back(pixel(x, y));
  for (int i = 0; i < 256; ++i) {
    p.palette[3 * i] = static_cast<uint8_t>(i);
    p.palette[3 * i + 1] = static_cast<uint8_t>(i < 4 ? 100 : 200 - i / 2);
    p.palette[3 * i + 2] = static_cast<uint8_t>(i / 2);
  }
  if (white >= 0) std::fill_n(&p.palette[3 * white], 3, 255);
  return p;
}

Rgb ColourOf(const Image& p, int x, int y) {
  const int i = p.pixels[static_cast<size_t>(y) * p.width + x];
  return {p.palette[3 * i], p.palette[3 * i + 1], p.palette[3 * i + 2]};
}

class PackedGame : public ::testing::Test {
 protected:
  // Packs the folder's manifest; "" on success, else the error.
  std::string Pack(const std::string& manifest, const PackOptions& options = {}) {
    dir.write("game.toml", manifest);
    warnings.clear();
    try {
      WriteGameFiles(PackGame(dir.path(), &warnings, options), dir.path(), "GAME");
    } catch (const PackError& e) {
      return e.what();
    }
    return "";
  }
  std::string Warnings() const {
    std::string all;
    for (const std::string& w : warnings) all += w + "\n";
    return all;
  }
  // The engine's screen after two frames, as RGB triples; empty when the run failed.
  std::vector<uint8_t> Screen() {
    const test::Outcome run =
        test::RunProgramIn(dir.path(), "--headless --game GAME.KZ0 --ini k.ini --frames 3 --screenshot 2:shot.png");
    EXPECT_EQ(run.status, 0) << run.output;
    if (run.status != 0) return {};
    int w = 0, h = 0;
    std::vector<uint8_t> shot = test::ReadPngRgb(dir.file("shot.png"), w, h);
    EXPECT_EQ(w * h, 640 * 480);
    return shot;
  }
  // Pixels of the screen (from row `top`) whose colour is not the source's.
  static int Differing(const std::vector<uint8_t>& shot, const Image& source, int top) {
    int differing = 0;
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < 640; ++x) {
        const Rgb want = ColourOf(source, x, y);
        for (int c = 0; c < 3; ++c) differing += shot[3 * ((top + y) * 640 + x) + c] != want[c];
      }
    return differing;
  }

  test::TempDir dir;
  PackWarnings warnings;
};

uint8_t Stripes(int x, int y) { return static_cast<uint8_t>(16 + (x / 8 + y / 4) % 40); }

TEST_F(PackedGame, ARoomShorterThanTheScreenPacksOnlyWithItsScreenLayoutAndThenDraws) {
  const Image hall = Picture(640, 96, Stripes);
  SavePngImage(dir.file("hall.png"), hall);
  dir.write("boot.asm", kBootIntoRoom1);
  dir.write("boot_layout.asm", kBootWithLayout);
  const std::string room = "[[rooms]]\nnumber = 1\nname = \"hall\"\npicture = \"hall.png\"\n";
  const std::string boot = "\n[[scripts]]\nnumber = 1\nroom = 1\nsource = \"boot.asm\"\n";

  // Without a stated layout the room would stop the engine: refused, saying how such a room is shown.
  const std::string refused = Pack(room + boot);
  for (const char* says : {"game.toml:1: rooms[0].screen_layout: the room is 96 rows tall",
                           "room-command screen-layout sets, here rows 384 to 479",
                           "\"Screen Y size 480 > Room height 96\"", "give screen_layout = \"entry\""})
    EXPECT_NE(refused.find(says), std::string::npos) << refused;

  // The entry code sets the band: the room fills the screen's bottom 96 rows.
  ASSERT_EQ(Pack(room + "screen_layout = \"entry\"\n" + boot), "");
  EXPECT_EQ(Differing(Screen(), hall, 384), 0);

  // A script sets it: the packer adds nothing and the game draws the same.
  ASSERT_EQ(Pack(room + "screen_layout = \"script\"\n" +
                 "\n[[scripts]]\nnumber = 1\nroom = 1\nsource = \"boot_layout.asm\"\n"),
            "");
  EXPECT_EQ(Differing(Screen(), hall, 384), 0);

  EXPECT_NE(Pack(room + "screen_layout = \"later\"\n" + boot).find("rooms[0].screen_layout: must be \"entry\""),
            std::string::npos);
}

// A fault in a packed script names the file and line the author wrote, the
// instruction and what it popped; a map that does not parse stops the game.
TEST_F(PackedGame, AFaultInAScriptNamesItsSourceLine) {
  SavePngImage(dir.file("hall.png"), Picture(640, 96, Stripes));
  const std::string room =
      "[[rooms]]\nnumber = 1\nname = \"hall\"\npicture = \"hall.png\"\nscreen_layout = \"entry\"\n";
  const std::string boot = "\n[[scripts]]\nnumber = 1\nroom = 1\nsource = \"scripts/boot.asm\"\n";
  struct Case {
    const char* what;
    const char* boot;
    const char* entry;  // the room's entry code, after the band the packer sets
    const char* says;
  };
  const Case cases[] = {
      {"global script", "    push-byte 1\n    load-room\n    push-byte 7\n\n    push-byte 0\n    div\n", nullptr,
       "scripts/boot.asm:6: div(a 7, b 0): Divide by zero\n    the engine: div: Divide by zero (popped a 7, b 0)\n"
       "Error: [1,1] Divide by zero"},
      {"room entry code", kBootIntoRoom1, "    push-byte 1\n    push-byte 2\n    push-byte 0\n    div\n",
       "rooms/entry.asm:4: div(a 2, b 0): Divide by zero\n    the engine: div: Divide by zero (popped a 2, b 0)\n"
       "Error: [1,10002] Divide by zero"},
  };
  std::string manifestWithEntry;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("scripts/boot.asm", c.boot);
    std::string manifest = room;
    if (c.entry) {
      dir.write("rooms/entry.asm", c.entry);
      manifest += "entry = \"rooms/entry.asm\"\n";
    }
    ASSERT_EQ(Pack(manifest + boot), "");
    manifestWithEntry = manifest;
    const test::Outcome run = test::RunProgramIn(dir.path(), "--headless --game GAME.KZ0 --ini k.ini --frames 3");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  // A Quill script: the line is that of the imported function the fault is in.
  dir.write("scripts/lib.quill", "fn halve(a, b) {\n    return a / b\n}\n");
  dir.write("scripts/boot.quill",
            "import \"lib.quill\"\nglobal out\nvar zero = 0\nload_room(room.hall)\nout = halve(7, zero)\n");
  ASSERT_EQ(Pack(room + "\n[[scripts]]\nnumber = 1\nroom = 1\nsource = \"scripts/boot.quill\"\n"), "");
  {
    const test::Outcome run = test::RunProgramIn(dir.path(), "--headless --game GAME.KZ0 --ini k.ini --frames 3");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("scripts/lib.quill:2: div(a 7, b 0): Divide by zero\n"
                              "    the engine: div: Divide by zero (popped a 7, b 0)"),
              std::string::npos)
        << run.output;
  }
  ASSERT_EQ(Pack(manifestWithEntry + boot), "");
  // The disassembly names the lines too, where they change.
  const test::Outcome disasm =
      test::RunShell("'" + std::string(QM_BINARY_DIR) + "/quillkit' disasm --game '" + dir.file("GAME.KZ0") +
                     "' --room 1 --entry");
  EXPECT_EQ(disasm.status, 0) << disasm.output;
  EXPECT_NE(disasm.output.find("    div                                  ; 000d rooms/entry.asm:4\n"), std::string::npos)
      << disasm.output;
  dir.write("GAME.lines", "quillmoor source lines 1\nscript 1\n0 2 3\n");
  const test::Outcome run = test::RunProgramIn(dir.path(), "--headless --game GAME.KZ0 --ini k.ini --frames 3");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("GAME.lines, line 3: file 2 is not named by a \"file\" line"), std::string::npos)
      << run.output;
}

// White at entry 9 of the hall, used by the room's pixels and by the lamp's.
uint8_t WhiteSquares(int x, int y) { return (x / 16 + y / 16) % 3 == 0 ? 9 : Stripes(x, y); }
uint8_t WhiteLamp(int x, int y) { return (x + y) % 2 ? 9 : 20; }

TEST_F(PackedGame, NearWhiteGoesToEntry15WhereTheEngineShowsItOrIsWarnedAbout) {
  const Image hall = Picture(640, 480, WhiteSquares, 9);
  const Image lamp = Picture(16, 16, WhiteLamp, 9);
  SavePngImage(dir.file("hall.png"), hall);
  SavePngImage(dir.file("lamp.png"), lamp);
  dir.write("boot.asm", kBootIntoRoom1);
  const std::string manifest =
      "[[rooms]]\nnumber = 1\nname = \"hall\"\npicture = \"hall.png\"\n"
      "\n[[rooms.objects]]\nnumber = 2\nx = 64\ny = 64\nimages = [\"lamp.png\"]\n"
      "\n[[scripts]]\nnumber = 1\nroom = 1\nsource = \"boot.asm\"\n";

  // Entry 15 is free: white moves there, the packer says so, and the screen shows white where the sources do.
  ASSERT_EQ(Pack(manifest), "");
  EXPECT_NE(Warnings().find("game.toml:4: rooms[0].picture: " + dir.file("hall.png") + ": the near-white colour 255, 255, 255 (" ), std::string::npos)
      << Warnings();
  EXPECT_NE(Warnings().find("moved from entry 9 to entry 15"), std::string::npos) << Warnings();
  const std::vector<uint8_t> shot = Screen();
  Image drawn = hall;  // the hall with the lamp on it
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) drawn.pixels[static_cast<size_t>(64 + y) * 640 + 64 + x] = WhiteLamp(x, y);
  EXPECT_EQ(Differing(shot, drawn, 0), 0);

  // Entry 15 is taken by the room's pixels: nothing can move, and each picture's white is named with its count.
  Image busy = hall;
  for (int x = 0; x < 640; ++x) busy.pixels[static_cast<size_t>(479) * 640 + x] = 15;
  SavePngImage(dir.file("hall.png"), busy);
  ASSERT_EQ(Pack(manifest), "");
  size_t roomWhite = 0;
  for (uint8_t p : busy.pixels) roomWhite += p == 9;
  const std::string w = Warnings();
  EXPECT_NE(w.find("game.toml:4: rooms[0].picture: " + dir.file("hall.png") + ": the colour 255, 255, 255 of entry 9 (" + std::to_string(roomWhite) +
                   " pixels) shows as the colour the engine already has at that entry"),
            std::string::npos)
      << w;
  EXPECT_NE(w.find("game.toml:10: rooms[0].objects[0].images[0]: " + dir.file("lamp.png") +
                   ": object 2: state 1: the colour 255, 255, 255 of entry 9 (128 pixels)"),
            std::string::npos)
      << w;
}

uint8_t Holes(int x, int y) { return (x + y) % 4 == 0 ? 200 : 30; }  // 200: the transparent colour

TEST_F(PackedGame, AnOpaqueCodecForcedOnAnObjectWithHolesIsRefusedAndATransparentOneDraws) {
  const Image hall = Picture(640, 480, Stripes);
  const Image box = Picture(16, 16, Holes);
  SavePngImage(dir.file("hall.png"), hall);
  SavePngImage(dir.file("box.png"), box);
  dir.write("boot.asm", kBootIntoRoom1);
  auto manifest = [](int codec) {
    return "[[rooms]]\nnumber = 1\nname = \"hall\"\npicture = \"hall.png\"\ntransparent = 200\n"
           "\n[[rooms.objects]]\nnumber = 2\nx = 64\ny = 64\nimages = [\"box.png\"]\ncodec = " +
           std::to_string(codec) + "\n\n[[scripts]]\nnumber = 1\nroom = 1\nsource = \"boot.asm\"\n";
  };
  const struct {
    int codec;
    const char* says;
  } refused[] = {
      {24, "game.toml:12: rooms[0].objects[0].codec: object 2: state 1: codec 24 is opaque, and strip 0 has pixels "
           "of the transparent colour 200 (at 0, 0) that it would draw instead of leaving holes; give its "
           "transparent code 44"},
      {9, "give its transparent code 8"},
      {1, "give a transparent code (8, 34-38, 44-48, 84-88, 124-128 or 144-148)"},
  };
  for (const auto& c : refused) {
    const std::string e = Pack(manifest(c.codec));
    EXPECT_NE(e.find(c.says), std::string::npos) << e;
  }
  // Every transparent code leaves the holes showing the room.
  Image drawn = hall;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (Holes(x, y) != 200) drawn.pixels[static_cast<size_t>(64 + y) * 640 + 64 + x] = Holes(x, y);
  for (int codec : {8, 38, 48, 88, 128, 148}) {
    ASSERT_EQ(Pack(manifest(codec)), "") << codec;
    EXPECT_EQ(Differing(Screen(), drawn, 0), 0) << "codec " << codec;
  }
}

// An RGB PNG file of width x height pixels.
void WriteRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) << image.message;
}

TEST_F(PackedGame, ColourReductionSaysWhatWentInAndOutAndWhatAnObjectLost) {
  // 640 x 480 with 4096 colours: the reduction to 256 must change most of them.
  std::vector<uint8_t> rgb;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const int c = (x / 10) + 64 * (y / 8);
      rgb.insert(rgb.end(), {static_cast<uint8_t>((c & 15) * 16), static_cast<uint8_t>((c >> 4 & 15) * 16),
                             static_cast<uint8_t>((c >> 8) * 16)});
    }
  WriteRgbPng(dir.file("hall.png"), 640, 480, rgb);
  const std::string room = "[[rooms]]\nnumber = 1\nname = \"hall\"\npicture = \"hall.png\"\n";
  ASSERT_EQ(Pack(room), "");
  const std::string w = Warnings();
  EXPECT_NE(w.find("game.toml:4: rooms[0].picture: " + dir.file("hall.png") + ": 3840 colours reduced to "),
            std::string::npos)
      << w;
  EXPECT_NE(w.find("the largest change "), std::string::npos) << w;
  EXPECT_NE(w.find("(pack --list-colours lists them)"), std::string::npos) << w;

  PackOptions list;
  list.listColours = true;
  ASSERT_EQ(Pack(room, list), "");
  EXPECT_NE(Warnings().find(" -> "), std::string::npos) << Warnings();
  EXPECT_NE(Warnings().find(" pixels)\n"), std::string::npos);

  // An object whose colour the reduction merged away: the error says so.
  const Image packed = LoadPngImage(dir.file("hall.png"));
  ASSERT_TRUE(packed.reduction);
  ASSERT_FALSE(packed.reduction->changes.empty());
  const ColourChange lost = packed.reduction->changes.front();
  Image object = Picture(8, 8, [](int, int) -> uint8_t { return 7; });
  std::copy(lost.from.begin(), lost.from.end(), &object.palette[3 * 7]);
  SavePngImage(dir.file("thing.png"), object);
  const std::string e = Pack(room + "\n[[rooms.objects]]\nnumber = 2\nx = 0\ny = 0\nimages = [\"thing.png\"]\n");
  EXPECT_NE(e.find("rooms[0].objects[0].images[0]: " + dir.file("thing.png") + ": object 2: state 1: the colour"),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("is not in the room's palette: the room's picture had it, but its reduction to 256 colours "
                   "merged it into "),
            std::string::npos)
      << e;
}

// A photograph's highlights: a true-colour room picture of many colours with
// patches of white and of other near-whites (red, green and blue all 252 or
// more) draws every near-white pixel as itself or a shade from it, never as
// the colour the engine keeps at an entry that does not take it.
TEST_F(PackedGame, AReducedPictureShowsItsNearWhitesAsTheyLook) {
  struct Patch {
    int left, top, size;
    Rgb colour;
  } patches[] = {{200, 160, 160, {255, 255, 255}}, {40, 40, 48, {253, 252, 254}}, {500, 300, 40, {252, 255, 252}}};
  std::vector<uint8_t> rgb;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      Rgb c = {static_cast<uint8_t>((x * 7 + y) % 240), static_cast<uint8_t>((y * 3 + x / 3) % 256),
               static_cast<uint8_t>((x * y / 97) % 256)};
      for (const Patch& p : patches)
        if (x >= p.left && x < p.left + p.size && y >= p.top && y < p.top + p.size) c = p.colour;
      rgb.insert(rgb.end(), c.begin(), c.end());
    }
  WriteRgbPng(dir.file("hall.png"), 640, 480, rgb);
  dir.write("boot.asm", kBootIntoRoom1);
  ASSERT_EQ(Pack("[[rooms]]\nnumber = 1\nname = \"hall\"\npicture = \"hall.png\"\n"
                 "\n[[scripts]]\nnumber = 1\nroom = 1\nsource = \"boot.asm\"\n"),
            "");
  const std::vector<uint8_t> shot = Screen();
  ASSERT_EQ(shot.size(), rgb.size());
  int far = 0;
  for (const Patch& p : patches)
    for (int y = p.top; y < p.top + p.size; ++y)
      for (int x = p.left; x < p.left + p.size; ++x)
        for (int k = 0; k < 3; ++k) far += std::abs(shot[3 * (y * 640 + x) + k] - p.colour[k]) > 4;
  EXPECT_EQ(far, 0);
  EXPECT_EQ(shot[3 * (240 * 640 + 320)], 255);  // the white patch, exactly white
  EXPECT_EQ(shot[3 * (240 * 640 + 320) + 2], 255);
}

}  // namespace
}  // namespace qm
