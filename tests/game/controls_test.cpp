// Play without a mouse: keys and pad buttons click, the arrows, the pad's
// cross and its stick move the pointer, and the player's settings remap them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "platform/controls.h"
#include "platform/platform.h"
#include "support/png_pixels.h"
#include "support/run_program.h"
#include "support/script_fixture.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using test::Code;
using testing::HasSubstr;

// A game in room 1 with user input on; the input script (2) keeps the kind,
// key and button of the last event, the click's position, and counts its runs.
// `inRoom` adds code that runs once the room is entered.
void WriteControlsGame(const test::TempDir& dir, const std::function<void(Code&)>& inRoom = {}) {
  Code boot;
  boot.op("cursor-command").u8(146).push(2).write(kVarInputScript);
  boot.push(1).op("load-room");
  if (inRoom) inRoom(boot);
  boot.op("end-script");
  Code input;
  for (uint32_t i = 0; i < 5; ++i) input.op("push-var").u16(0x4000 + i).write(G + i);
  input.op("push-var").u16(G + 5).push(1).op("add").write(G + 5).op("end-script");
  GameBuilder g = test::ScriptGame({{1, boot}, {2, input}}, false);
  g.AddGlob(kGlobRoom, 1, test::TestRoom({}));
  g.AddGlob(kGlobRoomImage, 1, test::TestRoomImage());
  g.Write(dir.path(), "GAME");
}

std::map<int, int> ControlRunVars(const std::string& text) {
  std::map<int, int> v;
  std::istringstream in(text);
  int n, value;
  while (in >> n >> value) v[n] = value;
  return v;
}

