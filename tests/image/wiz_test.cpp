/*
 * Tests for the AWIZ image code: pictures are generated here, built into image globs, loaded into
 * a script game and then drawn, decoded, captured or broken. Results are checked pixel for pixel
 * against buffer 5 (background) and buffer 1 (front). The WizTest fixture needs Load before
 * anything else, because Load creates the engine's globs, screens and palette and fills both
 * buffers. Expected models a correct draw by pasting a picture's non-transparent pixels over a
 * fill colour. Other tests read the engine's state directly, such as dirty strips, the draw queue,
 * the mask planes and the RMAP block, to show what a draw left behind.
 */
#include "image/wiz.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "packer/wiz_source.h"
#include "platform/files.h"
#include "platform/video.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "room/runlength.h"
#include "script/capture.h"
#include "room/drawing.h"
#include "room/palette.h"
#include "script/arrays.h"
#include "core/vars.h"
#include "support/script_fixture.h"

namespace qm {
namespace {

using test::Code;
using testing::HasSubstr;

// SourcePixel only yields 5, 40..42 and 60..109, so a byte still holding 200 or 201 was never
// written by a draw.
constexpr uint8_t kBack = 200, kFront = 201;

// A picture with transparent pixels (5), runs and single pixels: pixel (x, y)
// of a w x h picture.
uint8_t SourcePixel(int x, int y) {
  // Scatters transparent pixels over the picture, e.g. (0,0), (7,0) and (5,1), so they interrupt
  // runs and literals at varying places.
  if ((x + 2 * y) % 7 == 0) return 5;
  // Rows 0, 3, 6, ... hold stretches of four equal colours (x 0..3 give 40, x 4..7 give 41, x
  // 8..11 give 42), cut only where the transparent test above hits first.
  if (y % 3 == 0) return static_cast<uint8_t>(40 + x / 4 % 3);  // runs
  // Neighbouring pixels differ by 13 modulo 50, so these rows never repeat a colour and encode as
  // literals.
  return static_cast<uint8_t>(60 + (x * 13 + y * 7) % 50);
}

Image Picture(int w, int h, uint8_t (*pixel)(int, int) = SourcePixel) {
  Image p;
  p.width = w;
  p.height = h;
  // The product is taken in size_t, so large sizes do not overflow int.
  p.pixels.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.pixels[static_cast<size_t>(y) * w + x] = pixel(x, y);
  // Entry i is (i, i/2, 30), a palette unlike the engine's, so that palette loading and remapping
  // give visible differences.
  for (int i = 0; i < 256; ++i) {  // a palette of its own: reds
    p.palette[3 * i] = static_cast<uint8_t>(i);
    p.palette[3 * i + 1] = static_cast<uint8_t>(i / 2);
    p.palette[3 * i + 2] = 30;
  }
  return p;
}

// Image 1: 30 x 20 with palette and remap table; image 2: 12 x 9, plain; image
// 3: 640 x 480. Script 2 runs `script`.
class WizTest : public testing::Test {
 protected:
  void Load(const Code& script = Code().op("end-script")) {
    WizOptions full;
    // Only image 1 carries a palette, a remap block and the hotspot (3, 4); image 2 is built with
    // default options and reports hotspot (0, 0).
    full.palette = full.remap = true;
    full.hotspot = std::make_pair(3, 4);
    GameBuilder g = test::ScriptGame({{1, Code().op("end-script")}, {2, script}});
    g.SetMax(kMaxImages, 8);
    g.AddGlob(kGlobImages, 1, BuildWizImage(one, full), 1);
    g.AddGlob(kGlobImages, 2, BuildWizImage(two, {}), 1);
    g.AddGlob(kGlobImages, 3, BuildWizImage(Picture(640, 480), {}), 1);
    test::LoadGame(t, g, 3 << 20);
    SetUpVirtualScreens(e);
    PG_InitSimpleGraphics(e);
    LoadTestPalette(e);
    std::memset(Buf(5), kBack, 640 * 480);
    std::memset(Buf(1), kFront, 640 * 480);
    // With no full redraw pending, script draws happen at once; the queue test sets this flag to 1
    // to make them wait.
    e.screen.fullRedraw = 0;
  }
  uint8_t* Buf(int n) { return GetGlobAddr(e, kGlobBuffer, n); }
  // Buffer n as it should be with picture p drawn at (x, y) over `fill`.
  static std::vector<uint8_t> Expected(const Image& p, int x, int y, uint8_t fill,
                                       const std::function<uint8_t(uint8_t)>& map = {}) {
    // Starts from the untouched fill and overwrites only the pixels that a correct draw must
    // change.
    std::vector<uint8_t> out(640 * 480, fill);
    for (int j = 0; j < p.height; ++j)
      for (int i = 0; i < p.width; ++i) {
        const uint8_t v = p.pixels[static_cast<size_t>(j) * p.width + i];
        // Transparent colour 5 and any pixel outside 640 x 480 are skipped; at x = 625, columns
        // 15..29 of a 30-wide picture fall off the right edge.
        if (v == 5 || x + i < 0 || x + i >= 640 || y + j < 0 || y + j >= 480) continue;
        // map, when given, stands in for the remap table, so the same model serves both plain and
        // remapped draws.
        out[static_cast<size_t>(y + j) * 640 + x + i] = map ? map(v) : v;
      }
    return out;
  }
  std::vector<uint8_t> Screen(int n) { return std::vector<uint8_t>(Buf(n), Buf(n) + 640 * 480); }
  // A strip is dirty when its top is at or above its bottom; ClearDirty restores the empty state
  // of top 480, bottom 0.
  bool AnyDirty() {
    for (int u = 0; u < kScreenStrips; ++u)
      if (e.screen.bands[0].topDirty[u] <= e.screen.bands[0].bottomDirty[u]) return true;
    return false;
  }
  void ClearDirty() {
    for (int u = 0; u < kScreenStrips; ++u) {
      e.screen.bands[0].topDirty[u] = 480;
      e.screen.bands[0].bottomDirty[u] = 0;
    }
  }
  // The image glob, to break it.
  Bytes Glob(int n) {
    // Copies the whole glob, headers included, so that tests can cut blocks out of it and rebuild
    // a damaged image.
    const uint8_t* p = GetGlobAddr(e, kGlobImages, n);
    return Bytes(p, p + GetGlobHeapSize(e, kGlobImages, n));
  }
  void PutGlob(int n, const Bytes& b) {
    // Allocates glob n afresh at the new size before copying, so the damaged bytes fully replace
    // the old image.
    std::memcpy(AllocateGlob(e, kGlobImages, n, static_cast<int32_t>(b.size())), b.data(), b.size());
  }
  void RunScript2() {
    StartScriptWithArgs(e, 2, 0, 0, 0, 0);
    test::Frame(e);
  }

