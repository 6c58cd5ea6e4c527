/*
 * Checks the room drawing code against images the tests build themselves: room pictures from
 * packed strips or a bitmap, object images, z-planes and masks, the draw-object queue, fatal
 * errors on bad data, screen bands and dirty ranges, rectangle helpers and the camera. Each test
 * first builds block data with the packer encoders and the block writers here. It then copies that
 * data into engine globs and sets the room and screen fields directly. Finally it calls one
 * drawing entry point and reads the back buffer (5), the front buffer (1) and the mask buffer to
 * compare them with the source pixels. Buffers start filled with two marker values, so any pixel a
 * draw leaves alone can be told apart from one it wrote.
 */
#include "room/drawing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "packer/runlength_encoder.h"
#include "packer/strip_encoder.h"
#include "platform/files.h"
#include "resources/globs.h"
#include "support/script_fixture.h"
#include "world/view.h"

namespace qm {
namespace {

using Pixels = std::vector<uint8_t>;
using test::Code;
using ::testing::HasSubstr;

// Fill values for the back and front buffers before a draw. A pixel still holding one of them was
// not written by the draw.
constexpr uint8_t kOldBack = 0xAB, kOldFront = 0xCD;

// One linear congruential step on the caller's seed. It returns the top 8 bits, so each value is
// 0..255 and a fixed seed always gives the same sequence.
uint32_t DrawingLcg(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 24;
}

// "SMAP" of strips that start at their code bytes; offsets count from the block's first byte.
Bytes Smap(const std::vector<Bytes>& strips) {
  // The block starts with an 8-byte header and then one 4-byte offset per strip, so the first
  // strip lies at 8 + 4n. With 80 strips that is 328. Each later offset adds the size of the strip
  // before it.
  BlockWriter w;
  w.Begin(ID_SMAP);
  uint32_t at = 8 + 4 * static_cast<uint32_t>(strips.size());
  for (const Bytes& s : strips) {
    w.U32(at);
    at += static_cast<uint32_t>(s.size());
  }
  for (const Bytes& s : strips) w.Raw(s);
  return w.End().Take();
}

// A z-plane or "TMSK" block: 16-bit offsets, then the strips' run-length data.
Bytes PlaneBlock(uint32_t id, const std::vector<Bytes>& strips) {
  BlockWriter w;
  w.Begin(id);
  // Counts from the block's first byte, header included, as the offsets in Smap do.
  uint32_t at = 8 + 2 * static_cast<uint32_t>(strips.size());
  for (const Bytes& s : strips) {
    w.U16(at);
    at += static_cast<uint32_t>(s.size());
  }
  for (const Bytes& s : strips) w.Raw(s);
  return w.End().Take();
}

// One strip of a single colour, encoded by the packer.
Bytes FlatStrip(uint8_t colour, int height) { return EncodeStripSmallest(Pixels(8 * height, colour), height); }
// z-plane rows of one byte.
Bytes FlatPlane(uint8_t bits, int height) { return EncodeZPlaneStrip(Pixels(height, bits)); }

// An image block: the picture block and any further blocks (z-planes, "TMSK").
Bytes Image(uint32_t id, std::vector<Bytes> children) { return MakeContainer(id, std::span<const Bytes>(children)); }

// A room picture of `strips` strips in four kinds (gradients, few colours,
// noise, small steps) so that the encoder picks different codecs.
Pixels RoomPicture(int strips, int height) {
  // Row-major layout, 8 * strips pixels per row, so pixel (x, y) of strip s is at y * 8 * strips +
  // 8 * s + x.
  Pixels p(static_cast<size_t>(8 * strips) * height);
  uint32_t seed = 11;
  for (int s = 0; s < strips; ++s) {
    // Starting value for the small-step kind. It is reset for each strip, so each step strip
    // begins near 100.
    int c = 100;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < 8; ++x) {
        uint8_t v = 0;
        switch (s % 4) {
          case 0: v = static_cast<uint8_t>(x + y / 4 + s); break;
          // Produces horizontal bands of three colours (20, 60, 100), each 7 rows tall, shifted by
          // the strip index.
          case 1: v = static_cast<uint8_t>(20 + 40 * ((y / 7 + s) % 3)); break;
          // The noise kind draws from the shared seed. The whole picture therefore depends on the
          // order strips and pixels are visited.
          case 2: v = static_cast<uint8_t>(DrawingLcg(seed)); break;
          // Each pixel moves c by -1, 0 or +1. The uint8_t cast keeps the stored value in 0..255
          // even if c leaves that range.
          default: v = static_cast<uint8_t>(c += static_cast<int>(DrawingLcg(seed) % 3) - 1); break;
        }
        p[static_cast<size_t>(y) * 8 * strips + 8 * s + x] = v;
      }
  }
  return p;
}

// Copies the 8-pixel-wide column of strip s out of a RoomPicture laid out the same way, row by
// row, as input for the strip encoder.
Pixels StripOf(const Pixels& picture, int strips, int height, int s) {
  Pixels out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 8; ++x) out.push_back(picture[static_cast<size_t>(y) * 8 * strips + 8 * s + x]);
  return out;
}

// Test mask pattern: bands of 5 rows alternate between s * 7 and 0xF0 ^ s. For example, strip 2
// gives 14 in rows 0..4 and 0xF2 in rows 5..9.
uint8_t MaskByte(int s, int y) { return static_cast<uint8_t>(y / 5 % 2 ? 0xF0 ^ s : s * 7); }

