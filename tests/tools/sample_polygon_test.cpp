// The sample's rug: an object without a picture whose click area is the
// hall's polygon 3, a diamond over the oval on the floor. Played headless
// from a replay: a click inside the diamond (far from the rug's own small
// box) makes the keeper look at the rug; a click in the diamond's corner,
// inside its bounding box but outside the outline, is a click on the floor.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "packer/manifest.h"
#include "support/run_program.h"
#include "support/test_engine.h"

namespace qm {
namespace {

const std::string kSampleGame = std::string(QM_SOURCE_DIR) + "/games/sample";

TEST(SampleGame, TheRugAnswersClicksInsideItsPolygonOnly) {
  test::TempDir dir;
  WriteGameFiles(PackGame(kSampleGame), dir.path(), "SAMPLE");
  dir.write("rug.txt", "10 key Escape\n30 click 300 420\n300 click 262 384\n");
  const test::Outcome r = test::RunProgramIn(
      dir.path(), "--headless --game SAMPLE.KZ0 --ini k.ini --frames 500 --input rug.txt --dump-vars vars.txt");
  ASSERT_EQ(r.status, 0) << r.output;
  std::map<int, int> vars;
  std::istringstream in(dir.read("vars.txt"));
  for (int n, v; in >> n >> v;) vars[n] = v;
  EXPECT_EQ(vars[119], 2) << "two clicks";
  EXPECT_EQ(vars[150], 1) << "one look at the rug";
  EXPECT_EQ(vars[117], 262) << "the last click walked the keeper to the floor";
}

}  // namespace
}  // namespace qm
