// Play without a mouse: keys and pad buttons click, the arrows, the pad's
// cross and its stick move the pointer, and the player's settings remap them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "platform/controls.h"
#include "support/run_program.h"
#include "support/script_fixture.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using test::Code;
using testing::HasSubstr;

// A game in room 1 with user input on; the input script (2) keeps the kind,
// key and button of the last event, the click's position, and counts its runs.
void WriteControlsGame(const test::TempDir& dir) {
  Code boot;
  boot.op("cursor-command").u8(146).push(2).write(kVarInputScript);
  boot.push(1).op("load-room").op("end-script");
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

}  // namespace
}  // namespace qm
