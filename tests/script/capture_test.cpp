/*
 * Tests capturing a rectangle of the main screen into an array of packet-encoded rows, and drawing
 * it back. EncodeCaptureRow is checked alone, first measuring with a null output and then writing.
 * CaptureTest loads a small game with virtual screens and graphics, fills buffer 5, and captures
 * it with CaptureScreenToArray, which also leaves the handle in variable 0. DrawCapturedArray then
 * redraws it into buffers 1 and 5, and the test checks the pixels, dirty ranges and strip usage.
 * Rectangles outside 640 by 480 are fatal.
 */
#include "script/capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/video.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "room/palette.h"
#include "script/arrays.h"
#include "core/vars.h"
#include "support/game_fixture.h"

namespace qm {
namespace {

using testing::HasSubstr;

class CaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    // 2 << 20 bytes of heap hold the 640 by 480 buffers and the capture of a whole screen.
    test::LoadGame(t, test::SmallGame(), 2 << 20);
    SetUpVirtualScreens(e);
    PG_InitSimpleGraphics(e);
    LoadTestPalette(e);
  }
  uint8_t* Buffer(int n) { return GetGlobAddr(e, kGlobBuffer, n); }

  test::TestEngine t;
  Engine& e = *t;
};

TEST(CaptureFormat, RowsEncodeAsPackets) {
  struct Case {
    std::vector<uint8_t> row;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> distinct(130);
  for (int i = 0; i < 130; ++i) distinct[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> distinctBytes(132);  // a packet of 128 as they are, then one of 2
  distinctBytes[0] = 254;
  std::copy(distinct.begin(), distinct.begin() + 128, distinctBytes.begin() + 1);
  distinctBytes[129] = 2;
  distinctBytes[130] = 128;
  distinctBytes[131] = 129;
  // Each header byte is twice the pixel count minus one, plus 1 for a run: three 40s give 5 and
  // one copied 41 gives 0. 200 nines split into runs of 128 (255) and 72 (143). Two equal pixels
  // among different ones stay in a copy packet, while three become a run.
  const Case cases[] = {
      {{40, 40, 40, 41}, {5, 40, 0, 41}},
      {{40, 41, 41, 42}, {6, 40, 41, 41, 42}},
      {{40, 41, 41, 41, 42}, {0, 40, 5, 41, 0, 42}},
      {{7}, {0, 7}},
      {{7, 7}, {3, 7}},
      {std::vector<uint8_t>(200, 9), {255, 9, 143, 9}},
      {std::vector<uint8_t>(129, 9), {255, 9, 0, 9}},
      {distinct, distinctBytes},
  };
  for (const Case& c : cases) {
    const int32_t n = static_cast<int32_t>(c.row.size());
    // A null output only measures, and that size must equal the encoded length before the bytes
    // are written.
    ASSERT_EQ(EncodeCaptureRow(c.row.data(), n, nullptr), static_cast<int32_t>(c.bytes.size()));
    std::vector<uint8_t> out(c.bytes.size());
    EncodeCaptureRow(c.row.data(), n, out.data());
    EXPECT_EQ(out, c.bytes);
  }
}

TEST_F(CaptureTest, CapturedRectanglesDrawBackAsTheyWere) {
  struct Case {
    int left, top, right, bottom;
  };
  uint32_t seed = 12345;
  for (const Case& c : {Case{0, 0, 639, 479}, Case{100, 50, 100, 60}, Case{37, 200, 300, 211}}) {
    uint8_t* back = Buffer(5);
    for (int i = 0; i < 640 * 480; ++i) {
      // A fixed linear congruential seed makes the screen the same on every run.
      seed = seed * 1103515245u + 12345u;
      // Runs of all lengths and stretches of different pixels.
      back[i] = (seed >> 20) % 4 == 0 ? static_cast<uint8_t>(seed >> 24) : static_cast<uint8_t>(i / 97 % 5);
    }
    const std::vector<uint8_t> before(back, back + 640 * 480);
    const int32_t handle = CaptureScreenToArray(e, c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(ReadVar(e, 0), handle);
    // A one-pixel-wide capture encodes each row as a copy packet of one: header 0, then the pixel,
    // two bytes per row.
    if (c.left == c.right) {
      int32_t bytes = 0;
      const uint8_t* data = ArrayData(e, handle, &bytes);
      for (int y = 0; y <= c.bottom - c.top; ++y) {
        ASSERT_EQ(data[2 * y], 0);
        ASSERT_EQ(data[2 * y + 1], before[640 * (c.top + y) + c.left]);
      }
    }
    std::memset(Buffer(1), 0, 640 * 480);
    std::memset(Buffer(5), 0, 640 * 480);
    // Dirty ranges are reset so the checks below see only what the draw marked.
    SetScreenDirtyRange(e, 0, 480, 0);
    DrawCapturedArray(e, handle, c.left, c.top, c.right, c.bottom);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        const uint8_t expected = inside ? before[640 * y + x] : 0;
        ASSERT_EQ(Buffer(5)[640 * y + x], expected) << x << "," << y;
        ASSERT_EQ(Buffer(1)[640 * y + x], expected) << x << "," << y;
      }
    // The draw marks band 0 dirty from the top row to one past the bottom row, and sets the object
    // usage flag on the first strip it covers.
    EXPECT_EQ(e.screen.bands[0].topDirty[c.left / 8], c.top);
    EXPECT_EQ(e.screen.bands[0].bottomDirty[c.right / 8], c.bottom + 1);
    EXPECT_NE(e.screen.stripUsage[c.left / 8] & kUsageObject, 0u);
  }
}

TEST_F(CaptureTest, ShortOrMissingArraysDrawWhatTheyHold) {
  std::memset(Buffer(5), 4, 640 * 480);
  const int32_t handle = CaptureScreenToArray(e, 0, 0, 9, 0);  // one row of ten: the bytes 19, 4
  std::memset(Buffer(1), 0, 640 * 480);
  // A larger rectangle: drawing stops where the packets end (the array's
  // last byte, 0, starts a copy packet whose pixel is missing).
  DrawCapturedArray(e, handle, 0, 0, 639, 479);
  EXPECT_EQ(Buffer(1)[9], 4);
  EXPECT_EQ(Buffer(1)[10], 0);
  std::memset(Buffer(1), 0, 640 * 480);
  // A handle with no array draws nothing and raises no error.
  DrawCapturedArray(e, kArrayTag | 60, 0, 0, 9, 0);  // no such array
  EXPECT_EQ(Buffer(1)[0], 0);
}

TEST_F(CaptureTest, CaptureRectanglesOutsideTheMainScreenAreFatal) {
  struct Case {
    int left, top, right, bottom;
  };
  // A start before 0, a right or bottom at 640 or 480, and a right or bottom before the left or
  // top are all refused.
  for (const Case& c : {Case{-1, 0, 10, 10}, Case{0, 0, 640, 10}, Case{0, 470, 10, 480}, Case{10, 0, 9, 0},
                        Case{0, 5, 0, 4}}) {
    EXPECT_THAT(test::FatalMessage([&] { CaptureScreenToArray(e, c.left, c.top, c.right, c.bottom); }),
                HasSubstr("is not inside the main screen"));
  }
  EXPECT_THAT(test::FatalMessage([&] { DrawCapturedArray(e, 0, 0, 0, 640, 0); }),
              HasSubstr("is not inside the main screen"));
}

}  // namespace
}  // namespace qm
