// Walk boxes built by the packer: the blocks read back by their documented
// layout, the computed matrix's shortest paths, a packed room's boxes walked
// by the engine, render --boxes, the words of dump, and the manifest's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "actor/actors.h"
#include "packer/box_builder.h"
#include "packer/box_dump.h"
#include "packer/game_builder.h"
#include "packer/game_reader.h"
#include "packer/manifest.h"
#include "packer/render.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/boxes.h"
#include "actor/walking.h"
#include "support/flat_image.h"
#include "support/game_fixture.h"
#include "support/run_program.h"
#include "support/script_fixture.h"
#include "world/room_change.h"

namespace qm {
namespace {

// A picture of one colour, palette greys; `z` sets a rectangle of white for a z-plane.
Image Flat(int width, int height, uint8_t colour) { return test::FlatGreyImage(width, height, colour); }

// The header of a manifest with one room of 640 x 480 and one z-plane; boxes follow.
std::string Room(const std::string& keys = "") {
  return "[maxima]\nobjects = 64\n\n[[scripts]]\nnumber = 1\nroom = 1\nsource = \"boot.asm\"\n\n[[rooms]]\nnumber = 1\nname = \"hall\"\npicture = \"hall.png\"\nzplanes = [\"z1.png\"]\n" + keys;
}

// The leading newline leaves a blank line, so each entry takes three lines plus those of `more`,
// which must end each key with its own newline. With table "rooms.box_sets.boxes" the box goes
// into the most recently opened [[rooms.box_sets]].
std::string BoxEntry(const std::string& corners, const std::string& more = "", const std::string& table = "rooms.boxes") {
  return "\n[[" + table + "]]\ncorners = " + corners + "\n" + more;
}

// Boxes around a table in the middle of the floor: 1 left, 2 front, 3 right,
// 4 behind the table (joined to 1 and 3 only), 5 the table itself, out of the way.
const char* const kLeft = "[[40, 300], [200, 300], [200, 460], [40, 460]]";
const char* const kFrontBox = "[[200, 400], [440, 400], [440, 460], [200, 460]]";
const char* const kRight = "[[440, 300], [600, 300], [600, 460], [440, 460]]";
const char* const kBehind = "[[200, 300], [440, 300], [440, 330], [200, 330]]";

// SetUp writes the picture, the z-plane and the script that every manifest names. Load then writes
// game.toml and packs it.
struct BoxGame : ::testing::Test {
  test::TempDir dir;
  PackWarnings warnings;
  void SetUp() override {
    // The room's size comes out as the 640 x 480 that the refusals below quote.
    SavePngImage(dir.file("hall.png"), Flat(640, 480, 3));
    Image z = Flat(640, 480, 0);
    // White over x 200..439 and y 330..399 covers the table, the gap between kBehind and
    // kFrontBox. It is the z-plane that `zplane = 1` on the front box refers to.
    for (int y = 330; y < 400; ++y)
      for (int x = 200; x < 440; ++x) z.pixels[static_cast<size_t>(y) * 640 + x] = 255;
    SavePngImage(dir.file("z1.png"), z);
    // Script 1 in the manifest does nothing but end.
    dir.write("boot.asm", "    end-script\n");
  }
  // The packed game's builder; "" or the error in `error`.
  GameBuilder Load(const std::string& manifest, std::string* error = nullptr) {
    // Each call overwrites game.toml and starts with no warnings, so Warnings() reports only this
    // manifest.
    dir.write("game.toml", manifest);
    warnings.clear();
    try {
      // LoadManifest reports a refused manifest by throwing PackError and adds warnings to
      // `warnings` as it goes.
      return LoadManifest(dir.path(), &warnings);
    } catch (const PackError& e) {
      // Callers that pass `error` expect a refusal. Without `error`, any refusal fails the test,
      // and an empty builder is returned either way.
      if (error) *error = e.what();
      else ADD_FAILURE() << e.what();
    }
    return GameBuilder();
  }
  // An empty result means the manifest loaded.
  std::string Error(const std::string& manifest) {
    std::string error;
    Load(manifest, &error);
    return error;
  }
  // Room 1 as packed.
  Bytes Room1(const GameBuilder& g) {
    // The game is written to disk and room 1 is read back from GAME.KZ0, so the tests check the
    // bytes as packed.
    WriteGameFiles(g.Build(), dir.path(), "GAME");
    return ReadPackedGlob(dir.file("GAME.KZ0"), kGlobRoom, 1);
  }
  // One warning per line, so an empty string means the load warned of nothing.
  std::string Warnings() const {
    std::string all;
    for (const std::string& w : warnings) all += w + "\n";
    return all;
  }
};

// ---- an independent reader of the blocks, by their documented layout

int S16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// The room glob's blocks with the given identifier, in order (whole blocks).
std::vector<Bytes> BlocksOf(const Bytes& room, uint32_t id) {
  std::vector<Bytes> out;
  // Reading starts at 8 to skip the glob's own header. Each block is a 4-byte id followed by a
  // big-endian 32-bit size that counts those 8 header bytes too.
  for (size_t at = 8; at + 8 <= room.size();) {
    // For example, bytes 00 00 01 2C give a size of 300.
    const uint32_t size = (room[at + 4] << 24) | (room[at + 5] << 16) | (room[at + 6] << 8) | room[at + 7];
    // A size under 8 would never advance `at`, and one past the end cannot be read, so either ends
    // the scan.
    if (size < 8 || at + size > room.size()) break;
    // The copy keeps the block's header, which is why ReadBoxList and ReadMatrix start at offset
    // 8.
    if (BlockId(&room[at]) == id) out.emplace_back(room.begin() + static_cast<long>(at), room.begin() + static_cast<long>(at + size));
    at += size;
  }
  return out;
}

// Each record is 20 bytes: eight little-endian signed 16-bit coordinates, a mask byte, a flags
// byte and a little-endian 16-bit scale.
struct ReadBox {
  std::vector<int> corners;  // ulx, uly, urx, ury, lrx, lry, llx, lly
  int mask, flags, scale;
};

// After the 8-byte header comes a 2-byte little-endian count, then one 20-byte record per box, box
// 0 included.
std::vector<ReadBox> ReadBoxList(const Bytes& boxd) {
  const uint8_t* p = boxd.data() + 8;
  const int count = p[0] | (p[1] << 8);
  // The block must hold exactly the records it counts: 5 boxes make 8 + 2 + 100 = 110 bytes.
  EXPECT_EQ(boxd.size(), 8u + 2 + 20u * count);
  std::vector<ReadBox> out;
  for (int b = 0; b < count; ++b) {
    const uint8_t* r = p + 2 + 20 * b;
    ReadBox box;
    for (int k = 0; k < 8; ++k) box.corners.push_back(S16(r + 2 * k));
    box.mask = r[16];
    box.flags = r[17];
    box.scale = r[18] | (r[19] << 8);
    out.push_back(box);
  }
  return out;
}

// from -> (to -> next) from a matrix block: a leading 255, then per box its
// (first, last, next) entries ended by 255; a later entry wins.
std::vector<std::map<int, int>> ReadMatrix(const Bytes& boxm) {
  std::vector<std::map<int, int>> out;
  size_t at = 8;
  EXPECT_EQ(boxm.at(at), 255);  // the packer always writes the leading 255
  ++at;
  // Each pass reads one box's row, starting with box 0, whose row is a lone 255 and so yields an
  // empty map.
  while (at < boxm.size()) {
    std::map<int, int> row;
    // Each entry is three bytes: a first and a last box number, both inclusive, and the box to
    // enter for every target in that range.
    for (; boxm.at(at) != 255; at += 3)
      for (int t = boxm.at(at); t <= boxm.at(at + 1); ++t) row[t] = boxm.at(at + 2);
    ++at;
    out.push_back(row);
  }
  return out;
}

// A manifest using scale slots, facings, z-planes, mirrors and locks is packed, and its BOXD, BOXM
// and SCAL blocks are read back byte by byte. The engine's view of the same room is then checked.
TEST_F(BoxGame, TheBlocksHoldTheBoxesFlagsScalesAndMatrixAsDocumented) {
  const GameBuilder g = Load(
      Room() + "\n[[rooms.scales]]\nslot = 2\nrows = [[100, 100], [400, 50]]\n" +
      BoxEntry(kLeft, "scale_slot = 2\nfacing = \"left-right\"\n") +
      BoxEntry(kFrontBox, "zplane = 1\nscale = 200\nmirror_left_right = true\nmirror_down_up = true\n") +
      BoxEntry(kRight, "locked = true\nopen_to_all = true\nfacing = \"down\"\n") + BoxEntry(kBehind));
  // Every box shares an edge with another and slot 2 is taken by box 1, so there is nothing to
  // warn about.
  ASSERT_EQ(Warnings(), "");
  const Bytes rmda = Room1(g);
  const std::vector<Bytes> boxd = BlocksOf(rmda, ID_BOXD), boxm = BlocksOf(rmda, ID_BOXM), scal = BlocksOf(rmda, ID_SCAL);
  ASSERT_EQ(boxd.size(), 1u);
  ASSERT_EQ(boxm.size(), 1u);
  ASSERT_EQ(scal.size(), 1u);
  const std::vector<ReadBox> boxes = ReadBoxList(boxd[0]);
  ASSERT_EQ(boxes.size(), 5u);  // the unused box 0 and four
  // Box 0, like any box given no scale or slot (box 3 here), carries the scale 255.
  EXPECT_EQ(boxes[0].scale, 255);
  EXPECT_EQ(boxes[1].corners, (std::vector<int>{40, 300, 200, 300, 200, 460, 40, 460}));
  // Box 1 has no z-plane, so its mask is 0; facing left-right gives flags 1; and scale_slot 2 is
  // written as 0x8001.
  EXPECT_EQ((std::vector<int>{boxes[1].mask, boxes[1].flags, boxes[1].scale}), (std::vector<int>{0, 1, 0x8001}));
  // zplane 1 gives mask 1, the two mirror keys together give flags 0x18, and the fixed scale 200
  // is stored as it is.
  EXPECT_EQ((std::vector<int>{boxes[2].mask, boxes[2].flags, boxes[2].scale}), (std::vector<int>{1, 0x18, 200}));
  EXPECT_EQ((std::vector<int>{boxes[3].mask, boxes[3].flags, boxes[3].scale}), (std::vector<int>{0, 0xA6, 255}));
  // Slot 2: scale1, row1, scale2, row2; slots 1, 3 and 4 zero.
  Bytes words(scal[0].begin() + 8, scal[0].end());
  // The manifest gives each row pair as [row, scale], and the block swaps them to scale then row.
  // Row 400 is 1 * 256 + 144, hence the bytes 144, 1.
  EXPECT_EQ(words, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 100, 0, 50, 0, 144, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Left and right reach each other through the front (both share an edge
  // with it and with the strip behind the table; the lower box is taken).
  const std::vector<std::map<int, int>> m = ReadMatrix(boxm[0]);
  // There is one row per box, box 0's included.
  ASSERT_EQ(m.size(), 5u);
  EXPECT_TRUE(m[0].empty());
  // From the left box, the front (2) and the strip behind (4) are neighbours. The right box is
  // reached through 2, the lower number of the two equally short ways.
  EXPECT_EQ(m[1], (std::map<int, int>{{2, 2}, {3, 2}, {4, 4}}));
  // Both the left and right boxes join front to behind; 1 is the lower number, so it wins.
  EXPECT_EQ(m[2].at(4), 1);
  EXPECT_EQ(m[4].at(2), 1);
  EXPECT_EQ(m[3].at(1), 2);

  // The engine builds the scale table from the slot's words: the line
  // through (100, 100) and (400, 50), extended past its ends.
  test::TestEngine t(0);
  test::LoadGame(t, g);
  ResetStacks(*t);
  ResetActors(*t);
  StartRoom(*t, 1, 0, 0);
  const uint8_t* table = GetGlobAddr(*t, kGlobScaleTable, 2);
  ASSERT_NE(table, nullptr);
  // The line falls 50 over 300 rows, a sixth of a unit per row. Row 0 gives 100 + 100/6 ≈ 116.7,
  // stored as 116; row 250 gives 75; row 479 gives ≈ 36.8, stored as 37.
  EXPECT_EQ((std::vector<int>{table[0], table[250], table[400], table[479]}), (std::vector<int>{116, 75, 50, 37}));
  // (100, 400) lies in box 1, whose scale comes from slot 2, and row 400 of that table holds 50.
  PutActor(*t, 1, 100, 400, 1);
  EXPECT_EQ(t->actors.actors[1].walkBox, 1);
  EXPECT_EQ(t->actors.actors[1].scaleX, 50);
  // The engine's heap is released before the test engine goes.
  FreeHeap(*t);
}

// The corners run upper-left, upper-right, lower-right, lower-left. That is the
// clockwise-on-screen order CheckBoxShape accepts as Convex.
WalkBoxParts RectBox(int left, int top, int right, int bottom) {
  WalkBoxParts b;
  b.corners = {{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
  return b;
}

WalkBoxParts Quad(std::array<BoxPoint, 4> corners) {
  WalkBoxParts b;
  b.corners = corners;
  return b;
}

TEST(WalkBoxShapes, ConvexBoxesInOrderAndLinesPassTheRestAreNamed) {
  const struct {
    std::array<BoxPoint, 4> corners;
    BoxShape shape;
  } cases[] = {
      {{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, BoxShape::Convex},
      {{{{20, 0}, {40, 0}, {60, 30}, {0, 30}}}, BoxShape::Convex},     // a trapezium
      {{{{0, 0}, {10, 0}, {10, 10}, {10, 10}}}, BoxShape::Convex},     // a triangle
      {{{{5, 0}, {5, 0}, {5, 40}, {5, 40}}}, BoxShape::Line},          // a path one pixel wide
      {{{{0, 0}, {0, 10}, {10, 10}, {10, 0}}}, BoxShape::Reversed},    // anticlockwise on the screen
      {{{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}, BoxShape::NotConvex},   // edges that cross
      {{{{0, 0}, {10, 0}, {3, 3}, {0, 10}}}, BoxShape::NotConvex},     // a dent
      {{{{0, 0}, {10, 0}, {20, 0}, {30, 0}}}, BoxShape::NoArea},
  };
  // Shapes are compared as ints so that a failure prints numbers, followed by the four corners of
  // the case.
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<int>(CheckBoxShape(Quad(c.corners))), static_cast<int>(c.shape))
        << c.corners[0].x << "," << c.corners[0].y << " " << c.corners[1].x << "," << c.corners[1].y << " "
        << c.corners[2].x << "," << c.corners[2].y << " " << c.corners[3].x << "," << c.corners[3].y;
}

// Only straight horizontal or vertical overlaps of some length count as shared. Single points
// don't, and a slanted common edge is reported only by BoxesShareSlantedEdge.
TEST(WalkBoxShapes, OnlyHorizontalAndVerticalStretchesAreSharedEdges) {
  const struct {
    WalkBoxParts a, b;
    bool shared, slanted;
  } cases[] = {
      {RectBox(0, 0, 100, 100), RectBox(100, 50, 200, 150), true, false},    // a vertical stretch, rows 50..100
      {RectBox(0, 0, 100, 100), RectBox(20, 100, 60, 180), true, false},     // a horizontal stretch
      {RectBox(0, 0, 100, 100), RectBox(100, 100, 200, 200), false, false},  // corners touching
      {RectBox(0, 0, 100, 100), RectBox(100, 100, 200, 300), false, false},
      {RectBox(0, 0, 100, 100), RectBox(150, 0, 250, 100), false, false},    // apart
      {Quad({{{0, 0}, {100, 0}, {50, 100}, {0, 100}}}), Quad({{{100, 0}, {150, 0}, {150, 100}, {50, 100}}}), false, true},
      {Quad({{{100, 20}, {100, 20}, {100, 80}, {100, 80}}}), RectBox(100, 0, 200, 100), true, false},  // a line on the edge
  };
  // Sharing is checked in both argument orders, since the matrix relies on it from either side.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(BoxesShareEdge(cases[i].a, cases[i].b), cases[i].shared) << "case " << i;
    EXPECT_EQ(BoxesShareEdge(cases[i].b, cases[i].a), cases[i].shared) << "case " << i;
    EXPECT_EQ(BoxesShareSlantedEdge(cases[i].a, cases[i].b), cases[i].slanted) << "case " << i;
  }
}

// A ring of six boxes: 1 2 3 along the top, 5 under 1, 4 under 3, 6 along
// the bottom under 5 and 4: 1-2-3-4-6-5-1. (2 touches 4 and 5 only at corners.)
std::vector<WalkBoxParts> Ring() {
  // Boxes 2 and 4, and 2 and 5, touch only at corners, so the ring's only joins are 1-2, 2-3, 3-4,
  // 4-6, 6-5 and 5-1.
  return {RectBox(0, 0, 100, 100),   RectBox(100, 0, 200, 100),   RectBox(200, 0, 300, 100),
          RectBox(200, 100, 300, 200), RectBox(0, 100, 100, 200), RectBox(0, 200, 300, 300)};
}

TEST(WalkBoxMatrix, TheComputedMatrixTakesTheFewestHopsAndTheEngineReadsItBack) {
  const std::vector<WalkBoxParts> ring = Ring();
  // The matrix is indexed [from][to] by box number; row and column 0 stand for the unused box 0.
  const BoxMatrix m = ComputeBoxMatrix(ring);
  // Hops around the ring, counted by hand.
  const int hops[7][7] = {{},
                          {0, 0, 1, 2, 3, 1, 2},
                          {0, 1, 0, 1, 2, 2, 3},
                          {0, 2, 1, 0, 1, 3, 2},
                          {0, 3, 2, 1, 0, 2, 1},
                          {0, 1, 2, 3, 2, 0, 1},
                          {0, 2, 3, 2, 1, 1, 0}};
  // From each box, next-hops are followed until the target is reached. Each hop must cross a
  // shared edge, and the cap of 10 hops turns a cycle into a failure instead of an endless loop.
  for (int from = 1; from <= 6; ++from)
    for (int to = 1; to <= 6; ++to) {
      int cur = from, n = 0;
      while (cur != to && n < 10) {
        const int next = m[cur][to];
        ASSERT_NE(next, 0) << from << " to " << to;
        EXPECT_TRUE(BoxesShareEdge(ring[cur - 1], ring[next - 1]));
        cur = next;
        ++n;
      }
      EXPECT_EQ(n, hops[from][to]) << from << " to " << to;
    }
  // Of two paths of three hops, the one through the lower box.
  EXPECT_EQ(m[1][4], 2);
  EXPECT_EQ(m[2][6], 1);
  EXPECT_EQ(m[3][5], 2);
  EXPECT_EQ(m[6][2], 4);

  // The engine's next-hop lookup over the packed blocks gives the same.
  test::TestEngine t(0);
  // The room is built straight from the two blocks, without a manifest, so the engine reads
  // exactly what ComputeBoxMatrix produced.
  GameBuilder g = test::ScriptGame({}, false);
  g.AddGlob(kGlobRoom, 1, test::TestRoom({BoxListBlock(ring), BoxMatrixBlock(m)}));
  g.AddGlob(kGlobRoomImage, 1, test::TestRoomImage());
  test::LoadGame(t, g);
  ResetStacks(*t);
  StartRoom(*t, 1, 0, 0);
  // The six ring boxes plus box 0 make 7.
  ASSERT_EQ(BoxCount(*t), 7);
  for (int from = 1; from <= 6; ++from)
    for (int to = 1; to <= 6; ++to) EXPECT_EQ(GetNextBox(*t, from, to), m[from][to]) << from << " to " << to;
  // Box 0 has no entries: its empty list is not taken for the optional leading 255.
  EXPECT_EQ(GetNextBox(*t, 0, 3), 0);
  FreeHeap(*t);

  // Boxes that share no edge stay apart.
  std::vector<WalkBoxParts> apart = {RectBox(0, 0, 100, 100), RectBox(200, 0, 300, 100)};
  // A value of 0 means no way, here because the boxes sit 100 pixels apart.
  const BoxMatrix none = ComputeBoxMatrix(apart);
  EXPECT_EQ(none[1][2], 0);
  EXPECT_EQ(none[2][1], 0);
}

// A walk from the left box to the right one must pass below the table through the front box,
// taking on that box's z-plane and scale on the way.
TEST_F(BoxGame, APackedRoomsBoxesWalkAroundTheTableInTheEngine) {
  const GameBuilder g = Load(Room() + BoxEntry(kLeft, "scale = 150\n") + BoxEntry(kFrontBox, "zplane = 1\nscale = 200\n") +
                             BoxEntry(kRight) + BoxEntry(kBehind) +
                             // the table, locked: nobody walks over it
                             BoxEntry("[[200, 330], [440, 330], [440, 400], [200, 400]]", "locked = true\n"));
  ASSERT_EQ(Warnings(), "");
  test::TestEngine t(0);
  Engine& e = *t;
  test::LoadGame(t, g);
  ResetStacks(e);
  ResetActors(e);
  StartRoom(e, 1, 0, 0);
  Actor& a = e.actors.actors[1];
  // (100, 350) lies in the left box, whose fixed scale 150 the actor takes at once.
  PutActor(e, 1, 100, 350, 1);
  ASSERT_EQ(a.walkBox, 1);
  EXPECT_EQ(a.scaleX, 150);
  // The target (520, 350) is in the right box on the same row, straight across the table.
  StartWalk(e, 1, 520, 350, kNoFacing);
  std::vector<int> boxes{a.walkBox};
  bool sawFront = false;
  // The 2000-frame cap ends a walk that never finishes.
  for (int frame = 0; frame < 2000 && a.moving; ++frame) {
    WalkActor(e, 1);
    // Only changes of box are recorded, so the list is the route.
    if (a.walkBox != boxes.back()) boxes.push_back(a.walkBox);
    if (a.walkBox == 2) {
      sawFront = true;
      EXPECT_EQ(a.boxPlane, 1);
      EXPECT_EQ(a.scaleX, 200);
      EXPECT_GE(a.y, 400);  // never over the table
    }
  }
  EXPECT_EQ(a.moving, 0);
  EXPECT_TRUE(sawFront);
  // The route is left, front, right: neither the strip behind nor the locked table is entered.
  EXPECT_EQ(boxes, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ((std::vector<int32_t>{a.x, a.y, a.walkBox}), (std::vector<int32_t>{520, 350, 3}));
  FreeHeap(e);
}

// Each [[rooms.box_sets]] gets its own list and matrix. The engine starts in set 1, and
// SelectBoxSet switches to another set.
TEST_F(BoxGame, SeveralBoxSetsAreWrittenInOrderAndTheEngineSelectsThem) {
  // Set 1 holds two boxes with a computed matrix. Set 2 holds only kRight, with a one-box matrix
  // given by hand.
  const GameBuilder g = Load(Room() + "\n[[rooms.box_sets]]\n" + BoxEntry(kLeft, "", "rooms.box_sets.boxes") +
                             BoxEntry(kFrontBox, "", "rooms.box_sets.boxes") + "\n[[rooms.box_sets]]\nmatrix = [[1]]\n" +
                             BoxEntry(kRight, "scale = 99\n", "rooms.box_sets.boxes"));
  ASSERT_EQ(Warnings(), "");
  const Bytes rmda = Room1(g);
  // BOXD and BOXM of set 1, then of set 2.
  std::vector<uint32_t> order;
  // The scan walks the blocks as BlocksOf does, keeping only the box ids in the order they appear.
  for (size_t at = 8; at + 8 <= rmda.size();) {
    const uint32_t size = (rmda[at + 4] << 24) | (rmda[at + 5] << 16) | (rmda[at + 6] << 8) | rmda[at + 7];
    const uint32_t id = BlockId(&rmda[at]);
    if (id == ID_BOXD || id == ID_BOXM) order.push_back(id);
    at += size;
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{ID_BOXD, ID_BOXM, ID_BOXD, ID_BOXM}));
  test::TestEngine t(0);
  test::LoadGame(t, g);
  ResetStacks(*t);
  StartRoom(*t, 1, 0, 0);
  // Set 1's two boxes plus box 0 make 3; after the switch, set 2's one box plus box 0 make 2.
  EXPECT_EQ(BoxCount(*t), 3);
  SelectBoxSet(*t, 2);
  EXPECT_EQ(BoxCount(*t), 2);
  // Box 1 of set 2 is kRight, whose upper-left x is 440.
  EXPECT_EQ(GetBoxCorners(*t, 1).ul.x, 440);
  EXPECT_EQ(GetBoxScale(*t, 1), 99);
  FreeHeap(*t);
}

TEST_F(BoxGame, WhatTheEngineCannotWalkIsRefusedNamingTheLineAndKey) {
  std::string many;
  // 255 boxes of one pixel are one more than a set may hold.
  for (int i = 0; i < 255; ++i) many += BoxEntry("[[0, 0], [1, 0], [1, 1], [0, 1]]");
  const std::string scales = "\n[[rooms.scales]]\nslot = 1\nrows = [[300, 100], [470, 200]]\n";
  // box_matrix[i][j] names the box to enter from box i+1 toward box j+1. So [[1, 2, 2], [3, 2, 3],
  // [2, 2, 3]] sends 2 toward 1 through 3, and 3 toward 1 through 2, which is the circle refused
  // below.
  const struct {
    std::string manifest;
    std::string says;
  } cases[] = {
      {Room() + BoxEntry("[[0, 0], [10, 10], [10, 0], [0, 10]]"),
       "game.toml:16: rooms[0].boxes[0].corners: box 1: not convex, or its edges cross"},
      {Room() + BoxEntry("[[0, 0], [0, 10], [10, 10], [10, 0]]"),
       "rooms[0].boxes[0].corners: box 1: the corners go round the wrong way"},
      {Room() + BoxEntry(kLeft) + BoxEntry("[[600, 300], [640, 300], [640, 460], [600, 460]]"),
       "game.toml:19: rooms[0].boxes[1].corners[1]: box 2: the upper-right corner 640, 300 lies outside the room's "
       "640 x 480 (x 0..639, y 0..479)"},
      {Room("box_matrix = [[1, 2], [1, 2]]\n") + BoxEntry(kLeft) + BoxEntry(kRight),
       "game.toml:14: rooms[0].box_matrix[0][1]: boxes 1 and 2 share no horizontal or vertical edge: the engine "
       "cannot cross from one to the other"},
      {Room("box_matrix = [[1, 2, 2], [3, 2, 3], [2, 2, 3]]\n") + BoxEntry(kLeft) + BoxEntry(kFrontBox) + BoxEntry(kRight),
       "rooms[0].box_matrix[1][0]: from box 2 to box 1 the matrix goes round in a circle"},
      {Room("box_matrix = [[1, 2, 2], [1, 2, 0], [2, 2, 3]]\n") + BoxEntry(kLeft) + BoxEntry(kFrontBox) + BoxEntry(kRight),
       "rooms[0].box_matrix[0][2]: from box 1 to box 3 the matrix goes 1 > 2, and box 2 has no way to box 3"},
      {Room("box_matrix = [[1]]\n") + BoxEntry(kLeft) + BoxEntry(kFrontBox), "rooms[0].box_matrix: must be 2 rows"},
      {Room() + many, "rooms[0].boxes: 255 boxes; a box set holds at most 254"},
      {Room() + "\n[[rooms.scales]]\nslot = 5\nrows = [[300, 100], [470, 200]]\n",
       "game.toml:16: rooms[0].scales[0].slot: scale slot 5: the engine has scale slots 1..4"},
      {Room() + "\n[[rooms.scales]]\nslot = 1\nrows = [[300, 100], [300, 200]]\n",
       "rooms[0].scales[0].rows: both pairs are at row 300"},
      {Room() + "\n[[rooms.scales]]\nslot = 1\nrows = [[480, 100], [300, 200]]\n",
       "rooms[0].scales[0].rows[0][0]: 480 outside 0..479"},
      {Room() + BoxEntry(kLeft, "scale_slot = 2\n"),
       "rooms[0].boxes[0].scale_slot: box 1: scale slot 2 is not given in 'rooms[0].scales'"},
      {Room() + scales + BoxEntry(kLeft, "scale_slot = 1\nscale = 20\n"),
       "rooms[0].boxes[0].scale_slot: 'scale' and 'scale_slot' exclude each other"},
      {Room() + BoxEntry(kLeft, "scale = 0\n"), "rooms[0].boxes[0].scale: box 1: at scale 0 an actor never moves"},
      {Room() + BoxEntry(kLeft, "zplane = 2\n"), "rooms[0].boxes[0].zplane: box 1: z-plane 2, but the room has 1 z-plane ('zplanes'): give 0..1"},
      {Room() + BoxEntry(kLeft, "facing = \"sideways\"\n"), "rooms[0].boxes[0].facing: must be one of \"any\""},
      {Room() + BoxEntry(kLeft, "colour = 1\n"), "rooms[0].boxes[0].colour: unknown key"},
      {Room() + BoxEntry(kLeft) + "\n[[rooms.box_sets]]\n" + BoxEntry(kLeft, "", "rooms.box_sets.boxes"),
       "rooms[0].box_sets: 'box_sets' and 'boxes' exclude each other"},
  };
  // Only a substring is matched, so a case may quote the game.toml line prefix or leave it out.
  for (const auto& c : cases) {
    const std::string e = Error(c.manifest);
    EXPECT_NE(e.find(c.says), std::string::npos) << "expected: " << c.says << "\ngot: " << e;
  }
}

TEST_F(BoxGame, WarningsSayWhatActorsCannotDo) {
  const struct {
    std::string manifest;
    std::string says;
  } cases[] = {
      {Room() + BoxEntry("[[0, 300], [100, 300], [50, 400], [0, 400]]") +
           BoxEntry("[[100, 300], [150, 300], [150, 400], [50, 400]]"),
       "game.toml:18: rooms[0].boxes[1].corners: boxes 1 and 2 have a slanted edge in common, which actors cannot cross"},
      {Room() + BoxEntry(kLeft) + BoxEntry(kRight),
       "rooms[0].boxes[0]: box 1 shares no horizontal or vertical edge with another box"},
      {Room() + BoxEntry(kLeft, "open_to_all = true\n"), "rooms[0].boxes[0].open_to_all: box 1: open_to_all lets actors into a locked box"},
      {Room() + "\n[[rooms.scales]]\nslot = 3\nrows = [[300, 100], [470, 200]]\n" + BoxEntry(kLeft),
       "rooms[0].scales[0].slot: scale slot 3 is given, but no box takes its scale"},
  };
  // Load is called without `error`, so any of these manifests being refused fails the test; each
  // is loaded and only warns.
  for (const auto& c : cases) {
    Load(c.manifest);
    EXPECT_NE(Warnings().find(c.says), std::string::npos) << "expected: " << c.says << "\ngot: " << Warnings();
  }
}

// Rendering with boxes draws outlines and numbers over the room without changing anything else.
// The command line's --boxes writes the same pixels.
TEST_F(BoxGame, RenderDrawsTheBoxOutlinesAndNumbersOverTheRoom) {
  const GameBuilder g = Load(Room() + BoxEntry(kLeft) + BoxEntry(kFrontBox));
  WriteGameFiles(g.Build(), dir.path(), "GAME");
  const Image plain = RenderRoom(dir.file("GAME.KZ0"), "hall");
  // The last argument true asks for the box overlay, and everything else matches the plain call.
  const Image boxed = RenderRoom(dir.file("GAME.KZ0"), "hall", {}, nullptr, true);
  ASSERT_EQ(plain.pixels.size(), boxed.pixels.size());
  // The overlay's line and shadow colours are picked from the room's own palette, so they are
  // compared as palette indices.
  const BoxInk ink = BoxInkFor(boxed.palette);
  const auto at = [](const Image& p, int x, int y) { return p.pixels[static_cast<size_t>(y) * p.width + x]; };
  // Every outline pixel of box 1's edges, and nothing far from the boxes.
  for (int x = 40; x <= 200; ++x) EXPECT_EQ(at(boxed, x, 300), ink.line) << x;
  for (int y = 300; y <= 460; ++y) EXPECT_EQ(at(boxed, 40, y), ink.line) << y;
  // Both points lie above row 300, clear of every box, so they must keep the room's own colour.
  EXPECT_EQ(at(boxed, 600, 100), at(plain, 600, 100));
  EXPECT_EQ(at(boxed, 100, 200), at(plain, 100, 200));
  // The numbers on a dark patch at each box's middle: "1" at (120, 380), "2" at (320, 430).
  for (const auto& [cx, cy] : {std::pair{120, 380}, std::pair{320, 430}}) {
    // A 9 x 13 window is counted around each middle: the digit's strokes in line colour, the patch
    // behind it in shadow colour.
    int lit = 0, dark = 0;
    for (int y = cy - 6; y <= cy + 6; ++y)
      for (int x = cx - 4; x <= cx + 4; ++x) {
        lit += at(boxed, x, y) == ink.line;
        dark += at(boxed, x, y) == ink.shadow;
      }
    EXPECT_GT(lit, 6) << cx;
    EXPECT_GT(dark, 20) << cx;
  }
  // The command line writes the same picture.
  const std::string quillkit = std::string("cd '") + dir.path() + "' && '" + QM_BINARY_DIR + "/quillkit' render ";
  const test::Outcome run = test::RunShell(quillkit + "GAME.KZ0 hall --boxes -o boxes.png");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(LoadPngImage(dir.file("boxes.png")).pixels, boxed.pixels);
  // Box outlines belong to a room render, so --boxes with --costume is refused with status 2.
  EXPECT_EQ(test::RunShell(quillkit + "GAME.KZ0 --costume 1 --boxes -o c.png").status, 2);
}

// DescribeBoxBlock puts each block into lines of words and names the first place where a block
// ends early.
TEST(WalkBoxDump, TheBlocksInWordsAndACutBlockNamed) {
  std::vector<WalkBoxParts> boxes = Ring();
  // Flag 1 is the facing that prints as left-right, and the locked bit adds ", locked".
  boxes[0].flags = 1 | kWalkBoxLocked;
  boxes[1].scale = BoxScaleForSlot(3);
  boxes[1].zplane = 2;
  const BoxBlockText list = DescribeBoxBlock(BoxListBlock(boxes));
  // One count line, then one line per box from 0 to 6; lines[1] is box 0.
  ASSERT_EQ(list.lines.size(), 8u);
  EXPECT_EQ(list.lines[0], "7 boxes (box 0 is never entered)");
  EXPECT_EQ(list.lines[2], "box 1: 0,0 100,0 100,100 0,100; z-plane 0; scale 255; facing left-right, locked");
  EXPECT_EQ(list.lines[3], "box 2: 100,0 200,0 200,100 100,100; z-plane 2; scale slot 3; facing any");
  const BoxBlockText matrix = DescribeBoxBlock(BoxMatrixBlock(ComputeBoxMatrix(Ring())));
  ASSERT_EQ(matrix.lines.size(), 7u);
  EXPECT_EQ(matrix.lines[0], "box 0: no entries");
  // This matches the ring's hops: from 1, boxes 2 to 4 are reached through 2, and 5 and 6 through
  // 5.
  EXPECT_EQ(matrix.lines[1], "box 1: to 2-4 enter 2; to 5-6 enter 5");
  ScaleSlots slots;
  // ScaleSlots is indexed from 0, so index 1 prints as slot 2.
  slots[1] = ScaleSlotParts{100, 100, 400, 50};
  const BoxBlockText scal = DescribeBoxBlock(ScaleSlotsBlock(slots));
  EXPECT_EQ(scal.lines, (std::vector<std::string>{"slot 1: none", "slot 2: scale 100 at row 100, scale 50 at row 400",
                                                   "slot 3: none", "slot 4: none"}));
  // Seven 20-byte records make the block 8 + 2 + 140 = 150 bytes. Cutting 5 leaves 145, which fits
  // the low size byte, so the header is rewritten to match and only box 6's record is left short.
  Bytes cut = BoxListBlock(boxes);
  cut.resize(cut.size() - 5);
  cut[4] = 0, cut[5] = 0, cut[6] = 0, cut[7] = static_cast<uint8_t>(cut.size());
  const BoxBlockText bad = DescribeBoxBlock(cut);
  EXPECT_EQ(bad.problem, "box 6 cut short");
  // The matrix block ends with the last row's 255; dropping that byte leaves the row open.
  Bytes open = BoxMatrixBlock(ComputeBoxMatrix(Ring()));
  open.pop_back();
  EXPECT_NE(DescribeBoxBlock(open).problem.find("no closing 255"), std::string::npos);
}

// Every pair of boxes of a layout: an actor at the middle of one walks to the
// middle of the other along the computed matrix and arrives there.
void WalkEveryPair(const std::vector<WalkBoxParts>& boxes) {
  // Each layout is built straight into a room from its list and computed matrix, with no manifest,
  // as in the matrix test above.
  test::TestEngine t(0);
  Engine& e = *t;
  GameBuilder g = test::ScriptGame({}, false);
  g.SetMax(kMaxObjects, 64);
  g.AddGlob(kGlobRoom, 1, test::TestRoom({BoxListBlock(boxes), BoxMatrixBlock(ComputeBoxMatrix(boxes))}));
  g.AddGlob(kGlobRoomImage, 1, test::TestRoomImage());
  test::LoadGame(t, g);
  ResetStacks(e);
  ResetActors(e);
  StartRoom(e, 1, 0, 0);
  // The middle is the integer mean of the four corners. For the triangle below, (100,200),
  // (200,300), (200,300), (100,300) give (150, 275), which lies inside it.
  const auto middle = [&](int b) {
    const auto& c = boxes[static_cast<size_t>(b - 1)].corners;
    return BoxPoint{(c[0].x + c[1].x + c[2].x + c[3].x) / 4, (c[0].y + c[1].y + c[2].y + c[3].y) / 4};
  };
  const int n = static_cast<int>(boxes.size());
  Actor& a = e.actors.actors[1];
  for (int from = 1; from <= n; ++from)
    for (int to = 1; to <= n; ++to) {
      const BoxPoint start = middle(from), end = middle(to);
      PutActor(e, 1, start.x, start.y, 1);
      // The actor must be placed in the box it starts from, or the walk would test the wrong pair.
      ASSERT_EQ(a.walkBox, from) << from;
      StartWalk(e, 1, end.x, end.y, kNoFacing);
      for (int frame = 0; frame < 3000 && a.moving; ++frame) WalkActor(e, 1);
      // The actor must have stopped, on the exact middle and in the target box.
      EXPECT_EQ((std::vector<int32_t>{a.moving, a.x, a.y, a.walkBox}), (std::vector<int32_t>{0, end.x, end.y, to}))
          << "from box " << from << " to box " << to;
    }
  FreeHeap(e);
}

// Boxes that meet only at a point pass here: the triangle meets the stair at (200, 300), and the
// stair meets the landing's top edge at (200, 400).
TEST(WalkBoxMatrix, WhatThePackerJoinsTheEngineWalks) {
  WalkEveryPair(Ring());
  // A room, a triangle, a stair one pixel wide and a landing, joined at points.
  WalkEveryPair({RectBox(0, 200, 100, 300), Quad({{{100, 200}, {200, 300}, {200, 300}, {100, 300}}}),
                 Quad({{{200, 300}, {200, 300}, {200, 400}, {200, 400}}}), RectBox(150, 400, 300, 470)});
}

}  // namespace
}  // namespace qm