// An engine with a small game (script 2 writes 7 to variable 100), screen
// buffers, and a current room whose image glob, object rows and mask buffer
// the test states directly.
class DrawTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Script 1 only ends. Script 2 pushes 7 and writes it to variable 100, so the camera test can
    // tell from variable 100 whether the camera script ran.
    GameBuilder g = test::ScriptGame({{1, Code().op("end-script")}, {2, Code().push(7).write(100).op("end-script")}});
    // Allows 301 object rows so that slot 300 in the queue test is legal, and 4 flobject globs.
    g.SetMax(kMaxRoomObjects, 301).SetMax(kMaxFlobjects, 4);
    test::LoadGame(t, g, 3 << 20);
    Engine& e = *t;
    // Clears the script stacks before any test runs scripts.
    ResetStacks(e);
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < 256; ++i) {
      // An identity colour table, so decoded pixel values reach the buffers unchanged and can be
      // compared directly with the source picture.
      e.frame.colorTranslation[i] = static_cast<uint8_t>(i);
      // Packs the four characters 'I', 'M' and two hex digits of i into a little-endian word. For
      // example, i = 1 gives the bytes "IM01", the id that FlatObjectImage uses, and Row gives
      // every row state 1.
      e.frame.objectImageIds[i] = 'I' | ('M' << 8) | (static_cast<uint32_t>(kHex[i >> 4]) << 16) |
                                  (static_cast<uint32_t>(kHex[i & 15]) << 24);
    }
    // Both camera limits start at 320, the centre of a 640-pixel screen at the room's left edge.
    WriteVar(e, kVarCameraMinX, 320);
    WriteVar(e, kVarCameraMaxX, 320);
  }

  Engine& E() { return *t; }

  // Band 0 rows 0..height-1; the room `strips` wide and `height` tall with
  // `planes` mask planes; image = the "IM00" block. Buffers hold old pictures.
  void EnterRoom(const Bytes& im00, int strips, int height, int planes = 1, int bandHeight = -1) {
    Engine& e = E();
    // A negative bandHeight means the main band is exactly as tall as the room. The fault tests
    // pass a taller band to trigger the height check.
    SetScreenLayout(e, 0, bandHeight < 0 ? height : bandHeight);
    std::memset(Buf(5), kOldBack, static_cast<size_t>(GetGlobHeapSize(e, kGlobBuffer, 5)));
    std::memset(Buf(1), kOldFront, static_cast<size_t>(GetGlobHeapSize(e, kGlobBuffer, 1)));
    // The RMIH payload holds planes - 1 as its first byte, then 0. For example, planes = 2 writes
    // {1, 0}.
    const Bytes rmim = MakeContainer(ID_RMIM, {MakeBlock(ID_RMIH, Bytes{static_cast<uint8_t>(planes - 1), 0}), im00});
    std::memcpy(AllocateGlob(e, kGlobRoomImage, 1, static_cast<int32_t>(rmim.size())), rmim.data(), rmim.size());
    e.room.currentRoom = e.room.roomResource = 1;
    e.room.widthStrips = strips;
    e.room.height = height;
    e.room.planeCount = planes;
    // RMIM header (8 bytes) plus the RMIH block (8-byte header and 2-byte payload), so the image
    // block starts at offset 18.
    e.room.imagePos = 8 + 10;  // after "RMIM" and "RMIH"
    // Each mask plane is height + 4 rows of kMaskPitch bytes, and the planes sit back to back.
    // Plane p starts at p * plane, so plane 1 of a 16-row room starts at 20 * kMaskPitch.
    const int32_t plane = (height + 4) * kMaskPitch;
    for (int p = 0; p < kMaxPlanes; ++p) e.room.planeStarts[p] = p * plane;
    // Only `planes` planes are allocated, although planeStarts is filled for every plane. The mask
    // is zeroed, so any nonzero byte read later was written by the draw.
    std::memset(AllocateGlob(e, kGlobBuffer, kMaskBuffer, planes * plane), 0, static_cast<size_t>(planes * plane));
    e.screen.fullRedraw = 1;
    // Puts the camera at 320, which with a 640-pixel screen shows room strips 0..79.
    SetCamera(320);
  }

  void SetCamera(int32_t x) {
    Engine& e = E();
    e.screen.cameraX = e.screen.destX = x;
    // The limits are widened to cover both x and 320, so MoveCamera does not clamp x. It then
    // derives firstStrip, lastStrip and the scroll offset from x.
    WriteVar(e, kVarCameraMinX, std::min(x, 320));
    WriteVar(e, kVarCameraMaxX, std::max(x, 320));
    MoveCamera(e);
    // Records x as the camera position last drawn.
    e.frame.lastDrawnCameraX = x;
  }

  // The room glob: "RMDA" holding the given "OBIM" blocks; returns their offsets.
  std::vector<int32_t> RoomObjects(const std::vector<Bytes>& obims) {
    // RMHD is 8 header bytes plus 6 payload bytes. Together with the 8-byte RMDA header, the first
    // OBIM starts at 22, which explains the starting value of pos.
    std::vector<Bytes> children{MakeBlock(ID_RMHD, Bytes(6, 0))};
    std::vector<int32_t> at;
    int32_t pos = 8 + 14;
    for (const Bytes& o : obims) {
      at.push_back(pos);
      pos += static_cast<int32_t>(o.size());
      children.push_back(o);
    }
    const Bytes room = MakeContainer(ID_RMDA, std::span<const Bytes>(children));
    std::memcpy(AllocateGlob(E(), kGlobRoom, 1, static_cast<int32_t>(room.size())), room.data(), room.size());
    return at;
  }

  // A flobject glob: "BOLF" header, then the "OBIM".
  void Flobject(int n, const Bytes& obim) {
    // The 4-byte size after "BOLF" is big-endian and counts the whole glob, header included, so it
    // is written once the OBIM has been appended.
    Bytes glob{'B', 'O', 'L', 'F', 0, 0, 0, 0};
    glob.insert(glob.end(), obim.begin(), obim.end());
    WriteBE32(glob.data() + 4, static_cast<uint32_t>(glob.size()));
    std::memcpy(AllocateGlob(E(), kGlobFlobject, n, static_cast<int32_t>(glob.size())), glob.data(), glob.size());
  }

  void PutRow(int slot, const ObjectRow& row) {
    Engine& e = E();
    // Writes the row into the raw object table at its slot index.
    std::memcpy(e.index.objects + static_cast<size_t>(slot) * sizeof(ObjectRow), &row, sizeof row);
    // Slots count from 1: objectCount only grows to the highest slot written, and rows are never
    // removed.
    e.room.objectCount = std::max(e.room.objectCount, slot);
    // The object's state table is indexed by object number, not by slot. Parent checks and drawing
    // read the state from there.
    e.index.objectState[row.number] = static_cast<uint8_t>(row.state);
  }

  uint8_t* Buf(int n) { return GetRawGlobAddr(E(), kGlobBuffer, n); }
  // Reads the back buffer (glob buffer 5) at buffer column x and row y. With the camera at 640,
  // ScrollOffset is 320 (see CameraStepsAndClamps), so the buffer column equals the room x in
  // those tests.
  uint8_t Back(int x, int y) { return Buf(5)[kScreenPitch * y + x]; }
  // The same lookup in the front buffer (glob buffer 1).
  uint8_t Front(int x, int y) { return Buf(1)[kScreenPitch * y + x]; }
  // One mask byte: mask plane p, row y, room strip `strip`.
  uint8_t Plane(int p, int strip, int y) { return Buf(kMaskBuffer)[E().room.planeStarts[p] + kMaskPitch * y + strip]; }
  // Every pixel of room strip s in rows y0..y1-1 of a buffer equals v.
  bool StripIs(int buffer, int s, int y0, int y1, uint8_t v) {
    // Checks the whole strip, columns 8s..8s+7 of each row, so a single wrong pixel fails it.
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 8; ++x)
        if (Buf(buffer)[kScreenPitch * y + 8 * s + x] != v) return false;
    return true;
  }

  // The engine under test, set up again for each test by SetUp.
  test::TestEngine t{0};
};

// x and width are in strips, and y and height in units of 8 rows. For example, Row(1, 38, 1, 4, 2)
// covers strips 38..41 and rows 8..23. imagePos is the OBIM offset in the room glob and flobject a
// flobject glob number. State 1 makes the row drawable.
ObjectRow Row(int number, int x, int y, int w, int h, int32_t imagePos = 0, int flobject = 0) {
  ObjectRow r{};
  r.number = number;
  r.x = x;
  r.y = y;
  r.width = w;
  r.height = h;
  r.imagePos = imagePos;
  r.flobject = flobject;
  r.state = 1;
  return r;
}

// An object image of `strips` flat strips, strip i of colour first + i.
Bytes FlatObjectImage(int strips, int height, uint8_t first, std::vector<Bytes> more = {}) {
  std::vector<Bytes> s;
  // Strip i is flat colour first + i, so the colour read back names the image strip drawn. For
  // example, 202 means image strip 2 of an image starting at 200.
  for (int i = 0; i < strips; ++i) s.push_back(FlatStrip(static_cast<uint8_t>(first + i), height));
  // The SMAP is placed before any extra z-plane or TMSK blocks.
  more.insert(more.begin(), Smap(s));
  return Image(MakeId("IM01"), more);
}

// The IMHD block is 8 zero bytes, so the image block starts 16 bytes after the OBIM header.
Bytes Obim(const Bytes& image) { return MakeContainer(ID_OBIM, {MakeBlock(ID_IMHD, Bytes(8, 0)), image}); }

// --- the room picture ---

