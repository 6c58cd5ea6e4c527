#include "image/polygon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/wiz.h"
#include "packer/runlength_encoder.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "support/script_fixture.h"
#include "world/room_change.h"

namespace qm {
namespace {

using test::Code;
using ::testing::HasSubstr;


struct Corners {
  PolygonPoint c[4];
};

std::vector<PolygonPoint> Outline(const Corners& q) { return {q.c[0], q.c[1], q.c[2], q.c[3], q.c[0]}; }

// --- the outline test ---

struct HitCase {
  int32_t x, y;
  int32_t inside;
  const char* why;
};

// Each expectation below was worked out by hand from the crossing rule: a
// ray from the point toward +x crosses an edge that spans the point's row
// (one end at y >= py, the other at y < py) where the edge meets the row at
// xc; an edge running from y < py to y >= py counts when xc >= px, one
// running the other way only when xc > px. Then points on horizontal or
// vertical edges (and the closing point, corner 1) are inside.
struct ShapeCase {
  const char* name;
  Corners corners;
  std::vector<HitCase> hits;
};

const std::vector<ShapeCase>& Shapes() {
  static const std::vector<ShapeCase> shapes = {
      {"square",
       {{{10, 10}, {20, 10}, {20, 20}, {10, 20}}},
       {{15, 15, 1, "middle"},
        {15, 10, 1, "on the top edge"},
        {15, 20, 1, "on the bottom edge"},
        {10, 15, 1, "on the left edge"},
        {20, 15, 1, "on the right edge"},
        {10, 10, 1, "corner 1"},
        {20, 10, 1, "corner 2"},
        {20, 20, 1, "corner 3"},
        {10, 20, 1, "corner 4"},
        {9, 15, 0, "left of it: both sides crossed"},
        {21, 15, 0, "right of it"},
        {15, 9, 0, "above"},
        {15, 21, 0, "below"},
        {21, 21, 0, "past corner 3"}}},
      {"diamond, clockwise on the screen",
       {{{20, 10}, {30, 20}, {20, 30}, {10, 20}}},
       {{20, 20, 1, "middle"},
        {25, 15, 1, "on edge 1-2, which runs down: xc 25 >= 25"},
        {25, 25, 1, "on edge 2-3, which runs down"},
        {15, 25, 1, "on edge 3-4: not counted (xc 15 > 15 fails), edge 2-3 is"},
        {15, 15, 1, "on edge 4-1: not counted, edge 1-2 is"},
        {20, 10, 1, "corner 1, the closing point"},
        {30, 20, 1, "corner 2"},
        {20, 30, 1, "corner 3"},
        {10, 20, 1, "corner 4"},
        {31, 20, 0, "right of corner 2"},
        {9, 20, 0, "left of corner 4"},
        {20, 9, 0, "above corner 1"},
        {20, 31, 0, "below corner 3"}}},
      {"diamond, anticlockwise on the screen",
       {{{20, 10}, {10, 20}, {20, 30}, {30, 20}}},
       {{20, 20, 1, "middle"},
        {15, 15, 0, "on edge 1-2: counted (xc 15 >= 15) and so is edge 4-1"},
        {15, 25, 0, "on edge 2-3: both edges of the row counted"},
        {25, 25, 0, "on edge 3-4: neither edge counted"},
        {25, 15, 0, "on edge 4-1: neither edge counted"},
        {20, 10, 1, "corner 1, the closing point"},
        {10, 20, 0, "corner 2: both edges of its row counted"},
        {20, 30, 1, "corner 3"},
        {30, 20, 0, "corner 4: edge 4-1 leaves its row upward, and xc 30 > 30 fails"}}},
      {"dart, concave at corner 4",
       {{{0, 0}, {20, 10}, {0, 20}, {8, 10}}},
       {{12, 10, 1, "in the head"},
        {4, 10, 0, "in the notch"},
        {0, 10, 0, "at the notch's mouth"},
        {8, 10, 1, "the notch's corner"},
        {20, 10, 1, "the tip, corner 2"},
        {21, 10, 0, "past the tip"},
        {0, 20, 1, "corner 3"},
        {0, 0, 1, "corner 1"},
        {6, 5, 1, "in the upper wing"},
        {2, 5, 0, "left of the upper wing"}}},
      {"crossed (a bow tie)",
       {{{0, 0}, {20, 20}, {20, 0}, {0, 20}}},
       {{2, 10, 1, "in the left wing"},
        {18, 10, 1, "in the right wing"},
        {10, 10, 1, "where the edges cross"},
        {10, 2, 0, "between the wings, above"},
        {10, 18, 0, "between the wings, below"},
        {0, 10, 1, "on the left edge"},
        {20, 10, 1, "on the right edge"},
        {10, 0, 0, "between the top corners"},
        {0, 0, 1, "corner 1"},
        {20, 20, 1, "corner 2, on the right edge"}}},
      {"a point",
       {{{5, 5}, {5, 5}, {5, 5}, {5, 5}}},
       {{5, 5, 1, "the point itself"}, {6, 5, 0, "beside it"}, {5, 4, 0, "above it"}}},
  };
  return shapes;
}

TEST(PointInPolygonTest, CrossingRuleOnEdgesCornersConcaveAndCrossedOutlines) {
  for (const ShapeCase& s : Shapes()) {
    const std::vector<PolygonPoint> points = Outline(s.corners);
    for (const HitCase& h : s.hits)
      EXPECT_EQ(PointInPolygon(points.data(), 5, h.x, h.y), h.inside) << s.name << ": " << h.x << "," << h.y << " "
                                                                       << h.why;
  }
}

// The same outlines and points stretched over the whole 32-bit range: a
// uniform scale and shift decide every case alike, but the products of the
// crossing test no longer fit in 32 (and for the bow tie, 64) bits.
TEST(PointInPolygonTest, HugeCoordinatesDecideAsSmallOnes) {
  for (const ShapeCase& s : Shapes()) {
    int64_t most = 1;
    for (const PolygonPoint& p : s.corners.c) most = std::max<int64_t>({most, p.x, p.y});
    for (const HitCase& h : s.hits) most = std::max<int64_t>({most, h.x, h.y});
    const int64_t scale = 0xFFFFFFFFLL / most;
    const auto big = [&](int32_t v) { return static_cast<int32_t>(INT32_MIN + scale * v); };
    std::vector<PolygonPoint> points = Outline(s.corners);
    for (PolygonPoint& p : points) p = {big(p.x), big(p.y)};
    for (const HitCase& h : s.hits)
      EXPECT_EQ(PointInPolygon(points.data(), 5, big(h.x), big(h.y)), h.inside) << s.name << ": " << h.why;
  }
}

// --- the table ---

struct PolygonTest : ::testing::Test {
  test::TestEngine t{0};
  Engine& e = *t;
  const PolygonSlot* slots = e.image.polygons;