  Image one = Picture(30, 20);
  Image two = Picture(12, 9);
  test::TestEngine t;
  Engine& e = *t;
};

TEST_F(WizTest, DrawsLandWhereTheFlagsSayClippedToTheScreen) {
  Load();
  struct Case {
    int x, y, flags;
    bool back, front, dirty;  // the picture lands in the background / front buffer; dirty marks made
  };
  const Case cases[] = {
      {100, 50, 0, true, true, true},         // background, then copied to the front
      {-10, -5, 0, true, true, true},         // partly off the top left
      {625, 470, 0, true, true, true},        // partly off the bottom right
      {100, 50, kWizFront, false, true, true},
      {100, 50, kWizMarkOnly, true, false, true},
      {700, 50, 0, false, false, false},  // wholly off the screen: nothing drawn or marked
      {-30, 50, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " flags " << c.flags);
    std::memset(Buf(5), kBack, 640 * 480);
    std::memset(Buf(1), kFront, 640 * 480);
    ClearDirty();
    DrawWizImage(e, 1, c.x, c.y, c.flags);
    // Where no background draw is expected, buffer 5 must still be uniformly kBack.
    EXPECT_EQ(Screen(5), c.back ? Expected(one, c.x, c.y, kBack) : std::vector<uint8_t>(640 * 480, kBack));
    // Front-only drawing puts the picture straight over kFront, with no copy from the background.
    if (c.front && !c.back) {
      EXPECT_EQ(Screen(1), Expected(one, c.x, c.y, kFront));
    } else if (c.front) {
      // The image's rectangle, clipped, is copied from the background.
      std::vector<uint8_t> want(640 * 480, kFront);
      const std::vector<uint8_t> back = Expected(one, c.x, c.y, kBack);
      // The loop bounds clip the picture's rectangle to the screen; at (-10, -5) only columns
      // 0..19 and rows 0..14 are copied, transparent pixels included, because the copy is from the
      // background.
      for (int y = std::max(c.y, 0); y < std::min(c.y + one.height, 480); ++y)
        for (int x = std::max(c.x, 0); x < std::min(c.x + one.width, 640); ++x) want[y * 640 + x] = back[y * 640 + x];
      EXPECT_EQ(Screen(1), want);
    } else {
      EXPECT_EQ(Screen(1), std::vector<uint8_t>(640 * 480, kFront));
    }
    EXPECT_EQ(AnyDirty(), c.dirty);
  }
}

TEST_F(WizTest, PrivateBufferHoldsThePictureWithColour5WhereTransparent) {
  Load();
  std::vector<uint8_t> pixels;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(DecodeWizImage(e, 2, pixels, w, h));
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 9);
  EXPECT_EQ(pixels, two.pixels);
  int32_t hx = 0, hy = 0;
  GetWizHotspot(e, 1, hx, hy);
  EXPECT_EQ(std::make_pair(hx, hy), std::make_pair(3, 4));
  GetWizHotspot(e, 2, hx, hy);
  EXPECT_EQ(std::make_pair(hx, hy), std::make_pair(0, 0));
  EXPECT_EQ(GetWizWidth(e, 1), 30);
  EXPECT_EQ(GetWizHeight(e, 1), 20);
  // Nothing reaches the screen.
  DrawWizImage(e, 2, 0, 0, kWizPrivate);
  EXPECT_EQ(Screen(5), std::vector<uint8_t>(640 * 480, kBack));
}

TEST_F(WizTest, PaletteFlagLoadsTheImagesColours) {
  Load();
  DrawWizImage(e, 1, 0, 0, kWizLoadPalette);
  EXPECT_EQ(0, std::memcmp(e.palette.rgb, one.palette.data(), 768));
}

// The nearest engine colour 10..245 to each source colour, the highest on a tie.
std::vector<uint8_t> NearestColours(const uint8_t* engine, const uint8_t* source) {
  // Colours 0..9 and 246..255 map to themselves; only 10..245 are matched.
  std::vector<uint8_t> map(256);
  for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i);
  for (int i = 10; i <= 245; ++i) {
    long best = -1;
    // j runs down from 245 and a candidate replaces the best only when strictly nearer, so on a
    // tie the highest index stays.
    for (int j = 245; j >= 10; --j) {
      long d = 0;
      // Squared distance summed over red, green and blue.
      for (int k = 0; k < 3; ++k) d += long(engine[3 * j + k] - source[3 * i + k]) * (engine[3 * j + k] - source[3 * i + k]);
      if (best < 0 || d < best) {
        best = d;
        map[i] = static_cast<uint8_t>(j);
      }
    }
  }
  return map;
}

