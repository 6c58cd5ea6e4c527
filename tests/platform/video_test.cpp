/*
 * Tests the path from the engine's 8-bit screen buffers to the display. Dirty rows kept per
 * 8-pixel strip of each band are merged into rectangles, which CopyBuffersToVideo converts through
 * the palette and hands to the platform. The fixture swaps in a platform that counts presents and
 * keeps their rectangles before the game loads, so every frame passes through it. PictureConverter
 * is tested on its own for smoothing and for each colour look-up way, followed by screenshots and
 * the program's --screenshot option.
 */
#include "platform/video.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "resources/globs.h"
#include "room/drawing.h"
#include "room/palette.h"
#include "support/forwarding_platform.h"
#include "support/game_fixture.h"
#include "support/png_pixels.h"

namespace qm {

// Lets gtest print a DirtyRect in failure messages as {band: left,top-right,bottom}; it sits in qm
// so argument lookup finds it.
void PrintTo(const DirtyRect& r, std::ostream* os) {
  *os << "{" << r.band << ": " << r.left << "," << r.top << "-" << r.right << "," << r.bottom << "}";
}

namespace {

using testing::HasSubstr;

// Remembers what reaches the display.
class WatchingPlatform : public test::ForwardingPlatform {
 public:
  // Keeps only the latest call's rectangles, then forwards so the shown picture can still be read
  // back.
  void PresentPicture(const PictureUpdate& u) override {
    ++presents;
    rects.assign(u.rects, u.rects + u.rectCount);
    ForwardingPlatform::PresentPicture(u);
  }
  int presents = 0;
  std::vector<PictureRect> rects;
};

class VideoTest : public testing::Test {
 protected:
  // The platform is replaced before the game loads, so nothing reaches the real one first.
  void SetUp() override {
    auto p = std::make_unique<WatchingPlatform>();
    watch = p.get();
    e.platform = std::move(p);
    test::LoadGame(t, test::SmallGame(), 2 << 20);
    SetUpVirtualScreens(e);
    PG_InitSimpleGraphics(e);
    LoadTestPalette(e);
    CopyBuffersToVideo(e);  // the first copy shows the whole picture
    // Reset so each test counts only the presents it causes.
    watch->presents = 0;
  }
  // Band n's pixels live in buffer n + 1, as the band loop in the 128-rectangle test relies on.
  uint8_t* Buffer(int n) { return GetGlobAddr(e, kGlobBuffer, n); }
  std::vector<uint32_t> Shown() {
    std::vector<uint32_t> p;
    EXPECT_TRUE(e.platform->ReadShownPicture(p));
    return p;
  }
  // Sets a strip's dirty rows directly, bypassing the marking calls.
  void Dirty(int band, int strip, int top, int bottom) {
    e.screen.bands[band].topDirty[strip] = top;
    e.screen.bands[band].bottomDirty[strip] = bottom;
  }
  std::vector<DirtyRect> Rects() { return {e.video.rects, e.video.rects + e.video.rectCount}; }

