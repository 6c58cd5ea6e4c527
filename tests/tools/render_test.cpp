// quillkit render: a room drawn with its objects in their states, without
// scripts, equals its source pixels, and its colours equal what a headless
// run of the game shows; bad command lines and damaged games are errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "packer/manifest.h"
#include "packer/png_image.h"
#include "packer/render.h"
#include "packer/room_image.h"
#include "support/game_fixture.h"
#include "support/png_pixels.h"
#include "support/run_program.h"
#include "support/script_fixture.h"

namespace qm {
namespace {

using test::Code;

// The hall: wider than the screen, shorter than it, and an object that
// straddles the first screen's right edge.
constexpr int kWidth = 1000, kHeight = 200;
constexpr int kObject = 5, kObjectX = 624, kObjectY = 40, kObjectW = 32, kObjectH = 24;
constexpr int kShownTop = 280;  // the boot script's screen layout puts the hall at the bottom

uint8_t HallPixel(int x, int y) { return static_cast<uint8_t>(x * 7 + y * 3 + x / 8 * 11); }
uint8_t ObjectPixel(int state, int x, int y) { return static_cast<uint8_t>(state * 40 + (x * 3 + y) % 16); }

Image Picture(int width, int height, uint8_t (*pixel)(int, int, int), int state) {
  Image p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels.push_back(pixel(state, x, y));
  return p;
}

// The hall's palette, with a near-white entry 250 that the loading rule skips.
Bytes HallPalette() {
  Palette colours{};
  for (int i = 0; i < 256; ++i) {
    colours[3 * i] = static_cast<uint8_t>(i);
    colours[3 * i + 1] = static_cast<uint8_t>(255 - i);
    colours[3 * i + 2] = static_cast<uint8_t>(i * 5);
  }
  for (int c = 0; c < 3; ++c) colours[3 * 250 + c] = 255;
  return BuildPalettes(std::span<const Palette>(&colours, 1));
}

Bytes U16s(std::initializer_list<int> values) {
  BlockWriter w;
  for (int v : values) w.U16(static_cast<uint32_t>(v));
  return w.Take();
}

Bytes RoomHeader(int width, int height, int objects) { return MakeBlock(ID_RMHD, U16s({width, height, objects})); }

// Room 1, the hall; room 2 with a picture of one strip where the room needs 80; room 3 without a picture.
GameBuilder RenderGame() {
  GameBuilder g = test::ScriptGame(
      {{1, Code()
               .push(kShownTop).push(0).op("room-command").u8(174)
               .push(1).op("load-room")
               .label("idle").op("break-here").jump("jump", "idle")}},
      false);
  g.SetMax(kMaxRoomObjects, 10).SetMax(kMaxFlobjects, 4).SetMax(kMaxInventory, 4);
  g.SetRoomName(1, "hall").SetRoomName(2, "cellar");

  Image hall = Picture(kWidth, kHeight, [](int, int x, int y) { return HallPixel(x, y); }, 0);
  const Bytes images[] = {BuildObjectImage(1, Picture(kObjectW, kObjectH, ObjectPixel, 1)),
                          BuildObjectImage(2, Picture(kObjectW, kObjectH, ObjectPixel, 2))};
  const Bytes code = MakeContainer(
      ID_OBCD, {MakeBlock(ID_CDHD, U16s({kObject, kObjectX, kObjectY, kObjectW, kObjectH, 0, 0, 0, 0})),
                MakeBlock(ID_VERB, Bytes{0})});
  g.AddGlob(kGlobRoom, 1,
            MakeContainer(ID_RMDA, {RoomHeader(kWidth, kHeight, 1), HallPalette(), code,
                                    BuildObjectImages(ObjectImageHeader{kObject, 0, {}}, images)}));
  g.AddGlob(kGlobRoomImage, 1, BuildRoomImage(hall, {}));
  g.SetObject(kObject, 1, kObjectOwnerRoom, 1, 0);

  const Bytes strip = BuildRoomImage(Picture(8, 480, [](int, int, int) -> uint8_t { return 3; }, 0), {});
  g.AddGlob(kGlobRoom, 2, MakeContainer(ID_RMDA, {RoomHeader(640, 480, 0), HallPalette()}));
  g.AddGlob(kGlobRoomImage, 2, strip);
  g.AddGlob(kGlobRoom, 3, MakeContainer(ID_RMDA, {RoomHeader(640, 480, 0), HallPalette()}));
  return g;
}

// The hall's pixels with the object in `state` (0: not drawn).
std::vector<uint8_t> ExpectedHall(int state) {
  std::vector<uint8_t> p;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool onObject =
          state && x >= kObjectX && x < kObjectX + kObjectW && y >= kObjectY && y < kObjectY + kObjectH;
      p.push_back(onObject ? ObjectPixel(state, x - kObjectX, y - kObjectY) : HallPixel(x, y));
    }
  return p;
}

// "" when equal, else the first pixel that differs.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int width) {
  if (got.size() != want.size()) return std::to_string(got.size()) + " pixels, not " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "(" + std::to_string(i % width) + ", " + std::to_string(i / width) + ") is " + std::to_string(got[i]) +
             ", not " + std::to_string(want[i]);
  return "";
}