TEST_F(WizTest, RemapDrawsTheNearestColoursAndRebuildsOnlyForANewPalette) {
  Load();
  // The map is computed from the palette in force at the first draw; that palette's entry 0 is
  // changed later, but entry 0 lies outside the matched range 10..245, so the same map must hold
  // afterwards.
  const std::vector<uint8_t> map = NearestColours(e.palette.rgb, one.palette.data());
  DrawWizImage(e, 1, 10, 10, kWizRemap | kWizFront);
  EXPECT_EQ(Screen(1), Expected(one, 10, 10, kFront, [&](uint8_t v) { return map[v]; }));

  // The table lives in the image with the stamp it was made for: a second
  // draw under the same palette uses it as it stands.
  uint8_t* rmap = const_cast<uint8_t*>(findBlock(e, ID_RMAP, GetGlobAddr(e, kGlobImages, 1)));
  ASSERT_NE(rmap, nullptr);
  // The RMAP payload holds the palette stamp at offset 8 and the 256-entry table from offset 12.
  EXPECT_EQ(static_cast<int32_t>(ReadLE32(rmap + 8)), GetPaletteStamp(e));
  // Overwriting the table makes reuse visible: pixel (1, 0) has colour 40, so at (11, 10) it must
  // come out as 7 rather than its nearest colour.
  for (int i = 10; i <= 245; ++i) rmap[12 + i] = 7;
  DrawWizImage(e, 1, 10, 10, kWizRemap | kWizFront);
  EXPECT_EQ(Buf(1)[10 * 640 + 11], 7);

  // A palette change makes it anew.
  SetPaletteColor(e, 0, 1, 2, 3);
  DrawWizImage(e, 1, 10, 10, kWizRemap | kWizFront);
  // A changed stamp forces a rebuild, which overwrites the 7s with the nearest colours again.
  EXPECT_EQ(Screen(1), Expected(one, 10, 10, kFront, [&](uint8_t v) { return map[v]; }));
}