  test::TestEngine t;
  Engine& e = *t;
  WatchingPlatform* watch = nullptr;
};

// Strips are 8 pixels wide, so strip 3 spans x 24..31, and a rectangle reads {band, left, top,
// right, bottom}. Neighbours join when their ranges are equal, when one lies inside the other with
// fewer than 8 rows to spare at each end, or when growth stays within 12 rows. In the slack case
// strips 0-1 use 10 rows upward, strip 2 starts a second rectangle, strip 3 grows 2 more, and
// strip 4's one further row starts a third.
TEST_F(VideoTest, DirtyStripsMergeIntoRectangles) {
  struct Strip {
    int strip, top, bottom;
  };
  struct Case {
    const char* what;
    std::vector<Strip> strips;
    std::vector<DirtyRect> rects;
  };
  const Case cases[] = {
      {"nothing dirty", {}, {}},
      {"one strip", {{3, 10, 20}}, {{0, 24, 10, 31, 20}}},
      {"equal ranges join", {{0, 5, 9}, {1, 5, 9}, {2, 5, 9}}, {{0, 0, 5, 23, 9}}},
      {"adjacent 0..99 and 0..103", {{0, 0, 99}, {1, 0, 103}}, {{0, 0, 0, 15, 103}}},
      {"a clean strip ends a rectangle", {{0, 0, 9}, {2, 0, 9}}, {{0, 0, 0, 7, 9}, {0, 16, 0, 23, 9}}},
      {"growth within 12 rows each way", {{0, 50, 60}, {1, 40, 70}, {2, 38, 72}}, {{0, 0, 38, 23, 72}}},
      {"growth beyond 12 rows up",
       {{0, 50, 60}, {1, 40, 70}, {2, 37, 70}},
       {{0, 0, 40, 15, 70}, {0, 16, 37, 23, 70}}},
      {"the slack is kept by the next rectangle",
       {{0, 50, 60}, {1, 40, 70}, {2, 30, 80}, {3, 28, 82}, {4, 27, 82}},
       {{0, 0, 40, 15, 70}, {0, 16, 28, 31, 82}, {0, 32, 27, 39, 82}}},
      {"a range inside, less than 8 rows short", {{0, 0, 99}, {1, 7, 92}}, {{0, 0, 0, 15, 99}}},
      {"8 rows short is not inside", {{0, 0, 99}, {1, 8, 99}}, {{0, 0, 0, 7, 99}, {0, 8, 8, 15, 99}}},
      {"an empty range of one row is dirty", {{5, 7, 7}}, {{0, 40, 7, 47, 7}}},
      {"clipped to the band", {{79, -20, 600}}, {{0, 632, 0, 639, 479}}},
      {"wholly below the band", {{4, 500, 600}}, {}},
  };
  for (const Case& c : cases) {
    EmptyDirtyRects(e);
    SetScreenDirtyRange(e, 0, 480, 0);
    for (const Strip& s : c.strips) Dirty(0, s.strip, s.top, s.bottom);
    BuildDirtyRects(e, 0);
    EXPECT_EQ(Rects(), c.rects) << c.what;
    // Building the rectangles must also clean every strip: top 480, bottom 0.
    for (int i = 0; i < 80; ++i) {
      ASSERT_EQ(e.screen.bands[0].topDirty[i], 480) << c.what;
      ASSERT_EQ(e.screen.bands[0].bottomDirty[i], 0) << c.what;
    }
  }
}

// Band 2 starts at row 400. Alternate strips lie 50 rows apart, so none join; that makes 160
// rectangles, of which the first 128 are kept: band 0's 80, then band 2's strips 0..47.
TEST_F(VideoTest, AtMost128RectanglesAndBandsLandAtTheirRows) {
  SetScreenLayout(e, 0, 400);
  for (int band : {0, 2}) {
    uint8_t* p = Buffer(band + 1);
    for (int i = 0; i < 640 * e.screen.bands[band].height; ++i) p[i] = static_cast<uint8_t>(band == 0 ? 10 : 20);
    // Every strip its own rectangle: neighbours 100 rows apart.
    for (int s = 0; s < 80; ++s) Dirty(band, s, s % 2 ? 50 : 0, s % 2 ? 60 : 10);
  }
  CopyBuffersToVideo(e);
  ASSERT_EQ(e.video.rectCount, 128);
  EXPECT_EQ(e.video.rects[79], (DirtyRect{0, 632, 50, 639, 60}));
  EXPECT_EQ(e.video.rects[80], (DirtyRect{2, 0, 400, 7, 410}));  // moved down by band 2's top
  // Band 2's strip 47 is at x 376..383, the last one kept.
  EXPECT_EQ(e.video.rects[127], (DirtyRect{2, 376, 450, 383, 460}));
  EXPECT_EQ(watch->presents, 1);
  EXPECT_EQ(watch->rects.size(), 128u);
  const std::vector<uint32_t> shown = Shown();
  // Colour values here come from LoadTestPalette, for the indices 10 and 20 filled above.
  EXPECT_EQ(shown[640 * 5 + 3] & 0xFFFFFF, 0x0A0A0Au);
  EXPECT_EQ(shown[640 * 405 + 3] & 0xFFFFFF, 0x141414u);
  EXPECT_EQ(shown[640 * 405 + 400] & 0xFFFFFF, 0u);  // band 2's strip 50 was dropped with the 129th rectangle
}

// Only the marked strip x 16..23 is converted, so x 24 of the frame stays 0 although the whole
// buffer holds 33.
TEST_F(VideoTest, OnlyDirtyRectanglesReachTheDisplay) {
  CopyBuffersToVideo(e);
  EXPECT_EQ(watch->presents, 0);  // no dirty strip: no call

  std::memset(Buffer(1), 33, 640 * 480);
  MarkDirtyRect(e, 0, 16, 23, 100, 110, 0);
  CopyBuffersToVideo(e);
  ASSERT_EQ(watch->presents, 1);
  ASSERT_EQ(watch->rects.size(), 1u);
  EXPECT_EQ(watch->rects[0].left, 16);
  EXPECT_EQ(watch->rects[0].right, 23);
  EXPECT_EQ(e.video.frame[640 * 105 + 20], 33);
  EXPECT_EQ(e.video.frame[640 * 105 + 24], 0);
  EXPECT_EQ(Shown()[640 * 105 + 20] & 0xFFFFFF, 0x212121u);

  // A palette change shows the whole picture again in the new colours.
  SetPaletteColor(e, 0, 9, 8, 7);
  // After a palette change the next copy presents the whole picture, without any strip marked
  // dirty.
  ApplyPalette(e);
  CopyBuffersToVideo(e);
  ASSERT_EQ(watch->presents, 2);
  EXPECT_EQ(Shown()[0] & 0xFFFFFF, 0x090807u);

  // The window's own repaint draws without converting anything.
  PaintWindow(e);
  // A repaint presents with no rectangles, so nothing is converted again.
  EXPECT_EQ(watch->presents, 3);
  EXPECT_TRUE(watch->rects.empty());
}

// Any first strip other than 0 is fatal.
TEST_F(VideoTest, AScrolledScreenIsRefused) {
  e.screen.firstStrip = 1;
  EXPECT_THAT(test::FatalMessage([&] { CopyBuffersToVideo(e); }), HasSubstr("Hi-res screen scroll not supported!"));
}

// A band taller than 480 rows, or one whose scroll offset needs more buffer than exists, is fatal
// once strips are dirty.
TEST_F(VideoTest, DamagedBandsAreFatal) {
  e.screen.bands[0].height = 481;
  MarkAllStripsDirty(e);
  EXPECT_THAT(test::FatalMessage([&] { CopyBuffersToVideo(e); }), HasSubstr("lies outside the screen"));
  e.screen.bands[0].height = 480;
  e.screen.bands[0].scrollOffset = 4096;
  MarkAllStripsDirty(e);
  EXPECT_THAT(test::FatalMessage([&] { CopyBuffersToVideo(e); }), HasSubstr("too small"));
}

// The expected values give the weights: centre 24 and each of the four side neighbours 10, out of
// 64. Dark colours and pixels on the picture's edge keep their own colour unless smoothDark is
// set.
TEST(PictureConverterTest, SmoothingWeighsTheNeighbours) {
  uint8_t palette[768] = {};
  auto set = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
    palette[3 * i] = r;
    palette[3 * i + 1] = g;
    palette[3 * i + 2] = b;
  };
  set(1, 200, 100, 64);
  set(2, 40, 80, 120);
  set(3, 10, 10, 10);  // dark
  std::vector<uint8_t> pixels(kPicturePixels, 2);
  pixels[640 * 10 + 10] = 1;
  pixels[640 * 20 + 20] = 3;
  pixels[0] = 1;
  std::vector<uint32_t> out(kPicturePixels, 0);
  PictureConverter c;
  Smoothing s;
  s.on = 1;
  EXPECT_TRUE(c.Set(palette, s));
  // Set returns false when palette and settings are unchanged.
  EXPECT_FALSE(c.Set(palette, s));
  c.ConvertAll(pixels.data(), out.data());
  auto rgb = [](int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); };
  // Traced: red (4800 + 1600) / 64 = 100, green 5600 / 64 = 87, blue 6336 / 64 = 99.
  EXPECT_EQ(out[640 * 10 + 10], rgb((24 * 200 + 40 * 40) / 64, (24 * 100 + 40 * 80) / 64, (24 * 64 + 40 * 120) / 64));
  EXPECT_EQ(out[640 * 10 + 11], rgb((24 * 40 + 10 * (200 + 3 * 40)) / 64, (24 * 80 + 10 * (100 + 3 * 80)) / 64,
                                    (24 * 120 + 10 * (64 + 3 * 120)) / 64));
  EXPECT_EQ(out[640 * 20 + 20], rgb(10, 10, 10));  // dark colours keep their own
  EXPECT_EQ(out[0], rgb(200, 100, 64));           // so does the edge
  EXPECT_EQ(out[640 * 30 + 30], rgb(40, 80, 120));

