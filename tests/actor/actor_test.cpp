#include "actor/actors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "actor/akos.h"
#include "actor/aux_queue.h"
#include "actor/cels.h"
#include "actor/costume_writer.h"
#include "packer/costume_builder.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "room/objects.h"
#include "room/palette.h"
#include "support/script_fixture.h"
#include "text/charset_fixture.h"
#include "text/text.h"

namespace qm {
namespace {

using test::Code;
using test::CostumeSource;
using test::Stream;
using test::TestCel;
using test::TestLimb;
using ::testing::HasSubstr;

constexpr int kCostume = 3;
constexpr int kHeight = 480;

uint8_t BackgroundAt(int x, int y) { return static_cast<uint8_t>((x * 7 + y * 3) & 0xFF); }

// A cel of a few colour indices with transparent holes: every pixel's index depends on its place.
TestCel PatternCel(int width, int height, int xOffset, int yOffset) {
  TestCel c;
  c.width = width;
  c.height = height;
  c.xOffset = xOffset;
  c.yOffset = yOffset;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) c.pixels.push_back(static_cast<uint8_t>((x + 2 * y) % 7 == 3 ? 0 : 1 + (x * 3 + y) % 15));
  return c;
}

// A costume whose chore 1 (the init chore) shows cel 0 on limb 0.
CostumeSource OneCelCostume(const TestCel& cel) {
  CostumeSource c;
  c.stream = Stream().Cel(0).bytes();
  c.cels.push_back(cel);
  test::AddChore(c, 1, {TestLimb{0, 3, 0, 0}});
  return c;
}

// The engine with a small game, band 0 over the whole screen, a current room
// 640 pixels wide with one z-plane, and a background picture in both buffers.
class ActorTest : public ::testing::Test {
 public:
  void SetUp() override {
    GameBuilder g = test::ScriptGame({{1, Code().op("end-script")}});
    g.SetMax(kMaxCostumes, 8).SetMax(kMaxSounds, 8).SetMax(kMaxCharsets, 2);
    test::LoadGame(t, g, 3 << 19);
    Reset();
  }

  // A fresh screen, room and actor table (the game stays loaded).
  void Reset() {
    ResetStacks(e);
    NukeGlob(e, kGlobCostume, kCostume);
    for (int i = 0; i < 256; ++i) e.frame.colorTranslation[i] = static_cast<uint8_t>(i);
    SetScreenLayout(e, 0, kHeight);
    e.room.currentRoom = e.room.roomResource = 1;
    e.room.widthStrips = 80;
    e.room.height = kHeight;
    e.room.planeCount = 2;
    const int32_t plane = kHeight * kMaskPitch + 320;
    for (int p = 0; p < kMaxPlanes; ++p) e.room.planeStarts[p] = p * plane;
    std::memset(AllocateGlob(e, kGlobBuffer, kMaskBuffer, 2 * plane), 0, static_cast<size_t>(2 * plane));
    PlaceCamera(e, 320);
    uint8_t* const back = Buf(5);
    uint8_t* const front = Buf(1);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < 640; ++x) back[640 * y + x] = front[640 * y + x] = BackgroundAt(x, y);
    ResetActors(e);
    InitActorPalettes(e);
    std::fill(std::begin(e.screen.stripUsage), std::end(e.screen.stripUsage), 0);
  }

  uint8_t* Buf(int n) { return GetRawGlobAddr(e, kGlobBuffer, n); }
  std::vector<uint8_t> Front() { return std::vector<uint8_t>(Buf(1), Buf(1) + 640 * kHeight); }
  std::vector<uint8_t> Background() {
    std::vector<uint8_t> p(640 * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < 640; ++x) p[640 * y + x] = BackgroundAt(x, y);
    return p;
  }

  void Costume(int n, const CostumeSource& costume) {
    const Bytes b = test::BuildCostume(costume);
    NukeGlob(e, kGlobCostume, n);
    std::memcpy(AllocateGlob(e, kGlobCostume, n, static_cast<int32_t>(b.size())), b.data(), b.size());
  }

  // Actor `a` in the current room wearing the costume, facing `dir`.
  Actor& Place(int a, int x, int y, int dir, int costume = kCostume) {
    PutActor(e, a, x, y, 1);
    SetActorCostume(e, a, costume);
    StartAnim(e, a, 62, dir);
    return e.actors.actors[a];
  }

  void RedrawActors() {
    MarkActorsForRedraw(e);
    RestoreActorBackgrounds(e);
    FlushAuxEraseQueue(e);
    DrawActors(e);
  }

  // The z-plane 1 bit of a screen pixel.
  void SetPlaneBit(int x, int y) { Buf(kMaskBuffer)[e.room.planeStarts[1] + kMaskPitch * y + x / 8] |= 0x80 >> (x % 8); }
  bool PlaneBit(int x, int y) {
    return Buf(kMaskBuffer)[e.room.planeStarts[1] + kMaskPitch * y + x / 8] & (0x80 >> (x % 8));
  }
  // The text mask (plane 0) bit of a screen pixel.
  void SetTextBit(int x, int y) { Buf(kMaskBuffer)[e.room.planeStarts[0] + kMaskPitch * y + x / 8] |= 0x80 >> (x % 8); }
  bool TextBit(int x, int y) {
    return Buf(kMaskBuffer)[e.room.planeStarts[0] + kMaskPitch * y + x / 8] & (0x80 >> (x % 8));
  }

  test::TestEngine t{0};
  Engine& e = *t;
};

// The expected screen: the cel laid over `screen` at the actor's feet, mirrored
// as the facing says, through the costume colour list and the actor's own colours.
void LayCel(std::vector<uint8_t>& screen, const TestCel& cel, const Bytes& palette, const int32_t* actorColours,
            int X, int Y, bool stored, int clipLeft, int clipTop, int clipRight, int clipBottom,
            const std::function<bool(int, int)>& masked) {
  for (int j = 0; j < cel.width; ++j)
    for (int i = 0; i < cel.height; ++i) {
      const uint8_t index = cel.At(j, i);
      if (index == 0) continue;
      const int x = stored ? X + cel.xOffset + j : X - cel.xOffset - j;
      const int y = Y + cel.yOffset + i;
      if (x < std::max(clipLeft, 0) || x > std::min(clipRight, 639) || y < std::max(clipTop, 0) ||
          y > std::min(clipBottom, 479) || masked(x, y))
        continue;
      screen[640 * y + x] = actorColours[index] != -1 ? static_cast<uint8_t>(actorColours[index]) : palette[index];
    }
}

