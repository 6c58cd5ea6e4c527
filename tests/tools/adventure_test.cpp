// The sample adventure's printer: played through, the walkthrough prints the
// study's painting (the game's own tests, `quillkit test games/sample`, play
// it with no printer); and a game saved midway, loaded into the game's next
// version.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "packer/game_builder.h"
#include "packer/manifest.h"
#include "support/run_program.h"
#include "support/test_engine.h"

namespace qm {
namespace {

TEST(SampleAdventure, TheWalkthroughPrintsThePainting) {
  const std::string game = std::string(QM_SOURCE_DIR) + "/games/sample";
  test::TempDir dir;
  WriteGameFiles(PackGame(game), dir.path(), "SAMPLE");
  const test::Outcome run = test::RunProgramIn(
      dir.path(), "--headless --game SAMPLE.KZ0 --frames 4200 --print-to prints --input '" + game +
                      "/tests/walkthrough.txt'");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/prints/page-0001.pdf"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/prints/page-0002.pdf"));  // one print, however often it is used
}

void Edit(const std::string& file, const std::string& from, const std::string& to) {
  std::ifstream in(file, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << file << ": " << from;
  text.replace(at, from.size(), to);
  std::ofstream(file, std::ios::binary) << text;
}

// A copy of the sample and the kit in a folder of its own, packed as a
// version into a subfolder and played there with its own settings.
struct SampleCopy {
  test::TempDir dir;
  std::string game, kit;
  SampleCopy() {
    namespace fs = std::filesystem;
    const fs::path games = fs::path(dir.path()) / "games";
    fs::create_directories(games);
    for (const char* g : {"sample", "kit"})
      fs::copy(fs::path(QM_SOURCE_DIR) / "games" / g, games / g, fs::copy_options::recursive);
    game = (games / "sample").string();
    kit = (games / "kit").string();
    dir.write("settings.ini", "[SAMPLE]\n");
  }
  // Plays the input file at `input` (a whole path).
  test::Outcome Play(const std::string& version, const std::string& input, int frames) {
    WriteGameFiles(PackGame(game), dir.path() + "/" + version, "SAMPLE");
    return test::RunProgramIn(dir.path(), "--headless --game " + version + "/SAMPLE.KZ0 --ini settings.ini --seed 0 "
                                          "--frames " + std::to_string(frames) + " --input '" + input + "'");
  }
};

// The walkthrough waits for the game: with the keeper's answer about his
// study twice as long, in its text and its voice, it still plays to the end.
TEST(SampleAdventure, TheWalkthroughSurvivesASpokenLineTwiceAsLong) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  const fs::path games = fs::path(dir.path()) / "games";
  fs::create_directories(games);
  for (const char* g : {"sample", "kit"})
    fs::copy(fs::path(QM_SOURCE_DIR) / "games" / g, games / g, fs::copy_options::recursive);
  const std::string game = (games / "sample").string();
  const std::string line = "My study. I locked it, and then I lost the key somewhere in this hall.";
  Edit(game + "/scripts/keeper_talk.quill", line, line + " " + line);
  const test::Outcome voice = test::RunShell(
      "python3 -c 'import sys, wave\nr = wave.open(sys.argv[1]); p = r.getparams(); d = r.readframes(r.getnframes())\n"
      "r.close(); w = wave.open(sys.argv[1], \"wb\"); w.setparams(p); w.writeframes(d + d); w.close()' '" +
      game + "/voices/k_door.wav'");
  ASSERT_EQ(voice.status, 0) << voice.output;
  // The game as it was, for recordings of the walkthrough's first part: to the door opened.
  WriteGameFiles(PackGame(std::string(QM_SOURCE_DIR) + "/games/sample"), dir.path() + "/before", "SAMPLE");
  WriteGameFiles(PackGame(game), dir.path(), "SAMPLE");
  const test::Outcome run = test::RunProgramIn(
      dir.path(), "--headless --game SAMPLE.KZ0 --frames 6000 --seed 0 --print-to prints --input '" + game +
                      "/tests/walkthrough.txt'");
  EXPECT_EQ(run.status, 0) << run.output;

  // A recording waits for talk and rooms as the player did (unless asked for frames alone): played into the
  // game with the longer line, it opens the door as the player did.
  std::string walkthrough = dir.read("games/sample/tests/walkthrough.txt");
  walkthrough.resize(walkthrough.find("until door_opened = 1"));
  dir.write("games/sample/tests/part.txt", walkthrough + "until door_opened = 1\n+5 end\n");
  const std::string lines = dir.read("SAMPLE.lines");
  const size_t at = lines.find("\nglobal door_opened ");
  ASSERT_NE(at, std::string::npos);
  const int doorOpened = std::stoi(lines.substr(at + 20));
  struct Case {
    const char* option;
    int opened;
  } cases[] = {{"--record-frames ", 0}, {"", 1}};
  for (const Case& c : cases) {
    const test::Outcome recorded = test::RunProgramIn(
        dir.path(), "--headless --game before/SAMPLE.KZ0 --frames 3000 --seed 0 --print-to prints --input '" + game +
                        "/tests/part.txt' --record rec.txt " + c.option);
    ASSERT_EQ(recorded.status, 0) << recorded.output;
    if (*c.option) {
      EXPECT_EQ(dir.read("rec.txt").find("until"), std::string::npos);
      continue;
    }
    EXPECT_NE(dir.read("rec.txt").find("\nuntil talking = 0\n+"), std::string::npos) << dir.read("rec.txt");
    EXPECT_NE(dir.read("rec.txt").find("\nuntil current_room = hall\n"), std::string::npos);
    const test::Outcome replayed = test::RunProgramIn(
        dir.path(), "--headless --game SAMPLE.KZ0 --frames 3000 --print-to prints --input rec.txt --dump-vars v.txt");
    ASSERT_EQ(replayed.status, 0) << replayed.output;
    const std::string vars = dir.read("v.txt");
    const bool opened = vars.find("\n" + std::to_string(doorOpened) + " 1\n") != std::string::npos ||
                        vars.rfind(std::to_string(doorOpened) + " 1\n", 0) == 0;
    EXPECT_EQ(opened, c.opened == 1) << c.option << dir.read("rec.txt");
  }
}