  void Add(int32_t id, int32_t local, const Corners& q) {
    AddPolygon(e, id, local, q.c[0].x, q.c[0].y, q.c[1].x, q.c[1].y, q.c[2].x, q.c[2].y, q.c[3].x, q.c[3].y);
  }
  int32_t Used() {
    int32_t n = 0;
    for (const PolygonSlot& s : e.image.polygons) n += s.id != 0;
    return n;
  }
};

const Corners kSquare{{{10, 10}, {20, 10}, {20, 20}, {10, 20}}};
const Corners kBowTie{{{0, 0}, {20, 20}, {20, 0}, {0, 20}}};

TEST_F(PolygonTest, AddKeepsCornersClosingPointAndBoundingBox) {
  Add(7, 1, {{{30, -4}, {12, 9}, {50, 60}, {-8, 2}}});
  const PolygonSlot& s = slots[0];
  EXPECT_EQ(s.id, 7);
  EXPECT_EQ(s.roomLocal, 1);
  EXPECT_EQ(s.pointCount, 5);
  EXPECT_EQ(s.points[2].x, 50);
  EXPECT_EQ(s.points[4].x, 30);
  EXPECT_EQ(s.points[4].y, -4);
  EXPECT_EQ(s.left, -8);
  EXPECT_EQ(s.top, -4);
  EXPECT_EQ(s.right, 50);
  EXPECT_EQ(s.bottom, 60);
  // The box starts from 10000 and -10000: corners all beyond them leave those bounds in it.
  Add(8, 0, {{{20000, 20000}, {20001, 20000}, {20001, 20001}, {20000, 20001}}});
  EXPECT_EQ(slots[1].left, 10000);
  EXPECT_EQ(slots[1].top, 10000);
  EXPECT_EQ(slots[1].right, 20001);
  EXPECT_EQ(slots[1].bottom, 20001);
}

TEST_F(PolygonTest, TwoHundredSlotsThenTheFatalErrorWithTheTableUnchanged) {
  for (int32_t i = 1; i <= kPolygonSlots; ++i) Add(i, i % 2, kSquare);
  EXPECT_EQ(Used(), 200);
  const ImageState before = e.image;
  EXPECT_EQ(test::FatalMessage([&] { Add(999, 0, kBowTie); }), "[0,-1] Out of polygon slots, max = 200");
  EXPECT_EQ(std::memcmp(&before, &e.image, sizeof before), 0);
  // A freed slot is taken again, the lowest first.
  DeletePolygons(e, 50, 51);
  Add(300, 0, kBowTie);
  EXPECT_EQ(slots[49].id, 300);
  EXPECT_EQ(slots[50].id, 0);
}

TEST_F(PolygonTest, DeletingRangesRoomPolygonsAndAll) {
  for (int32_t id : {5, 6, 7, 8, 6}) Add(id, id == 8 ? 1 : 0, kSquare);
  DeletePolygons(e, 7, 6);  // from above to: nothing
  EXPECT_EQ(Used(), 5);
  DeletePolygons(e, 6, 7);  // both slots of 6, and 7
  EXPECT_EQ(Used(), 2);
  EXPECT_EQ(slots[0].id, 5);
  EXPECT_EQ(slots[3].id, 8);
  EXPECT_EQ(slots[1].pointCount, 0);  // a freed slot is zeroed whole
  DeleteRoomPolygons(e);
  EXPECT_EQ(Used(), 1);
  EXPECT_EQ(slots[0].id, 5);
  ClearPolygons(e);
  EXPECT_EQ(Used(), 0);
}

TEST_F(PolygonTest, LookupsByPointAndById) {
  EXPECT_EQ(FindPolygonAt(e, 0, 0), 0);  // free slots hold nothing, not even their zeroed box
  EXPECT_EQ(PolygonExists(e, 0), 0);
  Add(4, 0, kBowTie);
  Add(9, 0, kSquare);
  Add(4, 0, {{{100, 100}, {110, 100}, {110, 110}, {100, 110}}});
  EXPECT_EQ(FindPolygonAt(e, 15, 15), 9);   // only the square
  EXPECT_EQ(FindPolygonAt(e, 18, 12), 4);   // both: the lower slot wins
  EXPECT_EQ(FindPolygonAt(e, 10, 2), 0);    // in the bow tie's box, between its wings
  EXPECT_EQ(FindPolygonAt(e, 105, 110), 4);
  EXPECT_EQ(PolygonExists(e, 9), 1);
  EXPECT_EQ(PolygonExists(e, 10), 0);
  EXPECT_EQ(IsPointInPolygonId(e, 4, 105, 105), 1);  // in the second slot with id 4
  EXPECT_EQ(IsPointInPolygonId(e, 4, 15, 15), 0);
  EXPECT_EQ(IsPointInPolygonId(e, 0, 15, 15), 0);
  // A used slot whose point count is not the closed outline's (a damaged table) is refused.
  e.image.polygons[1].pointCount = 200;
  EXPECT_EQ(test::FatalMessage([&] { FindPolygonAt(e, 15, 15); }), "[0,-1] Invalid point count (min 5, max 5)");
}

// --- room polygons and scripts ---

Bytes Pold(int32_t count, std::vector<std::vector<int32_t>> records) {
  BlockWriter w;
  w.Begin(ID_POLD).U32(static_cast<uint32_t>(count));
  for (const auto& r : records)
    for (int32_t v : r) w.U32(static_cast<uint32_t>(v));
  return w.End().Take();
}

Bytes U16s(std::initializer_list<int32_t> values) {
  BlockWriter w;
  for (int32_t v : values) w.U16(static_cast<uint32_t>(v));
  return w.Take();
}

// An object of the room: "CDHD" (number, x, y, width, height in pixels, ...) with an empty verb table, and "OBIM".
std::vector<Bytes> RoomObject(int32_t number, int32_t x, int32_t y, int32_t width, int32_t height) {
  Bytes cdhd = U16s({number, x, y, width, height, 0, 0, 0});
  cdhd.push_back(0);
  Bytes imhd(18, 0);
  imhd[0] = static_cast<uint8_t>(number);
  return {MakeContainer(ID_OBCD, {MakeBlock(ID_CDHD, cdhd), MakeBlock(ID_VERB, Bytes{0})}),
          MakeContainer(ID_OBIM, {MakeBlock(ID_IMHD, imhd)})};
}

struct RoomPolygonTest : test::RoomGameTest {
  void Run(int32_t script) { StartGlobalScript(e, script, 0, 0, nullptr); }
};

TEST_F(RoomPolygonTest, RoomPolygonsComeWithTheRoomAndGoWithIt) {
  Room(1, {Pold(2, {{21, 4, 0, 0, 9, 0, 9, 9, 0, 9}, {22, 4, 100, 100, 120, 100, 120, 120, 100, 120}})});
  Room(2, {Pold(0, {{23, 4, 0, 0, 9, 0, 9, 9, 0, 9}})});  // a count of 0 adds nothing
  Room(3, {Pold(-1, {})});                               // nor does a negative one
  Load();
  AddPolygon(e, 30, 0, 1, 1, 2, 1, 2, 2, 1, 2);
  StartRoom(e, 1, 0, 0);
  EXPECT_EQ(e.image.polygons[0].id, 30);
  EXPECT_EQ(e.image.polygons[1].id, 21);
  EXPECT_EQ(e.image.polygons[1].roomLocal, 1);
  EXPECT_EQ(e.image.polygons[2].id, 22);
  EXPECT_EQ(e.image.polygons[2].points[2].x, 120);
  EXPECT_EQ(FindPolygonAt(e, 110, 110), 22);
  StartRoom(e, 2, 0, 0);
  EXPECT_EQ(e.image.polygons[0].id, 30);  // persistent
  EXPECT_EQ(e.image.polygons[1].id, 0);
  EXPECT_EQ(e.image.polygons[2].id, 0);
  StartRoom(e, 3, 0, 0);
  EXPECT_EQ(PolygonExists(e, 23), 0);
}

TEST_F(RoomPolygonTest, DamagedPolygonBlocksAreFatal) {
  const std::vector<int32_t> ok{21, 4, 0, 0, 9, 0, 9, 9, 0, 9};
  Bytes noCount = MakeBlock(ID_POLD, Bytes{1, 0});
  Bytes cut = Pold(2, {ok});
  Bytes huge = Pold(0x7FFFFFFF, {ok});
  struct Case {
    Bytes pold;
    std::string message;
  } cases[] = {
      {noCount, "[1,-1] POLD block of 10 bytes has no room for its polygon count"},
      {cut, "[1,-1] POLD block of 52 bytes is too small for its 2 polygons (40 bytes each after the count)"},
      {huge, "[1,-1] POLD block of 52 bytes is too small for its 2147483647 polygons (40 bytes each after the count)"},
      {Pold(1, {{21, 3, 0, 0, 9, 0, 9, 9, 0, 9}}), "[1,-1] Illegal polygon with 3 points"},
  };
  for (const Case& c : cases) {
    test::TestEngine t2{0};
    GameBuilder g2 = test::ScriptGame({}, false);
    g2.AddGlob(kGlobRoom, 1, test::TestRoom({c.pold}));
    g2.AddGlob(kGlobRoomImage, 1, test::TestRoomImage());
    test::LoadGame(t2, g2);
    EXPECT_EQ(test::FatalMessage([&] { StartRoom(*t2, 1, 0, 0); }), c.message);
    for (const PolygonSlot& s : t2->image.polygons) EXPECT_EQ(s.id, 0);
  }
}

// object-at: an object whose number is a polygon's id is hit inside the
// polygon; outside it, by its box unless variable 76 is set.
TEST_F(RoomPolygonTest, ObjectsAreHitInTheirPolygons) {
  std::vector<Bytes> blocks = RoomObject(20, 64, 80, 16, 24);  // box: strips 8..9, rows of 8 10..12
  const std::vector<Bytes> other = RoomObject(21, 400, 400, 8, 8);
  blocks.insert(blocks.end(), other.begin(), other.end());
  blocks.push_back(Pold(1, {{20, 4, 200, 200, 240, 220, 200, 240, 210, 220}}));
  Room(1, blocks, 2);
  Script(2, Code().op("push-var").u16(G + 1).op("push-var").u16(G + 2).op("object-at").write(G).op("end-script"));
  Load();
  e.index.objectOwner[20] = e.index.objectOwner[21] = kObjectOwnerRoom;
  StartRoom(e, 1, 0, 0);
  struct Click {
    int32_t x, y, hitOnly, object;
  } clicks[] = {
      {212, 220, 0, 20},  // inside the polygon, far from the box
      {205, 220, 0, 0},   // in the polygon's box, in its notch
      {70, 85, 0, 20},    // in the box
      {70, 85, 1, 0},     // in the box, but only the polygon counts
      {212, 220, 1, 20},
      {403, 403, 1, 21},  // no polygon: the box, whatever variable 76 says
      {500, 10, 0, 0},
  };
  for (const Click& c : clicks) {
    WriteVar(e, G + 1, c.x);
    WriteVar(e, G + 2, c.y);
    WriteVar(e, kVarPolygonHitOnly, c.hitOnly);
    Run(2);
    EXPECT_EQ(ReadVar(e, G), c.object) << c.x << "," << c.y << " v76=" << c.hitOnly;
  }
}

TEST_F(RoomPolygonTest, PolygonOpcodes) {
  Code c;
  c.push(11);
  for (int32_t v : {0, 0, 9, 0, 9, 9, 0, 9}) c.push(v);
  c.op("polygon-command").u8(246);
  c.push(12);
  for (int32_t v : {20, 0, 29, 0, 29, 9, 20, 9}) c.push(v);
  c.op("polygon-command").u8(248);
  c.op("polygon-command").u8(1);  // any other form: nothing popped, nothing done
  c.push(25).push(5).op("find-polygon-at").write(G);
  c.push(5).push(5).op("find-polygon-at").write(G + 1);
  c.push(12).push(20).op("polygon-command").u8(247);
  c.push(25).push(5).op("find-polygon-at").write(G + 2);
  c.op("end-script");
  Script(2, c);
  Script(3, Code().push(4).push(9).op("draw-wiz-in-polygon").op("end-script"));
  Room(1, {});
  Load();
  Run(2);
  EXPECT_EQ(ReadVar(e, G), 12);
  EXPECT_EQ(ReadVar(e, G + 1), 11);
  EXPECT_EQ(ReadVar(e, G + 2), 0);
  EXPECT_EQ(e.script.sp, 0);
  EXPECT_EQ(e.image.polygons[0].roomLocal, 0);
  EXPECT_EQ(e.image.polygons[0].id, 11);
  EXPECT_EQ(e.image.polygons[1].id, 0);
  ClearFullRedraw(e);
  EXPECT_EQ(test::FatalMessage([&] { Run(3); }), "[0,3] Polygon 9 not defined");
}

// --- warping ---

// Band 0 over the whole screen; background and front filled with their own colours.
struct WarpTest : ::testing::Test {
  static constexpr uint8_t kBack = 0xB0, kFront = 0xF0;
  void SetUp() override {
    GameBuilder g = test::ScriptGame(
        {{1, Code().op("end-script")}, {2, Code().push(1).push(9).op("draw-wiz-in-polygon").op("end-script")}});
    g.SetMax(kMaxImages, 4);
    test::LoadGame(t, g, 3 << 20);
    SetScreenLayout(e, 0, 480);
    Refill();
  }
  void Refill() {
    std::memset(Buf(5), kBack, static_cast<size_t>(GetGlobHeapSize(e, kGlobBuffer, 5)));
    std::memset(Buf(1), kFront, static_cast<size_t>(GetGlobHeapSize(e, kGlobBuffer, 1)));
    SetScreenDirtyRange(e, 0, 480, 0);
  }
  uint8_t* Buf(int n) { return GetRawGlobAddr(e, kGlobBuffer, n); }
  uint8_t Back(int x, int y) { return Buf(5)[kScreenPitch * y + x]; }
  uint8_t Front(int x, int y) { return Buf(1)[kScreenPitch * y + x]; }
  PolygonSlot Slot(int32_t id, const Corners& q) {
    ClearPolygons(e);
    AddPolygon(e, id, 0, q.c[0].x, q.c[0].y, q.c[1].x, q.c[1].y, q.c[2].x, q.c[2].y, q.c[3].x, q.c[3].y);
    return e.image.polygons[0];
  }
  // Rows of the background at (x, y), `width` wide.
  std::vector<std::vector<uint8_t>> BackRows(int x, int y, int width, int height) {
    std::vector<std::vector<uint8_t>> rows;
    for (int r = 0; r < height; ++r) {
      rows.emplace_back();
      for (int i = 0; i < width; ++i) rows.back().push_back(Back(x + i, y + r));
    }
    return rows;
  }

