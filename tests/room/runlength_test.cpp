#include "room/runlength.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packer/runlength_encoder.h"
#include "platform/memory.h"
#include "room/drawing.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using Pixels = std::vector<uint8_t>;
using ::testing::HasSubstr;

constexpr uint8_t kClear = 0;    // the transparent colour of the test pictures
constexpr uint8_t kCopy = 0xCC;  // pixels that the auxiliary code copies from the background
constexpr uint8_t kBefore = 0x5A;  // what the target held before

uint32_t RunLengthLcg(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 24;
}

// Pictures with transparent holes, runs of one colour, noise and copy pixels.
Pixels Picture(int w, int h, uint32_t seed, bool withCopy) {
  Pixels p(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < p.size();) {
    const uint32_t kind = RunLengthLcg(seed) % 4, n = 1 + RunLengthLcg(seed) % 150;
    const uint8_t colour = static_cast<uint8_t>(1 + RunLengthLcg(seed) % 200);
    for (uint32_t k = 0; k < n && i < p.size(); ++k, ++i) {
      switch (kind) {
        case 0: p[i] = kClear; break;
        case 1: p[i] = colour; break;
        case 2: p[i] = static_cast<uint8_t>(1 + RunLengthLcg(seed) % 200); break;
        default: p[i] = withCopy ? kCopy : colour; break;
      }
    }
  }
  return p;
}

// A target of width x height bytes, rows width bytes apart, with guard bytes
// before and after it, so that a write outside it shows.
struct Screen {
  static constexpr size_t kGuard = 700;
  Screen(int width, int height, uint8_t fill) : w(width), h(height) {
    bytes.assign(static_cast<size_t>(width) * height + 2 * kGuard, 0xEE);
    std::fill(bytes.begin() + kGuard, bytes.end() - kGuard, fill);
  }
  uint8_t& at(int x, int y) { return bytes[kGuard + static_cast<size_t>(y) * w + x]; }
  uint8_t* target() { return bytes.data() + kGuard; }
  int w, h;
  Pixels bytes;
};

// What a clipped draw must leave: the picture's non-transparent pixels that
// fall inside the screen and the clip rectangle, through `pixel`.
template <class F>
Screen Expected(Screen s, const Pixels& pic, int pw, int ph, int x, int y, const Rect* clip, F pixel) {
  for (int j = 0; j < ph; ++j)
    for (int i = 0; i < pw; ++i) {
      const int sx = x + i, sy = y + j;
      if (sx < 0 || sy < 0 || sx >= s.w || sy >= s.h) continue;
      if (clip && (sx < clip->left || sx > clip->right || sy < clip->top || sy > clip->bottom)) continue;
      const uint8_t v = pic[static_cast<size_t>(j) * pw + i];
      if (v != kClear) s.at(sx, sy) = pixel(v, sx, sy);
    }
  return s;
}

RunLengthData Data(const Bytes& b) { return {b.data(), b.size()}; }

struct Placement {
  const char* name;
  int x, y, w, h;
  std::optional<Rect> clip;
};

// Pictures across every edge of a 100 x 40 screen, with and without a clip
// rectangle, and a clip rectangle that sticks out of the screen or misses it.
const Placement kPlacements[] = {
    {"inside", 10, 5, 70, 20, {}},
    {"left edge", -37, 3, 90, 12, {}},
    {"right edge", 61, 0, 80, 40, {}},
    {"top and bottom", 2, -15, 40, 70, {}},
    {"all sides", -200, -100, 400, 300, {}},
    {"past the right", 100, 0, 10, 10, {}},
    {"past the bottom", 0, 40, 10, 10, {}},
    {"clip inside", -5, -5, 110, 50, Rect{13, 7, 77, 29}},
    {"clip sticks out", 20, 2, 90, 30, Rect{-50, -20, 60, 400}},
    {"clip misses", 0, 0, 100, 40, Rect{120, 0, 200, 39}},
    {"clip inverted", 0, 0, 100, 40, Rect{50, 0, 40, 39}},
    {"one pixel", 99, 39, 1, 1, {}},
};

class RunLengthTest : public ::testing::Test {
 protected:
  Engine& E() { return *t; }
  test::TestEngine t{0};
};