struct Played {
  int events, kind, key, button, x, y;
  bool operator==(const Played&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Played& p) {
  return o << "{events " << p.events << ", kind " << p.kind << ", key " << p.key << ", button " << p.button << ", "
           << p.x << "," << p.y << "}";
}

// Runs the input lines with the settings of the game's section; what the input script saw last.
Played PlayControls(const std::string& lines, const std::string& settings = "") {
  test::TempDir dir;
  WriteControlsGame(dir);
  dir.write("k.ini", "[GAME]\n" + settings);
  dir.write("in.txt", lines);
  const test::Outcome r = test::RunProgramIn(
      dir.path(), "--headless --frames 20 --game GAME.KZ0 --ini k.ini --input in.txt --dump-vars vars.txt");
  EXPECT_EQ(r.status, 0) << r.output;
  std::map<int, int> v = ControlRunVars(dir.read("vars.txt"));
  return {v[G + 5], v[G], v[G + 1], v[G + 2], v[G + 3], v[G + 4]};
}

// Return and A click where the pointer is, Backspace and B click right, Back
// is Escape (a key's event has button 1, and no position); the player's settings give the controls other keys and buttons,
// or none, and a key without a control reaches the game as ever.
TEST(Controls, KeysAndPadButtonsClickAsTheSettingsMapThem) {
  struct Case {
    const char* lines;
    const char* settings;
    Played want;
  } cases[] = {
      {"3 move 100 200\n4 key Return\n", "", {1, 2, 0, 1, 100, 200}},
      {"3 move 10 20\n4 key Backspace\n", "", {1, 2, 0, 2, 10, 20}},
      {"3 move 30 40\n4 pad A\n", "", {1, 2, 0, 1, 30, 40}},
      {"3 move 50 60\n4 pad-press B\n9 pad-release B\n", "", {1, 2, 0, 2, 50, 60}},
      {"4 pad Back\n", "", {1, 4, 27, 1, 0, 0}},
      {"4 key Tab\n4 key PageDown\n4 key PageUp\n", "", {0, 0, 0, 0, 0, 0}},  // the marks; no hotspot to go to
      {"3 move 7 8\n4 key c\n", "KeyClick=c\n", {1, 2, 0, 1, 7, 8}},
      {"3 move 7 8\n4 key Return\n", "KeyClick=c\n", {1, 4, 13, 1, 0, 0}},
      {"4 key Return\n", "KeyClick = none\n", {1, 4, 13, 1, 0, 0}},
      {"4 key Tab\n", "KeyMarks=none\n", {1, 4, 9, 1, 0, 0}},
      {"3 move 9 9\n4 key F2\n", "KeyRightClick=F2\n", {1, 2, 0, 2, 9, 9}},
      {"3 move 9 9\n4 key Home\n", "KeyClick=Home\n", {1, 2, 0, 1, 9, 9}},
      {"3 move 5 6\n4 pad X\n", "PadClick=x\n", {1, 2, 0, 1, 5, 6}},
      {"3 move 5 6\n4 pad A\n", "PadClick=X\n", {0, 0, 0, 0, 0, 0}},
      {"3 move 5 6\n4 pad Y\n", "PadMarks=none\nPadEscape=Y\n", {1, 4, 27, 1, 0, 0}},
      // A name the engine does not know keeps the key the control had.
      {"3 move 1 2\n4 key Return\n", "KeyClick=Hyper\n", {1, 2, 0, 1, 1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlayControls(c.lines, c.settings), c.want) << c.lines << c.settings;
}

// The pad's Start opens the engine's pause box; Escape stays the game's key
// unless the player gives it the pause.
TEST(Controls, StartOpensThePauseBox) {
  struct Case {
    const char* lines;
    const char* settings;
    bool paused;
  } cases[] = {
      {"4 pad Start\n4 answer play\n", "", true},
      {"4 key Escape\n4 answer play\n", "", false},
      {"4 key Escape\n4 answer play\n", "KeyPause=Escape\n", true},
      {"4 pad Start\n4 answer play\n", "PadPause=none\n", false},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    WriteControlsGame(dir);
    dir.write("k.ini", std::string("[GAME]\n") + c.settings);
    dir.write("in.txt", c.lines);
    const test::Outcome r =
        test::RunProgramIn(dir.path(), "--headless --frames 8 --game GAME.KZ0 --ini k.ini --input in.txt");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("box 4040") != std::string::npos, c.paused) << c.lines << c.settings << r.output;
  }
}

// The pointer steps once a frame while an arrow or the pad's cross is held:
// 1 pixel in the first frame, then 1 + frames held / 2, up to 8; the stick
// turned fully steps 10 a frame; the screen's edges hold it.
TEST(Controls, ArrowsCrossAndStickMoveThePointer) {
  struct Case {
    const char* lines;
    int x, y;
  } cases[] = {
      {"3 move 100 100\n5 key Right\n6 key Right\n7 key Right\n", 105, 100},
      {"3 move 100 100\n5 key Right\n6 key Right\n8 key Right\n", 104, 100},  // let go: slow again
      {"3 move 100 100\n5 key Up\n5 key Left\n", 99, 99},
      {"3 move 100 100\n5 pad-press DPadDown\n8 pad-release DPadDown\n", 100, 105},
      {"3 move 100 100\n5 pad-axis LeftX 32767\n7 pad-axis LeftX 0\n", 120, 100},
      {"3 move 100 100\n5 pad-axis LeftY -32768\n6 pad-axis LeftY 0\n", 100, 90},
      {"3 move 100 100\n5 pad-axis LeftX 7000\n9 pad-axis LeftX 0\n", 100, 100},  // inside the dead zone
      {"3 move 1 478\n5 key Left\n6 key Left\n7 key Down\n8 key Down\n", 0, 479},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    WriteControlsGame(dir);
    dir.write("in.txt", c.lines);
    const test::Outcome r = test::RunProgramIn(
        dir.path(), "--headless --frames 12 --game GAME.KZ0 --ini k.ini --input in.txt --dump-vars vars.txt");
    ASSERT_EQ(r.status, 0) << r.output;
    std::map<int, int> v = ControlRunVars(dir.read("vars.txt"));
    EXPECT_EQ(v[kVarMouseX], c.x) << c.lines;
    EXPECT_EQ(v[kVarMouseY], c.y) << c.lines;
  }
}

// A recording keeps the keys and the pad's events, not the moves they made:
// played back it makes them again and ends in the same state.
TEST(Controls, ARecordingKeepsTheKeysAndPadEvents) {
  test::TempDir dir;
  WriteControlsGame(dir);
  dir.write("in.txt",
            "3 move 100 100\n"
            "4 key Right\n"
            "5 pad-axis LeftY 32767\n"
            "6 pad-axis LeftY 0\n"
            "7 key Return\n"
            "8 pad B\n");
  const std::string run = "--headless --frames 12 --game GAME.KZ0 --ini k.ini --dump-vars ";
  const test::Outcome first = test::RunProgramIn(dir.path(), run + "v1.txt --seed 2 --input in.txt --record rec.txt");
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(dir.read("rec.txt"),
            "# recorded by quillmoor: replay it with --input (the same game, settings and saves)\n"
            "seed 2\n"
            "3 move 100 100\n"
            "4 key Right\n"
            "5 pad-axis LeftY 32767\n"
            "6 pad-axis LeftY 0\n"
            "7 key Return\n"
            "8 pad-press B\n"
            "9 pad-release B\n");
  const test::Outcome again = test::RunProgramIn(dir.path(), run + "v2.txt --input rec.txt");
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(dir.read("v2.txt"), dir.read("v1.txt"));
  std::map<int, int> v = ControlRunVars(dir.read("v2.txt"));
  EXPECT_EQ(v[kVarMouseX], 101);
  EXPECT_EQ(v[kVarMouseY], 110);
  EXPECT_EQ(v[G + 2], 2);  // the right click last
}

// Hotspots go left to right, then top to bottom, by the points a click
// reaches; past the last the pointer goes round to the first.
TEST(Controls, TheNextHotspotGoesLeftToRightAndRound) {
  std::vector<Hotspot> spots(4);
  const int32_t points[4][2] = {{300, 100}, {50, 400}, {300, 50}, {600, 10}};
  for (int i = 0; i < 4; ++i) {
    spots[i].x = points[i][0];
    spots[i].y = points[i][1];
  }
  struct Case {
    int32_t x, y;
    bool forward;
    int32_t want;
  } cases[] = {
      {0, 0, true, 1},     {50, 400, true, 2},  {300, 50, true, 0},  {300, 100, true, 3},
      {600, 10, true, 1},  {300, 60, true, 0},  {639, 479, true, 1}, {0, 0, false, 3},
      {50, 400, false, 3}, {300, 50, false, 1}, {300, 100, false, 2}, {600, 10, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NextHotspot(spots, c.x, c.y, c.forward), c.want) << c.x << "," << c.y << " " << c.forward;
  EXPECT_EQ(NextHotspot({}, 5, 5, true), -1);
}

// A string array of its own in variable `var`.
Code& Text(Code& c, const std::string& text, uint32_t var) {
  return c.op("push-string").str(text).push(-1).op("array-command").u8(7).u16(var);
}

// The player's map changed by the game (the options screen) takes effect at
// once and is kept in the settings; a key another control had goes to that
// control in exchange; a control or key that cannot be mapped changes nothing.
TEST(Controls, AKeyGivenByTheGameIsKeptAndSwapped) {
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> given;  // control, key
    const char* lines;
    Played want;
    std::vector<const char*> kept;
  } cases[] = {
      {{{1, 'c'}}, "3 move 7 8\n4 key c\n", {1, 2, 0, 1, 7, 8}, {"KeyClick=c"}},
      // Return was the click's: the click gets the next hotspot's PageDown.
      {{{3, 13}}, "3 move 7 8\n4 key PageDown\n", {1, 2, 0, 1, 7, 8}, {"KeyClick=PageDown", "KeyNextHotspot=Return"}},
      {{{2, 0x100 + 0x71}}, "3 move 9 9\n4 key F2\n", {1, 2, 0, 2, 9, 9}, {"KeyRightClick=F2"}},
      {{{1, 0}}, "4 key Return\n", {1, 4, 13, 1, 0, 0}, {"KeyClick=none"}},
      // No control 9; no key 1000: nothing changes.
      {{{9, 'c'}, {1, 1000}}, "3 move 7 8\n4 key Return\n", {1, 2, 0, 1, 7, 8}, {}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    WriteControlsGame(dir, [&](Code& boot) {
      for (const auto& [control, key] : c.given) boot.list({45, control, key}).op("kernel-set");
    });
    dir.write("k.ini", "[GAME]\n");
    dir.write("in.txt", c.lines);
    const test::Outcome r = test::RunProgramIn(
        dir.path(), "--headless --frames 20 --game GAME.KZ0 --ini k.ini --input in.txt --dump-vars vars.txt");
    ASSERT_EQ(r.status, 0) << r.output;
    std::map<int, int> v = ControlRunVars(dir.read("vars.txt"));
    EXPECT_EQ((Played{v[G + 5], v[G], v[G + 1], v[G + 2], v[G + 3], v[G + 4]}), c.want) << c.lines;
    const std::string ini = dir.read("k.ini");
    for (const char* line : c.kept) EXPECT_THAT(ini, HasSubstr(line)) << c.lines;
    if (c.kept.empty()) {
      EXPECT_EQ(ini.find("Key"), std::string::npos) << ini;
    }
  }
}

// The game may ask for the next key as it is (to map it): that key reaches
// its input script even when a control has it, a key without a character as
// 256 + its code; the key after it does its control again.
TEST(Controls, TheNextKeyReachesTheGameWhenAsked) {
  struct Case {
    const char* lines;
    Played want;
  } cases[] = {
      {"3 move 5 5\n4 key Return\n", {1, 4, 13, 1, 0, 0}},
      {"3 move 5 5\n4 key PageDown\n", {1, 4, 0x100 + 0x22, 1, 0, 0}},
      {"3 move 5 5\n4 key Tab\n6 key Return\n", {2, 2, 0, 1, 5, 5}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    WriteControlsGame(dir, [](Code& boot) { boot.list({47, 1}).op("kernel-set"); });
    dir.write("in.txt", c.lines);
    const test::Outcome r = test::RunProgramIn(
        dir.path(), "--headless --frames 20 --game GAME.KZ0 --ini k.ini --input in.txt --dump-vars vars.txt");
    ASSERT_EQ(r.status, 0) << r.output;
    std::map<int, int> v = ControlRunVars(dir.read("vars.txt"));
    EXPECT_EQ((Played{v[G + 5], v[G], v[G + 1], v[G + 2], v[G + 3], v[G + 4]}), c.want) << c.lines;
  }
}

// A control given a key that another has takes it, and the other gets the
// control's old key; none takes nobody's.
TEST(Controls, RemapKeySwaps) {
  const ControlMap before = DefaultControlMap();
  struct Case {
    Control c;
    int32_t key;
    Control other;
    int32_t clickKey, nextKey;
  } cases[] = {
      {Control::Click, 'x', Control::None, 'x', kKeyDownBase + kKeyPageDown},
      {Control::NextHotspot, 13, Control::Click, kKeyDownBase + kKeyPageDown, 13},
      {Control::Click, kKeyDownBase + kKeyPageDown, Control::NextHotspot, kKeyDownBase + kKeyPageDown, 13},
      {Control::Click, kNoKey, Control::None, kNoKey, kKeyDownBase + kKeyPageDown},
      {Control::Click, 13, Control::None, 13, kKeyDownBase + kKeyPageDown},
  };
  for (const Case& c : cases) {
    ControlMap m = before;
    EXPECT_EQ(RemapKey(m, c.c, c.key), c.other) << c.key;
    EXPECT_EQ(m.key[static_cast<int>(Control::Click)], c.clickKey) << c.key;
    EXPECT_EQ(m.key[static_cast<int>(Control::NextHotspot)], c.nextKey) << c.key;
  }
}

// The places a game gives come after the room's things, left to right; the
// pointer on one of them goes on among them, and round to the room's first.
TEST(Controls, TheGamesOwnPlacesComeAfterTheRoomsThings) {
  std::vector<Hotspot> spots(4);
  const int32_t points[4][2] = {{300, 100}, {500, 200}, {80, 440}, {150, 440}};
  for (int i = 0; i < 4; ++i) {
    spots[i].x = points[i][0];
    spots[i].y = points[i][1];
    spots[i].own = i >= 2;
    spots[i].left = spots[i].x - 20;
    spots[i].right = spots[i].x + 20;
    spots[i].top = spots[i].y - 20;
    spots[i].bottom = spots[i].y + 20;
  }
  struct Case {
    int32_t x, y;
    bool forward;
    int32_t want;
  } cases[] = {
      {0, 0, true, 0},     {300, 100, true, 1}, {500, 200, true, 2}, {80, 440, true, 3},
      {150, 440, true, 0}, {85, 445, true, 3},  {80, 440, false, 1}, {300, 100, false, 3},
      {600, 470, true, 2}, {600, 470, false, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NextHotspot(spots, c.x, c.y, c.forward), c.want) << c.x << "," << c.y << " " << c.forward;
}

// A mark's name: a box dark inside with light letters, at least as tall as
// the letters, above the thing (below its cross when the thing touches the
// picture's top), and always within the picture.
TEST(Controls, AMarksNameIsLightInADarkBoxWithinThePicture) {
  struct Case {
    int32_t left, top, right, bottom, x, y;
    std::string name;
    bool above;
  } cases[] = {
      {100, 200, 199, 299, 150, 250, "Door", true},
      {0, 0, 99, 60, 50, 30, "rusty old sign", false},
      {600, 300, 639, 360, 630, 330, "painting of the keeper", true},
      {0, 440, 40, 479, 5, 460, "brass key", true},
      {10, 100, 630, 200, 320, 150, std::string(200, 'W'), true},
  };
  for (const Case& c : cases) {
    Hotspot h;
    h.left = c.left, h.top = c.top, h.right = c.right, h.bottom = c.bottom, h.x = c.x, h.y = c.y;
    std::vector<uint32_t> plain(kPictureWidth * kPictureHeight), named(plain.size());
    DrawMarks({h}, plain.data());
    h.name = c.name;
    DrawMarks({h}, named.data());
    int32_t l = kPictureWidth, t = kPictureHeight, r = -1, b = -1;
    for (int32_t y = 0; y < kPictureHeight; ++y)
      for (int32_t x = 0; x < kPictureWidth; ++x)
        if (plain[y * kPictureWidth + x] != named[y * kPictureWidth + x]) {
          l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        }
    ASSERT_LE(l, r) << c.name;
    EXPECT_GE(l, 2) << c.name;
    EXPECT_GE(t, 2) << c.name;
    EXPECT_LE(r, kPictureWidth - 3) << c.name;
    EXPECT_LE(b, kPictureHeight - 3) << c.name;
    EXPECT_GE(b - t + 1, 15) << c.name;
    if (c.above)
      EXPECT_LT(b, c.top) << c.name;
    else
      EXPECT_GT(t, c.y) << c.name;
    // Inside its edge (where the mark's own outline may run beside it).
    int light = 0, dark = 0, inside = 0;
    for (int32_t y = t + 1; y < b; ++y) {
      for (int32_t x = l + 1; x < r; ++x) {
        const uint32_t p = named[y * kPictureWidth + x];
        ++inside;
        light += p == 0xFFFFFFFFu;
        dark += p == 0xFF000000u;
      }
    }
    EXPECT_EQ(light + dark, inside) << c.name;
    EXPECT_GT(light, inside / 10) << c.name;
    EXPECT_GT(dark, inside / 2) << c.name;
  }
}

// A place the game gives is a hotspot: PageDown reaches its middle, and the
// marks show it with its name, in the screenshot as in the window.
TEST(Controls, TheGamesOwnPlacesAreJumpedToAndMarkedWithTheirNames) {
  test::TempDir dir;
  WriteControlsGame(dir, [](Code& boot) {
    Text(boot, "Log", G + 20);
    // kernel-set [hotspot, 300, 400, 359, 439, the name's array]
    boot.push(40).push(300).push(400).push(359).push(439).op("push-var").u16(G + 20).push(6).op("kernel-set");
  });
  dir.write("in.txt",
            "3 move 5 5\n"
            "4 key PageDown\n"
            "5 key Tab\n");
  const test::Outcome r = test::RunProgramIn(dir.path(),
                                             "--headless --frames 8 --game GAME.KZ0 --ini k.ini --input in.txt "
                                             "--dump-vars vars.txt --screenshot 7:marks.png");
  ASSERT_EQ(r.status, 0) << r.output;
  std::map<int, int> v = ControlRunVars(dir.read("vars.txt"));
  EXPECT_EQ(v[kVarMouseX], 329);
  EXPECT_EQ(v[kVarMouseY], 419);
  int w = 0, h = 0;
  const std::vector<uint8_t> rgb = test::ReadPngRgb(dir.path() + "/marks.png", w, h);
  ASSERT_EQ(w, kPictureWidth);
  // Above the place (rows 378 to 397), around its middle: white letters on black.
  int light = 0, dark = 0;
  for (int y = 378; y < 398; ++y) {
    for (int x = 310; x < 350; ++x) {
      const uint8_t* p = &rgb[(y * w + x) * 3];
      light += p[0] == 255 && p[1] == 255 && p[2] == 255;
      dark += p[0] == 0 && p[1] == 0 && p[2] == 0;
    }
  }
  EXPECT_GT(light, 20);
  EXPECT_GT(dark, 200);
}

}  // namespace
}  // namespace qm