  test::TestEngine t{0};
  Engine& e = *t;
};

// A 3 x 3 image, pixel (u, v) = 20 + 10 * v + u (names below: "uv").
const std::vector<uint8_t> kImage3 = {20, 21, 22, 30, 31, 32, 40, 41, 42};

// The expected pictures were worked out by hand from the edge walk: each
// edge's steps are the distance over the scanline count n + 1 (truncated
// toward zero), so a walk stops a step short of its far corner, and each
// scanline's span steps likewise over its length.
TEST_F(WarpTest, HandWorkedWarps) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    int32_t width, height;
    Corners corners;
    std::vector<std::vector<uint8_t>> expected;  // rows from the box's top left
  } cases[] = {
      // Own size: row 0 spans u 0..1 in two steps of 1/2 (00 00); row 1 runs
      // from 01 on the left edge's walk (v = 1) to 00 where the right edge's
      // walk (steps of 1/2 from v = 0) is on row 1.
      {"2 x 2 into its own size", {1, 2, 3, 4}, 2, 2, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, {{1, 1}, {3, 1}}},
      {"the same lower right", {1, 2, 3, 4}, 2, 2, {{{600, 400}, {601, 400}, {601, 401}, {600, 401}}},
       {{1, 1}, {3, 1}}},
      // Steps of 2/3 (43690 / 65536): the right edge reaches v 0, 0, 1 on
      // rows 0..2, the left edge v 0 (corner 1's row, set first), 1, 2; the
      // spans step u by 2/3: 0, 0, 1.
      {"3 x 3 into its own size", kImage3, 3, 3, {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
       {{20, 20, 21}, {30, 20, 21}, {40, 30, 31}}},
      // Corners 1 and 2 swapped left to right: the image comes out mirrored,
      // its right column first.
      {"2 x 2 mirrored", {1, 2, 3, 4}, 2, 2, {{{1, 0}, {0, 0}, {0, 1}, {1, 1}}}, {{2, 1}, {2, 1}}},
      // One row: u steps 3/4 over four pixels (0, 0, 1, 2): the last pixel never shows.
      {"4 x 1 onto a line of 4", {7, 8, 9, 10}, 4, 1, {{{0, 0}, {3, 0}, {3, 0}, {0, 0}}}, {{7, 7, 8, 9}}},
      {"4 x 1 onto a line of 2", {7, 8, 9, 10}, 4, 1, {{{0, 0}, {1, 0}, {1, 0}, {0, 0}}}, {{7, 8}}},
      {"1 x 1 onto 3 x 2", {5}, 1, 1, {{{0, 0}, {2, 0}, {2, 1}, {0, 1}}}, {{5, 5, 5}, {5, 5, 5}}},
      // A parallelogram: row 0 spans x 0..2 (edge 2-3 starts at x 2), row 1
      // x 1..3 (edge 4-1 at x 1, edge 3-4's only step at x 3); each span
      // steps u by 1/3 from 0 to 1, never reaching column 1; pixels beside
      // the spans keep the background.
      {"2 x 2 onto a parallelogram", {1, 2, 3, 4}, 2, 2, {{{0, 0}, {2, 0}, {3, 1}, {1, 1}}},
       {{1, 1, 1, kBack}, {kBack, 3, 3, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Refill();
    const PolygonSlot slot = Slot(3, c.corners);
    EXPECT_EQ(WarpPixelsIntoPolygon(e, c.image.data(), c.width, c.height, slot, 0), 1);
    const int w = static_cast<int>(c.expected[0].size()), h = static_cast<int>(c.expected.size());
    EXPECT_EQ(BackRows(slot.left, slot.top, w, h), c.expected);
    // Nothing outside the box; the front buffer holds the box's copy.
    EXPECT_EQ(Back(slot.left + w, slot.top), kBack);
    EXPECT_EQ(Back(slot.left, slot.top + h), kBack);
    if (slot.left > 0) {
      EXPECT_EQ(Back(slot.left - 1, slot.top), kBack);
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) EXPECT_EQ(Front(slot.left + x, slot.top + y), Back(slot.left + x, slot.top + y));
    EXPECT_EQ(Front(slot.left + w, slot.top), kFront);
  }
}

// Only the polygon's scanline spans are written, and the image's see-through colour 5 is written too.
TEST_F(WarpTest, SpansOnlyAndColourFiveIsCopied) {
  const std::vector<uint8_t> image(16 * 16, 5);
  const PolygonSlot slot = Slot(3, {{{20, 10}, {30, 20}, {20, 30}, {10, 20}}});
  ASSERT_EQ(WarpPixelsIntoPolygon(e, image.data(), 16, 16, slot, 0), 1);
  EXPECT_EQ(Back(20, 20), 5);
  EXPECT_EQ(Back(12, 12), kBack);  // inside the box, outside the diamond
  EXPECT_EQ(Back(20, 10), 5);
  EXPECT_EQ(Front(12, 12), kBack);  // the whole box was restored to the front
}

TEST_F(WarpTest, FrontBufferFlagDrawsThereAndOnlyMarksTheBox) {
  const std::vector<uint8_t> image{9, 9, 9, 9};
  const PolygonSlot slot = Slot(3, {{{40, 16}, {57, 16}, {57, 30}, {40, 30}}});
  ASSERT_EQ(WarpPixelsIntoPolygon(e, image.data(), 2, 2, slot, kWizFront | 0x1 | 0x2 | 0x80), 1);
  EXPECT_EQ(Front(40, 16), 9);
  EXPECT_EQ(Front(57, 30), 9);
  EXPECT_EQ(Back(40, 16), kBack);
  const VirtualScreen& b = e.screen.bands[0];
  for (int u = 0; u < kScreenStrips; ++u) {
    const bool marked = u >= 5 && u <= 7;
    EXPECT_EQ(b.topDirty[u], marked ? 16 : 480) << u;
    EXPECT_EQ(b.bottomDirty[u], marked ? 31 : 0) << u;
  }
}

// An "AWIZ" image glob warped through the opcode, as a script draws it: the
// 3 x 3 image of the hand-worked case above, its middle pixel transparent
// (decoded as colour 5, which the warp writes too), onto the same square
// placed at (100, 50).
TEST_F(WarpTest, AnImageGlobWarpedByTheOpcode) {
  std::vector<uint8_t> pixels = kImage3;
  pixels[4] = 0;  // see-through
  BlockWriter header;
  header.U32(1).U32(3).U32(3);
  const Bytes awiz = MakeContainer(
      ID_AWIZ, {MakeBlock(ID_WIZH, header.Take()), MakeBlock(ID_WIZD, EncodeRunLengthRows(pixels, 3, 3, 0))});
  std::memcpy(AllocateGlob(e, kGlobImages, 1, static_cast<int32_t>(awiz.size())), awiz.data(), awiz.size());
  AddPolygon(e, 9, 0, 100, 50, 102, 50, 102, 52, 100, 52);
  ASSERT_EQ(WarpWizIntoPolygon(e, 1, 9, 0), 1);
  Refill();
  ClearFullRedraw(e);
  ResetStacks(e);
  StartGlobalScript(e, 2, 0, 0, nullptr);
  EXPECT_EQ(BackRows(100, 50, 3, 3), (std::vector<std::vector<uint8_t>>{{20, 20, 21}, {30, 20, 21}, {40, 30, 5}}));
  EXPECT_EQ(Front(102, 52), 5);
  EXPECT_EQ(Back(103, 52), kBack);
}

TEST_F(WarpTest, RefusedPolygonsAndBuffers) {
  const std::vector<uint8_t> image(4, 1);
  const auto warp = [&](const Corners& q) {
    return test::FatalMessage([&] { WarpPixelsIntoPolygon(e, image.data(), 2, 2, Slot(6, q), 0); });
  };
  EXPECT_EQ(warp({{{600, 0}, {640, 0}, {640, 9}, {600, 9}}}), "[0,-1] Invalid coords polygon 6");  // right = width
  EXPECT_EQ(warp({{{0, 470}, {9, 470}, {9, 480}, {0, 480}}}), "[0,-1] Invalid coords polygon 6");
  EXPECT_EQ(warp({{{-1, 0}, {9, 0}, {9, 9}, {0, 9}}}), "[0,-1] Invalid coords polygon 6");
  EXPECT_EQ(warp({{{0, 0}, {639, 0}, {639, 479}, {0, 479}}}), "");
  // A slot whose box lies although its corners do not (a damaged table) writes nothing outside.
  PolygonSlot lying = Slot(6, {{{0, 0}, {9, 0}, {9, 9}, {0, 9}}});
  lying.points[2] = {5000, 9};
  EXPECT_EQ(test::FatalMessage([&] { WarpPixelsIntoPolygon(e, image.data(), 2, 2, lying, 0); }),
            "[0,-1] Invalid coords polygon 6");
  EXPECT_EQ(test::FatalMessage([&] { WarpWizIntoPolygon(e, 1, 77, 0); }), "[0,-1] Polygon 77 not defined");
  EXPECT_EQ(test::FatalMessage([&] { WarpWizIntoPolygon(e, 1, 0, 0); }), "[0,-1] Polygon 0 not defined");
  Slot(6, {{{0, 0}, {9, 0}, {9, 9}, {0, 9}}});
  e.image.polygons[0].pointCount = 4;
  EXPECT_EQ(test::FatalMessage([&] { WarpWizIntoPolygon(e, 1, 6, 0); }), "[0,-1] Invalid point count (min 5, max 5)");
  // A band with one buffer has no background buffer to warp into.
  InitVirtScreen(e, 0, 0, 480, 0, 1);
  EXPECT_EQ(warp({{{0, 0}, {9, 0}, {9, 9}, {0, 9}}}), "[0,-1] Missing drawing buffer?");
  EXPECT_EQ(WarpPixelsIntoPolygon(e, image.data(), 0, 2, Slot(6, {{{0, 0}, {9, 0}, {9, 9}, {0, 9}}}), 0), 0);
}

}  // namespace
}  // namespace qm
