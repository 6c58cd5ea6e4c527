// quillkit test: a game's own tests, played headless side by side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "packer/block_writer.h"
#include "packer/manifest_tests.h"
#include "save/sample_session.h"
#include "support/run_program.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using testing::HasSubstr;

// The sample's sources with other tests in its manifest.
void CopySampleWithTests(const test::TempDir& dir, const std::string& tests) {
  namespace fs = std::filesystem;
  fs::copy(sample::SampleSource(), dir.path() + "/game", fs::copy_options::recursive);
  std::string manifest = dir.read("game/game.toml");
  const size_t at = manifest.find("[[tests]]");
  ASSERT_NE(at, std::string::npos);
  manifest.insert(at, tests);
  dir.write("game/game.toml", manifest);
}

// One test passes, one fails its expectations, one whose game stops with an
// error fails too: a line each, in the manifest's order, the failures with
// what the engine said, the count, and status 1.
TEST(GameTests, APassingAndAFailingTest) {
  test::TempDir dir;
  CopySampleWithTests(dir,
                      "[[tests]]\n"
                      "name = \"in the hall\"\n"
                      "input = \"checks/hall.txt\"\n"
                      "frames = 40\n"
                      "seed = 7\n"
                      "settings = { QuickSave = 1, HeapSize = \"-1\" }\n"
                      "[[tests]]\n"
                      "input = \"checks/wrong.txt\"\n"
                      "frames = 40\n"
                      "[[tests]]\n"
                      "name = \"a bad input\"\n"
                      "input = \"checks/bad.txt\"\n"
                      "frames = 40\n");
  dir.write("game/checks/hall.txt", "40 expect current_room = 1\n40 expect g111 = 0\n");
  dir.write("game/checks/wrong.txt", "40 expect current_room = 1\n40 expect g111 = 2\n50 expect g1 = 0\n");
  dir.write("game/checks/bad.txt", "3 click 700 0\n");
  const test::Outcome r =
      test::RunShell("'" + std::string(QM_BINARY_DIR) + "/quillkit' test '" + dir.path() + "/game' -j 2");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_THAT(r.output, HasSubstr("PASS in the hall (40 frames)\n"
                                  "FAIL checks/wrong.txt: expectations failed\n"
                                  "    checks/wrong.txt:2: frame 40: expected g111 = 2, got 0\n"
                                  "    checks/wrong.txt:3: frame 50: never reached (the run ended after frame 40)\n"
                                  "FAIL a bad input: the game stopped with an error\n"));
  EXPECT_THAT(r.output, HasSubstr("x must be 0..639, not '700'"));
  EXPECT_THAT(r.output, HasSubstr("PASS the keeper lights the lamp (800 frames)\n2 passed, 2 failed\n"));
}

// A test that continues another plays on in its folder, after it: the quick
// save of the first is there for the second to load; a third, on its own,
// starts afresh and finds none.
TEST(GameTests, AContinuingTestFindsTheSaveOfTheOneBefore) {
  test::TempDir dir;
  CopySampleWithTests(dir,
                      "[[tests]]\n"
                      "name = \"lit and saved\"\n"
                      "input = \"checks/save.txt\"\n"
                      "frames = 900\n"
                      "settings = { QuickSave = 1 }\n"
                      "[[tests]]\n"
                      "name = \"loaded\"\n"
                      "input = \"checks/load.txt\"\n"
                      "frames = 60\n"
                      "continues = \"lit and saved\"\n"
                      "[[tests]]\n"
                      "name = \"afresh\"\n"
                      "input = \"checks/load.txt\"\n"
                      "frames = 60\n"
                      "settings = { QuickSave = 1 }\n");
  dir.write("game/checks/save.txt", "10 key Escape\n30 click 560 250\n800 expect g111 = 2\n850 key !\n852 key !\n");
  dir.write("game/checks/load.txt", "20 key 1\n22 key 1\n50 expect g111 = 2\n");
  const test::Outcome r =
      test::RunShell("'" + std::string(QM_BINARY_DIR) + "/quillkit' test '" + dir.path() + "/game' -j 2");
  EXPECT_THAT(r.output, HasSubstr("PASS lit and saved (900 frames)\nPASS loaded (60 frames)\nFAIL afresh"));
}