class Render : public ::testing::Test {
 protected:
  void SetUp() override { RenderGame().Write(dir.path(), "GAME"); }
  std::string Game() const { return dir.file("GAME.KZ0"); }
  test::Outcome Quillkit(const std::string& args) const {
    return test::RunShell("cd '" + dir.path() + "' && '" + QM_BINARY_DIR + "/quillkit' render " + args);
  }
  test::TempDir dir;
};

TEST_F(Render, TheWholeRoomWithItsObjectInTheStateAsked) {
  const struct {
    std::vector<StateOverride> states;
    int shown;  // the object's state in the picture
  } cases[] = {
      {{}, 1},  // the initial object table's state
      {{{kObject, 2}}, 2},
      {{{kObject, 2}, {kObject, 0}}, 0},  // the last override wins; state 0 is not drawn
  };
  for (const auto& c : cases) {
    const Image got = RenderRoom(Game(), "1", c.states);
    ASSERT_EQ(got.width, kWidth);
    ASSERT_EQ(got.height, kHeight);
    EXPECT_EQ(FirstDifference(got.pixels, ExpectedHall(c.shown), kWidth), "") << "state " << c.shown;
  }
  // By name; the palette is the room's but for the near-white entry.
  const Image named = RenderRoom(Game(), "hall");
  EXPECT_EQ(named.pixels, ExpectedHall(1));
  EXPECT_EQ(named.palette[3 * 7], 7);
  EXPECT_EQ(named.palette[3 * 7 + 1], 248);
  EXPECT_NE(named.palette[3 * 250], 255);
}

TEST_F(Render, ColoursAreWhatAHeadlessRunShows) {
  const std::string d = dir.path();
  const test::Outcome game =
      test::RunProgramIn(d, "--headless --game GAME.KZ0 --ini k.ini --frames 3 --screenshot 2:shot.png");
  ASSERT_EQ(game.status, 0) << game.output;
  const test::Outcome render = Quillkit("GAME.KZ0 hall -o hall.png");
  ASSERT_EQ(render.status, 0) << render.output;
  // The hall is shorter than the screen: the render says what the engine needs to show it.
  EXPECT_EQ(render.output,
            "quillkit render: note: room 1 is 200 rows tall: the engine draws it only once room-command "
            "screen-layout has set the screen band to rows 280 to 479 (push-word 280, push-byte 0, room-command "
            "screen-layout, in its entry code or a script); with the band it starts with it stops with \"Screen Y "
            "size 480 > Room height 200\"\n"
            "rendered room hall (1000 x 200) to hall.png\n");

  int sw = 0, sh = 0, rw = 0, rh = 0;
  const std::vector<uint8_t> shot = test::ReadPngRgb(dir.file("shot.png"), sw, sh);
  const std::vector<uint8_t> room = test::ReadPngRgb(dir.file("hall.png"), rw, rh);
  ASSERT_EQ(sw * sh, 640 * 480);
  ASSERT_EQ(rw, kWidth);
  ASSERT_EQ(rh, kHeight);
  // The screen shows the room's first 640 columns below the boot script's top band.
  int differing = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < 640; ++x)
      for (int c = 0; c < 3; ++c)
        differing += shot[3 * ((kShownTop + y) * 640 + x) + c] != room[3 * (y * kWidth + x) + c];
  EXPECT_EQ(differing, 0);
}