// The sample, as version 1.0, saved midway (its own save_midway.txt), then
// the game changed into version 1.1 by a new global in the kit, a new local
// in the kit's menu script and a changed line of that script, which was
// running when the game was saved (the save screen saves from inside it).
// Packed again, the old save loads from the title and the game finishes as
// load_and_finish.txt expects: the menu, which the kit marks restartable,
// starts again and goes back to the hall. Without the mark the load is
// refused, the player is told why, and the title stays.
TEST(SampleAdventure, AGameSavedMidwayLoadsIntoTheNextVersionAndFinishes) {
  namespace fs = std::filesystem;
  SampleCopy copy;
  test::TempDir& dir = copy.dir;
  const std::string &game = copy.game, &kit = copy.kit;
  auto play = [&](const std::string& version, const std::string& input, int frames) {
    return copy.Play(version, game + "/tests/" + input, frames);
  };
  Edit(game + "/game.toml", "version = \"1.0.0\"", "version = \"1.0\"");
  const test::Outcome saved = play("first", "save_midway.txt", 1800);
  ASSERT_EQ(saved.status, 0) << saved.output;

  Edit(game + "/game.toml", "version = \"1.0\"", "version = \"1.1\"");

  Edit(kit + "/kit.quill", "global kit_choice_colour\n", "global kit_choice_colour\nglobal kit_hint   // new\n");
  Edit(kit + "/scripts/menu.quill", "var cell, ", "var visits = 1\nvar cell, ");
  Edit(kit + "/scripts/menu.quill", "\"Save or load a game\"", "\"Save or load your game\"");
  const fs::path settings = fs::path(dir.path()) / "settings.ini";
  fs::copy_file(settings, dir.path() + "/settings.saved");
  const test::Outcome next = play("next", "load_and_finish.txt", 2650);
  EXPECT_EQ(next.status, 0) << next.output;
  EXPECT_NE(next.output.find("restarts: the script \"kit_menu\" (changed)"), std::string::npos) << next.output;
  EXPECT_NE(next.output.find("new: global kit_hint starts at 0"), std::string::npos) << next.output;
  // quillkit save-info says the same of the save before any load.
  const std::string saveFile = dir.path() + "/data/quillmoor/SAMPLE/kit_save1.sav";
  auto info = [&](const std::string& gameFile) {
    return test::RunShell("'" + std::string(QM_BINARY_DIR) + "/quillkit' save-info '" + saveFile + "' '" + dir.path() +
                          "/" + gameFile + "'");
  };
  const test::Outcome nextInfo = info("next/SAMPLE.lines");
  EXPECT_EQ(nextInfo.status, 0) << nextInfo.output;
  for (const char* line : {"game: org.quillmoor.KeepersLamp (\"The Keeper's Lamp\")\nversion: 1.0\n"
                           "into: org.quillmoor.KeepersLamp version 1.1\n",
                           "restarts: the script \"kit_menu\" (changed)\n", "new: global kit_hint starts at 0\n"})
    EXPECT_NE(nextInfo.output.find(line), std::string::npos) << line << "\n" << nextInfo.output;

  fs::copy_file(dir.path() + "/settings.saved", settings, fs::copy_options::overwrite_existing);
  Edit(kit + "/scripts/menu.quill", "\nrestartable\n", "\n");
  const test::Outcome refused = play("unmarked", "load_and_finish.txt", 120);
  EXPECT_EQ(refused.status, 3) << refused.output;  // its expectations fail: the save screen stays
  EXPECT_NE(refused.output.find("This saved game from version 1.0 of \"The Keeper's Lamp\" cannot be loaded in version 1.1: it was "
                                "saved while the script \"kit_menu\" was running, and that has changed since."),
            std::string::npos)
      << refused.output;
  const test::Outcome refusedInfo = info("unmarked/SAMPLE.KZ0");
  EXPECT_EQ(refusedInfo.status, 1);
  EXPECT_NE(refusedInfo.output.find("refused: This saved game from version 1.0 of \"The Keeper's Lamp\""), std::string::npos)
      << refusedInfo.output;
}