TEST_F(WizTest, ZPlaneFlagsSetAndClearTheOpaquePixelsBitsOnly) {
  Load();
  // Each mask plane is planeSize bytes and plane p starts at p * planeSize; with two planes, plane
  // 1 is the one the image stamps.
  const int32_t planeSize = 480 * kMaskPitch + 320;
  e.room.planeCount = 2;
  for (int p = 0; p < kMaxPlanes; ++p) e.room.planeStarts[p] = p * planeSize;
  std::memset(AllocateGlob(e, kGlobBuffer, kMaskBuffer, 2 * planeSize), 0, 2 * planeSize);
  // The address is read on each call, so it follows the mask glob if that glob is reallocated.
  const auto plane = [&] { return GetGlobAddr(e, kGlobBuffer, kMaskBuffer) + planeSize; };
  DrawWizImage(e, 2, 16, 4, kWizSetZ);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      // Pixel x is bit 7 - x % 8 of byte x / 8, most significant bit first; e.g. x 16 is the top
      // bit of byte 2. A bit is set only where image 2 (placed at 16..27, 4..12) is opaque.
      const bool opaque = x >= 16 && x < 28 && y >= 4 && y < 13 && SourcePixel(x - 16, y - 4) != 5;
      ASSERT_EQ((plane()[y * kMaskPitch + x / 8] >> (7 - x % 8)) & 1, opaque ? 1 : 0) << x << "," << y;
    }
  EXPECT_EQ(Screen(5), std::vector<uint8_t>(640 * 480, kBack));  // no colours drawn
  // Byte 2 of row 4 in plane 0 is where the image's first column would land if stamped there.
  EXPECT_EQ(GetGlobAddr(e, kGlobBuffer, kMaskBuffer)[4 * kMaskPitch + 2], 0);  // the text plane untouched
  // All bits start set, so the clear must leave exactly the transparent pixels' bits at 1.
  std::memset(plane(), 0xFF, planeSize);
  DrawWizImage(e, 2, 16, 4, kWizClearZ);
  for (int x = 16; x < 28; ++x)
    EXPECT_EQ((plane()[4 * kMaskPitch + x / 8] >> (7 - x % 8)) & 1, SourcePixel(x - 16, 0) == 5 ? 1 : 0);

  // A room without z-planes has no plane 1 to stamp: nothing is written.
  e.room.planeCount = 1;
  // The mask is sized for one plane only; any write to a plane 1 would fall outside it.
  std::memset(AllocateGlob(e, kGlobBuffer, kMaskBuffer, planeSize), 0, planeSize);
  DrawWizImage(e, 2, 16, 4, kWizSetZ);
  const uint8_t* mask = GetGlobAddr(e, kGlobBuffer, kMaskBuffer);
  EXPECT_EQ(std::vector<uint8_t>(mask, mask + planeSize), std::vector<uint8_t>(planeSize, 0));
}

TEST_F(WizTest, DrawsWaitForTheRoomRedrawAndTheQueueHolds255) {
  // The script pushes image 2, x 5, y 6 and the front flag, then runs draw-wiz.
  Load(Code().push(2).push(5).push(6).push(kWizFront).op("draw-wiz").op("end-script"));
  e.screen.fullRedraw = 1;
  RunScript2();
  EXPECT_EQ(Screen(1), std::vector<uint8_t>(640 * 480, kFront));
  // With fullRedraw set, the script's draw is queued rather than drawn; FlushWizQueue empties the
  // queue and performs the draw.
  ASSERT_EQ(e.image.wizQueueLength, 1);
  FlushWizQueue(e);
  EXPECT_EQ(e.image.wizQueueLength, 0);
  EXPECT_EQ(Screen(1), Expected(two, 5, 6, kFront));

  e.screen.fullRedraw = 0;  // no redraw pending: drawn at once
  std::memset(Buf(1), kFront, 640 * 480);
  RunScript2();
  EXPECT_EQ(Screen(1), Expected(two, 5, 6, kFront));
  EXPECT_EQ(e.image.wizQueueLength, 0);

  // 255 entries fill the queue; the 256th is fatal.
  for (int i = 0; i < 255; ++i) QueueWizImage(e, 2, i, 0, 0);
  EXPECT_THAT(test::FatalMessage([&] { QueueWizImage(e, 2, 0, 0, 0); }),
              HasSubstr("Wiz buffer overflow max 255 draw-images"));
  ClearWizQueue(e);
  EXPECT_EQ(e.image.wizQueueLength, 0);
}

