// The sample adventure's printer: played through, the walkthrough prints the
// study's painting (the game's own tests, `quillkit test games/sample`, play
// it with no printer).
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace qm