TEST_F(ActorTest, AnActorIsItsCelLaidOverTheRoomAtItsFeet) {
  const TestCel cel = PatternCel(24, 40, -12, -40);
  struct Case {
    const char* name;
    int x, y, dir, flip;
    int clip[4];  // -1s: the default
    bool zplane;
    int recolour;  // costume colour to replace with 250, 0: none
    bool stored;
    bool text = false;  // talk text on screen over the actor, its mask bits set
  } cases[] = {
      {"facing right: as stored", 300, 300, 1, 0, {-1, -1, -1, -1}, false, 0, true},
      {"facing left: flipped about the feet", 300, 300, 0, 0, {-1, -1, -1, -1}, false, 0, false},
      {"flip field inverts the mirroring", 300, 300, 0, 1, {-1, -1, -1, -1}, false, 0, true},
      {"clipped by the actor's rectangle", 300, 300, 2, 0, {290, 270, 305, 290}, false, 0, true},
      {"cut by the screen's left edge", 5, 100, 2, 0, {-1, -1, -1, -1}, false, 0, true},
      {"a rectangle reaching off the screen is cut to it", 5, 100, 2, 0, {-40, -40, 900, 80}, false, 0, true},
      {"cut by the screen's right and top edges", 634, 20, 0, 0, {-1, -1, -1, -1}, false, 0, false},
      {"hidden behind z-plane 1", 300, 300, 3, 0, {-1, -1, -1, -1}, true, 0, true},
      {"an actor colour replaces a costume colour", 300, 300, 1, 0, {-1, -1, -1, -1}, false, 40, true},
      {"hidden behind z-plane 1 and talk text", 300, 300, 3, 0, {-1, -1, -1, -1}, true, 0, true, true},
      {"hidden behind talk text alone", 300, 300, 3, 0, {-1, -1, -1, -1}, false, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    CostumeSource costume = OneCelCostume(cel);
    Costume(kCostume, costume);
    if (c.zplane)
      for (int y = 260; y < 300; ++y)
        for (int x = 280; x < 320; ++x)
          if ((x + y) % 3 == 0) SetPlaneBit(x, y);
    if (c.text) {
      for (int y = 262; y < 298; ++y)
        for (int x = 282; x < 318; ++x)
          if ((x * 7 + y) % 5 == 0) SetTextBit(x, y);
      TextSlot& talk = e.text.slots[kSlotTalk];
      talk.textLeft = 280;
      talk.textTop = 250;
      talk.textRight = 330;
      talk.textBottom = 310;
      e.text.textOnScreen = 1;
    }
    Actor& a = Place(1, c.x, c.y, c.dir);
    a.flip = static_cast<uint8_t>(c.flip);
    if (c.clip[0] != -1) SetActorClipRect(e, 1, c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
    if (c.zplane) a.forcedPlane = 1;
    if (c.recolour) SetActorColor(e, 1, OpenCostume(e, kCostume).akplBlock, c.recolour, 250);
    RedrawActors();

    std::vector<uint8_t> want = Background();
    const int clipL = c.clip[0] != -1 ? c.clip[0] : 0, clipT = c.clip[0] != -1 ? c.clip[1] : 0;
    const int clipR = c.clip[0] != -1 ? c.clip[2] : 639, clipB = c.clip[0] != -1 ? c.clip[3] : 479;
    LayCel(want, cel, costume.palette, e.palette.actorColours[1], c.x, c.y, c.stored, clipL, clipT, clipR, clipB,
           [&](int x, int y) { return (c.zplane && PlaneBit(x, y)) || (c.text && TextBit(x, y)); });
    const std::vector<uint8_t> got = Front();
    int wrong = 0;
    for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != want[i];
    EXPECT_EQ(wrong, 0);
    EXPECT_NE(got, Background()) << "something of the actor shows";
  }
}

// The threshold table from its definition: entry 128 is 0, entry 0 is 255,
// and k's 7-bit reversal b places 2k - 1 at 128 - b and 2k at 128 + b.
std::array<int, 256> Thresholds() {
  std::array<int, 256> t{};
  t[0] = 255;
  for (int k = 1; k < 128; ++k) {
    int b = 0;
    for (int i = 0; i < 7; ++i) b |= ((k >> i) & 1) << (6 - i);
    t[128 - b] = 2 * k - 1;
    t[128 + b] = 2 * k;
  }
  return t;
}

// The quillkit costume builder's cels, written in each codec, drawn by the
// engine: the cel's pixels at the actor's feet through the colour list.
TEST_F(ActorTest, EveryCodecOfTheCostumeBuilderDrawsItsCelBack) {
  CostumeParts parts;
  for (int i = 0; i < 16; ++i) parts.colours.push_back(static_cast<uint8_t>(i == 0 ? 0 : 36 + i));
  CostumeCel cel;
  cel.width = 21;
  cel.height = 33;
  cel.x = -10;
  cel.y = -33;
  for (int i = 0; i < cel.height; ++i)
    for (int j = 0; j < cel.width; ++j)
      cel.indices.push_back(static_cast<uint8_t>((i / 3 + j * j) % 7 == 0 ? 0 : 1 + (i * 5 + j) % 15));
  parts.cels.push_back(cel);
  for (int dir = 0; dir < 4; ++dir) {
    LimbAnim limb;
    limb.ops.push_back(AnimOp::CelItem(0));
    parts.sequences[1 * 4 + dir][0] = limb;  // the init chore
  }
  for (const int codec : {1, 16, 32}) {
    Reset();
    const Bytes akos = BuildCostumeWithCodec(parts, codec);
    NukeGlob(e, kGlobCostume, kCostume);
    std::memcpy(AllocateGlob(e, kGlobCostume, kCostume, static_cast<int32_t>(akos.size())), akos.data(), akos.size());
    Place(1, 300, 200, 1);
    RedrawActors();
    std::vector<uint8_t> want = Background();
    for (int i = 0; i < cel.height; ++i)
      for (int j = 0; j < cel.width; ++j)
        if (const uint8_t index = cel.indices[static_cast<size_t>(i * cel.width + j)])
          want[static_cast<size_t>(640 * (200 + cel.y + i) + 300 + cel.x + j)] = parts.colours[index];
    const std::vector<uint8_t> got = Front();
    int wrong = 0;
    for (size_t p = 0; p < got.size(); ++p) wrong += got[p] != want[p];
    EXPECT_EQ(wrong, 0) << "codec " << codec;
  }
}

TEST_F(ActorTest, AScaledActorKeepsTheColumnsAndRowsTheThresholdTableKeeps) {
  const std::array<int, 256> t = Thresholds();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(ScaleThresholds()[i], t[i]) << i;
  // Table positions repeat every 256 entries.
  const auto T = [&](int position) { return t[static_cast<size_t>(((position % 256) + 256) % 256)]; };
  TestCel cel = PatternCel(30, 50, -15, -50);
  struct Case {
    int dir, scale, x, yOffset;
  } cases[] = {{1, 128, 320, -50}, {1, 200, 320, -50}, {0, 128, 320, -50}, {0, 200, 320, -50},
               {1, 128, 4, -50},   {0, 200, 636, -50}, {1, 100, 320, -290}};
  for (const Case& c : cases) {
    {
      const int dir = c.dir, scale = c.scale, X = c.x;
      cel.yOffset = c.yOffset;  // far from the feet the table positions wrap around
      SCOPED_TRACE("direction " + std::to_string(dir) + " scale " + std::to_string(scale) + " x " + std::to_string(X));
      Reset();
      CostumeSource costume = OneCelCostume(cel);
      Costume(kCostume, costume);
      Actor& a = Place(1, X, 300, dir);
      a.ignoreBoxes = 1;
      a.scaleX = a.scaleY = static_cast<uint8_t>(scale);
      RedrawActors();
      // Columns and rows walked as the drawing rule says: a dropped column is
      // drawn where the next one will be drawn over it.
      std::vector<uint8_t> want = Background();
      const bool stored = dir != 0;
      const int dx = cel.xOffset, dy = cel.yOffset;
      int keptX = 0, keptY = 0;
      const int P = stored ? 128 - std::abs(dx) : 128 + std::abs(dx), Q = 128 - std::abs(dy);
      for (int k = 0; k < std::abs(dx); ++k) keptX += T(stored ? P + k : P - k) < scale;
      for (int k = 0; k < std::abs(dy); ++k) keptY += T(Q + k) < scale;
      const int x0 = stored ? X + (dx >= 0 ? 1 : -1) * keptX : X - (dx >= 0 ? 1 : -1) * keptX;
      const int y0 = 300 + (dy >= 0 ? 1 : -1) * keptY;
      const int step = stored ? 1 : -1;
      auto kept = [&](int j) { return T(stored ? P + j : P - j) < scale; };
      // Past a screen edge: the columns that start outside are skipped but the
      // last of them, which is drawn at the edge.
      int x = x0, first = 0;
      if (stored ? x0 < 0 : x0 > 639) {
        int xx = x0, outside = 0;
        for (int j = 0; j < cel.width && (stored ? xx < 0 : xx > 639); ++j, ++outside) xx += kept(j) ? step : 0;
        first = outside - 1;
        x = stored ? 0 : 639;
      }
      for (int j = first; j < cel.width; ++j) {
        int y = y0;
        for (int r = 0; r < cel.height; ++r) {
          if (T(Q + r) >= scale) continue;
          if (cel.At(j, r)) want[640 * y + x] = costume.palette[cel.At(j, r)];
          ++y;
        }
        if (kept(j)) x += step;
        if (x < 0 || x > 639) break;
      }
      EXPECT_EQ(Front(), want);
      EXPECT_EQ(e.actors.actors[1].drawnTop, y0);
    }
  }
}

TEST_F(ActorTest, TheFrameRestoresTheOldPlaceAndDrawsDeeperActorsOnTop) {
  const TestCel cel = PatternCel(20, 30, -10, -30);
  const CostumeSource costume = OneCelCostume(cel);
  Costume(kCostume, costume);
  Place(1, 200, 200, 1);
  RedrawActors();
  // The actor moves away: its old place shows the room again.
  PutActor(e, 1, 400, 250, 1);
  RedrawActors();
  std::vector<uint8_t> want = Background();
  const int32_t none[64] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  const auto open = [](int, int) { return false; };
  LayCel(want, cel, costume.palette, none, 400, 250, true, 0, 0, 639, 479, open);
  EXPECT_EQ(Front(), want);

  // Three actors at one screen place (elevation lines them up): screen order
  // follows y, and among equal y the exchange order puts actor 1 over actor 2.
  SetUp();
  Costume(kCostume, costume);
  const int ys[] = {305, 305, 303};
  for (int a = 1; a <= 3; ++a) {
    Actor& r = Place(a, 300, ys[a - 1], 1);
    r.elevation = ys[a - 1] - 300;
    for (int i = 1; i < 16; ++i) e.palette.actorColours[a][i] = 200 + a;
  }
  RedrawActors();
  EXPECT_EQ(Buf(1)[640 * 285 + 300], 201) << "actor 1 drawn last of the two at y 305";
}

// Scaled cels cut by a screen edge start a column further in, and a dropped
// last column is drawn where the next would go: when the actor leaves, every
// pixel it drew is restored, whatever strip that column falls in.
TEST_F(ActorTest, AScaledActorLeavesNoTrailAtTheScreenEdges) {
  TestCel cel = PatternCel(30, 20, -15, -20);
  for (uint8_t& p : cel.pixels) p = static_cast<uint8_t>(p == 0 ? 1 : p);  // no transparent pixel
  std::vector<int> xs;
  for (int x = -14; x <= 20; ++x) xs.push_back(x);    // the left edge
  for (int x = 300; x <= 316; ++x) xs.push_back(x);   // no edge: only a dropped last column
  for (int x = 620; x <= 654; ++x) xs.push_back(x);   // the right edge
  for (const int dir : {0, 1})
    for (const int scale : {128, 200})
      for (const int x : xs) {
        SCOPED_TRACE("direction " + std::to_string(dir) + " scale " + std::to_string(scale) + " x " +
                     std::to_string(x));
        Reset();
        Costume(kCostume, OneCelCostume(cel));
        Actor& a = Place(1, x, 300, dir);
        a.ignoreBoxes = 1;
        a.scaleX = a.scaleY = static_cast<uint8_t>(scale);
        RedrawActors();
        PutActor(e, 1, 0, 0, 2);  // off to another room
        RedrawActors();
        const std::vector<uint8_t> front = Front(), want = Background();
        int wrong = 0;
        for (size_t i = 0; i < front.size(); ++i) wrong += front[i] != want[i];
        ASSERT_EQ(wrong, 0);
      }
}

// Actor drawing frozen: the actor moves, and its old figure must still be
// restored once drawing comes back on.
TEST_F(ActorTest, AFigureDrawnBeforeAFreezeIsRestoredAfterTheThaw) {
  const TestCel cel = PatternCel(20, 30, -10, -30);
  const CostumeSource costume = OneCelCostume(cel);
  Costume(kCostume, costume);
  const int32_t none[64] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  const auto open = [](int, int) { return false; };
  Place(1, 200, 200, 1);
  RedrawActors();
  std::vector<uint8_t> old = Background();
  LayCel(old, cel, costume.palette, none, 200, 200, true, 0, 0, 639, 479, open);
  const auto differing = [&](const std::vector<uint8_t>& want) {
    const std::vector<uint8_t> front = Front();
    int n = 0;
    for (size_t i = 0; i < front.size(); ++i) n += front[i] != want[i];
    return n;
  };
  ASSERT_EQ(differing(old), 0);
  FreezeActorDrawing(e);
  PutActor(e, 1, 400, 250, 1);
  for (int f = 0; f < 2; ++f) RedrawActors();
  EXPECT_EQ(differing(old), 0) << "nothing changes on the screen while frozen";
  ThawActorDrawing(e);
  RedrawActors();
  std::vector<uint8_t> want = Background();
  LayCel(want, cel, costume.palette, none, 400, 250, true, 0, 0, 639, 479, open);
  EXPECT_EQ(differing(want), 0) << "the old figure is gone, the new one drawn";
}

// The row bit code written apart from the reader: colour bit count, first
// colour, then per further pixel 0 (same colour) or 1, 0 and the new colour,
// bits taken least significant first.
Bytes EncodeRowBits(const std::vector<uint8_t>& pixels, int bits) {
  Bytes out{static_cast<uint8_t>(bits), pixels[0]};
  uint32_t acc = 0;
  int held = 0;
  auto put = [&](uint32_t v, int n) {
    acc |= v << held;
    held += n;
    while (held >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      held -= 8;
    }
  };
  for (size_t i = 1; i < pixels.size(); ++i) {
    if (pixels[i] == pixels[i - 1]) {
      put(0, 1);
    } else {
      put(1, 1);
      put(0, 1);
      put(pixels[i], bits);
    }
  }
  put(0, 16);
  return out;
}

TEST_F(ActorTest, RowBitCelsDrawEngineColoursAndSkipTheTransparentOne) {
  TestCel cel;
  cel.width = 20;
  cel.height = 12;
  cel.xOffset = -10;
  cel.yOffset = -12;
  for (int y = 0; y < cel.height; ++y)
    for (int x = 0; x < cel.width; ++x) cel.pixels.push_back(static_cast<uint8_t>((x / 3 + y) % 4 == 0 ? 5 : 100 + (x + y) % 6));
  cel.raw = EncodeRowBits(cel.pixels, 7);
  for (const int dir : {1, 0}) {
    SCOPED_TRACE(dir);
    Reset();
    CostumeSource costume = OneCelCostume(cel);
    costume.codec = 16;
    costume.palette = Bytes{5, 1, 2, 3};
    Costume(kCostume, costume);
    for (int y = 290; y < 300; ++y) SetPlaneBit(300, y);
    Actor& a = Place(1, 300, 300, dir);
    a.forcedPlane = 1;
    RedrawActors();
    std::vector<uint8_t> want = Background();
    for (int y = 0; y < cel.height; ++y)
      for (int x = 0; x < cel.width; ++x) {
        const uint8_t v = cel.At(x, y);
        const int sx = dir ? 300 - 10 + x : 300 + 10 - x, sy = 288 + y;
        if (v != 5 && !PlaneBit(sx, sy)) want[640 * sy + sx] = v;
      }
    EXPECT_EQ(Front(), want);
  }
}

TEST_F(ActorTest, FramesOfSeveralCelsTakeTheirPlacesMovesAndConditions) {
  TestCel small = PatternCel(6, 8, 0, 0), tall = PatternCel(4, 16, 0, 0);
  CostumeSource costume;
  Stream st;
  // A conditional frame: entry 0 always, entry 1 only while talk condition 1 is not set.
  st.Token(0xC021).U8(2 + 1 + 1 + 2 + 1 + 5 + 5).U8(2).U8(0).U8(1);
  st.U8(2).U16(-20).U16(-30).Cel(0).U16(10).U16(-16).Cel(1);
  st.Token(0xC030).U16(0);  // and back to the frame
  costume.stream = st.bytes();
  costume.cels = {small, tall};
  costume.supportTables.push_back({0, {0u, 0x80000001u}});
  test::AddChore(costume, 1, {TestLimb{0, 6, 0, 0}});
  Costume(kCostume, costume);
  Actor& a = Place(1, 300, 300, 1);
  const int32_t none[64] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  const auto open = [](int, int) { return false; };
  TestCel placedSmall = small, placedTall = tall;
  placedSmall.xOffset = -20;
  placedSmall.yOffset = -30;
  placedTall.xOffset = 10;
  placedTall.yOffset = -16;
  RedrawActors();  // not talking: talk condition 1 is set, entry 1 is left out
  std::vector<uint8_t> want = Background();
  LayCel(want, placedSmall, costume.palette, none, 300, 300, true, 0, 0, 639, 479, open);
  EXPECT_EQ(Front(), want);
  a.conditionFixed = 1;
  SetTalkCondition(e, 1, 3);
  a.needsRedraw = 1;
  RedrawActors();
  LayCel(want, placedTall, costume.palette, none, 300, 300, true, 0, 0, 639, 479, open);
  EXPECT_EQ(Front(), want);
}

TEST_F(ActorTest, FindingActorsAndRestoringBehindThemStaysInsideTheRoom) {
  Costume(kCostume, OneCelCostume(PatternCel(24, 1, -12, -1)));  // a cel one row high
  Place(1, 300, 300, 1);
  RedrawActors();
  EXPECT_EQ(FindActorAt(e, 300, 299), 1);
  EXPECT_EQ(FindActorAt(e, 300, 250), 0);
  EXPECT_EQ(FindActorAt(e, -8, 299), 0);
  EXPECT_EQ(FindActorAt(e, 9000, 299), 0);
  putClass(e, 1, 32, 1);
  EXPECT_EQ(FindActorAt(e, 300, 299), 0);
  // The one row is restored when the actor moves away.
  PutActor(e, 1, 100, 100, 1);
  RedrawActors();
  std::vector<uint8_t> front = Front(), want = Background();
  for (int x = 288; x < 312; ++x) EXPECT_EQ(front[640 * 299 + x], want[640 * 299 + x]) << x;
  // A clipping rectangle reaching below the band is reported once, and the band is used.
  SetActorClipRect(e, 1, 10, 10, 100, 480);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    MarkEveryActorForRedraw(e);
    RedrawActors();
  }
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("invalid clipping rect"), out.rfind("invalid clipping rect"));
  EXPECT_NE(out.find("Actor 1 invalid clipping rect (10 , 10,100,480)"), std::string::npos) << out;
}

