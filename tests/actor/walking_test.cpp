#include "actor/walking.h"

#include <gtest/gtest.h>

#include <array>

#include "actor/actors.h"
#include "support/box_blocks.h"
#include "resources/heap.h"
#include "room/boxes.h"
#include "script/handlers.h"
#include "script/interpreter.h"
#include "support/game_fixture.h"
#include "support/script_fixture.h"
#include "world/room_change.h"

namespace qm {
namespace {

using test::Box;
using test::BoxList;

Bytes BoxMatrix(std::initializer_list<std::initializer_list<std::array<int, 3>>> lists) {
  return test::BoxMatrix(lists, true);
}

// Two floor boxes side by side sharing the edge x = 300 (rows 300..400), and
// a third, far box that the matrix joins to box 2 without a shared edge.
const Box kUnused{0, 0, 0, 0, 0, 0, 0, 0};
const Box kLeft{100, 300, 300, 300, 300, 400, 100, 400, 1, 0, 255};
const Box kRight{300, 300, 500, 300, 500, 400, 300, 400, 2, 0, 128};
const Box kFar{550, 100, 600, 100, 600, 200, 550, 200, 0, 0, 255};

struct WalkTest : ::testing::Test {
  test::TestEngine t{0};
  Engine& e = *t;
  void Enter(std::initializer_list<Box> boxes,
             std::initializer_list<std::initializer_list<std::array<int, 3>>> matrix) {
    EnterRoom({BoxList(boxes), BoxMatrix(matrix)});
  }
  // A room of the given blocks (several box sets, for one).
  void EnterRoom(std::vector<Bytes> blocks) {
    GameBuilder g = test::ScriptGame({}, false);
    g.AddGlob(kGlobRoom, 1, test::TestRoom(blocks));
    g.AddGlob(kGlobRoomImage, 1, test::TestRoomImage());
    test::LoadGame(t, g);
    ResetStacks(e);
    ResetActors(e);
    StartRoom(e, 1, 0, 0);
  }
  Actor& A() { return e.actors.actors[1]; }
  // Frames until the actor stands (bounded).
  int Walk(int limit = 500) {
    int frames = 0;
    while (A().moving && frames < limit) {
      WalkActor(e, 1);
      ++frames;
    }
    return frames;
  }
  void TearDown() override { FreeHeap(e); }
};

TEST_F(WalkTest, AStraightWalkInOneBoxStepsBySpeedAndArrivesExactly) {
  Enter({kUnused, {0, 0, 639, 0, 639, 479, 0, 479}}, {{}, {}});
  PutActor(e, 1, 0, 10, 1);
  ASSERT_EQ(A().walkBox, 1);
  StartWalk(e, 1, 100, 10, kNoFacing);
  WalkActor(e, 1);  // the path: the destination is in the actor's box, so one final leg
  EXPECT_EQ(A().moving & kMovingFinalLeg, kMovingFinalLeg);
  EXPECT_EQ(A().x, 7);  // 8 pixels a step at 255/256 of full size
  std::vector<int32_t> xs{A().x};
  while (A().moving && xs.size() < 100) {
    WalkActor(e, 1);
    xs.push_back(A().x);
  }
  EXPECT_EQ(A().x, 100);
  EXPECT_EQ(A().y, 10);
  EXPECT_EQ(A().moving, 0);
  EXPECT_EQ(xs[1], 15);   // 7.97 pixels a frame
  EXPECT_EQ(xs[12], 100); // arrived in the 13th step, exactly on the target
  EXPECT_EQ(A().direction, 1);
}

TEST_F(WalkTest, AWalkCrossesTheSharedEdgeAndTakesTheNextBoxsScaleAndPlane) {
  Enter({kUnused, kLeft, kRight}, {{}, {{2, 2, 2}}, {{1, 1, 1}}});
  PutActor(e, 1, 150, 320, 1);
  StartWalk(e, 1, 450, 380, kNoFacing);
  int32_t maxX = 0;
  for (int i = 0; i < 200 && A().moving; ++i) {
    WalkActor(e, 1);
    maxX = std::max(maxX, A().x);
    if (A().walkBox == 2) {
      EXPECT_GE(A().x, 300);
      EXPECT_EQ(A().boxPlane, 2);
      EXPECT_EQ(A().scaleX, 128);
    }
  }
  EXPECT_EQ(A().moving, 0);
  EXPECT_EQ(A().x, 450);
  EXPECT_EQ(A().y, 380);
  EXPECT_EQ(A().walkBox, 2);
  EXPECT_LE(maxX, 450);
}

TEST_F(WalkTest, UnreachableBoxesEndTheWalkWhereTheActorStands) {
  // The matrix joins box 2 and the far box, which share no edge.
  Enter({kUnused, kLeft, kRight, kFar}, {{}, {{2, 3, 2}}, {{1, 1, 1}, {3, 3, 3}}, {{1, 2, 2}}});
  PutActor(e, 1, 350, 350, 1);
  ASSERT_EQ(A().walkBox, 2);
  StartWalk(e, 1, 575, 150, kNoFacing);
  EXPECT_LT(Walk(), 500);
  EXPECT_EQ(A().moving, 0);
  EXPECT_EQ(A().walkBox, 2);
  EXPECT_EQ(A().x, 350);
  // A matrix whose hops go round in a circle also ends.
  FreeHeap(e);
  Enter({kUnused, kLeft, kRight, kFar}, {{}, {{3, 3, 2}}, {{3, 3, 1}}, {}});
  PutActor(e, 1, 150, 350, 1);
  StartWalk(e, 1, 575, 150, kNoFacing);
  EXPECT_LT(Walk(), 500);
  EXPECT_EQ(A().moving, 0);
}

TEST_F(WalkTest, ANewSpeedRestartsOnlyAStepUnderWay) {
  Enter({kUnused, {0, 0, 639, 0, 639, 479, 0, 479}}, {{}, {}});
  PutActor(e, 1, 100, 100, 1);
  // Turning, with an old step target left in the record: the speed changes, nothing moves.
  A().walk.targetX = 300;
  A().walk.targetY = 100;
  TurnActor(e, 1, 0);
  SetWalkSpeed(e, 1, 4, 1);
  EXPECT_EQ(A().moving, kMovingTurn);
  EXPECT_EQ(A().x, 100);
  // In mid-step the step starts again at the new speed.
  StartWalk(e, 1, 300, 100, kNoFacing);
  WalkActor(e, 1);
  const int32_t x = A().x;
  SetWalkSpeed(e, 1, 16, 2);
  EXPECT_EQ(A().x - x, 15);  // 16 pixels a step at 255/256 of full size
}

TEST_F(WalkTest, PointsOutsideTheBoxesComeToTheNearestBoxEdge) {
  Enter({kUnused, kLeft, kRight}, {{}, {}, {}});
  int32_t x = 150, y = 350;
  EXPECT_EQ(AdjustToBox(e, 1, x, y), 1);
  EXPECT_EQ(x, 150);
  x = 200;
  y = 440;  // 40 pixels below box 1: found in the 80-pixel window
  EXPECT_EQ(AdjustToBox(e, 1, x, y), 1);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 400);
  x = 200;
  y = 440;
  EXPECT_EQ(AdjustToBox(e, 0, x, y), 0);  // no actor: unchanged
  EXPECT_EQ(y, 440);
}

TEST_F(WalkTest, PointsFarFromEveryBoxComeToTheNearestBoxEdgeToo) {
  Enter({kUnused, kLeft, kRight}, {{}, {{2, 2, 2}}, {{1, 1, 1}}});
  struct Case {
    int32_t x, y, wx, wy, box;
  } cases[] = {
      {200, 0, 200, 300, 1},     {450, 1000, 450, 400, 2},  {-500, 350, 100, 350, 1},
      {2000, -2000, 500, 300, 2}, {2000000000, 2000000000, 500, 400, 2},
      {INT32_MIN, 350, 100, 350, 1}, {INT32_MIN, INT32_MAX, 100, 400, 1},
  };
  for (const Case& c : cases) {
    int32_t x = c.x, y = c.y;
    EXPECT_EQ(AdjustToBox(e, 1, x, y), c.box) << c.x << "," << c.y;
    EXPECT_EQ(x, c.wx) << c.x << "," << c.y;
    EXPECT_EQ(y, c.wy) << c.x << "," << c.y;
  }
  // Put far above the floor, the actor stands on its top edge; sent far below it, it walks to the bottom edge.
  PutActor(e, 1, 200, 0, 1);
  EXPECT_EQ(A().walkBox, 1);
  EXPECT_EQ(A().x, 200);
  EXPECT_EQ(A().y, 300);
  StartWalk(e, 1, 450, 1000, kNoFacing);
  EXPECT_LT(Walk(), 500);
  EXPECT_EQ(A().x, 450);
  EXPECT_EQ(A().y, 400);
  EXPECT_EQ(A().walkBox, 2);
}

TEST_F(WalkTest, ATriangleBoxKeepsActorsOnIt) {
  // The lower-right and lower-left corners are one point: the box is the
  // triangle (100,300), (300,300), (300,400).
  Enter({kUnused, {100, 300, 300, 300, 300, 400, 300, 400}}, {{}, {}});
  PutActor(e, 1, 305, 450, 1);  // nearest to the corner (300,400)
  EXPECT_EQ(A().walkBox, 1);
  EXPECT_EQ(A().x, 300);
  EXPECT_EQ(A().y, 400);
  PutActor(e, 1, 250, 320, 1);
  ASSERT_EQ(A().walkBox, 1);
  StartWalk(e, 1, 310, 460, kNoFacing);
  EXPECT_LT(Walk(), 500);
  EXPECT_EQ(A().x, 300);
  EXPECT_EQ(A().y, 400);
}

TEST_F(WalkTest, ABoxSetWithFewerBoxesPlacesActorsOnItsBoxes) {
  // Set 1 has five boxes, the right half of the floor being box 4 and the far
  // box box 3; set 2 has the two halves only, as boxes 1 and 2.
  const Box corner{10, 10, 20, 10, 20, 20, 10, 20};
  EnterRoom({BoxList({kUnused, kLeft, corner, kFar, kRight}), BoxMatrix({{}, {{4, 4, 4}}, {}, {}, {{1, 1, 1}}}),
             BoxList({kUnused, kLeft, kRight}), BoxMatrix({{}, {{2, 2, 2}}, {{1, 1, 1}}})});
  Actor& walker = A();
  Actor& stander = e.actors.actors[2];
  PutActor(e, 1, 150, 350, 1);
  StartWalk(e, 1, 450, 380, kNoFacing);
  for (int i = 0; i < 3; ++i) WalkActor(e, 1);
  ASSERT_EQ(walker.walkBox, 1);
  ASSERT_EQ(walker.walk.destBox, 4);
  PutActor(e, 2, 575, 150, 1);
  ASSERT_EQ(stander.walkBox, 3);

  Push(e, 2);
  EXPECT_EQ(test::FatalMessage([&] { OpSetBoxSet(e); }), "");
  ASSERT_EQ(BoxCount(e), 3);
  // The one who stood on the far box stands on the nearest corner of the new floor.
  EXPECT_EQ(stander.walkBox, 2);
  EXPECT_EQ(stander.x, 500);
  EXPECT_EQ(stander.y, 300);
  EXPECT_EQ(stander.boxPlane, 2);
  EXPECT_EQ(stander.scaleX, 128);
  EXPECT_EQ(test::FatalMessage([&] { ComputeActorScale(e, 2); }), "");
  // The walker goes on to where it was sent, on the new boxes.
  std::string fatal = test::FatalMessage([&] { Walk(); });
  EXPECT_EQ(fatal, "");
  EXPECT_EQ(walker.moving, 0);
  EXPECT_EQ(walker.x, 450);
  EXPECT_EQ(walker.y, 380);
  EXPECT_EQ(walker.walkBox, 2);
  EXPECT_EQ(walker.scaleX, 128);
}

TEST_F(WalkTest, FacingFollowsTheStepAndTheBoxLocks) {
  Box locked = kLeft;
  locked.flags = 1;  // left or right only
  Enter({kUnused, locked}, {{}, {}});
  PutActor(e, 1, 150, 310, 1);
  StartWalk(e, 1, 160, 390, kNoFacing);  // mostly down
  WalkActor(e, 1);
  EXPECT_EQ(A().wantedFacing, 2);
  EXPECT_EQ(A().direction, 1);  // the lock keeps it sideways: right, as the step goes
  Walk();
  EXPECT_EQ(A().direction, 1);
  EXPECT_EQ(test::FatalMessage([&] { StartWalk(e, 62, 0, 0, kNoFacing); }),
            "[1,-1] Illegal StartWalk actor 62");
}

}  // namespace
}  // namespace qm