TEST_F(DrawTest, RoomFromPackedStripsEqualsItsPicture) {
  // 80 strips of 8 pixels make the full 640-pixel screen width, and 480 rows the full height.
  constexpr int kStrips = 80, kHeight = 480;
  const Pixels pic = RoomPicture(kStrips, kHeight);
  std::vector<Bytes> strips, zp;
  std::set<uint8_t> codes;
  for (int s = 0; s < kStrips; ++s) {
    strips.push_back(EncodeStripSmallest(StripOf(pic, kStrips, kHeight, s), kHeight));
    // Each encoded strip starts with its codec code byte, so the set counts distinct codecs.
    codes.insert(strips.back()[0]);
    Pixels rows;
    for (int y = 0; y < kHeight; ++y) rows.push_back(MaskByte(s, y));
    zp.push_back(EncodeZPlaneStrip(rows));
  }
  EXPECT_GE(codes.size(), 3u) << "the picture should exercise several codecs";
  // Two planes: plane 0 is the mask buffer's first plane, and ZP01 fills plane 1.
  EnterRoom(Image(ID_IM00, {Smap(strips), PlaneBlock(ID_ZP01, zp)}), kStrips, kHeight, 2);
  RedrawRoom(E());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < 640; ++x) {
      // The screen and the picture are both 640 pixels wide, with the camera at 320, so the pixel
      // index is y * 640 + x.
      const uint8_t want = pic[static_cast<size_t>(y) * 640 + x];
      ASSERT_EQ(Back(x, y), want) << x << "," << y;
      ASSERT_EQ(Front(x, y), want) << x << "," << y;
    }
  for (int s = 0; s < kStrips; ++s)
    for (int y = 0; y < kHeight; ++y) ASSERT_EQ(Plane(1, s, y), MaskByte(s, y)) << s << "," << y;
  for (int u = 0; u < kScreenStrips; ++u) {
    // A full redraw marks every screen strip dirty from row 0 to the room height.
    EXPECT_EQ(E().screen.bands[0].topDirty[u], 0);
    EXPECT_EQ(E().screen.bands[0].bottomDirty[u], kHeight);
  }
}

TEST_F(DrawTest, RoomBitmapEqualsItsPicture) {
  constexpr int kHeight = 120;
  const Pixels pic = RoomPicture(80, kHeight);
  // Packs the picture as a single whole-picture bitmap instead of strips. The test requires the
  // encoder to succeed on it.
  const std::optional<Bytes> bmap = EncodeDeltaPicture(138, pic, 640, kHeight);
  ASSERT_TRUE(bmap);
  std::vector<Bytes> zp;
  for (int s = 0; s < 80; ++s) zp.push_back(FlatPlane(static_cast<uint8_t>(s), kHeight));
  EnterRoom(Image(ID_IM00, {MakeBlock(ID_BMAP, *bmap), PlaneBlock(ID_ZP01, zp)}), 80, kHeight, 2);
  RedrawRoom(E());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < 640; ++x) {
      ASSERT_EQ(Back(x, y), pic[static_cast<size_t>(y) * 640 + x]) << x << "," << y;
      ASSERT_EQ(Front(x, y), pic[static_cast<size_t>(y) * 640 + x]) << x << "," << y;
    }
  // Plane strip 33 was filled with the byte 33, so its last row shows the plane was decoded to the
  // bottom.
  EXPECT_EQ(Plane(1, 33, kHeight - 1), 33);
}

TEST_F(DrawTest, UnknownStripCodeKeepsBackgroundYetCopiesFrontAndDecodesPlanes) {
  constexpr int kHeight = 16;
  std::vector<Bytes> strips, zp;
  for (int s = 0; s < 80; ++s) {
    // Strip 5 gets code byte 2 with a few payload bytes; every other strip is flat in its own
    // index colour.
    strips.push_back(s == 5 ? Bytes{2, 1, 2, 3} : FlatStrip(static_cast<uint8_t>(s), kHeight));
    zp.push_back(FlatPlane(0x5A, kHeight));
  }
  EnterRoom(Image(ID_IM00, {Smap(strips), PlaneBlock(ID_ZP01, zp)}), 80, kHeight, 2);
  RedrawRoom(E());
  EXPECT_TRUE(StripIs(5, 5, 0, kHeight, kOldBack));   // the background keeps what was there
  EXPECT_TRUE(StripIs(1, 5, 0, kHeight, kOldBack));   // and the front shows it
  // The strips on both sides are still drawn normally.
  EXPECT_TRUE(StripIs(5, 6, 0, kHeight, 6));
  EXPECT_TRUE(StripIs(1, 4, 0, kHeight, 4));
  // The z-plane of strip 5 is still decoded, even though its picture was not.
  EXPECT_EQ(Plane(1, 5, kHeight - 1), 0x5A);
}

TEST_F(DrawTest, FullRedrawMarksFirstStripObjectsTheirVisibleStrips) {
  constexpr int kHeight = 32;
  std::vector<Bytes> strips;
  for (int s = 0; s < 160; ++s) strips.push_back(FlatStrip(static_cast<uint8_t>(s), kHeight));
  EnterRoom(Image(ID_IM00, {Smap(strips)}), 160, kHeight);
  // Camera 640 shows room strips 640 / 8 - 40 = 40 through 40 + 79 = 119.
  SetCamera(640);  // strips 40..119
  const auto at = RoomObjects({Obim(FlatObjectImage(4, 16, 200))});
  // The object covers strips 38..41, so only 40 and 41 are visible, and rows 8..23.
  PutRow(1, Row(1, 38, 1, 4, 2, at[0]));
  RedrawRoom(E());
  const uint64_t* usage = E().screen.stripUsage;
  for (int r = 0; r < kRoomStrips; ++r) {
    // Only strip 40 is expected to carry the background bit, and strips 40 and 41 the object bit.
    // The object's off-screen strips 38 and 39 are not marked.
    EXPECT_EQ((usage[r] & kUsageBackground) != 0, r == 40) << r;
    EXPECT_EQ((usage[r] & kUsageObject) != 0, r == 40 || r == 41) << r;
  }
  // Image strip = room strip - x, so room strip 40 gets image strip 2 and colour 202.
  EXPECT_TRUE(StripIs(5, 40, 8, 24, 202));  // image strip 2 at the first visible strip
  EXPECT_TRUE(StripIs(5, 41, 8, 24, 203));
  // Rows above the object keep the room picture (colour 40 for strip 40).
  EXPECT_TRUE(StripIs(5, 40, 0, 8, 40));
  EXPECT_TRUE(StripIs(1, 41, 8, 24, 203));
}

TEST_F(DrawTest, CameraStepOfOneStripDrawsTheExposedStripOnly) {
  constexpr int kHeight = 8;
  std::vector<Bytes> strips;
  for (int s = 0; s < 160; ++s) strips.push_back(FlatStrip(static_cast<uint8_t>(s), kHeight));
  EnterRoom(Image(ID_IM00, {Smap(strips)}), 160, kHeight);
  SetCamera(640);
  // With no full redraw, RedrawRoom should draw only the strip exposed by moving from firstStrip
  // 40 to 41.
  E().screen.fullRedraw = 0;
  E().screen.cameraX = 648;  // moved right by one strip: 41..120 visible
  E().screen.firstStrip = 41;
  E().screen.lastStrip = 120;
  RedrawRoom(E());
  EXPECT_TRUE(StripIs(5, 120, 0, kHeight, 120));
  // Strip 119 was already visible before the move and is not redrawn, so it keeps the old fill.
  EXPECT_TRUE(StripIs(5, 119, 0, kHeight, kOldBack));
  EXPECT_NE(E().screen.stripUsage[120] & kUsageBackground, 0u);
}

// --- objects ---

struct ModeCase {
  // x and width are in room strips; the camera is at 640, showing strips 40..119.
  int mode, x, width;
  std::vector<int> drawn;  // room strips drawn, image strip = room strip - x
};