TEST(WizRowCode, RowsEncodeByTheCaptureRules) {
  struct Case {
    std::vector<uint8_t> row;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> distinct(70);
  for (int i = 0; i < 70; ++i) distinct[i] = static_cast<uint8_t>(100 + i);
  // A tag byte's lowest bit marks a transparent count held in the upper seven bits (up to 127).
  // Otherwise, low bits 10 mark a run whose length minus one is in the upper six bits, followed by
  // its colour. Low bits 00 mark literals whose count minus one is in the upper six bits, followed
  // by the pixels. This case needs 64 literals and then 6 more.
  std::vector<uint8_t> distinctBytes{63 << 2};
  distinctBytes.insert(distinctBytes.end(), distinct.begin(), distinct.begin() + 64);
  distinctBytes.push_back(5 << 2);
  distinctBytes.insert(distinctBytes.end(), distinct.begin() + 64, distinct.end());
  const Case cases[] = {
      {{5, 5, 5}, {}},                                // all transparent: count 0
      {std::vector<uint8_t>(128, 5), {}},             //
      {[] { auto r = std::vector<uint8_t>(128, 5); r.push_back(9); return r; }(), {255, 3, 0, 9}},  // 127 + 1, then 9
      {{9, 9, 9, 5, 5}, {2 << 2 | 2, 9, 2 << 1 | 1}},  // a run, then transparent
      {{1, 2, 3}, {2 << 2, 1, 2, 3}},                 // literals
      {{1, 2, 2, 2, 3}, {0, 1, 2 << 2 | 2, 2, 0, 3}},  // a third equal pixel ends the literals
      {{1, 2, 2, 3}, {3 << 2, 1, 2, 2, 3}},           // two equal pixels stay literal
      {{7, 7, 1}, {1 << 2 | 2, 7, 0, 1}},             // equal first two: a run
      {std::vector<uint8_t>(130, 9), {63 << 2 | 2, 9, 63 << 2 | 2, 9, 1 << 2 | 2, 9}},  // runs end at 128
      {distinct, distinctBytes},
  };
  for (const Case& c : cases) {
    const int32_t n = static_cast<int32_t>(c.row.size());
    // A null output asks only for the encoded length, which must match before the second call
    // writes the bytes.
    ASSERT_EQ(EncodeWizRow(c.row.data(), n, nullptr), static_cast<int32_t>(c.bytes.size()));
    std::vector<uint8_t> out(c.bytes.size());
    EncodeWizRow(c.row.data(), n, out.data());
    EXPECT_EQ(out, c.bytes);
  }
}

TEST_F(WizTest, CapturedImagesDrawBackTheSamePixels) {
  Load(Code().push(4).push(30).push(40).push(10).push(20).op("capture-wiz").op("end-script"));
  // A linear congruential sequence fills the front buffer. Its top byte below 60 gives transparent
  // 5, below 120 gives colours 20..23 that change every 50 pixels and so form runs, and otherwise
  // gives the byte itself.
  uint32_t seed = 99;
  for (int i = 0; i < 640 * 480; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 24;
    Buf(1)[i] = r < 60 ? 5 : r < 120 ? static_cast<uint8_t>(i / 50 % 4 + 20) : static_cast<uint8_t>(r);
  }
  const std::vector<uint8_t> front = Screen(1);
  struct Case {
    int l, t, r, b;
    int left, top, width, height;  // the rectangle captured
  };
  // Bounds are inclusive: 150..200 by 90..100 gives 51 x 11. Clipping 600..700 to the screen
  // leaves 600..639, which is 40 wide.
  const Case cases[] = {
      {0, 0, 639, 479, 0, 0, 640, 480},
      {200, 100, 150, 90, 150, 90, 51, 11},    // reversed: swapped
      {600, 470, 700, 500, 600, 470, 40, 10},  // clipped: the clipped size
      {-5, -5, 3, 3, 0, 0, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.l << "," << c.t << "," << c.r << "," << c.b);
    // The capture reads the front buffer, which is why its pixels are compared with the front
    // snapshot.
    CaptureWizImage(e, 5, c.l, c.t, c.r, c.b);
    EXPECT_TRUE(ISGLOBMODIFIED(e, kGlobImages, 5));
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(DecodeWizImage(e, 5, pixels, w, h));
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(pixels[y * w + x], front[(c.top + y) * 640 + c.left + x]) << x << "," << y;
  }
  // A rectangle lying wholly off the screen clips to nothing and is fatal.
  EXPECT_THAT(test::FatalMessage([&] { CaptureWizImage(e, 5, 700, 10, 720, 20); }),
              HasSubstr("] Build wiz incorrect size (700,10,720,20)"));

  // By script (30, 40, 10, 20: reversed both ways), then drawn elsewhere:
  // the same pixels as the captured ones (colour 5 transparent).
  RunScript2();
  std::memset(Buf(5), kBack, 640 * 480);
  DrawWizImage(e, 4, 300, 200, 0);
  // The script's 10..30 by 20..40, taken inclusively, is 21 x 21.
  EXPECT_EQ(GetWizWidth(e, 4), 21);
  EXPECT_EQ(GetWizHeight(e, 4), 21);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) {
      const uint8_t v = front[(20 + y) * 640 + 10 + x];
      // Captured colour 5 is transparent when drawn back, so those pixels keep kBack.
      ASSERT_EQ(Buf(5)[(200 + y) * 640 + 300 + x], v == 5 ? kBack : v);
    }
}

