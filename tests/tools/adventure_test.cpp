// The sample adventure across two processes: saved midway through the kit's
// save screen, then loaded from the title in a new process and played to its
// end. The replays carry their own expectations (games/sample/tests).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "packer/game_builder.h"
#include "packer/manifest.h"
#include "support/run_program.h"
#include "support/test_engine.h"

namespace qm {
namespace {

TEST(SampleAdventure, SavedMidwayLoadsInANewProcessAndIsPlayedToTheEnd) {
  const std::string game = std::string(QM_SOURCE_DIR) + "/games/sample";
  test::TempDir dir;
  WriteGameFiles(PackGame(game), dir.path(), "SAMPLE");
  dir.write("k.ini", "[SAMPLE]\nDriveCPath=" + dir.path() + "/saves\n");
  std::filesystem::create_directories(dir.path() + "/saves");

  const test::Outcome saved = test::RunProgramIn(
      dir.path(), "--headless --game SAMPLE.KZ0 --ini k.ini --frames 1800 --input '" + game + "/tests/save_midway.txt'");
  ASSERT_EQ(saved.status, 0) << saved.output;
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/saves/kit_save1.sav"));
  EXPECT_NE(dir.read("k.ini").find("KitSave1=At the open door"), std::string::npos) << dir.read("k.ini");

  const test::Outcome finished = test::RunProgramIn(
      dir.path(), "--headless --game SAMPLE.KZ0 --ini k.ini --frames 2650 --print-to prints --input '" + game +
                      "/tests/load_and_finish.txt'");
  EXPECT_EQ(finished.status, 0) << finished.output;
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/prints/page-0001.pdf"));  // the printed painting
}

}  // namespace
}  // namespace qm