// Saved from the kit's save screen while the keeper's conversation shows its
// choices; the next version changes a line of that conversation. The load
// ends the conversation as if skipped: the panel is the inventory again and
// the game plays on.
TEST(SampleAdventure, ASaveInAConversationOfChangedCodeLoadsWithTheConversationEnded) {
  SampleCopy copy;
  test::TempDir& dir = copy.dir;
  const std::string& game = copy.game;
  dir.write("save.txt",
            "40 click 320 300\n60 key Escape\n70 key 3\n75 click 576 190\n300 click 300 356\n450 key 4\n"
            "455 click 470 340\n530 click 100 431\n800 expect kit_mode = 1\n810 key s\n840 click 55 185\n"
            "840 answer text \"In a talk\"\n900 expect kit_mode = 1\n");
  dir.write("load.txt",
            "40 key s\n60 click 115 185\n110 expect current_room = 1\n110 expect kit_mode = 0\n120 key 3\n"
            "125 click 112 448\n130 click 120 200\n360 expect door_opened = 1\n");
  auto play = [&](const std::string& version, const std::string& input, int frames) {
    return copy.Play(version, dir.path() + "/" + input, frames);
  };
  const test::Outcome saved = play("first", "save.txt", 900);
  ASSERT_EQ(saved.status, 0) << saved.output;
  Edit(game + "/game.toml", "version = \"1.0.0\"", "version = \"1.1.0\"");
  Edit(game + "/scripts/keeper_talk.quill", "\"Goodbye.\"", "\"Goodbye for now.\"");
  const test::Outcome loaded = play("next", "load.txt", 400);
  EXPECT_EQ(loaded.status, 0) << loaded.output;
  EXPECT_NE(loaded.output.find("ended: the script \"keeper_talk\", stopped in its conversation, as if skipped"),
            std::string::npos)
      << loaded.output;
}

}  // namespace
}  // namespace qm