TEST_F(WizTest, KernelCaptureOfTheScreenDrawsBack) {
  // kernel-get 1 captures band 0's background into an array; kernel-set 1 draws it.
  Load(Code()
           .list({1, 10, 20, 49, 39})
           .op("kernel-get")
           .write(150)
           .push(1)
           .op("push-var")
           .u16(150)
           .push(100)
           .push(100)
           .push(139)
           .push(119)
           .push(6)
           .op("kernel-set")
           .op("end-script"));
  // 251 does not divide 640, so every row differs from its neighbours and a shifted copy would be
  // caught.
  for (int i = 0; i < 640 * 480; ++i) Buf(5)[i] = static_cast<uint8_t>(i % 251);
  const std::vector<uint8_t> back = Screen(5);
  RunScript2();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      // The array is drawn to (100, 100)..(139, 119) in both buffers, each pixel from (10, 20) +
      // (x, y) of the original background.
      ASSERT_EQ(Buf(1)[(100 + y) * 640 + 100 + x], back[(20 + y) * 640 + 10 + x]) << x << "," << y;
      ASSERT_EQ(Buf(5)[(100 + y) * 640 + 100 + x], back[(20 + y) * 640 + 10 + x]) << x << "," << y;
    }
}

TEST_F(WizTest, DrawLineDrawsTheImageAtItsPointsAndPrintWizTakesItsOperand) {
  // Every third moved point of (0, 0)..(9, 0) and the last: x = 0, 1, 4, 7, 9.
  Load(Code().push(0).push(0).push(9).push(0).push(2).push(3).op("draw-line").u8(63).push(2).op("print-wiz")
           .op("end-script"));
  RunScript2();
  std::vector<uint8_t> want(640 * 480, kBack);
  // The copies are pasted in order, each over the result of the last, matching the overlap of
  // successive draws.
  for (int x : {0, 1, 4, 7, 9}) {
    const std::vector<uint8_t> one = Expected(two, x, 0, kBack);
    for (size_t i = 0; i < want.size(); ++i)
      if (one[i] != kBack) want[i] = one[i];
  }
  EXPECT_EQ(Screen(5), want);
  // An empty stack shows that draw-line and print-wiz popped every operand pushed.
  EXPECT_EQ(e.script.sp, 0);
}

