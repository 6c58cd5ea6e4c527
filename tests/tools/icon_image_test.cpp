// A game's icon scaled to the desktop's sizes: each small pixel is a mean of
// the large ones it covers, taken over premultiplied colours.
#include <gtest/gtest.h>

#include <cstdlib>

#include "packer/icon_image.h"

namespace qm {
namespace {

// A picture whose pixel (x, y) is f(x, y).
template <class F>
RgbaImage Picture(int side, F f) {
  RgbaImage p{side, side, {}};
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const std::array<uint8_t, 4> c = f(x, y);
      p.rgba.insert(p.rgba.end(), c.begin(), c.end());
    }
  return p;
}

const uint8_t* At(const RgbaImage& p, int x, int y) { return &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4]; }

TEST(IconImage, ScalingAveragesWhatAPixelCovers) {
  // One pixel in two black, one white: a mean filter gives mid grey
  // everywhere, where picking pixels would give black or white. Halved, the
  // cubic keeps a trace of the finest detail; at the small sizes none.
  const RgbaImage checker = Picture(512, [](int x, int y) -> std::array<uint8_t, 4> {
    const uint8_t v = (x + y) % 2 ? 255 : 0;
    return {v, v, v, 255};
  });
  for (const auto& [side, within] : {std::pair{16, 3}, std::pair{48, 3}, std::pair{256, 12}}) {
    const RgbaImage small = ScaleRgba(checker, side, side);
    ASSERT_EQ(small.width, side);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        EXPECT_NEAR(At(small, x, y)[0], 127.5, within) << side << ": " << x << "," << y;
        EXPECT_EQ(At(small, x, y)[3], 255);
      }
  }
  // A colour with half its alpha stays that colour and that alpha.
  const RgbaImage plain = Picture(300, [](int, int) -> std::array<uint8_t, 4> { return {200, 100, 50, 128}; });
  const RgbaImage small = ScaleRgba(plain, 22, 22);
  for (int i = 0; i < 22 * 22; ++i)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(small.rgba[4 * i + k], plain.rgba[k], 1) << i;
}

// The colour of a see-through pixel is no colour: none of the red of the
// transparent left half reaches the blue right half's edge.
TEST(IconImage, TransparentPixelsLendNoColour) {
  const RgbaImage half = Picture(256, [](int x, int) -> std::array<uint8_t, 4> {
    return x < 128 ? std::array<uint8_t, 4>{255, 0, 0, 0} : std::array<uint8_t, 4>{0, 0, 255, 255};
  });
  const RgbaImage small = ScaleRgba(half, 16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t* p = At(small, x, y);
      if (p[3] == 0) continue;
      EXPECT_LE(p[0], 1) << x << "," << y;
      EXPECT_GE(p[2], 254) << x << "," << y;
    }
  EXPECT_EQ(At(small, 0, 0)[3], 0);
  EXPECT_EQ(At(small, 15, 0)[3], 255);
  EXPECT_GT(At(small, 8, 0)[3], 0);  // the edge's column is partly covered
  EXPECT_LT(At(small, 7, 0)[3], 255);
}

TEST(IconImage, WrittenAndReadBackAsTheSamePixels) {
  const RgbaImage p = Picture(5, [](int x, int y) -> std::array<uint8_t, 4> {
    return {static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 60), 7, static_cast<uint8_t>(255 - x * y * 10)};
  });
  const RgbaImage back = DecodeRgbaPng(EncodeRgbaPng(p), "icon.png");
  EXPECT_EQ(back.width, 5);
  EXPECT_EQ(back.rgba, p.rgba);
  EXPECT_THROW(DecodeRgbaPng(EncodeRgbaPng(p), "icon.png", 4), PackError);
}

}  // namespace
}  // namespace qm