TEST_F(DrawTest, DrawObjectModesAndObjectsLeftOfTheScreen) {
  // The cases cover: kDrawFirstStrip draws only strip 40, kDrawLastStrip only strip 119, and each
  // mode draws nothing when the object misses that strip.
  const ModeCase cases[] = {
      {kDrawAll, 38, 4, {40, 41}},         // partly left of the screen
      {kDrawFirstStrip, 38, 4, {40}},
      {kDrawFirstStrip, 41, 2, {}},        // does not cover the first visible strip
      {kDrawLastStrip, 118, 4, {119}},
      {kDrawLastStrip, 100, 4, {}},
      {kDrawAll, 118, 4, {118, 119}},      // partly right of the screen
      {kDrawAll, 30, 10, {}},              // wholly left
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " x " << c.x);
    std::vector<Bytes> strips;
    // A flat room in colour 1 under each case; the room is rebuilt so cases don't see each other's
    // pixels.
    for (int s = 0; s < 160; ++s) strips.push_back(FlatStrip(1, 32));
    EnterRoom(Image(ID_IM00, {Smap(strips)}), 160, 32);
    SetCamera(640);
    // Cleared so the usage bits checked afterwards come only from this DrawObject call.
    std::memset(E().screen.stripUsage, 0, sizeof E().screen.stripUsage);
    const auto at = RoomObjects({Obim(FlatObjectImage(c.width, 16, 100))});
    PutRow(1, Row(1, c.x, 1, c.width, 2, at[0]));
    DrawObject(E(), 1, c.mode);
    for (int r = 0; r < kRoomStrips; ++r) {
      const bool drawn = std::find(c.drawn.begin(), c.drawn.end(), r) != c.drawn.end();
      EXPECT_EQ((E().screen.stripUsage[r] & kUsageObject) != 0, drawn) << "strip " << r;
      // Room strips off the screen share their bytes with the rows beside them.
      if (r < 40 || r > 119) continue;
      // Drawn strips show image strip r - x, colour 100 + r - x. For example, mode all at x 38
      // gives 102 at strip 40 and 103 at strip 41.
      const uint8_t want = drawn ? static_cast<uint8_t>(100 + r - c.x) : kOldBack;
      EXPECT_TRUE(StripIs(5, r, 8, 24, want)) << "strip " << r;
      if (drawn) {
        EXPECT_TRUE(StripIs(1, r, 8, 24, want)) << "front of strip " << r;
      }
    }
    // The object starts at row 8 (y = 1), so rows 0..7 of strip 40 must keep the old fill.
    EXPECT_TRUE(StripIs(5, 40, 0, 8, kOldBack));  // rows above the object untouched
  }
}

struct PlaneCase {
  int32_t flags;  // bit 0: OR the z-planes
  bool tmask;
  uint8_t want;
};

TEST_F(DrawTest, ObjectZPlanesReplaceOrOrUnlessLimitedByTheMask) {
  // Plane byte 0xF0 before; the object's z-plane rows 0x0F; its mask 0x3C.
  const PlaneCase cases[] = {
      {0, false, 0x0F},
      {1, false, 0xFF},
      {0, true, 0xCC},  // bits outside the mask keep their old value
      {1, true, 0xCC},  // whatever the OR flag says
  };
  for (const PlaneCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " tmask " << c.tmask);
    std::vector<Bytes> strips;
    for (int s = 0; s < 80; ++s) strips.push_back(FlatStrip(1, 16));
    EnterRoom(Image(ID_IM00, {Smap(strips)}), 80, 16, 2);
    // The object's z-plane block has one 8-row strip per image strip, each row 0x0F.
    std::vector<Bytes> more{PlaneBlock(ID_ZP01, {FlatPlane(0x0F, 8), FlatPlane(0x0F, 8)})};
    if (c.tmask) more.push_back(PlaneBlock(ID_TMSK, {FlatPlane(0x3C, 8), FlatPlane(0x3C, 8)}));
    Flobject(2, Obim(FlatObjectImage(2, 8, 50, more)));
    // Object number 3 at strips 10..11 and rows 8..15, imagePos 0, taken from flobject glob 2
    // instead of the room glob.
    ObjectRow row = Row(3, 10, 1, 2, 1, 0, 2);
    row.flags = c.flags;
    PutRow(1, row);
    // Sets mask plane 1 of strip 11 to 0xF0 in all 16 rows, as the old value the object's plane
    // combines with.
    for (int y = 0; y < 16; ++y) Buf(kMaskBuffer)[E().room.planeStarts[1] + kMaskPitch * y + 11] = 0xF0;
    DrawObject(E(), 1, kDrawAll);
    // Image strip 1 of an image starting at colour 50.
    EXPECT_TRUE(StripIs(5, 11, 8, 16, 51));
    EXPECT_EQ(Plane(1, 11, 8), c.want);
    EXPECT_EQ(Plane(1, 11, 15), c.want);
    // Row 7 lies above the object, so its plane byte is not touched.
    EXPECT_EQ(Plane(1, 11, 7), 0xF0);
  }
}

TEST_F(DrawTest, RoomObjectsDrawRoomRowsThenFlobjectsHighestRowFirstWhenParentsAgree) {
  std::vector<Bytes> strips;
  for (int s = 0; s < 80; ++s) strips.push_back(FlatStrip(1, 16));
  EnterRoom(Image(ID_IM00, {Smap(strips)}), 80, 16);
  const auto at = RoomObjects({Obim(FlatObjectImage(1, 8, 10)), Obim(FlatObjectImage(1, 8, 20)),
                               Obim(FlatObjectImage(1, 8, 40))});
  Flobject(1, Obim(FlatObjectImage(1, 8, 30)));
  // Rows 1 and 2 both cover strip 3, and the expected colour 10 is row 1's image, so row 1 is
  // drawn after row 2. The order runs from the highest slot down.
  PutRow(1, Row(1, 3, 0, 1, 1, at[0]));     // strip 3: rows 1 and 2 overlap, row 1 is drawn last
  PutRow(2, Row(2, 3, 0, 1, 1, at[1]));
  // Row 3 is a flobject (glob 1, colour 30) on strip 5, the same strip as room row 4 (colour 40).
  // The expected 30 shows the flobject is drawn after the room row.
  PutRow(3, Row(3, 5, 0, 1, 1, 0, 1));      // strip 5: the flobject is drawn after room row 4
  PutRow(4, Row(4, 5, 0, 1, 1, at[2]));
  ObjectRow child = Row(5, 7, 0, 1, 1, at[2]);
  child.parent = 1;
  child.parentState = 2;                     // row 1's state is 1: not drawn
  PutRow(5, child);
  ObjectRow hidden = Row(6, 8, 0, 1, 1, at[2]);
  // State 0 keeps row 6 from being drawn.
  hidden.state = 0;
  PutRow(6, hidden);
  DrawRoomObjects(E(), kDrawAll);
  EXPECT_TRUE(StripIs(5, 3, 0, 8, 10));
  EXPECT_TRUE(StripIs(5, 5, 0, 8, 30));
  EXPECT_TRUE(StripIs(5, 7, 0, 8, kOldBack));
  EXPECT_TRUE(StripIs(5, 8, 0, 8, kOldBack));

  // The child is drawn once its parentState equals the parent's state (1).
  child.parentState = 1;  // now the parent agrees
  PutRow(5, child);
  DrawRoomObjects(E(), kDrawAll);
  EXPECT_TRUE(StripIs(5, 7, 0, 8, 40));
}

TEST_F(DrawTest, BitmapObjectRestoresItsVisibleRectangle) {
  std::vector<Bytes> strips;
  for (int s = 0; s < 80; ++s) strips.push_back(FlatStrip(1, 32));
  EnterRoom(Image(ID_IM00, {Smap(strips)}), 80, 32);
  const auto at = RoomObjects({Obim(Image(MakeId("IM01"), {MakeBlock(ID_BMAP, Bytes{8, 1, 2})})),
                               Obim(Image(MakeId("IM01"), {MakeBlock(ID_RMIH, Bytes{0, 0})}))});
  // Pixels 624..655 and rows 24..31. Only columns 624..639 are on the 640-pixel screen.
  PutRow(1, Row(1, 78, 3, 4, 1, at[0]));  // 32 x 8 pixels, half right of the screen
  PutRow(2, Row(2, 10, 0, 1, 1, at[1]));
  // Resets band 0 to clean: each strip's top 32 and bottom 0, as the cases of
  // MarkDirtyRectWidensStripsRoundingTowardZero show.
  SetScreenDirtyRange(E(), 0, 32, 0);
  DrawObject(E(), 1, kDrawAll);
  // The visible part of the rectangle now shows the back buffer's old fill in the front buffer.
  EXPECT_EQ(Front(624, 24), kOldBack);
  EXPECT_EQ(Front(639, 31), kOldBack);
  // Column 623 and row 23 lie just outside the rectangle and keep the front fill.
  EXPECT_EQ(Front(623, 24), kOldFront);
  EXPECT_EQ(Front(624, 23), kOldFront);
  EXPECT_EQ(E().screen.bands[0].topDirty[78], 24);
  EXPECT_EQ(E().screen.bands[0].bottomDirty[79], 32);
  // Strip 77 lies left of the object, so it stays clean.
  EXPECT_EQ(E().screen.bands[0].bottomDirty[77], 0);
  EXPECT_THAT(test::FatalMessage([&] { DrawObject(E(), 2, kDrawAll); }),
              HasSubstr("Can't locate object (2) compression type"));
  // Points 8 + 16 bytes into the second OBIM, past its header and IMHD block, at its IM01 block,
  // which has no BMAP.
  const GlobRef noBitmap{kGlobRoom, 1, at[1] + 8 + 16};
  EXPECT_THAT(test::FatalMessage([&] { DrawBitmapObject(E(), noBitmap, 2, 0, 0, 8, 8); }),
              HasSubstr("No image for item (2)?"));
}