TEST_F(RunLengthTest, ClippedDrawsEqualThePicture) {
  uint32_t seed = 1;
  Pixels table(256);
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  for (const Placement& c : kPlacements) {
    SCOPED_TRACE(c.name);
    const Pixels pic = Picture(c.w, c.h, RunLengthLcg(seed), false);
    const Bytes rows = EncodeRunLengthRows(pic, c.w, c.h, kClear);
    const Rect* clip = c.clip ? &*c.clip : nullptr;
    const Screen before(100, 40, kBefore);

    Screen plain = before;
    DrawRunLengthImage(E(), plain.target(), Data(rows), 100, 40, c.x, c.y, c.w, c.h, clip);
    EXPECT_EQ(plain.bytes,
              Expected(before, pic, c.w, c.h, c.x, c.y, clip, [](uint8_t v, int, int) { return v; }).bytes);

    Screen remapped = before;
    DrawRunLengthRemapped(E(), remapped.target(), Data(rows), 100, 40, c.x, c.y, c.w, c.h, clip, table.data());
    EXPECT_EQ(remapped.bytes,
              Expected(before, pic, c.w, c.h, c.x, c.y, clip, [&](uint8_t v, int, int) { return table[v]; }).bytes);
  }
}

TEST_F(RunLengthTest, AuxiliaryCopyRunsTakeTheBackground) {
  uint32_t seed = 7;
  for (const Placement& c : kPlacements) {
    SCOPED_TRACE(c.name);
    const Pixels pic = Picture(c.w, c.h, RunLengthLcg(seed), true);
    const Bytes rows = EncodeRunLengthRows(pic, c.w, c.h, kClear, kCopy);
    const Rect* clip = c.clip ? &*c.clip : nullptr;
    Screen front(100, 40, kBefore), back(100, 40, 0);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 100; ++x) back.at(x, y) = static_cast<uint8_t>(x * 7 + y * 3 + 1);
    DrawAuxImage(E(), front.target(), back.target(), Data(rows), 100, 40, c.x, c.y, c.w, c.h, clip);
    const Screen want = Expected(Screen(100, 40, kBefore), pic, c.w, c.h, c.x, c.y, clip,
                                 [&](uint8_t v, int x, int y) { return v == kCopy ? back.at(x, y) : v; });
    EXPECT_EQ(front.bytes, want.bytes);
  }
}

TEST_F(RunLengthTest, MaskSetsAndClearsTheBitsOfOpaquePixels) {
  uint32_t seed = 3;
  for (const Placement& c : kPlacements) {
    SCOPED_TRACE(c.name);
    const Pixels pic = Picture(c.w, c.h, RunLengthLcg(seed), false);
    const Bytes rows = EncodeRunLengthRows(pic, c.w, c.h, kClear);
    const Rect* clip = c.clip ? &*c.clip : nullptr;
    for (int mode : {1, 2, 3}) {
      // Planes 96 pixels wide (12 bytes a row): pixels 96..99 of the 100 are not in it.
      Screen plane(12, 40, 0);
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 12; ++x) plane.at(x, y) = static_cast<uint8_t>(RunLengthLcg(seed));
      Screen want = plane;
      Screen marks = Expected(Screen(96, 40, 0), pic, c.w, c.h, c.x, c.y, clip, [](uint8_t, int, int) {
        return uint8_t{1};
      });
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 96; ++x) {
          if (!marks.at(x, y) || mode == 3) continue;
          uint8_t& b = want.at(x / 8, y);
          const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
          b = mode == 2 ? static_cast<uint8_t>(b | bit) : static_cast<uint8_t>(b & ~bit);
        }
      DrawRunLengthMask(E(), plane.target(), Data(rows), 100, 40, c.x, c.y, c.w, c.h, clip, mode);
      EXPECT_EQ(plane.bytes, want.bytes) << "mode " << mode;
    }
  }
}

// DrawRunLengthRect with the rectangles a caller makes by clipping: the same
// pixels as the positioned draw.
TEST_F(RunLengthTest, RectDrawMatchesThePositionedDraw) {
  uint32_t seed = 5;
  for (const Placement& c : kPlacements) {
    SCOPED_TRACE(c.name);
    const Pixels pic = Picture(c.w, c.h, RunLengthLcg(seed), false);
    const Bytes rows = EncodeRunLengthRows(pic, c.w, c.h, kClear);
    Rect k{0, 0, 99, 39};
    if (c.clip && !IntersectRect(k, *c.clip)) continue;
    Rect dst{c.x, c.y, c.x + c.w - 1, c.y + c.h - 1}, src{0, 0, c.w - 1, c.h - 1};
    ClipRectPair(src, dst, k);
    if (dst.right < dst.left || dst.bottom < dst.top) continue;
    Pixels a(100 * 40, kBefore), b(100 * 40, kBefore);
    DrawRunLengthRect(E(), a.data(), 100, dst, Data(rows), src);
    DrawRunLengthImage(E(), b.data(), Data(rows), 100, 40, c.x, c.y, c.w, c.h, c.clip ? &*c.clip : nullptr);
    EXPECT_EQ(a, b);
  }
}