TEST_F(ActorTest, TalkieLinesComeFromSlotsAndAMissingOneSpeaksTheWarning) {
  // The text layer, for the lines the actor speaks: the message stack and a charset.
  AllocateGlob(e, kGlobTemp, kMessageStackGlob, kMessageStackSize);
  ResetTextState(e);
  const Bytes charset = test::MakeCharset(1, 8, {40}, {{'h', {0, 0, {"1"}, {}}}});
  std::memcpy(AllocateGlob(e, kGlobCharset, 1, static_cast<int32_t>(charset.size())), charset.data(), charset.size());
  e.text.selectedCharset = 1;
  Costume(kCostume, OneCelCostume(PatternCel(2, 2, 0, 0)));
  Actor& a = Place(1, 100, 100, 1);
  a.talkOffsetX = 7;
  a.talkColour = 33;
  SetActorTalkieLine(e, 1, 2, "hello");
  a.talkColour = 0;
  QueueAnimEvent(e, 8, 1, 2, 0);
  ProcessAnimEvents(e);
  EXPECT_EQ(a.talkColour, 33);
  EXPECT_EQ(a.talkOffsetX, 7);
  // The actor speaks the slot's line in its talk colour.
  EXPECT_EQ(ReadVar(e, kVarTalkingActor), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(e.text.talkBuffer), "hello");
  EXPECT_EQ(e.text.slots[kSlotTalk].colour, 33);
  testing::internal::CaptureStderr();
  QueueAnimEvent(e, 8, 1, 3, 0);
  ProcessAnimEvents(e);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_THAT(out, HasSubstr("Accessing illegal talkie slot -1"));
  EXPECT_THAT(out, HasSubstr("Actor 1 invalid talkie slot 3 (-1)"));
  EXPECT_EQ(a.talkColour, 15);
  EXPECT_EQ(a.talkOffsetY, -1);
  EXPECT_STREQ(reinterpret_cast<const char*>(e.text.talkBuffer), "TORVOWARNING: Invalid talkie slot");
  // Sixteen named lines fill the slots; a seventeenth has nowhere to go.
  for (int i = 3; i <= 17; ++i) SetActorTalkieLine(e, 1, i, "line");
  EXPECT_EQ(test::FatalMessage([&] { SetActorTalkieLine(e, 1, 18, "line"); }),
            "[1,-1] Tried to allocate more then 16 talkie slots");
  // A slot no entry names is taken again.
  a.talkie[17] = -1;
  EXPECT_EQ(AllocTalkieSlot(e, "again", 0, 0, 0), 15);
}