TEST_F(Render, BadCommandLinesAndDamagedGamesAreErrors) {
  // A game whose data file is cut short: the engine's message names it as the command line does, once.
  dir.write("CUT.KZ0", dir.read("GAME.KZ0"));
  dir.write("CUT.KZ1", dir.read("GAME.KZ1").substr(0, 100));
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"GAME.KZ0 1", 2, "quillkit render: render needs -o FILE.png\n"},
      {"GAME.KZ0 -o out.png", 2, "render needs the game's NAME.KZ0 and a room"},
      {"GAME.KZ0 1 --state 5 -o out.png", 2, "--state needs OBJ=STATE, an object number and a state 0 to 255, not '5'"},
      {"GAME.KZ0 1 --state 5=256 -o out.png", 2, "not '5=256'"},
      {"GAME.KZ0 1 --state x=1 -o out.png", 2, "not 'x=1'"},
      {"GAME.KZ0 1 -o", 2, "-o needs a value"},
      {"GAME.KZ0 1 --zoom 2 -o out.png", 2, "unknown option --zoom"},
      {"GAME.KZ0 1 -o ./GAME.KZ1", 2, "the output ./GAME.KZ1 is a file of the game"},
      {"GAME.KZ0 4 -o out.png", 1, "quillkit render: room 4 is not in the game (rooms: 1 (hall), 2 (cellar), 3)\n"},
      {"GAME.KZ0 0 -o out.png", 1, "room 0 is not in the game"},
      {"GAME.KZ0 attic -o out.png", 1, "no room is named 'attic' (rooms: 1 (hall), 2 (cellar), 3)"},
      {"GAME.KZ0 1 --state 8=1 -o out.png", 1, "object 8 is not in the game (objects 0 to 7)"},
      {"GAME.KZ0 1 --state 3=9 -o out.png", 1, "quillkit render: object 3 is not in room 1 (its objects: 5)\n"},
      {"NONE.KZ0 1 -o out.png", 1, "NONE.KZ0: no such file"},
      {"GAME.KZ0 cellar -o out.png", 1, "quillkit render: GAME.KZ0: [2,-1] Room 2 strip 1: "},
      {"./GAME.KZ0 cellar -o out.png", 1, "quillkit render: ./GAME.KZ0: [2,-1] Room 2 strip 1: "},
      {"CUT.KZ0 1 -o out.png", 1, "quillkit render: [1,-1] room image 1 lies outside 'CUT.KZ1' (area "},
      {"GAME.KZ0 3 -o out.png", 1, "quillkit render: GAME.KZ0: [3,-1] Unable to find room image in room?\n"},
  };
  for (const auto& c : cases) {
    const test::Outcome r = Quillkit(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png"))) << c.args;
  }
}

// The sample's keeper drawn as a contact sheet: each cell is the cel the
// chore shows at that step, from its PNG source, with its bottom centre on
// the feet, on colour 0 (his chores give one stream for every direction, so
// he faces left as he faces right).
TEST(RenderCostume, TheContactSheetShowsEachChoresCelsAtTheFeet) {
  const std::string sample = std::string(QM_SOURCE_DIR) + "/tests/games/hall";
  test::TempDir dir;
  WriteGameFiles(PackGame(sample), dir.path(), "SAMPLE");
  CostumeSheetLayout layout;
  const Image sheet = RenderCostume(dir.file("SAMPLE.KZ0"), 1, 12, &layout);
  ASSERT_EQ(sheet.width, 12 * layout.cellWidth);
  ASSERT_EQ(sheet.height, static_cast<int>(layout.rows.size()) * layout.cellHeight);
  const auto cell = [&](const std::string& file) {
    const Image cel = LoadPngImage(sample + "/costumes/" + file);
    std::vector<uint8_t> c(static_cast<size_t>(layout.cellWidth * layout.cellHeight), 0);
    for (int y = 0; y < cel.height; ++y)
      for (int x = 0; x < cel.width; ++x) {
        const uint8_t p = cel.pixels[static_cast<size_t>(y * cel.width + x)];
        if (p == 255) continue;
        const int cx = layout.feetX - 16 + x, cy = layout.feetY - 79 + y;
        if (cx >= 0 && cx < layout.cellWidth && cy >= 0 && cy < layout.cellHeight)
          c[static_cast<size_t>(cy * layout.cellWidth + cx)] = p;
      }
    return c;
  };
  const auto shown = [&](size_t row, int step) {
    std::vector<uint8_t> c;
    for (int y = 0; y < layout.cellHeight; ++y)
      for (int x = 0; x < layout.cellWidth; ++x)
        c.push_back(sheet.pixels[(row * layout.cellHeight + y) * sheet.width + step * layout.cellWidth + x]);
    return c;
  };
  int checked = 0;
  for (size_t r = 0; r < layout.rows.size(); ++r) {
    const CostumeSheetRow& row = layout.rows[r];
    for (int step = 0; step < 12; ++step) {
      std::string file;
      if (row.chore == 3) file = step == 11 ? "keeper_blink.png" : "keeper_stand.png";  // the stand chore blinks
      if (row.chore == 4) file = step % 2 == 0 ? "keeper_talk.png" : "keeper_stand.png";
      if (row.chore == 1 || row.chore == 5) file = "keeper_stand.png";
      if (file.empty() || row.direction > 1) continue;
      EXPECT_EQ(shown(r, step), cell(file)) << "chore " << row.chore << " facing " << row.direction << " step "
                                                  << step;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 4 * 2 * 12);
  EXPECT_THROW(RenderCostume(dir.file("SAMPLE.KZ0"), 5, 4), PackError);
}

}  // namespace
}  // namespace qm