// A "BMAP" object half left of a scrolled screen: its transparent
// run-length rows go to the background at the camera, only the visible part
// and only the opaque pixels; then the front shows it.
TEST_F(DrawTest, BitmapObjectDrawsItsRunLengthRowsAtTheCamera) {
  constexpr int kHeight = 32;
  std::vector<Bytes> strips;
  for (int s = 0; s < 160; ++s) strips.push_back(FlatStrip(1, kHeight));
  EnterRoom(Image(ID_IM00, {Smap(strips)}), 160, kHeight);
  SetCamera(640);  // strips 40..119
  Pixels pic(32 * 16);
  uint32_t seed = 5;
  // Pixels with i % 7 < 2 are 0, the transparent value passed to the encoder. All others are
  // 1..250, so no opaque pixel is 0.
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = i % 7 < 2 ? 0 : static_cast<uint8_t>(1 + DrawingLcg(seed) % 250);
  // The leading byte 8 is followed directly by the encoded run-length rows.
  Bytes bmap{8};
  const Bytes rows = EncodeRunLengthRows(pic, 32, 16, uint8_t{0});
  bmap.insert(bmap.end(), rows.begin(), rows.end());
  const auto at = RoomObjects({Obim(Image(MakeId("IM01"), {MakeBlock(ID_BMAP, bmap)}))});
  // With the camera at 640 the screen starts at room x 320. Only room x 320..335 is visible, which
  // is image columns 16..31.
  PutRow(1, Row(1, 38, 1, 4, 2, at[0]));  // room x 304..335, rows 8..23
  DrawObject(E(), 1, kDrawAll);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 296; x < 344; ++x) {
      // Inside means the visible part of the object: image column x - 304 and image row y - 8.
      const bool inside = x >= 320 && x < 336 && y >= 8 && y < 24;
      const uint8_t v = inside ? pic[static_cast<size_t>(y - 8) * 32 + (x - 304)] : 0;
      // Opaque pixels overwrite the back buffer; transparent ones leave the old fill.
      ASSERT_EQ(Back(x, y), v ? v : kOldBack) << x << "," << y;
      // The front buffer gets the back buffer's pixels in the visible rectangle and stays the old
      // front fill elsewhere.
      ASSERT_EQ(Front(x, y), inside ? Back(x, y) : kOldFront) << x << "," << y;
    }
}

// --- the draw-object queue ---

TEST_F(DrawTest, QueueHoldsEightyRowsAndRowsAbove255) {
  std::vector<Bytes> strips;
  for (int s = 0; s < 80; ++s) strips.push_back(FlatStrip(1, 16));
  EnterRoom(Image(ID_IM00, {Smap(strips)}), 80, 16);
  const auto at = RoomObjects({Obim(FlatObjectImage(1, 8, 77))});
  // Slot 300 is legal because SetUp raised the room-object limit to 301.
  PutRow(300, Row(1, 9, 0, 1, 1, at[0]));
  // 300 & 255 = 44, so a queue that stored slots as bytes would draw slot 44 instead of 300.
  PutRow(44, Row(2, 12, 0, 1, 1, at[0]));  // 300 & 255: must not be the one drawn
  QueueObjectDraw(E(), 300);
  QueueObjectDraw(E(), 44);
  // Removes slot 44, so the flush draws slot 300 only.
  UnqueueObjectDraw(E(), 44);
  FlushObjectQueue(E());
  EXPECT_TRUE(StripIs(5, 9, 0, 8, 77));
  EXPECT_TRUE(StripIs(5, 12, 0, 8, kOldBack));
  // A flush empties the queue.
  EXPECT_EQ(E().screen.objectQueueLength, 0);

  // Duplicates are accepted: the same slot fills all kObjectQueue entries.
  for (int i = 0; i < kObjectQueue; ++i) QueueObjectDraw(E(), 1);
  EXPECT_EQ(E().screen.objectQueueLength, 80);
  // One entry past the limit is fatal.
  EXPECT_THAT(test::FatalMessage([&] { QueueObjectDraw(E(), 1); }), HasSubstr("Draw object que overflow"));
  ClearObjectQueue(E());
  EXPECT_EQ(E().screen.objectQueueLength, 0);
}

// --- data that would write outside a buffer ---

struct FaultCase {
  const char* name;
  // Builds a room with bad data and makes the failing call. Each case runs against the same
  // fixture in turn.
  std::function<void(DrawTest&)> run;
  // Only a substring of the fatal text has to match.
  const char* message;
};

class DrawFaultTest : public DrawTest {
 public:
  // The room is always 80 strips wide. The SMAP goes before the extra blocks so that it is the
  // image block's first child.
  void Room(std::vector<Bytes> strips, int height, std::vector<Bytes> more = {}, int planes = 1, int band = -1) {
    more.insert(more.begin(), Smap(strips));
    EnterRoom(Image(ID_IM00, more), 80, height, planes, band);
  }
  static std::vector<Bytes> Flat(int n, int height) {
    std::vector<Bytes> s;
    // n flat strips, all of colour 3.
    for (int i = 0; i < n; ++i) s.push_back(FlatStrip(3, height));
    return s;
  }
  void ObjectAt(int y, int h) {
    // An object image of 2 strips, h * 8 rows tall, colours 9 and 10.
    const auto at = RoomObjects({Obim(FlatObjectImage(2, h * 8, 9))});
    // Object number 4 at strips 10..11, with y and h in units of 8 rows. The messages give y = -1
    // as row -8 and y = 3, h = 2 as rows 24..40.
    PutRow(1, Row(4, 10, y, 2, h, at[0]));
  }
};