// A test's `save` is loaded once the game shows its first room, and the test
// plays on from it; a file the game does not take fails the test, saying why.
TEST(GameTests, ATestsSaveIsLoadedFirst) {
  test::TempDir dir;
  // The save is made in the game packed from the copy's own folder: the same game by its identity.
  CopySampleWithTests(dir,
                      "[[tests]]\n"
                      "name = \"from the lit lamp\"\n"
                      "input = \"checks/lit.txt\"\n"
                      "frames = 40\n"
                      "save = \"checks/lit.sav\"\n"
                      "[[tests]]\n"
                      "name = \"from a text\"\n"
                      "input = \"checks/lit.txt\"\n"
                      "frames = 40\n"
                      "save = \"checks/not.sav\"\n");
  // The lamp lit (g111 = 2) and saved with the quick-save keys.
  WriteGameFiles(PackGame(dir.path() + "/game"), dir.path(), "SAMPLE");
  dir.write("k.ini", "[SAMPLE]\nQuickSave=1\n");
  dir.write("save.txt", "10 key Escape\n30 click 560 250\n800 expect g111 = 2\n850 key !\n852 key !\n");
  const test::Outcome saved =
      test::RunProgramIn(dir.path(), "--headless --game SAMPLE.KZ0 --ini k.ini --input save.txt --frames 860");
  ASSERT_EQ(saved.status, 0) << saved.output;
  dir.write("game/checks/lit.txt", "10 expect g111 = 2\n10 expect operation_result = 203\n");
  dir.write("game/checks/not.sav", "not a saved game\n");
  std::filesystem::copy_file(dir.path() + "/data/quillmoor/SAMPLE/qsave.sg1", dir.path() + "/game/checks/lit.sav");
  const test::Outcome r =
      test::RunShell("'" + std::string(QM_BINARY_DIR) + "/quillkit' test '" + dir.path() + "/game' -j 2");
  EXPECT_THAT(r.output, HasSubstr("PASS from the lit lamp (40 frames)\nFAIL from a text: the game stopped with an error\n"));
  EXPECT_THAT(r.output, HasSubstr("checks/not.sav was not loaded: not a save game"));
}

TEST(GameTests, BadEntriesNameTheirLineAndKey) {
  struct Case {
    const char* entry;
    const char* why;
  } cases[] = {
      {"[[tests]]\ninput = \"replay.txt\"\n", "tests[0]: missing 'frames'"},
      {"[[tests]]\nframes = 5\n", "tests[0]: missing 'input'"},
      {"[[tests]]\ninput = \"none.txt\"\nframes = 5\n", "tests[0].input: no such file 'none.txt'"},
      {"[[tests]]\ninput = \"replay.txt\"\nframes = 0\n", "tests[0].frames: 0 outside 1..100000000"},
      {"[[tests]]\ninput = \"replay.txt\"\nframes = 5\nseed = -1\n", "tests[0].seed: -1 outside 0..4294967295"},
      {"[[tests]]\ninput = \"replay.txt\"\nframes = 5\nwhen = 1\n", "tests[0].when: unknown key"},
      {"[[tests]]\ninput = \"replay.txt\"\nframes = 5\nsave = \"none.sav\"\n", "tests[0].save: no such file 'none.sav'"},
      {"[[tests]]\ninput = \"replay.txt\"\nframes = 5\nsettings = { \"A=B\" = 1 }\n",
       "tests[0].settings.A=B: a setting's name or value the settings file cannot hold"},
      {"[[tests]]\ninput = \"replay.txt\"\nframes = 5\ncontinues = \"later\"\n[[tests]]\nname = \"later\"\n"
       "input = \"replay.txt\"\nframes = 5\n",
       "tests[0].continues: no earlier test is named 'later'"},
      {"[[tests]]\nname = \"a\"\ninput = \"replay.txt\"\nframes = 5\n[[tests]]\ninput = \"replay.txt\"\n"
       "frames = 5\ncontinues = \"a\"\nsettings = { QuickSave = 1 }\n",
       "tests[1]: a test that continues another plays on with its settings"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    CopySampleWithTests(dir, c.entry);
    try {
      ReadManifestTests(dir.path() + "/game");
      ADD_FAILURE() << c.entry;
    } catch (const PackError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.why)) << c.entry;
    }
  }
}

}  // namespace
}  // namespace qm
