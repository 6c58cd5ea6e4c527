// What an author meets first: quillkit's commands and their help, the
// starter game, how long its waits last, and a script that never yields.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "packer/png_image.h"
#include "packer/starter.h"
#include "support/png_pixels.h"
#include "support/run_program.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using testing::HasSubstr;

std::string Quillkit() { return "'" + std::string(QM_BINARY_DIR) + "/quillkit' "; }

// Every command answers --help (and `quillkit help COMMAND`) with its own
// usage and status 0, doing nothing else: `quillkit new --help` makes no
// game called --help.
TEST(Authoring, EveryCommandAnswersHelpWithItsUsage) {
  test::TempDir dir;
  const std::string in = "cd '" + dir.path() + "' && " + Quillkit();
  for (const char* command : {"new", "pack", "dump", "asm", "disasm", "render", "reference", "test", "export-web",
                              "release"}) {
    SCOPED_TRACE(command);
    const test::Outcome help = test::RunShell(in + command + " --help");
    EXPECT_EQ(help.status, 0) << help.output;
    EXPECT_THAT(help.output, testing::StartsWith(std::string("usage:\n  quillkit ") + command + " "));
    // Its own lines only.
    const std::regex line{"\n  quillkit ([a-z-]+) "};
    for (auto it = std::sregex_iterator(help.output.begin(), help.output.end(), line); it != std::sregex_iterator(); ++it)
      EXPECT_EQ((*it)[1].str(), command);
    EXPECT_EQ(test::RunShell(in + "help " + command).output, help.output);
    EXPECT_EQ(test::RunShell(in + command + " some thing -h").output, help.output);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A game's folder whose name starts with '-' would be taken for an option
// by every command after: it is refused, as an option or behind a path.
TEST(Authoring, ANewGameFolderStartingWithADashIsRefused) {
  test::TempDir dir;
  const std::string in = "cd '" + dir.path() + "' && " + Quillkit();
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"new -attic", "quillkit new: unknown option -attic"},
      {"new ./-attic", "quillkit new: a game's folder name cannot start with '-': './-attic'"},
      {"new games/-attic --kit", "quillkit new: a game's folder name cannot start with '-': 'games/-attic'"},
      {"new attic --kitt", "quillkit new: unknown option --kitt"},
      {"new attic more", "quillkit new: new takes one folder"},
  };
  for (const auto& c : cases) {
    const test::Outcome r = test::RunShell(in + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_THAT(r.output, HasSubstr(c.says)) << c.args;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(test::RunShell(in + "new attic-2").status, 0);  // a dash inside the name is fine
}

// The starter's title ("Click on the floor to walk.") stays on the screen
// until the player's first click, and goes with it.
TEST(Authoring, TheStartersTitleStaysUntilTheFirstClick) {
  test::TempDir dir;
  WriteStarterGame(dir.file("attic"));
  const test::Outcome packed = test::RunShell(Quillkit() + "pack '" + dir.file("attic") + "' '" + dir.file("out/GAME") + "'");
  ASSERT_EQ(packed.status, 0) << packed.output;
  dir.write("out/in.txt", "400 click 320 440\n");
  const test::Outcome run = test::RunProgramIn(
      dir.file("out"), "--headless --game GAME.KZ0 --ini k.ini --frames 420 --input in.txt --screenshot 20:20.png "
                       "--screenshot 399:399.png --screenshot 420:420.png");
  ASSERT_EQ(run.status, 0) << run.output;
  // The title's colour (entry 80 of the attic's palette) in the band of the title, at the top.
  const Image attic = LoadPngImage(dir.file("attic/rooms/attic.png"));
  const uint8_t* title = &attic.palette[3 * 80];
  auto titlePixels = [&](const std::string& shot) {
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = test::ReadPngRgb(dir.file("out/" + shot), w, h);
    int n = 0;
    for (int y = 0; y < 60 && !rgb.empty(); ++y)
      for (int x = 0; x < 640; ++x) n += std::equal(title, title + 3, &rgb[3 * (y * 640 + x)]);
    return n;
  };
  EXPECT_GT(titlePixels("20.png"), 100);
  EXPECT_EQ(titlePixels("399.png"), titlePixels("20.png"));  // long after a talk line would have gone
  EXPECT_EQ(titlePixels("420.png"), 0);
}

// How long each wait lasts, headless, at two frame periods: the engine
// counts a frame's jiffies from its clock's ticks, the remainder dropped
// (33 ms: 7 ticks, 1 jiffy; 50 ms: 12 ticks, 3 jiffies), so the waits in
// jiffies and seconds take whole frames of jiffies, while a wait in real time
// takes the first frame by which that much of the clock has passed.
TEST(Authoring, WaitsLastWhatTheClockSays) {
  test::TempDir dir;
  const struct {
    int minJiffies;
    // The frame after which each step is done: a wait real seconds 1, jiffies 10, seconds 1, frames -1, real ms 100.
    int done[5];
  } cases[] = {
      {2, {32, 43, 104, 105, 109}},  // 31 frames of 33 ms; 11 frames; 61 frames; the next; 4 frames
      {3, {21, 25, 46, 47, 49}},     // 20 frames of 50 ms; 4 frames; 21 frames; the next; 2 frames
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("min_jiffies " + std::to_string(c.minJiffies));
    const std::string game = dir.file("g" + std::to_string(c.minJiffies));
    WriteStarterGame(game);
    std::ofstream(game + "/scripts/boot.quill", std::ios::trunc)
        << "global stage\nmin_jiffies = " << c.minJiffies
        << "\nload_room(room.attic)\nwait frames 1\nstage = 1\nwait real seconds 1\nstage = 2\nwait jiffies 10\n"
           "stage = 3\nwait seconds 1\nstage = 4\nvar n = 0 - 1\nwait frames n\nstage = 5\nwait real ms 100\nstage = 6\n";
    const test::Outcome packed = test::RunShell(Quillkit() + "pack '" + game + "' '" + game + "/out/GAME'");
    ASSERT_EQ(packed.status, 0) << packed.output;
    std::string checks = "1 expect stage = 1\n";
    for (int s = 0; s < 5; ++s)
      checks += std::to_string(c.done[s] - 1) + " expect stage = " + std::to_string(s + 1) + "\n" +
                std::to_string(c.done[s]) + " expect stage = " + std::to_string(s + 2) + "\n";
    std::ofstream(game + "/out/checks.txt") << checks;
    const test::Outcome run = test::RunProgramIn(
        game + "/out", "--headless --game GAME.KZ0 --ini k.ini --input checks.txt --frames " + std::to_string(c.done[4]));
    EXPECT_EQ(run.status, 0) << run.output;
  }
}

// A script that never yields stops `quillkit test` (a headless run) with the
// fatal error that names its source line, where it once ran for ever.
TEST(Authoring, AScriptThatNeverYieldsFailsItsTestNamingItsLine) {
  test::TempDir dir;
  const std::string game = dir.file("attic");
  WriteStarterGame(game);
  std::ofstream(game + "/scripts/boot.quill", std::ios::trunc) << "global n\nwhile 1 {\n    n++\n}\n";
  std::ofstream(game + "/game.toml", std::ios::app) << "\n[[tests]]\nname = \"spins\"\ninput = \"in.txt\"\nframes = 5\n";
  std::ofstream(game + "/in.txt") << "# nothing to do\n";
  const test::Outcome r = test::RunShell("timeout 120 " + Quillkit() + "test '" + game + "'");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_THAT(r.output, HasSubstr("FAIL spins: the game stopped with an error"));
  EXPECT_THAT(r.output, HasSubstr("Script ran 100000000 instructions without yielding"));
  EXPECT_TRUE(std::regex_search(r.output, std::regex("scripts/boot\\.quill:[234]: "))) << r.output;
}

}  // namespace
}  // namespace qm
