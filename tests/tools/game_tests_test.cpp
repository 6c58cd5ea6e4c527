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

// A picture check without its picture fails and writes the picture shown,
// saying how to accept it; --accept makes it the expected one, and a test
// then passes; a picture that differs writes the picture shown and the
// difference (into --artifacts), and the reports show them: a page with the
// pictures, and JUnit XML that an XML parser reads.
TEST(GameTests, PicturesShownAcceptedAndReported) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  CopySampleWithTests(dir,
                      "[[tests]]\n"
                      "name = \"the hall <lit> & drawn\"\n"
                      "input = \"checks/pic.txt\"\n"
                      "frames = 40\n");
  dir.write("game/checks/pic.txt", "30 expect-screenshot pics/hall.png\n");
  const std::string quillkit = "'" + std::string(QM_BINARY_DIR) + "/quillkit' test '" + dir.path() + "/game' -j 2 ";
  const std::string reference = dir.path() + "/game/checks/pics/hall.png";
  const std::string actual = dir.path() + "/game/checks/pics/hall.actual.png";
  const test::Outcome missing = test::RunShell(quillkit + "--junit '" + dir.path() + "/j.xml'");
  EXPECT_EQ(missing.status, 1) << missing.output;
  EXPECT_THAT(missing.output, HasSubstr("FAIL the hall <lit> & drawn: expectations failed\n"
                                        "    checks/pic.txt:1: frame 30: there is no picture 'pics/hall.png' yet: the "
                                        "picture shown is in " + actual + "; if it is right, accept it with "
                                        "`quillkit test --accept` (or copy it to " + reference + ")\n"
                                        "    reference: " + reference + "\n    actual: " + actual + "\n"));
  EXPECT_TRUE(fs::exists(actual));
  const test::Outcome xml = test::RunShell(
      "python3 -c 'import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
      "c = r.findall(\"testsuite/testcase\"); print(r.get(\"tests\"), r.get(\"failures\"), "
      "[x.get(\"name\") for x in c if x.find(\"failure\") is not None])' '" + dir.path() + "/j.xml'");
  EXPECT_EQ(xml.status, 0) << xml.output;
  EXPECT_THAT(xml.output, HasSubstr("2 1 ['the hall <lit> & drawn']"));

  // Accepted by name (a name the manifest lacks is refused first), then it passes.
  EXPECT_EQ(test::RunShell(quillkit + "--accept 'no such test'").status, 2);
  const test::Outcome accept = test::RunShell(quillkit + "--accept 'the hall <lit> & drawn'");
  EXPECT_THAT(accept.output, HasSubstr("accepted " + reference + " (the hall <lit> & drawn)\n1 picture accepted"));
  EXPECT_TRUE(fs::exists(reference));
  EXPECT_FALSE(fs::exists(actual));
  const test::Outcome again = test::RunShell(quillkit);
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_THAT(again.output, HasSubstr("PASS the hall <lit> & drawn (40 frames)\n"));

  // Another picture expected: the shown one and the difference go to the artifacts folder.
  dir.write("game/checks/pic.txt", "3 expect-screenshot pics/hall.png\n");
  const std::string art = dir.path() + "/art/test-1-the-hall-lit-drawn/pics/hall";
  const test::Outcome differs = test::RunShell(quillkit + "--artifacts '" + dir.path() + "/art' --report '" +
                                               dir.path() + "/r.html'");
  EXPECT_EQ(differs.status, 1) << differs.output;
  EXPECT_THAT(differs.output, HasSubstr("    checks/pic.txt:1: frame 3: the picture differs from 'pics/hall.png' in "));
  EXPECT_THAT(differs.output, HasSubstr("    reference: " + reference + "\n    actual: " + art +
                                        ".actual.png\n    difference: " + art + ".diff.png\n"));
  EXPECT_TRUE(fs::exists(art + ".actual.png"));
  EXPECT_TRUE(fs::exists(art + ".diff.png"));
  const std::string page = dir.read("r.html");
  EXPECT_THAT(page, HasSubstr("FAIL the hall &lt;lit&gt; &amp; drawn"));
  EXPECT_THAT(page, HasSubstr("PASS the keeper lights the lamp"));
  size_t pictures = 0;
  for (size_t at = page.find("data:image/png;base64,iVBOR"); at != std::string::npos;
       at = page.find("data:image/png;base64,iVBOR", at + 1))
    ++pictures;
  EXPECT_EQ(pictures, 3u);  // expected, shown, difference
}

// A game that fails at run time says so in its author's words: the source
// line, the call as written and the things it was given by their names; then
// the engine's own words.
TEST(GameTests, ARunTimeFaultInTheAuthorsWords) {
  test::TempDir dir;
  CopySampleWithTests(dir, "");
  std::string boot = dir.read("game/scripts/boot.quill");
  const size_t at = boot.find("load_room(room.hall)\n");
  ASSERT_NE(at, std::string::npos);
  boot.insert(at + 21, "pick_up_object(object.lamp, 9)   // a room the game lacks\n");
  dir.write("game/scripts/boot.quill", boot);
  int32_t line = 1;
  for (size_t i = 0; i < at; ++i) line += boot[i] == '\n';
  const test::Outcome r =
      test::RunShell("'" + std::string(QM_BINARY_DIR) + "/quillkit' test '" + dir.path() + "/game' -j 2");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_THAT(r.output, HasSubstr("FAIL the keeper lights the lamp: the game stopped with an error\n"
                                  "    scripts/boot.quill:" + std::to_string(line + 1) +
                                  ": pick_up_object(object.lamp, 9): object 2 is lamp; room 9 does not exist: the "
                                  "game's rooms are hall (1)\n"
                                  "        the engine: pick-up-object: "));
  EXPECT_THAT(r.output, HasSubstr("(popped object 2, room 9)\n"));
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