// One row of hand-made codes, 16 pixels: a transparent run of 0 (code 1), a
// transparent run of 3, a repeat run of 5 in colour 9, a literal run of 4
// (auxiliary: a copy run), a transparent run of 1 and a literal run of 3
// (auxiliary: a repeat run of 3 in colour 5).
const Bytes kHandRow = {14, 0, 1, 7, 18, 9, 12, 1, 2, 3, 4, 3, 8, 5, 6, 7};
const Bytes kHandAuxRow = {8, 0, 1, 7, 18, 9, 12, 3, 10, 5};
const char kHandPixels[] = "...99999abcd.efg";
const char kHandAuxPixels[] = "...99999CCCC.eee";

uint8_t HandPixel(char c, int x) {
  switch (c) {
    case '.': return kBefore;
    case '9': return 9;
    case 'C': return static_cast<uint8_t>(100 + x);  // the background
    default: return static_cast<uint8_t>(c - 'a' + 1);
  }
}

// Every position across the left clip edge: each run kind straddles it at
// some position, and draws only its visible remainder.
TEST_F(RunLengthTest, RunsStraddlingTheLeftEdge) {
  for (int x = 0; x >= -17; --x) {
    for (bool aux : {false, true}) {
      SCOPED_TRACE(std::to_string(x) + (aux ? " aux" : ""));
      Pixels front(32, kBefore), back(32);
      for (int i = 0; i < 32; ++i) back[i] = static_cast<uint8_t>(100 + i);
      if (aux)
        DrawAuxImage(E(), front.data(), back.data(), Data(kHandAuxRow), 32, 1, x, 0, 16, 1, nullptr);
      else
        DrawRunLengthImage(E(), front.data(), Data(kHandRow), 32, 1, x, 0, 16, 1, nullptr);
      const char* want = aux ? kHandAuxPixels : kHandPixels;
      for (int i = 0; i < 32; ++i) {
        const int src = i - x;
        EXPECT_EQ(front[i], src < 16 ? HandPixel(want[src], i) : kBefore) << "column " << i;
      }
    }
  }
}

// The same rows clipped on the right: a run crossing the edge is cut there.
TEST_F(RunLengthTest, RunsCutAtTheRightEdge) {
  for (int right = 0; right <= 16; ++right) {
    SCOPED_TRACE(right);
    Pixels front(16, kBefore);
    const Rect clip{0, 0, right - 1, 0};
    DrawRunLengthImage(E(), front.data(), Data(kHandRow), 16, 1, 0, 0, 16, 1, &clip);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(front[i], i < right ? HandPixel(kHandPixels[i], i) : kBefore) << i;
  }
}

TEST_F(RunLengthTest, RowsFollowTheirByteCounts) {
  // Row 0 draws 2 pixels and carries 3 spare bytes; row 1 has count 0; row 2
  // starts after row 0's spare bytes whatever its codes consumed.
  const Bytes rows = {5, 0, 6, 4, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0, 6, 8};
  Pixels screen(2 * 3, kBefore);
  DrawRunLengthImage(E(), screen.data(), Data(rows), 2, 3, 0, 0, 2, 3, nullptr);
  EXPECT_EQ(screen, (Pixels{4, 4, kBefore, kBefore, 8, 8}));
  // Drawn from row 1 (the top clipped off) the skipped row is passed by its count too.
  Pixels clipped(2 * 3, kBefore);
  DrawRunLengthImage(E(), clipped.data(), Data(rows), 2, 3, 0, -1, 2, 3, nullptr);
  EXPECT_EQ(clipped, (Pixels{kBefore, kBefore, 8, 8, kBefore, kBefore}));
}

TEST_F(RunLengthTest, WidthOneAtTheLastColumn) {
  const Bytes rows = {2, 0, 2, 77, 2, 0, 2, 78};
  for (int x : {639, 640}) {
    Pixels screen(640 * 2, kBefore);
    DrawRunLengthImage(E(), screen.data(), Data(rows), 640, 2, x, 0, 1, 2, nullptr);
    Pixels want(640 * 2, kBefore);
    if (x == 639) want[639] = 77, want[1279] = 78;
    EXPECT_EQ(screen, want) << x;
  }
}

