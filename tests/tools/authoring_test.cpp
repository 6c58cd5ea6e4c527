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