TEST_F(WizTest, BadImagesAreFatalNamingTheImage) {
  Load();
  const Bytes good = Glob(2);
  const auto withPayload = [](uint32_t id, Bytes payload) { return MakeBlock(id, payload); };
  // Cuts the WIZD payload from the tail of the good glob: its size minus the 8-byte AWIZ header,
  // the 20-byte WIZH block and WIZD's own 8-byte header.
  const Bytes wizd = MakeBlock(ID_WIZD, Bytes(good.end() - (GetGlobHeapSize(e, kGlobImages, 2) - 8 - 20 - 8),
                                              good.end()));
  const auto header = [&](int32_t type, int32_t w, int32_t h) {
    BlockWriter b;
    b.Begin(ID_WIZH).I32(type).I32(w).I32(h).End();
    return b.Take();
  };
  struct Case {
    const char* what;
    Bytes glob;
    int flags;
    const char* message;
  };
  Bytes shortRows = MakeContainer(ID_AWIZ, {header(1, 12, 30), wizd});
  // The row's little-endian length 0x0010 claims 16 bytes, but only two follow in the block.
  Bytes longRow = MakeContainer(ID_AWIZ, {header(1, 12, 9), MakeBlock(ID_WIZD, Bytes{0x10, 0x00, 0x02, 0x07})});
  Bytes overlong = MakeContainer(ID_AWIZ, {header(1, 12, 9), wizd});
  // Offset 4 + 8 + 20 passes the AWIZ header and the WIZH block to the size field after WIZD's
  // tag; block sizes are big-endian.
  WriteBE32(overlong.data() + 4 + 8 + 20, 5000);  // "WIZD" says 5000 bytes
  const Case cases[] = {
      {"no header", MakeContainer(ID_AWIZ, {wizd}), 0, "images 2 missing header"},
      {"short header", MakeContainer(ID_AWIZ, {MakeBlock(ID_WIZH, Bytes(8, 1)), wizd}), 0, "images 2: its WIZH block holds 8 bytes, needs 12"},
      {"type 2", MakeContainer(ID_AWIZ, {header(2, 12, 9), wizd}), 0, "images 2 has invalid compression type 2"},
      {"width 0", MakeContainer(ID_AWIZ, {header(1, 0, 9), wizd}), 0, "images 2 has a size of 0 x 9 (1 to 32767 each)"},
      {"height 40000", MakeContainer(ID_AWIZ, {header(1, 12, 40000), wizd}), kWizPrivate, "images 2 has a size of 12 x 40000"},
      {"no data", MakeContainer(ID_AWIZ, {header(1, 12, 9)}), 0, "images 2 missing data block"},
      {"WIZD past the glob", overlong, 0, "images 2: block 'WIZD' of 5000 bytes runs past the end of its AWIZ block"},
      {"rows missing", shortRows, 0, "images 2: its WIZD block holds 9 rows, the header promises 30"},
      {"row past WIZD", longRow, 0, "images 2: row 0 (16 bytes) runs past the end of its WIZD block"},
      {"palette flag without RGBS", good, kWizLoadPalette, "images 2 missing palette block"},
      {"remap without RMAP", good, kWizRemap, "images 2 is missing a remap palette block"},
      {"remap without RGBS", MakeContainer(ID_AWIZ, {header(1, 12, 9), withPayload(ID_RMAP, Bytes(260, 0)), wizd}),
       kWizRemap, "images 2 missing palette block"},
      {"not AWIZ", MakeBlock(ID_WIZH, Bytes(12, 0)), 0, "images 2 is not an AWIZ block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutGlob(2, c.glob);
    EXPECT_THAT(test::FatalMessage([&] { DrawWizImage(e, 2, 0, 0, c.flags); }), HasSubstr(c.message));
  }
  // Image 7 has no glob, and the message must still name it.
  EXPECT_THAT(test::FatalMessage([&] { DrawWizImage(e, 7, 0, 0, 0); }), HasSubstr("images 7"));

  // A header's size is taken in 64 bits: a picture too large for a buffer of
  // its own is the allocation that failed, a warning, and nothing drawn.
  BlockWriter rows;
  // 600 empty rows: every length is 0, so only the header's size makes the picture large.
  for (int i = 0; i < 600; ++i) rows.U16(0);
  // 32767 x 600 is about 19.7 million bytes, far above the 3 << 20 passed to LoadGame; the product
  // fits only when taken in 64 bits.
  PutGlob(2, MakeContainer(ID_AWIZ, {header(1, 32767, 600), MakeBlock(ID_WIZD, rows.Take())}));
  std::vector<uint8_t> pixels;
  int32_t w = 0, h = 0;
  // The failed allocation returns false and leaves a warning in errorText instead of a fatal
  // error.
  EXPECT_FALSE(DecodeWizImage(e, 2, pixels, w, h));
  EXPECT_THAT(e.errors.errorText, HasSubstr("Not enough memory to print"));
}

}  // namespace
}  // namespace qm