  // A changed pixel changes its neighbours: a rectangle grows by one pixel.
  const PictureRect grown = c.Touched({10, 10, 10, 10});
  EXPECT_EQ(grown.left, 9);
  EXPECT_EQ(grown.bottom, 11);
  EXPECT_EQ(c.Touched({0, 0, 639, 479}).right, 639);

  s.smoothDark = 1;
  EXPECT_TRUE(c.Set(palette, s));
  c.Convert(pixels.data(), {20, 20, 20, 20}, out.data());
  // With smoothDark the dark pixel is averaged like any other; only that one-pixel rectangle is
  // converted.
  EXPECT_EQ(out[640 * 20 + 20], rgb((24 * 10 + 40 * 40) / 64, (24 * 10 + 40 * 80) / 64, (24 * 10 + 40 * 120) / 64));
}

// Without smoothing each index becomes its palette colour, every pixel of
// the rectangle and none outside it, whatever the rectangle's width and
// start, in every way of looking colours up that this processor has.
TEST(PictureConverterTest, PlainColoursFillExactlyTheRectangle) {
  uint8_t palette[768];
  // Each channel follows its own rule, so a swap of channels shows up as a wrong colour.
  for (int i = 0; i < 256; ++i) {  // three channels apart: red falls, green rises, blue scrambles
    palette[3 * i] = static_cast<uint8_t>(255 - i);
    palette[3 * i + 1] = static_cast<uint8_t>(i * 3);
    palette[3 * i + 2] = static_cast<uint8_t>(i ^ 0x5A);
  }
  std::vector<uint8_t> pixels(kPicturePixels);
  // Varies the indices along rows and between rows, so a shifted read shows up.
  for (int i = 0; i < kPicturePixels; ++i) pixels[i] = static_cast<uint8_t>(i * 13 + i / 640);
  const PictureRect rects[] = {{3, 5, 28, 6},    {0, 0, 639, 1},    {600, 478, 606, 479}, {1, 7, 130, 8},
                               {17, 9, 639, 10}, {5, 11, 68, 11},   {639, 479, 639, 479}, {0, 200, 63, 201},
                               {4, 300, 83, 300}, {20, 479, 639, 479}};
  // Ways this processor lacks are skipped, not failed.
  for (const ColourLookUp way : {ColourLookUp::kOneByOne, ColourLookUp::kGather, ColourLookUp::kPermute}) {
    if (!PictureConverter::Supported(way)) continue;
    PictureConverter c;
    c.UseLookUp(way);
    c.Set(palette, Smoothing{});
    for (const PictureRect r : rects) {
      // Filled with 1, which no converted pixel can equal because alpha is 0xFF, so any write
      // outside the rectangle is caught.
      std::vector<uint32_t> out(kPicturePixels, 1);
      c.Convert(pixels.data(), r, out.data());
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          const bool inside = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
          const uint32_t i = pixels[640 * y + x];
          const uint32_t colour = 0xFF000000u | (255 - i) << 16 | (i * 3 & 0xFF) << 8 | (i ^ 0x5A);
          ASSERT_EQ(out[640 * y + x], inside ? colour : 1u)
              << "way " << int(way) << " at " << x << "," << y << " in " << r.left << ".." << r.right;
        }
    }
  }
}

