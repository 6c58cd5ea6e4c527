#include "room/boxes.h"

#include <gtest/gtest.h>

#include "support/box_blocks.h"
#include "resources/heap.h"
#include "support/game_fixture.h"
#include "support/script_fixture.h"
#include "world/room_change.h"

namespace qm {
namespace {

using test::Box;
using test::BoxList;
using test::BoxMatrix;

// Box 0 (never entered), box 1 the left half of a floor, box 2 the right
// half sharing its edge x = 300, box 3 a slanted box off on its own.
const Box kUnused{0, 0, 0, 0, 0, 0, 0, 0};
const Box kLeft{100, 300, 300, 300, 300, 400, 100, 400, 1, 0, 200};
const Box kRight{300, 300, 500, 300, 500, 400, 300, 400, 2, 3, 0x8001};
const Box kSlant{520, 300, 600, 320, 600, 400, 520, 380, 4, 0x80, 100};

struct BoxTest : ::testing::Test {
  test::TestEngine t{0};
  Engine& e = *t;
  void Enter(std::vector<Bytes> blocks) {
    GameBuilder g = test::ScriptGame({}, false);
    g.AddGlob(kGlobRoom, 1, test::TestRoom(blocks));
    g.AddGlob(kGlobRoomImage, 1, test::TestRoomImage());
    test::LoadGame(t, g);
    ResetStacks(e);
    StartRoom(e, 1, 0, 0);
  }
  void TearDown() override { FreeHeap(e); }
};

TEST_F(BoxTest, PointsInBoxesAndTheirFields) {
  Enter({BoxList({kUnused, kLeft, kRight, kSlant}),
         BoxMatrix({{}, {{2, 2, 2}}, {{1, 1, 1}}, {}}, false)});
  EXPECT_EQ(BoxCount(e), 4);
  EXPECT_EQ(FindBoxAt(e, 100, 350), 1);  // on the left edge: inside
  EXPECT_EQ(FindBoxAt(e, 300, 350), 1);  // the shared edge: the lower box
  EXPECT_EQ(FindBoxAt(e, 301, 350), 2);
  EXPECT_EQ(FindBoxAt(e, 99, 350), -1);
  EXPECT_EQ(FindBoxAt(e, 560, 305), -1);  // above the slanted top edge
  EXPECT_EQ(FindBoxAt(e, 560, 320), 3);
  EXPECT_EQ(IsPointInBox(e, 0, 0, 0), 0);
  EXPECT_EQ(GetBoxMask(e, 2), 2);
  EXPECT_EQ(GetBoxFlags(e, 2), 3);
  EXPECT_EQ(GetBoxScale(e, 2), 0x8001);
  SetBoxFlags(e, 2, 0x10);
  EXPECT_EQ(GetBoxFlags(e, 2), 0x10);
  EXPECT_EQ(test::FatalMessage([&] { GetBoxMask(e, 4); }), "[1,-1] illegal box 4 (min 0, max 3)");
  EXPECT_EQ(test::FatalMessage([&] { GetBoxFlags(e, -1); }), "[1,-1] illegal box -1 (min 0, max 3)");
}

TEST_F(BoxTest, WithoutABoxListEveryBoxIsTheScreen) {
  Enter({});
  EXPECT_EQ(BoxCount(e), 0);
  const BoxCorners c = GetBoxCorners(e, 7);
  EXPECT_EQ(c.lr.x, 640);
  EXPECT_EQ(c.lr.y, 480);
  EXPECT_EQ(GetBoxScale(e, 7), 255);
  EXPECT_EQ(FindBoxAt(e, 10, 10), -1);
  EXPECT_EQ(GetNextBox(e, 1, 2), 0);
}

TEST_F(BoxTest, TheMatrixGivesTheNextBox) {
  for (bool leading : {false, true}) {
    Enter({BoxList({kUnused, kLeft, kRight, kSlant}),
           BoxMatrix({{{9, 9, 9}}, {{2, 3, 2}}, {{1, 1, 1}, {3, 3, 3}, {3, 3, 1}}, {{1, 2, 2}}}, leading)});
    EXPECT_EQ(GetNextBox(e, 3, 3), 3) << leading;
    EXPECT_EQ(GetNextBox(e, 1, 3), 2) << leading;
    EXPECT_EQ(GetNextBox(e, 2, 3), 1) << leading;  // the last matching entry wins
    EXPECT_EQ(GetNextBox(e, 3, 1), 2) << leading;
    EXPECT_EQ(GetNextBox(e, 0, 1), 0) << leading;  // no entry of box 0 matches
    FreeHeap(e);
  }
  // A matrix that ends early answers "no way".
  Enter({BoxList({kUnused, kLeft, kRight, kSlant}), BoxMatrix({{}, {{2, 3, 2}}}, true)});
  EXPECT_EQ(GetNextBox(e, 3, 1), 0);
}

TEST_F(BoxTest, ABoxCountPastItsBlockIsAnError) {
  Enter({BoxList({kUnused, kLeft}, 3)});
  EXPECT_EQ(test::FatalMessage([&] { BoxCount(e); }), "[1,-1] Room 1: the box list holds 3 boxes but has room for 2");
}

TEST(BoxGeometry, ClosestPointsAndDistances) {
  struct Case {
    int32_t x1, y1, x2, y2, px, py, wx, wy;
  } cases[] = {
      {0, 0, 10, 0, 5, 7, 5, 0},     {0, 0, 10, 0, 15, 7, 10, 0},  {0, 0, 10, 0, -3, 2, 0, 0},
      {4, 0, 4, 10, 9, 5, 4, 5},     {4, 10, 4, 0, 9, 12, 4, 10},  {0, 0, 10, 10, 10, 0, 5, 5},
      {0, 0, 20, 10, 0, 10, 4, 2},   {0, 0, 10, 20, 10, 0, 2, 4},  {10, 10, 0, 0, 20, 20, 10, 10},
      // A segment that is one point gives that point.
      {5, 5, 5, 5, 9, 20, 5, 5},     {5, 5, 5, 5, 5, -40, 5, 5},   {-7, 3, -7, 3, 100, -9, -7, 3},
      // The farthest points against the longest slanted edges come to the near end.
      {-32768, -32768, 32767, 32766, INT32_MAX, INT32_MAX, 32767, 32766},
      {-32768, -32768, 32767, 32766, INT32_MIN, INT32_MIN, -32768, -32768},
      {-32768, 32767, 32767, -32766, INT32_MAX, INT32_MIN, 32767, -32766},
      {-32766, -32768, 32767, 32767, INT32_MAX, INT32_MAX, 32767, 32767},
  };
  for (const Case& c : cases) {
    const Point p = ClosestPointOnSegment(c.x1, c.y1, c.x2, c.y2, c.px, c.py);
    EXPECT_EQ(p.x, c.wx) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2 << " to " << c.px << "," << c.py;
    EXPECT_EQ(p.y, c.wy) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2 << " to " << c.px << "," << c.py;
  }
  EXPECT_EQ(SquaredDistance(0, 0, 3, 4), 25);
  EXPECT_EQ(SquaredDistance(0, 0, 255, 255), 65535);
  EXPECT_EQ(SquaredDistance(0, 0, 256, 0), 65535);
  EXPECT_EQ(SquaredDistance(0, 0, -200, 0), 40000);
  // Far-off points from scripts do not overflow.
  const Point far = ClosestPointOnSegment(0, 0, 30000, 20000, 2000000000, -2000000000);
  EXPECT_GE(far.x, 0);
  EXPECT_LE(far.x, 30000);
}

}  // namespace
}  // namespace qm