// --- animation ---

TEST_F(ActorTest, LimbsStepThroughTheirStreamsAsTheTokensSay) {
  CostumeSource costume;
  Stream s;
  // 0: a token stream: cel 0, var 3 = 7, cel 1, jump back to 0.
  s.Cel(0).Token(0xC010).U16(7).U8(3).Cel(1).Token(0xC030).U16(0);  // 0..10
  // 11: a skipped block: cel 0, unless var 2 == 1 skip to 0xC09F, cel 5, 0xC09F, cel 6, jump back to 11.
  s.Cel(0).Token(0xC090).U16(1).U8(2).Cel(5).Token(0xC09F).Cel(6).Token(0xC030).U16(11);  // 11..24
  // 25: plain cels 2, 3, 4.
  s.Cel(2).Cel(3).Cel(4);
  costume.stream = s.bytes();
  costume.cels.push_back(PatternCel(2, 2, 0, 0));
  test::AddChore(costume, 1, {TestLimb{0, 6, 0, 10}, TestLimb{1, 6, 11, 10}, TestLimb{2, 2, 25, 2}, TestLimb{3, 3, 25, 2}});
  Costume(kCostume, costume);
  Actor& a = Place(1, 100, 100, 1);
  std::vector<std::vector<int32_t>> seen;
  for (int step = 0; step < 4; ++step) {
    AnimateActor(e, 1);
    seen.push_back(std::vector<int32_t>(a.anim.current, a.anim.current + 4));
  }
  const std::vector<std::vector<int32_t>> want = {
      {6, 20, 26, 26}, {0, 11, 27, 27}, {6, 20, 25, 27}, {0, 11, 26, 27}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(a.vars[3], 7);
  // With var 2 == 1 the block runs: the limb stops on cel 5.
  StartAnim(e, 1, 1, 1);
  a.vars[2] = 1;
  AnimateActor(e, 1);
  EXPECT_EQ(a.anim.current[1], 17);
  // A period of 3 steps the limbs on every third frame.
  StartAnim(e, 1, 1, 1);
  a.animPeriod = 3;
  a.animCount = 0;
  std::vector<int32_t> positions;
  for (int f = 0; f < 6; ++f) {
    AnimateActor(e, 1);
    positions.push_back(a.anim.current[2]);
  }
  EXPECT_EQ(positions, (std::vector<int32_t>{25, 25, 26, 26, 26, 27}));
}

TEST_F(ActorTest, RandomTokensStayInTheirRangeAndAnEmptyRangeTakesItsFixedChoice) {
  for (const int count : {0, 2}) {
    SCOPED_TRACE(count);
    Reset();
    CostumeSource costume;
    Stream s;
    s.Cel(0);
    s.Token(0xC082).U16(3).U16(count == 0 ? 2 : 9).U8(1);  // var 1 = random in 3..2 (empty) or 3..9
    // A random branch: length 10, count, the fixed target, then the list of targets.
    s.Token(0xC0A6).U8(10).U8(count).U16(20).U16(18).U16(19);
    s.Cel(1).Cel(2).Cel(3).Token(0xC030).U16(0);  // 18, 19, 20, 21
    costume.stream = s.bytes();
    costume.cels.push_back(PatternCel(2, 2, 0, 0));
    test::AddChore(costume, 1, {TestLimb{0, 6, 0, 21}});
    Costume(kCostume, costume);
    Actor& a = Place(1, 100, 100, 1);
    AnimateActor(e, 1);
    if (count == 0) {
      EXPECT_EQ(a.vars[1], 3);
      EXPECT_EQ(a.anim.current[0], 20);
    } else {
      EXPECT_GE(a.vars[1], 3);
      EXPECT_LE(a.vars[1], 9);
      EXPECT_TRUE(a.anim.current[0] == 18 || a.anim.current[0] == 19) << a.anim.current[0];
      EXPECT_EQ(ReadVar(e, kVarLastRandom), a.anim.current[0] - 18);
    }
  }
}

TEST_F(ActorTest, StartAnimTurnsOnlyTheLimbsFacingElsewhereAndTheInitChoreResetsTheRest) {
  CostumeSource costume;
  costume.stream = Stream().Cel(0).Cel(1).Cel(2).Cel(3).bytes();
  costume.cels.push_back(PatternCel(2, 2, 0, 0));
  // Chore 1 (init) names limb 0; chore 2 names limb 1 with a stream per direction.
  test::AddChore(costume, 1, {TestLimb{0, 3, 0, 0}});
  for (int d = 0; d < 4; ++d) costume.sequences.push_back({2 * 4 + d, {TestLimb{1, 3, static_cast<uint16_t>(d), 0}}});
  Costume(kCostume, costume);
  Actor& a = Place(1, 100, 100, 1);
  StartAnim(e, 1, 2, 1);
  EXPECT_EQ(a.anim.sequence[1], 9);
  EXPECT_EQ(a.anim.current[1], 1);
  StartAnim(e, 1, 62, 3);  // only turns
  EXPECT_EQ(a.anim.sequence[1], 11);
  EXPECT_EQ(a.anim.current[1], 3);
  EXPECT_EQ(a.direction, 3);
  EXPECT_EQ(a.anim.sequence[0], 7) << "limb 0's init sequence turned too";
  StartAnim(e, 1, 1, 3);  // the init chore stops limbs it does not name
  EXPECT_EQ(a.anim.command[1], 0);
  EXPECT_EQ(a.anim.sequence[1], kNoPosition);
}

TEST_F(ActorTest, ConditionsAndAnimationEvents) {
  Costume(kCostume, OneCelCostume(PatternCel(2, 2, 0, 0)));
  Actor& a = Place(1, 100, 100, 1);
  SetTalkCondition(e, 1, 5);
  EXPECT_EQ(a.conditions & 0x3FF, 1 << 4);
  SetUserCondition(e, 1, 3, 1);
  EXPECT_EQ(a.conditions, (1 << 4) | (1 << 18));
  SetTalkCondition(e, 1, 1);
  EXPECT_EQ(a.conditions & 0x3FF, 1);
  EXPECT_EQ(TestUserCondition(e, 1, 3), 1);
  // Events run last queued first: the first offset queued is the one that stays.
  QueueAnimEvent(e, 6, 1, 4, 5);
  QueueAnimEvent(e, 6, 1, 8, 9);
  ProcessAnimEvents(e);
  EXPECT_EQ(a.drawOffsetX, 4);
  EXPECT_EQ(a.drawOffsetY, 5);
  for (int i = 0; i < kAnimEvents; ++i) QueueAnimEvent(e, 5, 1, 1, 0);
  EXPECT_EQ(test::FatalMessage([&] { QueueAnimEvent(e, 5, 1, 1, 0); }), "[1,-1] AnimQue overflow");
}

// --- range checks and bad costumes ---

TEST_F(ActorTest, ScriptValuesAreRangeCheckedBeforeAnyRecordChanges) {
  Costume(kCostume, OneCelCostume(PatternCel(2, 2, 0, 0)));
  Place(1, 100, 100, 1);
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { PutActor(e, 62, 0, 0, 1); }, "PutActor 62 out of range (min 1, max 61)"},
      {[&] { SetTalkCondition(e, 62, 1); }, "Actor 62 out of range (min 1, max 61)"},
      {[&] { SetTalkCondition(e, 1, 11); }, "Talk 11 out of range (min 1, max 10)"},
      {[&] { SetUserCondition(e, 1, 16, 1); }, "User-cond 16 out of range (min 1, max 15)"},
      {[&] { GetActorVar(e, 1, 27); }, "Actor 1 var 27 out of range"},
      {[&] { GetActorSoundEntry(e, 1, 32); }, "GetActorSoundEntry():index 32 out of range (min 0, max 31)"},
      {[&] { StartAnim(e, 1, 64, 0); }, "Illegal chore 64, actor 1"},
      {[&] { StartAnim(e, 1, 1, 4); }, "Illegal direction 4, actor 1"},
      {[&] { StartAnim(e, 0, 1, 0); }, "StartAnim Illegal actor 0 (min 1, max 61)"},
      {[&] { SetActorClipRect(e, 0, 0, 0, 9, 9); }, "Actor 0 out of range (min 1, max 61)"},
      {[&] { FreeTalkieSlot(e, 16); }, "Talkie slot 16 out of range (min 0, max 15)"},
      {[&] { SetActorTalkieLine(e, 1, 32, "x"); }, "Talkie slot out of range (min 1, max 31)"},
  };
  for (const auto& [fn, message] : cases) EXPECT_EQ(test::FatalMessage(fn), "[1,-1] " + message);
  EXPECT_EQ(e.actors.actors[1].x, 100);
}

