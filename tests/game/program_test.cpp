// The built program, run as a player would run it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/ini.h"
#include "support/game_fixture.h"
#include "support/png_pixels.h"
#include "support/run_program.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using testing::HasSubstr;

using test::Outcome;
using test::RunProgramIn;

TEST(ProgramRun, DebugModeWithoutAProjectSaysWhereItLooked) {
  test::TempDir dir;
  dir.write("EMPTY.ini", "");
  const Outcome r = RunProgramIn(dir.path(), "--headless -d --ini EMPTY.ini");
  EXPECT_EQ(r.status, 1);  // the game could not start
  EXPECT_EQ(r.output, "Message: Can't find [General], Project= in 'EMPTY.ini'\nbox 4083 \"Message\": ok\n");
}

TEST(ProgramRun, AHeapOfNoBytesIsAMemoryProblemAndAFailure) {
  test::TempDir dir;
  test::SmallGame().Write(dir.path(), "GAME");
  for (const char* size : {"0", "-5"}) {
    dir.write("k.ini", std::string("[GAME]\nHeapSize=") + size + "\n");
    const Outcome r = RunProgramIn(dir.path(), "--headless --frames 3 --game GAME.KZ0 --ini k.ini");
    EXPECT_EQ(r.status, 1) << size;
    EXPECT_THAT(r.output, HasSubstr("Memory Problem")) << size;
  }
}

TEST(ProgramRun, HelpListsTheOptions) {
  test::TempDir dir;
  const Outcome r = RunProgramIn(dir.path(), "--help");
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--game", "--ini", "--headless", "--frames", "--seed", "--dump-vars", "--screenshot",
                             "--print-to", "--language", "--help", "--version", "-B<n>", "-d", "-i<name>"})
    EXPECT_THAT(r.output, HasSubstr(option));
}

TEST(ProgramRun, ABadOptionIsRefusedWithTheHelp) {
  test::TempDir dir;
  const Outcome r = RunProgramIn(dir.path(), "--frames many");
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.output, testing::StartsWith("quillmoor: --frames needs a number of frames, not 'many'\n\nUsage:"));
}

TEST(ProgramRun, AHeadlessRunStopsAfterItsFrames) {
  test::TempDir dir;
  test::SmallGame().Write(dir.path(), "GAME");
  const Outcome r = RunProgramIn(dir.path(), "--headless --frames 3 --game GAME.KZ0 --ini k.ini --dump-vars vars.txt");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(IniFile::Load(dir.file("k.ini")).Get("GAME", "PCount"), "1");
  EXPECT_THAT(dir.read("vars.txt"), HasSubstr("\n58 100\n"));  // the video test's result
}

// A screenshot goes where it is asked for, folders and all; one that cannot
// be written fails the run, so that no test run looks good without its pictures.
TEST(ProgramRun, ScreenshotsMakeTheirFolderOrFailTheRun) {
  test::TempDir dir;
  test::SmallGame().Write(dir.path(), "GAME");
  const Outcome made =
      RunProgramIn(dir.path(), "--headless --frames 3 --game GAME.KZ0 --ini k.ini --screenshot 2:shots/new/two.png");
  EXPECT_EQ(made.status, 0) << made.output;
  int w = 0, h = 0;
  EXPECT_EQ(test::ReadPngRgb(dir.file("shots/new/two.png"), w, h).size(), 640u * 480 * 3);
  // A file stands where the folder would be: the folder cannot be made.
  dir.write("taken", "");
  const Outcome failed = RunProgramIn(
      dir.path(), "--headless --frames 3 --game GAME.KZ0 --ini k.ini --screenshot 2:taken/two.png --screenshot 3:three.png");
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.output, HasSubstr("taken/two.png"));
  EXPECT_EQ(test::ReadPngRgb(dir.file("three.png"), w, h).size(), 640u * 480 * 3);  // the others are still written
}

}  // namespace
}  // namespace qm
