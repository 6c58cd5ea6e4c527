// Actors through the frame loop: a costume loaded from the packed game, placed
// in the room and drawn by RunFrame, then animated frame by frame.
#include <gtest/gtest.h>

#include <vector>

#include "actor/actors.h"
#include "actor/akos.h"
#include "actor/costume_writer.h"
#include "game/frame.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "support/game_fixture.h"
#include "world/room_change.h"

namespace qm {
namespace {

using test::Stream;
using test::TestCel;
using test::TestLimb;

// A solid cel of one colour index whose offsets put its bottom centre at the actor's feet: a 10×20
// cel at feet (x, y) covers x−5..x+4 and y−20..y−1.
TestCel Block(int width, int height, uint8_t index) {
  TestCel c;
  c.width = width;
  c.height = height;
  c.xOffset = -width / 2;
  c.yOffset = -height;
  c.pixels.assign(static_cast<size_t>(width) * height, index);
  return c;
}

TEST(ActorFrame, RunFrameDrawsAndAnimatesAnActorFromThePackedGame) {
  // Chore 1 loops over two cels of different colours.
  test::CostumeSource costume;
  costume.stream = Stream().Cel(0).Cel(1).bytes();
  costume.cels = {Block(10, 20, 3), Block(10, 20, 5)};
  test::AddChore(costume, 1, {TestLimb{0, 2, 0, 1}});
  GameBuilder g = test::SmallGame();
  g.SetMax(kMaxGlobalVars, 200).SetMax(kMaxCostumes, 5);
  g.AddGlob(kGlobRoom, 3, test::TestRoom({}));
  g.AddGlob(kGlobRoomImage, 3, test::TestRoomImage());
  g.AddGlob(kGlobCostume, 4, test::BuildCostume(costume), 3);
  test::TestEngine te{0};
  Engine& e = *te;
  test::LoadGame(te, g);
  SetUpVirtualScreens(e);
  ResetActors(e);
  StartRoom(e, 3, 0, 0);
  // Actor 5 stands at (200, 300) in room 3, so its 10×20 cel covers x 195..204 and rows 280..299.
  PutActor(e, 5, 200, 300, 3);
  SetActorCostume(e, 5, 4);
  const uint8_t* front = GetRawGlobAddr(e, kGlobBuffer, 1);
  // Pixel (100, 250) lies far from the cel, so it keeps the room's colour in every frame; front
  // buffer rows are 640 bytes wide.
  const uint8_t before = front[640 * 250 + 100];
  std::vector<uint8_t> seen;
  for (int f = 0; f < 3; ++f) {
    RunFrame(e);
    front = GetRawGlobAddr(e, kGlobBuffer, 1);
    // Row 290, column 200 is inside the cel, so it samples which cel the chore shows this frame.
    seen.push_back(front[640 * 290 + 200]);
    EXPECT_EQ(front[640 * 250 + 100], before) << "away from the actor the room shows";
    // Row 279 is just above the cel's top row 280.
    EXPECT_EQ(front[640 * 279 + 200], before) << "above the cel the room shows";
  }
  // The chore alternates cels 0 and 1 frame by frame, so three frames give indices 3, 5, 3 through
  // the costume palette.
  EXPECT_EQ(seen, (std::vector<uint8_t>{costume.palette[3], costume.palette[5], costume.palette[3]}));
  // Wearing the costume keeps its glob in use; moving the actor to room 0 releases it.
  EXPECT_EQ(IsGlobInUse(e, kGlobCostume, 4), 1);
  PutActor(e, 5, 0, 0, 0);
  EXPECT_EQ(IsGlobInUse(e, kGlobCostume, 4), 0);
  RunFrame(e);
  front = GetRawGlobAddr(e, kGlobBuffer, 1);
  // Once the actor has gone, the next frame restores its pixels to the room, matching the far-off
  // sample.
  EXPECT_EQ(front[640 * 290 + 200], front[640 * 250 + 100]) << "the actor's place is restored when it leaves";
}

}  // namespace
}  // namespace qm