TEST_F(DrawFaultTest, BadDataIsFatalAndWritesNothingOutside) {
  const FaultCase cases[] = {
      {"bitmap room taller band",
       [](DrawTest& t) {
         // The z-planes are 480 rows tall, while the bitmap picture is only 100 rows.
         std::vector<Bytes> zp(80, FlatPlane(0xFF, 480));
         const Pixels pic(640 * 100, 5);
         t.EnterRoom(Image(ID_IM00, {MakeBlock(ID_BMAP, *EncodeDeltaPicture(138, pic, 640, 100)),
                                     PlaneBlock(ID_ZP01, zp)}),
                     80, 100, 2, 480);
         RedrawRoom(*t.t);
       },
       "Screen Y size 480 > Room height 100"},
      {"strip room taller band",
       [](DrawTest& t) {
         // A 200-row band over a 100-row strip room is fatal as well.
         static_cast<DrawFaultTest&>(t).Room(Flat(80, 100), 100, {}, 1, 200);
         RedrawRoom(*t.t);
       },
       "Screen Y size 200 > Room height 100"},
      {"object above the band",
       [](DrawTest& t) {
         auto& f = static_cast<DrawFaultTest&>(t);
         f.Room(Flat(80, 32), 32);
         f.ObjectAt(-1, 2);
         DrawObject(*t.t, 1, kDrawAll);
       },
       "Object 4 strip drawn from row -8 above window top"},
      {"object below the band",
       [](DrawTest& t) {
         auto& f = static_cast<DrawFaultTest&>(t);
         f.Room(Flat(80, 32), 32);
         f.ObjectAt(3, 2);
         DrawObject(*t.t, 1, kDrawAll);
       },
       "Object 4 strip drawn to 40 below window bottom 32"},
      {"strip offset past the SMAP",
       [](DrawTest& t) {
         Bytes smap = Smap(Flat(80, 8));
         // Points strip 7's offset at the block's size, one byte past its end.
         WriteLE32(smap.data() + 8 + 4 * 7, static_cast<uint32_t>(smap.size()));
         t.EnterRoom(Image(ID_IM00, {smap}), 80, 8);
         RedrawRoom(*t.t);
       },
       "Room 1 strip 7: offset"},
      {"offset table shorter than the room",
       [](DrawTest& t) {
         // The SMAP has one entry, but the room is 80 strips wide, so strip 1 already has no
         // offset.
         t.EnterRoom(Image(ID_IM00, {Smap({Bytes{9, 127, 3}})}), 80, 8);
         RedrawRoom(*t.t);
       },
       "Room 1 strip 1: no offset for it in its SMAP block"},
      {"strip data past the SMAP",
       [](DrawTest& t) {
         std::vector<Bytes> s = Flat(80, 8);
         // Code 1 needs 8 * 8 = 64 data bytes, but only 3 follow.
         s[79] = Bytes{1, 5, 5, 5};  // an uncompressed strip needs 64 bytes
         static_cast<DrawFaultTest&>(t).Room(s, 8);
         RedrawRoom(*t.t);
       },
       "Room 1 strip 79: data runs past the end of its SMAP block"},
      {"z-plane offset past its block",
       [](DrawTest& t) {
         Bytes zp = PlaneBlock(ID_ZP01, std::vector<Bytes>(80, FlatPlane(1, 8)));
         // Strip 3's entry in the 16-bit offset table is set to 65535, beyond the block.
         WriteLE16(zp.data() + 8 + 2 * 3, 0xFFFF);
         static_cast<DrawFaultTest&>(t).Room(Flat(80, 8), 8, {zp}, 2);
         RedrawRoom(*t.t);
       },
       "Room 1 strip 3: offset 65535 outside its ZP01 block"},
      {"room image block past its glob",
       [](DrawTest& t) {
         static_cast<DrawFaultTest&>(t).Room(Flat(80, 8), 8);
         // Offset 18 is the IM00 block (see EnterRoom), and +4 is its big-endian size field. It is
         // set to 1 MiB, far beyond the glob.
         WriteBE32(GetRawGlobAddr(*t.t, kGlobRoomImage, 1) + 18 + 4, 1 << 20);
         RedrawRoom(*t.t);
       },
       "runs past the end of room image 1"},
      {"object image offset outside the room",
       [](DrawTest& t) {
         auto& f = static_cast<DrawFaultTest&>(t);
         f.Room(Flat(80, 32), 32);
         // The room glob holds only its RMHD, so offset 5000 lies outside it.
         f.RoomObjects({});
         f.PutRow(1, Row(4, 10, 0, 2, 1, 5000));
         DrawObject(*t.t, 1, kDrawAll);
       },
       "Object 4: no OBIM block at offset 5000 in room 1"},
      {"parent rows in a loop",
       [](DrawTest& t) {
         auto& f = static_cast<DrawFaultTest&>(t);
         f.Room(Flat(80, 32), 32);
         // Rows 1 and 2 name each other as parents. Following parents from either one would never
         // end.
         ObjectRow a = Row(4, 10, 0, 2, 1), b = Row(5, 12, 0, 2, 1);
         a.parent = 2;
         a.parentState = 1;
         b.parent = 1;
         b.parentState = 1;
         f.PutRow(1, a);
         f.PutRow(2, b);
         DrawRoomObjects(*t.t, kDrawAll);
       },
       "parent rows form a loop"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fatal message is taken from the case's call and must contain the case's text.
    EXPECT_THAT(test::FatalMessage([&] { c.run(*this); }), HasSubstr(c.message));
  }
}

// The z-planes are drawn after a call's pictures, yet two faults in one room
// still come in strip order, and a fault leaves the planes of the strips
// before it drawn, as when each strip's planes follow its picture.
TEST_F(DrawFaultTest, FaultsComeInStripOrderWithThePlanesBeforeThemDrawn) {
  constexpr int kHeight = 8;
  // Strip `badPicture` gets an offset past the SMAP; strip `badPlane` an
  // offset past its ZP01, or one to the last strip's data, which runs out.
  auto room = [&](int badPicture, int badPlane, bool planeRunsOut) {
    Bytes smap = Smap(Flat(80, kHeight));
    if (badPicture >= 0) WriteLE32(smap.data() + 8 + 4 * badPicture, static_cast<uint32_t>(smap.size()));
    std::vector<Bytes> zs(80, FlatPlane(0x5A, kHeight));
    // Strip 79's z-plane is one byte: it announces kHeight rows but carries none of them.
    if (planeRunsOut) zs[79] = Bytes{kHeight};  // a literal of eight rows with no bytes
    Bytes zp = PlaneBlock(ID_ZP01, zs);
    if (badPlane >= 0)
      WriteLE16(zp.data() + 8 + 2 * badPlane, planeRunsOut ? ReadLE16(zp.data() + 8 + 2 * 79) : 0xFFFF);
    EnterRoom(Image(ID_IM00, {smap, zp}), 80, kHeight, 2);
    return test::FatalMessage([&] { RedrawRoom(E()); });
  };
  // The plane fault at strip 3 comes before the picture fault at strip 7.
  EXPECT_THAT(room(7, 3, false), HasSubstr("Room 1 strip 3: offset 65535 outside its ZP01 block"));
  // With the faults swapped, the picture fault at strip 3 comes first. Its message names the SMAP.
  EXPECT_THAT(room(3, 7, false), HasSubstr("Room 1 strip 3: offset"));
  EXPECT_THAT(room(3, 7, false), HasSubstr("SMAP"));
  // Strip 2 reads strip 79's plane data and runs past the block. This comes before the picture
  // fault at strip 5.
  EXPECT_THAT(room(5, 2, true), HasSubstr("Room 1 strip 2: data runs past the end of its ZP01 block"));
  // Strips 2 and 3 are drawn side by side (a step codec: code 28, colour 3,
  // then keep the colour), yet a fault in one comes in its turn: strip
  // `runsOut` takes the last strip's data, a code alone, and `badPlane` has
  // an offset past its ZP01.
  auto pair = [&](int runsOut, int badPlane) {
    std::vector<Bytes> strips = Flat(80, kHeight);
    // Strips 2 and 3 share the same step-codec data: code 28, then colour 3 followed by 8 more
    // bytes.
    strips[2] = strips[3] = Bytes{28, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    // Strip 79 is code 28 with no colour byte after it.
    strips[79] = Bytes{28};
    Bytes smap = Smap(strips);
    // Strip runsOut is given strip 79's offset, so its data starts at the lone code byte and runs
    // out.
    WriteLE32(smap.data() + 8 + 4 * runsOut, ReadLE32(smap.data() + 8 + 4 * 79));
    Bytes zp = PlaneBlock(ID_ZP01, std::vector<Bytes>(80, FlatPlane(0x5A, kHeight)));
    WriteLE16(zp.data() + 8 + 2 * badPlane, 0xFFFF);
    EnterRoom(Image(ID_IM00, {smap, zp}), 80, kHeight, 2);
    return test::FatalMessage([&] { RedrawRoom(E()); });
  };
  // The plane fault at strip 2 wins over the data fault at strip 3, although the two strips are
  // drawn together.
  EXPECT_THAT(pair(3, 2), HasSubstr("Room 1 strip 2: offset 65535 outside its ZP01 block"));
  // Swapped: the data fault at strip 2 comes first.
  EXPECT_THAT(pair(2, 3), HasSubstr("Room 1 strip 2: data runs past the end of its SMAP block"));
  // A picture fault at strip 6: strips 0 to 5 have their planes, and no later strip has.
  room(6, -1, false);
  // Strips 0..5 got their 0x5A planes before strip 6 failed. Strips 6 and 7 still hold the zeroed
  // mask.
  for (int strip = 0; strip < 8; ++strip) EXPECT_EQ(Plane(1, strip, kHeight - 1) == 0x5A, strip < 6) << strip;
}

// --- bands, dirty ranges, copies ---

TEST_F(DrawTest, VirtualScreensAndTheirBuffers) {
  Engine& e = E();
  // Entries 0 and 1 of the colour table set the fill colours the new buffers are checked for
  // below.
  e.frame.colorTranslation[0] = 3;
  e.frame.colorTranslation[1] = 4;
  // Rows 0..39 become band 1 and rows 40..439 the main band 0, so band 0 is 400 rows tall. Rows
  // 440..479 become band 2.
  SetScreenLayout(e, 40, 440);
  // The front buffer holds the main band plus kScrollSpare extra bytes.
  EXPECT_EQ(GetGlobHeapSize(e, kGlobBuffer, 1), 640 * 400 + kScrollSpare);
  EXPECT_EQ(GetGlobHeapSize(e, kGlobBuffer, 2), 640 * 40);
  EXPECT_EQ(GetGlobHeapSize(e, kGlobBuffer, 3), 640 * 40);
  EXPECT_EQ(GetGlobHeapSize(e, kGlobBuffer, 4), 640 * 13);
  // No buffer 6 is allocated.
  EXPECT_EQ(GetRawGlobAddr(e, kGlobBuffer, 6), nullptr);
  // The last byte of the front buffer, inside its spare area, also holds the fill 3 (colour entry
  // 0).
  EXPECT_EQ(Buf(1)[640 * 400 + kScrollSpare - 1], 3);
  // The back buffer is filled with colour entry 1 instead.
  EXPECT_EQ(Buf(5)[0], 4);
  EXPECT_EQ(Buf(2)[0], 3);
  EXPECT_EQ(e.screen.bands[2].top, 440);
  // A new layout marks the main band dirty down to its 400-row bottom.
  EXPECT_EQ(e.screen.bands[0].bottomDirty[79], 400);
  SetScreenLayout(e, 0, 480);
  // With no top band, buffers 2 and 3 are freed and band 1 gets height 0.
  EXPECT_EQ(GetRawGlobAddr(e, kGlobBuffer, 2), nullptr);
  EXPECT_EQ(GetRawGlobAddr(e, kGlobBuffer, 3), nullptr);
  EXPECT_EQ(e.screen.bands[1].height, 0);
  // A top of 300 over a bottom of 200 is rejected as fatal.
  EXPECT_THAT(test::FatalMessage([&] { SetScreenLayout(e, 300, 200); }), HasSubstr("Illegal screen layout"));
}

TEST_F(DrawTest, FindVirtScreenByRow) {
  SetScreenLayout(E(), 40, 440);
  // Pairs of row and expected band for the 40/440 layout. Rows outside 0..479 give -1.
  const std::pair<int, int> cases[] = {{0, 1}, {39, 1}, {40, 0}, {439, 0}, {440, 2}, {479, 2}, {480, -1}, {-1, -1}};
  for (auto [row, band] : cases) {
    EXPECT_EQ(FindVirtScreen(E(), row), band) << row;
    // The lookup also stores its answer in currentBand, -1 included.
    EXPECT_EQ(E().screen.currentBand, band) << row;
  }
}

struct DirtyCase {
  int left, right, top, bottom;
  // Screen strips expected dirty, inclusive. Every strip outside that range must keep the clean
  // values (top 40, bottom 0).
  int firstDirty, lastDirty;  // screen strips; -1: none
};

TEST_F(DrawTest, MarkDirtyRectWidensStripsRoundingTowardZero) {
  const DirtyCase cases[] = {
      {-5, 3, 2, 9, 0, 0},        // -5 lies in strip 0
      {-20, -5, 2, 9, -1, -1},    // right of 0 or less: nothing on the screen
      {-20, -1, 2, 9, -1, -1},
      {630, 700, 0, 1, 78, 79},
      {640, 700, 0, 1, -1, -1},
      {16, 23, 50, 60, -1, -1},   // below the band
      {16, 23, -9, -1, -1, -1},   // above it
      {16, 31, -9, 99, 2, 3},     // cut to the band's rows
  };
  SetScreenLayout(E(), 0, 40);
  for (const DirtyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << ".." << c.right);
    // Resets every strip of band 0 to top 40, bottom 0 before each case.
    SetScreenDirtyRange(E(), 0, 40, 0);
    MarkDirtyRect(E(), 0, c.left, c.right, c.top, c.bottom, 0);
    const VirtualScreen& vs = E().screen.bands[0];
    for (int u = 0; u < kScreenStrips; ++u) {
      const bool dirty = c.firstDirty >= 0 && u >= c.firstDirty && u <= c.lastDirty;
      // A dirty strip's top is the rectangle's top, raised to 0 when negative; its bottom is the
      // rectangle's bottom, capped at 40.
      EXPECT_EQ(vs.topDirty[u], dirty ? std::max(c.top, 0) : 40) << u;
      EXPECT_EQ(vs.bottomDirty[u], dirty ? std::min(c.bottom, 40) : 0) << u;
    }
  }
}

TEST_F(DrawTest, MarkDirtyRectUsageGoesToRoomStrips) {
  std::vector<Bytes> strips(160, FlatStrip(1, 8));
  EnterRoom(Image(ID_IM00, {Smap(strips)}), 160, 8);
  SetCamera(640);
  // Pixels 0..15 are screen strips 0 and 1. With the camera at 640 these are room strips 40 and
  // 41, which get usage bit 5 (value 32).
  MarkDirtyRect(E(), 0, 0, 15, 0, 8, 1u << 5);
  for (int r = 0; r < kRoomStrips; ++r) EXPECT_EQ(E().screen.stripUsage[r], (r == 40 || r == 41) ? 32u : 0u) << r;
}

TEST_F(DrawTest, RestoreBackgroundRectWiderThanTheScreenIsCut) {
  std::vector<Bytes> strips(160, FlatStrip(1, 8));
  EnterRoom(Image(ID_IM00, {Smap(strips)}), 160, 8);
  SetCamera(640);  // the screen shows room pixels 320..959
  SetScreenDirtyRange(E(), 0, 8, 0);
  // The rectangle runs from x -100 to 1000, far past both edges; rows 2..3.
  RestoreBackgroundRect(E(), -100, 2, 1000, 3);
  // The cut keeps room x 320..959, the columns on the screen. Buffer columns equal room x here
  // (see Back).
  EXPECT_EQ(Front(320, 2), kOldBack);
  EXPECT_EQ(Front(959, 3), kOldBack);
  EXPECT_EQ(Front(319, 2), kOldFront);
  EXPECT_EQ(Front(960, 3), kOldFront);
  // Rows 1 and 4 lie just outside the rectangle.
  EXPECT_EQ(Front(500, 1), kOldFront);
  EXPECT_EQ(Front(500, 4), kOldFront);
  for (int u = 0; u < kScreenStrips; ++u) {
    EXPECT_EQ(E().screen.bands[0].topDirty[u], 2);
    // A bottom of 4 shows that row 3 is included: the rectangle's bottom edge is inclusive.
    EXPECT_EQ(E().screen.bands[0].bottomDirty[u], 4);
  }
  // A width over 640 and a height of 0 are both rejected as fatal.
  EXPECT_THAT(test::FatalMessage([&] { CopyBufferBox(E(), Buf(1), Buf(5), 641, 1); }),
              HasSubstr("Invalid dimension (641,1) passed to CopyBufferBox()"));
  EXPECT_THAT(test::FatalMessage([&] { CopyBufferBox(E(), Buf(1), Buf(5), 8, 0); }),
              HasSubstr("Invalid dimension (8,0) passed to CopyBufferBox()"));
}

TEST_F(DrawTest, RestoreStripKeepingTextLeavesPixelsUnderText) {
  std::vector<Bytes> strips(80, FlatStrip(1, 8));
  EnterRoom(Image(ID_IM00, {Smap(strips)}), 80, 8);
  // Bits 7 and 0 of the mask byte cover pixels 48 and 55, the first and last columns of strip 6.
  Buf(kMaskBuffer)[kMaskPitch * 2 + 6] = 0x81;  // text over the outer pixels of row 2 of strip 6
  ScreenState& s = E().screen;
  s.currentBand = 0;
  // Restores room strip 6, rows 1..3 of band 0.
  s.stripRoom = 6;
  s.stripTop = 1;
  s.stripHeight = 3;
  RestoreStripKeepingText(E());
  // The two pixels under text keep the front buffer's old value.
  EXPECT_EQ(Front(48, 2), kOldFront);
  EXPECT_EQ(Front(55, 2), kOldFront);
  // Pixels 49..54 of row 2 have clear mask bits, so they are restored from the back buffer.
  for (int x = 49; x < 55; ++x) EXPECT_EQ(Front(x, 2), kOldBack) << x;
  EXPECT_TRUE(StripIs(1, 6, 1, 2, kOldBack));
  EXPECT_TRUE(StripIs(1, 6, 3, 4, kOldBack));
  // Rows 0 and 4..7 lie outside stripTop..stripTop + stripHeight and stay untouched.
  EXPECT_TRUE(StripIs(1, 6, 0, 1, kOldFront));
  EXPECT_TRUE(StripIs(1, 6, 4, 8, kOldFront));
}

TEST(DrawRects, IntersectClipAndPoints) {
  struct Case {
    Rect rect, clip;
    int32_t meets;
    Rect cut;
  };
  // Rectangles include their edges. A case that does not meet leaves the rectangle unchanged.
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, 1, {5, 5, 10, 10}},
      {{0, 0, 10, 10}, {10, 10, 20, 20}, 1, {10, 10, 10, 10}},  // a shared corner meets
      {{0, 0, 10, 10}, {11, 0, 20, 20}, 0, {0, 0, 10, 10}},
      {{-5, -5, 700, 500}, {0, 0, 639, 479}, 1, {0, 0, 639, 479}},
  };
  for (const Case& c : cases) {
    Rect r = c.rect;
    EXPECT_EQ(IntersectRect(r, c.clip), c.meets);
    EXPECT_EQ(std::tie(r.left, r.top, r.right, r.bottom), std::tie(c.cut.left, c.cut.top, c.cut.right, c.cut.bottom));
  }
  // dst sticks out 10 columns left of the clip and 20 rows below it.
  Rect src{100, 200, 139, 229}, dst{-10, 470, 29, 499};
  // The same trims apply to src. Its left edge moves right by 10 (to 110) and its bottom up by 20
  // (to 209), keeping the two rectangles the same size.
  ClipRectPair(src, dst, Rect{0, 0, 639, 479});
  EXPECT_EQ(std::tie(src.left, src.top, src.right, src.bottom), std::make_tuple(110, 200, 139, 209));
  EXPECT_EQ(std::tie(dst.left, dst.top, dst.right, dst.bottom), std::make_tuple(0, 470, 29, 479));
  const Rect r{0, 0, 10, 5};
  EXPECT_EQ(PointInRect(r, {0, 0}), 1);
  // The corner (10, 5) is inside, because the right and bottom edges are inclusive.
  EXPECT_EQ(PointInRect(r, {10, 5}), 1);
  EXPECT_EQ(PointInRect(r, {11, 5}), 0);
  EXPECT_EQ(PointInRect(r, {-1, 2}), 0);
}