// --- the capture format ---

// --- screenshots ---

TEST_F(VideoTest, ScreenshotsAreThePictureAsShown) {
  // Left half shows index 10, the right half index 11 above row 240 and index 255 below.
  SetPaletteColor(e, 10, 255, 0, 0);
  SetPaletteColor(e, 11, 0, 128, 255);
  ApplyPalette(e);
  uint8_t* front = Buffer(1);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) front[640 * y + x] = static_cast<uint8_t>(x < 320 ? 10 : y < 240 ? 11 : 255);
  MarkAllStripsDirty(e);
  CopyBuffersToVideo(e);
  const std::string path = t.dir.file("shot.png");
  ASSERT_TRUE(WriteScreenshot(e, path));
  int w = 0, h = 0;
  const std::vector<uint8_t> rgb = test::ReadPngRgb(path, w, h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  auto at = [&](int x, int y) {
    const uint8_t* p = &rgb[3 * (640 * y + x)];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(0, 0), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(at(319, 479), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(at(320, 0), (std::vector<int>{0, 128, 255}));
  EXPECT_EQ(at(639, 479), (std::vector<int>{255, 255, 255}));
  // Returns false when the file cannot be created.
  EXPECT_FALSE(WriteScreenshot(e, t.dir.file("no/such/folder/shot.png")));
}

// Runs the built program headless for 2 frames with HOME and the XDG folders inside the temporary
// folder. Shots are asked for frames 1, 2 and 3, and since frame 3 is never reached never.png must
// not exist.
TEST(ScreenshotOption, TheProgramWritesTheFramesAsked) {
  test::TempDir dir;
  test::SmallGame().Write(dir.path(), "GAME");
  const std::string command = "cd '" + dir.path() + "' && HOME='" + dir.path() + "' XDG_CONFIG_HOME='" + dir.path() +
                              "/config' XDG_RUNTIME_DIR='" + dir.path() + "' '" + QM_BINARY_DIR +
                              "/quillmoor' --headless --frames 2 --game GAME.KZ0 --ini k.ini --screenshot 1:one.png "
                              "--screenshot 2:two.png --screenshot 3:never.png >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // The program must end normally with status 0, not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (const char* name : {"one.png", "two.png"}) {
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = test::ReadPngRgb(dir.file(name), w, h);
    EXPECT_EQ(w, 640) << name;
    EXPECT_EQ(h, 480) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("never.png")));
}

}  // namespace
}  // namespace qm