TEST_F(ActorTest, TheActorOpcodesReadAndSetTheRecord) {
  Costume(kCostume, OneCelCostume(PatternCel(2, 2, 0, 0)));
  WriteVar(e, kVarMaxActorNumber, 61);
  Code code;
  code.push(4).op("actor-command").u8(197);
  code.push(kCostume).op("actor-command").u8(76);
  code.push(-3).op("actor-command").u8(84);       // elevation
  code.push(5).push(77).op("actor-command").u8(198);  // var 5 = 77
  code.push(4).push(150).push(260).push(1).op("put-actor-at");
  code.push(4).op("actor-costume").write(100);
  code.push(4).op("actor-elevation").write(101);
  code.push(4).push(5).op("actor-variable").write(102);
  code.push(4).op("actor-room").write(103);
  code.push(4).op("object-x").write(104);
  code.push(4).op("object-y").write(105);
  code.op("end-script");
  // The scripts are stored as script globs 2 and 3 of the loaded game.
  const Bytes scrp = MakeBlock(ID_SCRP, code.bytes());
  std::memcpy(AllocateGlob(e, kGlobScript, 2, static_cast<int32_t>(scrp.size())), scrp.data(), scrp.size());
  const Bytes bad = MakeBlock(ID_SCRP, Code().push(70).op("actor-room").bytes());
  std::memcpy(AllocateGlob(e, kGlobScript, 3, static_cast<int32_t>(bad.size())), bad.data(), bad.size());
  int32_t args[kScriptArgs] = {};
  StartGlobalScript(e, 2, 0, 0, args);
  EXPECT_EQ(ReadVar(e, 100), kCostume);
  EXPECT_EQ(ReadVar(e, 101), -3);
  EXPECT_EQ(ReadVar(e, 102), 77);
  EXPECT_EQ(ReadVar(e, 103), 1);
  EXPECT_EQ(ReadVar(e, 104), 150);
  EXPECT_EQ(ReadVar(e, 105), 260);
  EXPECT_EQ(e.actors.actors[4].visible, 1);
  ResetStacks(e);
  EXPECT_EQ(test::FatalMessage([&] { StartGlobalScript(e, 3, 0, 0, args); }),
            "[1,3] actor(a) 70 out of range (min 1, max 61)");
}

