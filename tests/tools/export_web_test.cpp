// quillkit export-web: the folder a web server serves as the game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using testing::HasSubstr;

// Quotes the built tool's path and ends with a space, so a subcommand and its arguments can be
// appended straight into a shell command.
std::string QuillkitForExport() { return "'" + std::string(QM_BINARY_DIR) + "/quillkit' "; }
std::string HallSourceFolder() { return "'" + std::string(QM_SOURCE_DIR) + "/tests/games/hall' "; }

// The page, the engine's two files as they were, and the game as `pack` packs it.
TEST(ExportWeb, WritesThePageTheWebEngineAndTheGamesFiles) {
  test::TempDir dir;
  // The engine files hold short known texts, so the byte-for-byte checks below show that
  // export-web copies them unchanged.
  dir.write("engine/quillmoor.js", "the script");
  dir.write("engine/quillmoor.wasm", "the module");
  const test::Outcome r =
      test::RunShell(QuillkitForExport() + "export-web " + HallSourceFolder() + "'" + dir.file("site") + "' --engine '" + dir.file("engine") + "'");
  ASSERT_EQ(r.status, 0) << r.output;
  // Packs the same game separately, giving the files that the exported game folder must equal.
  ASSERT_EQ(test::RunShell(QuillkitForExport() + "pack " + HallSourceFolder() + "'" + dir.file("packed/HALL") + "'").status, 0);
  EXPECT_EQ(dir.read("site/quillmoor.js"), "the script");
  EXPECT_EQ(dir.read("site/quillmoor.wasm"), "the module");
  for (const char* name : {"HALL.KZ0", "HALL.KZ1"})
    EXPECT_EQ(dir.read(std::string("site/game/") + name), dir.read(std::string("packed/") + name)) << name;
  const std::string page = dir.read("site/index.html");
  // The page hands the engine its game as arguments, with a path rooted at /game, the folder the
  // packed files were written to.
  EXPECT_THAT(page, HasSubstr("'--game', '/game/HALL.KZ0'"));
  EXPECT_THAT(page, HasSubstr("'HALL.KZ0', 'HALL.KZ1'"));
  EXPECT_THAT(page, HasSubstr("<script src=\"quillmoor.js\"></script>"));
  EXPECT_THAT(page, HasSubstr("<canvas id=\"canvas\" width=\"640\" height=\"480\">"));
}

// No web engine: the command says what to build, fails, and writes nothing.
TEST(ExportWeb, WithoutTheWebEngineSaysHowToBuildIt) {
  test::TempDir dir;
  // The engine folder named here does not exist, so the command has to fail before it creates
  // anything.
  const test::Outcome r = test::RunShell(QuillkitForExport() + "export-web " + HallSourceFolder() + "'" + dir.file("site") + "' --engine '" +
                                         dir.file("nowhere") + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("the web engine (quillmoor.js and quillmoor.wasm) is not built"));
  EXPECT_THAT(r.output, HasSubstr("emcmake cmake -S . -B build-web -G Ninja -DQM_WEB=ON"));
  // A failed export leaves no partial site folder behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("site")));
  // Without an output folder the command exits with status 2, not the status 1 of a missing
  // engine.
  EXPECT_EQ(test::RunShell(QuillkitForExport() + "export-web " + HallSourceFolder()).status, 2);
}

}  // namespace
}  // namespace qm