TEST_F(RunLengthTest, MaskStartsAtTheImageColumnsBit) {
  // 7 opaque pixels at x = 13: bits 2..0 of byte 1 and 7..4 of byte 2.
  const Bytes rows = {2, 0, 26, 1};
  Pixels plane(80 * 2, 0);
  DrawRunLengthMask(E(), plane.data(), Data(rows), 640, 2, 13, 1, 7, 1, nullptr, 2);
  EXPECT_EQ(plane[80 + 1], 0x07);
  EXPECT_EQ(plane[80 + 2], 0xF0);
  EXPECT_EQ(std::count(plane.begin(), plane.end(), 0), 158);
  DrawRunLengthMask(E(), plane.data(), Data({2, 0, 2, 1}), 640, 2, 14, 1, 1, 1, nullptr, 1);
  EXPECT_EQ(plane[80 + 1], 0x05);
}

// Data cut anywhere: a row count, a colour byte or a literal run past the end
// stops the decoding there; nothing is read past the data (the bytes are
// copied to a buffer of exactly that size for the address sanitizer).
TEST_F(RunLengthTest, CutDataStopsAtItsEnd) {
  const Pixels pic = Picture(24, 6, 9, false);
  const Bytes rows = EncodeRunLengthRows(pic, 24, 6, kClear);
  Pixels full(24 * 6, kBefore);
  DrawRunLengthImage(E(), full.data(), Data(rows), 24, 6, 0, 0, 24, 6, nullptr);
  for (size_t n = 0; n <= rows.size(); ++n) {
    const Bytes cut(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(n));
    Pixels screen(24 * 6, kBefore), aux(24 * 6, kBefore), plane(3 * 6, 0);
    DrawRunLengthImage(E(), screen.data(), Data(cut), 24, 6, 0, 0, 24, 6, nullptr);
    DrawAuxImage(E(), aux.data(), full.data(), Data(cut), 24, 6, 0, -2, 24, 6, nullptr);
    DrawRunLengthMask(E(), plane.data(), Data(cut), 24, 6, 0, -1, 24, 6, nullptr, 2);
    // What is drawn is what the whole data draws, or left as it was.
    for (size_t i = 0; i < screen.size(); ++i) ASSERT_TRUE(screen[i] == full[i] || screen[i] == kBefore) << n << " " << i;
  }
  // A row that claims more bytes than there are, and a literal run longer than its row.
  Pixels screen(8, kBefore);
  DrawRunLengthImage(E(), screen.data(), Data({40, 0, 6, 1, 12}), 8, 1, 0, 0, 8, 1, nullptr);
  EXPECT_EQ(screen, (Pixels{1, 1, kBefore, kBefore, kBefore, kBefore, kBefore, kBefore}));
  DrawRunLengthImage(E(), screen.data(), Data({4, 0, 5, 12, 3, 3, 3, 3, 3}), 8, 1, 0, 0, 8, 1, nullptr);
  EXPECT_EQ(screen, (Pixels{1, 1, kBefore, kBefore, kBefore, kBefore, kBefore, kBefore}));
}

TEST_F(RunLengthTest, AccessChecksSubmitFillsAndCopies) {
  // A 16-byte block drawn as two rows 12 bytes apart: row 1's run reaches past its end.
  uint8_t* block = static_cast<uint8_t*>(PM_alloc(E(), 16, "test"));
  const Bytes fill = {0, 0, 2, 0, 30, 1};  // row 1 a repeat run of 8
  const Bytes copy = {0, 0, 1, 0, 28};     // row 1 a copy run of 8
  const uint8_t table[256] = {};
  E().memory.checkLevel = 10;
  EXPECT_THAT(test::FatalMessage([&] {
                DrawRunLengthRemapped(E(), block, Data(fill), 12, 2, 0, 0, 8, 2, nullptr, table);
              }),
              HasSubstr("Auxdcomp line"));
  Pixels back(32, 1);
  EXPECT_THAT(test::FatalMessage([&] { DrawAuxImage(E(), block, back.data(), Data(copy), 12, 2, 0, 0, 8, 2, nullptr); }),
              HasSubstr("access would overindex pointer by 4 bytes"));
  // Rows 8 bytes apart stay inside the block and pass.
  DrawAuxImage(E(), block, back.data(), Data(copy), 8, 2, 0, 0, 8, 2, nullptr);
  DrawRunLengthRemapped(E(), block, Data(fill), 8, 2, 0, 0, 8, 2, nullptr, table);
  EXPECT_EQ(block[15], 0);
  PM_free(E(), block);
}

}  // namespace
}  // namespace qm