TEST_F(ActorTest, ActorCommandsTurnsAndKernelSwitches) {
  Costume(kCostume, OneCelCostume(PatternCel(2, 2, 0, 0)));
  WriteVar(e, kVarMaxActorNumber, 20);
  Code code;
  code.push(2).op("actor-command").u8(197);
  code.push(kCostume).op("actor-command").u8(76);
  code.push(12).push(-34).op("actor-command").u8(99);  // talk offset
  code.op("actor-command").u8(95);                     // ignore boxes: the scale stays the script's
  code.push(40).op("actor-command").u8(92);            // scale
  code.push(3).op("actor-command").u8(97);             // animation period
  code.push(7).push(8).op("actor-command").u8(80);     // talk chores
  code.list({128 + 2, 5}).op("actor-command").u8(21);  // user condition 2 on, 5 off
  code.push(2).push(100).push(120).push(1).op("put-actor-at");
  code.push(3).push(200).push(120).push(1).op("put-actor-at");
  code.push(2).push(62 * 4 + 3).op("animate-actor");  // turn to direction 3
  code.push(2).push(3).op("face-actor");              // actor 3 stands to the right
  code.push(2).op("actor-scale").write(100);
  code.list({26, 2}).op("kernel-set");
  code.list({24}).op("kernel-set");
  code.op("end-script");
  const Bytes scrp = MakeBlock(ID_SCRP, code.bytes());
  std::memcpy(AllocateGlob(e, kGlobScript, 2, static_cast<int32_t>(scrp.size())), scrp.data(), scrp.size());
  int32_t args[kScriptArgs] = {};
  StartGlobalScript(e, 2, 0, 0, args);
  const Actor& a = e.actors.actors[2];
  EXPECT_EQ(a.costume, kCostume);
  EXPECT_EQ(a.talkOffsetX, 12);
  EXPECT_EQ(a.talkOffsetY, -34);
  EXPECT_EQ(ReadVar(e, 100), 40);
  EXPECT_EQ(a.animPeriod, 3);
  EXPECT_EQ(a.talkStartChore, 7);
  EXPECT_EQ(a.talkStopChore, 8);
  EXPECT_EQ(TestUserCondition(e, 2, 2), 1);
  EXPECT_EQ(TestUserCondition(e, 2, 5), 0);
  EXPECT_EQ(a.direction, 3);
  EXPECT_EQ(a.wantedFacing, 1);
  EXPECT_EQ(a.moving, 4);
  EXPECT_EQ(a.aux.top, -1);
  EXPECT_EQ(a.aux.bottom, -2);
  EXPECT_EQ(e.actors.drawingOff, 1);
  EXPECT_EQ(a.needsRedraw, 0);
  // While actor drawing is off nothing is drawn, restored or erased, and the queues empty.
  e.actors.actors[2].aux = ActorAux{1, 0, 0, 50, 50};
  KZQueueEraseAuxActor(e, 2);
  std::memset(Buf(1), 0xEE, 640);
  FlushAuxEraseQueue(e);
  DrawActors(e);
  EXPECT_EQ(Buf(1)[0], 0xEE);
  EXPECT_EQ(e.actors.auxEraseCount, 0);
}