// --- camera ---

struct CameraCase {
  int32_t width, camera, dest, min, max;
  // var24 is the expected camera variable, where -1 means MoveCamera did not write it. The test
  // sets the variable to -1 before each call.
  int32_t want, var24;  // var24 -1: not written
};

TEST_F(DrawTest, CameraStepsAndClamps) {
  const CameraCase cases[] = {
      {160, 320, 400, 320, 960, 328, 328},   // one strip toward the destination
      {160, 400, 320, 320, 960, 392, 392},
      {160, 320, 324, 320, 960, 320, 320},   // up and back down: less than a strip away
      {160, 333, 333, 320, 960, 328, 328},   // rounded down to a strip
      {160, 320, 320, 400, 960, 328, -1},    // below the minimum: a step up, no variable
      {160, 1000, 960, 320, 960, 960, -1},   // above the maximum: a step down, kept in the room
      {160, 960, 2000, 0, 5000, 960, 960},   // the room's right edge
      {160, 320, 0, 0, 5000, 320, 320},      // the screen's left edge
      {80, 320, 320, 320, 320, 320, 320},
  };
  Engine& e = E();
  for (const CameraCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.camera << " -> " << c.dest);
    e.room.widthStrips = c.width;
    e.screen.cameraX = c.camera;
    e.screen.destX = c.dest;
    WriteVar(e, kVarCameraMinX, c.min);
    WriteVar(e, kVarCameraMaxX, c.max);
    WriteVar(e, kVarCameraX, -1);
    MoveCamera(e);
    EXPECT_EQ(e.screen.cameraX, c.want);
    EXPECT_EQ(ReadVar(e, kVarCameraX), c.var24);
    // The screen's 80 strips are centred on the camera. At 328 they run from strip 1 through strip
    // 80.
    EXPECT_EQ(e.screen.firstStrip, c.want / 8 - 40);
    EXPECT_EQ(e.screen.lastStrip, c.want / 8 + 39);
    // The scroll offset is the pixel x of the first visible strip. For example, a camera at 640
    // gives 320.
    EXPECT_EQ(ScrollOffset(e), 8 * (c.want / 8 - 40));
  }
}

