// The --input file played into a headless run, as a replay of a player.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/run_program.h"
#include "support/script_fixture.h"
#include "support/test_engine.h"
#include "platform/video.h"

namespace qm {
namespace {

using test::Code;
using testing::HasSubstr;


// A game in room 1 with user input on; the input script (2) keeps its
// arguments and counts its runs, the quit script (3) leaves a mark.
void WriteReplayGame(const test::TempDir& dir) {
  Code boot;
  boot.op("cursor-command").u8(146).push(2).write(kVarInputScript).push(3).write(kVarQuitScript);
  boot.push(1).op("load-room").op("end-script");
  Code input;
  for (uint32_t i = 0; i < 3; ++i) input.op("push-var").u16(0x4000 + i).write(G + i);
  // Clicks keep their position.
  input.op("push-var").u16(0x4000).push(2).op("eq").jump("jump-unless", "count");
  input.op("push-var").u16(0x4003).write(G + 3).op("push-var").u16(0x4004).write(G + 4);
  input.label("count").op("push-var").u16(G + 5).push(1).op("add").write(G + 5).op("end-script");
  Code quit = Code().push(77).write(G + 6).op("end-script");
  GameBuilder g = test::ScriptGame({{1, boot}, {2, input}, {3, quit}}, false);
  g.AddGlob(kGlobRoom, 1, test::TestRoom({}));
  g.AddGlob(kGlobRoomImage, 1, test::TestRoomImage());
  g.Write(dir.path(), "GAME");
}

std::map<int, int> Vars(const std::string& text) {
  std::map<int, int> v;
  std::istringstream in(text);
  int n, value;
  while (in >> n >> value) v[n] = value;
  return v;
}

TEST(Replay, ClicksKeysAndCloseReachTheScriptsThroughTheWindow) {
  test::TempDir dir;
  WriteReplayGame(dir);
  dir.write("in.txt",
            "# a click, a key, then the close button\n"
            "3 click 100 200\n"
            "6 key Escape\n"
            "8 close\n");
  const test::Outcome r = test::RunProgramIn(
      dir.path(), "--headless --frames 50 --game GAME.KZ0 --ini k.ini --input in.txt --dump-vars vars.txt");
  EXPECT_EQ(r.status, 0) << r.output;
  std::map<int, int> v = Vars(dir.read("vars.txt"));
  EXPECT_EQ(v[G + 5], 2);    // two events
  EXPECT_EQ(v[G], 4);        // the last one a key
  EXPECT_EQ(v[G + 1], 27);   // Escape
  EXPECT_EQ(v[G + 3], 100);  // the click's position
  EXPECT_EQ(v[G + 4], 200);
  EXPECT_EQ(v[G + 6], 77);   // the quit script ran
  EXPECT_EQ(v[kVarMouseX], 100);
  EXPECT_EQ(v[kVarMouseY], 200);
}

TEST(Replay, ABadLineStopsTheGameBeforeItStarts) {
  test::TempDir dir;
  WriteReplayGame(dir);
  dir.write("in.txt", "3 click 100 200\n\n4 key Menu\n");
  const test::Outcome r =
      test::RunProgramIn(dir.path(), "--headless --frames 5 --game GAME.KZ0 --ini k.ini --input in.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("Error: [0,-1] Input file 'in.txt' line 3: unknown key 'Menu'\n"));
  const test::Outcome missing =
      test::RunProgramIn(dir.path(), "--headless --frames 5 --game GAME.KZ0 --ini k.ini --input none.txt");
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.output, HasSubstr("Input file 'none.txt' cannot be read"));
}

// A run's recording holds what reached the game, frame by frame, with the
// seed and the answers the boxes took; played back it ends in the same state,
// and recording the replay writes the same file again.
TEST(Replay, ARecordingReplaysToTheSameState) {
  test::TempDir dir;
  WriteReplayGame(dir);
  dir.write("in.txt",
            "3 click 100 200\n"
            "5 key Up\n"
            "6 key Escape\n"
            "7 move 5 6\n"
            "8 close\n");
  const std::string run = "--headless --frames 50 --game GAME.KZ0 --ini k.ini --dump-vars ";
  const test::Outcome first = test::RunProgramIn(dir.path(), run + "vars1.txt --seed 5 --input in.txt --record rec.txt");
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(dir.read("rec.txt"),
            "# recorded by quillmoor: replay it with --input (the same game, settings and saves)\n"
            "seed 5\n"
            "3 move 100 200\n"
            "3 press left\n"
            "4 release left\n"
            "5 key Up\n"
            "6 key Escape\n"
            "7 move 5 6\n"
            "8 close\n"
            "8 answer yes\n");
  const test::Outcome again = test::RunProgramIn(dir.path(), run + "vars2.txt --input rec.txt --record rec2.txt");
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(dir.read("vars2.txt"), dir.read("vars1.txt"));
  EXPECT_EQ(dir.read("rec2.txt"), dir.read("rec.txt"));
  EXPECT_EQ(Vars(dir.read("vars2.txt"))[G + 6], 77);  // the quit script ran
}

// A late frame moves the clock on before the frame reads it. The game's frames
// are 17 ms apart (no frame period of its own): 4 ticks of 1/240 s, one
// sixtieth on the jiffy counter; frame 5, late by 1000 ms, begins 1000 ms
// after frame 4 (more than the 17), 240 ticks, 60 sixtieths: 59 more.
// Its recording says so again.
TEST(Replay, ALateFrameMovesTheClockOn) {
  test::TempDir dir;
  WriteReplayGame(dir);
  dir.write("late.txt", "5 late 1000\n");
  const std::string run = "--headless --frames 10 --seed 1 --game GAME.KZ0 --ini k.ini --dump-vars ";
  ASSERT_EQ(test::RunProgramIn(dir.path(), run + "on.txt").status, 0);
  const test::Outcome r = test::RunProgramIn(dir.path(), run + "late.vars --input late.txt --record rec.txt");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Vars(dir.read("late.vars"))[kVarJiffyTimer1], Vars(dir.read("on.txt"))[kVarJiffyTimer1] + 59);
  EXPECT_THAT(dir.read("rec.txt"), HasSubstr("\nseed 1\n5 late 1000\n"));
}

// A headless run's scripts read the picture's scale (kernel-get 2) as 1, or
// as the input file's scale lines give it from their frame on; its recording
// writes those lines again.
TEST(Replay, ScaleLinesGiveTheScriptsThePicturesScale) {
  test::TempDir dir;
  Code boot;
  boot.push(1).op("load-room");
  boot.label("frame").list({2}).op("kernel-get").write(G + 7);
  boot.op("break-here").jump("jump", "frame");
  GameBuilder g = test::ScriptGame({{1, boot}}, false);
  g.AddGlob(kGlobRoom, 1, test::TestRoom({}));
  g.AddGlob(kGlobRoomImage, 1, test::TestRoomImage());
  g.Write(dir.path(), "GAME");
  dir.write("in.txt", "4 scale 3\n9 scale 2\n");
  const std::string run = "--headless --seed 1 --game GAME.KZ0 --ini k.ini ";
  struct Case {
    int frames;
    const char* input;
    int scale;
  } cases[] = {{3, "", 1}, {3, "--input in.txt ", 1}, {6, "--input in.txt ", 3}, {12, "--input in.txt ", 2}};
  for (const Case& c : cases) {
    const test::Outcome r = test::RunProgramIn(
        dir.path(), run + c.input + "--frames " + std::to_string(c.frames) + " --dump-vars v.txt --record rec.txt");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(Vars(dir.read("v.txt"))[G + 7], c.scale) << c.input << c.frames;
  }
  EXPECT_THAT(dir.read("rec.txt"), HasSubstr("\n4 scale 3\n9 scale 2\n"));
}

TEST(Replay, ARecordingThatCannotBeWrittenStopsTheGame) {
  test::TempDir dir;
  WriteReplayGame(dir);
  const test::Outcome r = test::RunProgramIn(
      dir.path(), "--headless --frames 5 --game GAME.KZ0 --ini k.ini --record no/such/folder/rec.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("Recording file 'no/such/folder/rec.txt' cannot be written"));
}

// A replay that checks itself: expectations that hold say nothing; one that
// fails names the file, its line and the frame, and so does one whose frame
// never came; the run still writes what it was asked to (its screenshots,
// the ones of the input file in the input file's folder, the variables) and
// ends with status 3. A picture is compared pixel for pixel.
TEST(Replay, ExpectationsPassOrFailWithStatus3) {
  test::TempDir dir;
  WriteReplayGame(dir);
  const std::string run = "--headless --frames 20 --seed 1 --game GAME.KZ0 --ini k.ini ";
  // The picture of frame 12 (the test room: all black), written by the screenshot code, and one that
  // differs from it in a single pixel.
  ASSERT_EQ(test::RunProgramIn(dir.path(), run + "--screenshot 12:t/hall.png").status, 0);
  std::vector<uint32_t> dot(kPicturePixels, 0);
  dot[7 * kPictureWidth + 5] = 0xFFFFFF;
  ASSERT_TRUE(WritePng(dir.path() + "/t/dot.png", dot));
  const std::string g = "g" + std::to_string(G);
  const std::string checks =
      "3 click 100 200\n"
      "6 key Escape\n"
      "10 expect g" + std::to_string(G + 5) + " = 2\n"   // two events
      "10 expect mouse_x = 100\n"
      "10 expect " + g + " < 5\n"
      "12 expect-screenshot hall.png\n"
      "15 screenshot shots/fifteen.png\n";
  dir.write("t/pass.txt", checks);
  const test::Outcome pass = test::RunProgramIn(dir.path(), run + "--input t/pass.txt");
  EXPECT_EQ(pass.status, 0) << pass.output;
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/t/shots/fifteen.png"));

  dir.write("t/fail.txt", checks +
                              "11 expect " + g + " != 4\n"
                              "12 expect-screenshot dot.png\n"
                              "13 expect-screenshot none.png\n"
                              "21 expect g1 = 0\n"
                              "14 expect g999 = 0\n");
  const test::Outcome fail = test::RunProgramIn(dir.path(), run + "--input t/fail.txt --dump-vars vars.txt");
  EXPECT_EQ(fail.status, 3) << fail.output;
  EXPECT_THAT(fail.output, HasSubstr("t/fail.txt:8: frame 11: expected " + g + " != 4, got 4\n"));
  EXPECT_THAT(fail.output, HasSubstr("t/fail.txt:9: frame 12: the picture differs from 'dot.png' in 1 pixel (the first at 5, 7)\n"));
  EXPECT_THAT(fail.output, HasSubstr("t/fail.txt:10: frame 13: there is no picture 'none.png' yet: the picture shown "
                                     "is in " + dir.path() + "/t/none.actual.png; if it is right, accept it with "
                                     "`quillkit test --accept` (or copy it to " + dir.path() + "/t/none.png)\n"));
  EXPECT_THAT(fail.output, HasSubstr("t/fail.txt:12: frame 14: expected g999 = 0, but the game has no g999 (g0.."));
  EXPECT_THAT(fail.output, HasSubstr("t/fail.txt:11: frame 21: never reached (the run ended after frame 20)\n"));
  EXPECT_THAT(fail.output, HasSubstr("quillmoor: 5 of 9 expectations failed\n"));
  EXPECT_EQ(Vars(dir.read("vars.txt"))[G + 5], 2);  // written all the same
  // A fatal error stays a fatal error.
  dir.write("t/bad.txt", "10 expect g1 = 0\n3 click 700 0\n");
  EXPECT_EQ(test::RunProgramIn(dir.path(), run + "--input t/bad.txt").status, 1);
}

// A game whose clock (G+8) goes on by `step` each frame, as a talk line lasts
// longer or shorter; its input script keeps the clock at the latest input (G+9).
void WriteClockGame(const test::TempDir& dir, int32_t step) {
  Code boot;
  boot.op("cursor-command").u8(146).push(2).write(kVarInputScript);
  boot.push(1).op("load-room");
  boot.label("frame").op("push-var").u16(G + 8).push(step).op("add").write(G + 8);
  boot.op("break-here").jump("jump", "frame");
  Code input;
  input.op("push-var").u16(G + 8).write(G + 9).op("end-script");
  GameBuilder g = test::ScriptGame({{1, boot}, {2, input}}, false);
  g.AddGlob(kGlobRoom, 1, test::TestRoom({}));
  g.AddGlob(kGlobRoomImage, 1, test::TestRoomImage());
  g.Write(dir.path(), "GAME");
  // The names an author gives: the room and the clock.
  dir.write("GAME.lines", "quillmoor source lines 2\nglobal clock " + std::to_string(G + 8) + "\nname room 1 hall\n");
}

// The lines after an `until` are timed from the frame at which it held,
// however long the game took to get there; `end` ends the run.
TEST(Replay, UntilTimesTheLinesAfterItFromTheFrameItHeld) {
  const std::string run = "--headless --frames 500 --seed 1 --game GAME.KZ0 --ini k.ini --dump-vars v.txt ";
  for (const int32_t step : {1, 3}) {
    test::TempDir dir;
    WriteClockGame(dir, step);
    dir.write("in.txt",
              "until clock >= 60 and current_room = hall\n"
              "+10 key Escape   # ten frames after the clock reached 60\n"
              "+2 expect clock >= 66\n"
              "until clock >= 150 or g1 = 12345 within 200\n"
              "+1 end\n");
    const test::Outcome r = test::RunProgramIn(dir.path(), run + "--input in.txt");
    ASSERT_EQ(r.status, 0) << step << r.output;
    std::map<int, int> v = Vars(dir.read("v.txt"));
    // The key came ten frames (of `step` each) after the first frame with the clock at 60 or past it.
    EXPECT_GE(v[G + 9], 60 + 9 * step) << step;
    EXPECT_LE(v[G + 9], 60 + 11 * step + step) << step;
    // The run ended one frame after the clock reached 150, long before frame 500.
    EXPECT_GE(v[G + 8], 150) << step;
    EXPECT_LE(v[G + 8], 150 + 3 * step) << step;
  }
  test::TempDir dir;
  WriteClockGame(dir, 1);
  struct Case {
    const char* input;
    const char* says;
  } cases[] = {
      // Waiting gives up `within` frames after it began: the lines after it are not played.
      {"5 key a\nuntil clock >= 1000 within 30\n+1 expect g1 = 99\n",
       "in.txt:2: frame 35: until clock >= 1000: did not hold within 30 frames (waited from frame 5)\n"},
      {"until current_room = garden\n", "in.txt:1: frame 0: until current_room = garden: the game names no room or "
                                         "object 'garden'\n"},
      {"until talking = 1 within 700\n", "in.txt:1: frame 500: until talking = 1: never held (the run ended after frame 500)\n"},
      {"3 click object 5\n", "in.txt:1: frame 3: click object 5: object 5 is not drawn where it can be clicked in room 1\n"},
  };
  for (const Case& c : cases) {
    dir.write("in.txt", c.input);
    const test::Outcome r = test::RunProgramIn(dir.path(), run + "--input in.txt");
    EXPECT_EQ(r.status, 3) << c.input << r.output;
    EXPECT_THAT(r.output, HasSubstr(c.says)) << c.input;
    EXPECT_THAT(r.output, testing::Not(HasSubstr("never reached"))) << c.input;
  }
}

// The scripts' constants name values and actors as the scripts do: an
// actor by the constant of its number, a value of `until` and `expect` by
// a constant where no room or object has the name.
TEST(Replay, ConstantsOfTheScriptsNameActorsAndValues) {
  const std::string run = "--headless --frames 300 --seed 1 --game GAME.KZ0 --ini k.ini --dump-vars v.txt ";
  test::TempDir dir;
  WriteClockGame(dir, 1);
  dir.write("GAME.lines", dir.read("GAME.lines") + "const sixty 60\nconst keeper 2\nconst hall 7\n");
  dir.write("in.txt", "until clock >= sixty within 100\n+1 expect clock > sixty\n+1 expect current_room = hall\n+1 end\n");
  const test::Outcome held = test::RunProgramIn(dir.path(), run + "--input in.txt");
  EXPECT_EQ(held.status, 0) << held.output;
  struct Case {
    const char* input;
    const char* says;
  } cases[] = {
      {"10 expect clock >= sixty\n", "in.txt:1: frame 10: expected clock >= sixty, got "},
      // Resolved to actor 2, which the test room does not draw.
      {"3 click actor keeper\n", "in.txt:1: frame 3: click actor keeper: actor 2 is not drawn where it can be clicked"},
      {"3 click actor nobody\n", "in.txt:1: frame 3: click actor nobody: the game's scripts declare no constant "
                                  "'nobody' (name the actor by a constant of its number, as the scripts do, or give "
                                  "its number)\n"},
      // Objects are named by the manifest's names alone.
      {"3 click object keeper\n", "in.txt:1: frame 3: click object keeper: the game names no room or object 'keeper'"},
      {"until current_room = garden\n", "until current_room = garden: the game names no room, object or constant "
                                         "'garden'\n"},
  };
  for (const Case& c : cases) {
    dir.write("in.txt", c.input);
    const test::Outcome r = test::RunProgramIn(dir.path(), run + "--input in.txt");
    EXPECT_EQ(r.status, 3) << c.input << r.output;
    EXPECT_THAT(r.output, HasSubstr(c.says)) << c.input << r.output;
  }
}

}  // namespace
}  // namespace qm