TEST_F(ActorTest, BadCostumeDataIsAFatalErrorNamingTheCostumeAndBlock) {
  struct Case {
    const char* name;
    std::function<void(CostumeSource&)> spoil;
    std::string block;
  } cases[] = {
      {"a jump past the streams", [](CostumeSource& c) { c.stream = Stream().Cel(0).Token(0xC030).U16(900).bytes(); },
       "AKSQ"},
      {"a stream of tokens that never ends",
       [](CostumeSource& c) {
         c.stream = Stream().Token(0xC060).Token(0xC060).bytes();
         c.sequences.clear();
         test::AddChore(c, 1, {TestLimb{0, 2, 0, 2}});
       },
       "AKSQ"},
      {"a cel number past the cel table", [](CostumeSource& c) { c.stream = Stream().Cel(9).bytes(); }, "AKOF"},
      {"cel data cut short",
       [](CostumeSource& c) {
         c.cels[0].raw = Bytes{0x10};
       },
       "AKCD"},
      {"no header", [](CostumeSource& c) { c.withHeader = false; }, "AKHD"},
      {"cels without their tables", [](CostumeSource& c) { c.cels.clear(); }, "AKOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    CostumeSource costume = OneCelCostume(PatternCel(8, 8, 0, 0));
    test::AddChore(costume, 2, {TestLimb{0, 6, 0, 3}});
    c.spoil(costume);
    Costume(kCostume, costume);
    const std::string m = test::FatalMessage([&] {
      Place(1, 100, 100, 1);
      StartAnim(e, 1, 2, 1);
      for (int i = 0; i < 3; ++i) RedrawActors();
    });
    EXPECT_THAT(m, HasSubstr("costume 3"));
    EXPECT_THAT(m, HasSubstr(c.block));
  }
}

// --- the auxiliary queues ---

TEST_F(ActorTest, AuxiliaryQueuesWarnWhenFullAndEraseOnlyActiveActors) {
  Costume(kCostume, OneCelCostume(PatternCel(2, 2, 0, 0)));
  Actor& a = Place(1, 100, 100, 1);
  KZQueueEraseAuxActor(e, 1);
  EXPECT_EQ(e.actors.auxEraseCount, 0);
  a.aux = ActorAux{1, 10, 20, 30, 40};
  KZQueueEraseAuxActor(e, 1);
  ASSERT_EQ(e.actors.auxEraseCount, 1);
  // The erase restores the rectangle from the background.
  for (int y = 20; y <= 40; ++y) std::memset(Buf(1) + 640 * y + 10, 0xEE, 21);
  FlushAuxEraseQueue(e);
  EXPECT_EQ(Front(), Background());
  for (int i = 0; i < kAuxQueue + 1; ++i) KZQueueAnimAuxFrame(e, 1, 0);
  EXPECT_EQ(e.errors.errorText, "KZQueueAnimAuxFrame():Queue full.");
  EXPECT_EQ(test::FatalMessage([&] { KZFlushAuxQueue(e); }), "[1,-1] KZFlushAuxQueue():NO AKAX block actor 1!");
  EXPECT_EQ(e.actors.auxFrameCount, 0);
}

TEST_F(ActorTest, AuxiliaryFramesMarkTheirRectanglesAndRememberTheirEraseRectangle) {
  auto rect = [](int l, int t, int r, int b) {
    BlockWriter w;
    w.U16(static_cast<uint32_t>(l)).U16(static_cast<uint32_t>(t)).U16(static_cast<uint32_t>(r)).U16(static_cast<uint32_t>(b));
    return w.Take();
  };
  auto frame = [&](bool withUpdate) {
    BlockWriter w;
    w.Begin(MakeId("AUXD"));
    w.Begin(ID_AXFD).U16(7).U16(0).U16(0).U16(4).U16(4).End();  // a type that draws no picture
    if (withUpdate) {
      w.Begin(ID_AXUR).U16(1).Raw(rect(-30, -20, 10, 4)).End();
    }
    w.Block(ID_AXER, rect(-5, -6, 7, 8));
    w.End();
    return w.Take();
  };
  CostumeSource costume = OneCelCostume(PatternCel(2, 2, 0, 0));
  // Limb 1 passes over 0xC08E on its first step: the frame is queued then.
  costume.stream = Stream().Cel(0).Token(0xC08E).U16(0).Cel(0).Token(0xC030).U16(1).bytes();
  costume.sequences.clear();
  test::AddChore(costume, 1, {TestLimb{0, 6, 0, 8}});
  costume.auxFrames = {frame(true), frame(false)};
  Costume(kCostume, costume);
  Actor& a = Place(1, 300, 200, 1);
  RedrawActors();  // draws, then the step passes over nothing yet: the limb stops on 0xC08E
  KZFlushAuxQueue(e);
  EXPECT_EQ(a.aux.active, 0);
  RedrawActors();  // the step passes over 0xC08E: the event queues frame 0
  for (int u = 0; u < kScreenStrips; ++u) e.screen.bands[0].topDirty[u] = 480, e.screen.bands[0].bottomDirty[u] = 0;
  KZFlushAuxQueue(e);
  EXPECT_EQ(a.aux.active, 1);
  EXPECT_EQ(a.aux.left, 295);
  EXPECT_EQ(a.aux.top, 194);
  EXPECT_EQ(a.aux.right, 307);
  EXPECT_EQ(a.aux.bottom, 208);
  EXPECT_EQ(e.screen.bands[0].topDirty[270 / 8], 180);
  EXPECT_EQ(e.screen.bands[0].bottomDirty[310 / 8], 204);
  // A frame without update rectangles leaves the erase rectangle as it was.
  a.x = 100;
  KZQueueAnimAuxFrame(e, 1, 1);
  KZFlushAuxQueue(e);
  EXPECT_EQ(a.aux.left, 295);
  KZQueueAnimAuxFrame(e, 1, 2);
  EXPECT_THAT(test::FatalMessage([&] { KZFlushAuxQueue(e); }), HasSubstr("overindex"));
}

}  // namespace
}  // namespace qm