TEST_F(DrawTest, CameraScriptStartsWhenTheCameraMovesAndOnEverySetCameraAt) {
  Engine& e = E();
  e.room.widthStrips = 160;
  // Makes script 2 the camera script. Script 2 writes 7 to variable 100, so variable 100 shows
  // whether it ran.
  WriteVar(e, kVarCameraScript, 2);
  WriteVar(e, kVarCameraMinX, 320);
  WriteVar(e, kVarCameraMaxX, 960);
  e.screen.cameraX = e.screen.destX = 320;
  MoveCamera(e);
  // Camera and destination are equal, so there is no move and the script does not run.
  EXPECT_EQ(ReadVar(e, 100), 0);  // did not move
  e.screen.destX = 400;
  MoveCamera(e);
  EXPECT_EQ(ReadVar(e, 100), 7);

  WriteVar(e, 100, 0);
  // SetCameraAt starts the camera script even when the position does not change.
  SetCameraAt(e, e.screen.cameraX);  // in place: the script starts all the same
  EXPECT_EQ(ReadVar(e, 100), 7);

  // The position is clamped to the maximum of 960, while destX keeps the requested 5000.
  SetCameraAt(e, 5000);  // clamped to the maximum, no rounding
  EXPECT_EQ(e.screen.cameraX, 960);
  EXPECT_EQ(e.screen.destX, 5000);
  EXPECT_EQ(ReadVar(e, kVarCameraX), 960);
  SetCameraAt(e, 333);
  // Unlike MoveCamera, SetCameraAt does not round 333 down to a strip.
  EXPECT_EQ(e.screen.cameraX, 333);

  e.screen.cameraMode = 2;  // following an actor: only a jump of more than 320 places it
  // 600 is only 267 pixels from 333, so in mode 2 the camera stays and only destX is updated.
  SetCameraAt(e, 600);
  EXPECT_EQ(e.screen.cameraX, 333);
  EXPECT_EQ(e.screen.destX, 600);
  // 700 is 367 pixels away, more than 320, so the camera is placed there.
  SetCameraAt(e, 700);
  EXPECT_EQ(e.screen.cameraX, 700);
}

}  // namespace
}  // namespace qm
