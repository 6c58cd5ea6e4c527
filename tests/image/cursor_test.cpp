/*
 * Tests how game images become the platform's 32 x 32 cursor. The fixture builds a small game
 * holding three images with their hot spots, loads it, sets up graphics, the palette and the
 * cursor subsystem, and installs a platform whose cursors can be refused. Each test then calls
 * SetCursorImage or SetCursorShown, or runs a script, and reads back from the platform the cursor
 * it made and the shape the window shows. Form 0 turns pixels into black, white or clear; form 1
 * turns them into palette colours.
 */
#include "image/cursor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/wiz.h"
#include "packer/wiz_source.h"
#include "platform/video.h"
#include "room/palette.h"
#include "support/forwarding_platform.h"
#include "support/script_fixture.h"

namespace qm {
namespace {

using test::Code;

// A platform whose cursors can be refused.
class CursorPlatform : public test::ForwardingPlatform {
 public:
  // With refuse set, the forwarding platform is never asked, so it keeps whatever cursor it had.
  bool MakeGameCursor(const CursorPicture& c) override { return !refuse && ForwardingPlatform::MakeGameCursor(c); }
  bool refuse = false;
};

// Pixels cycle through five kinds by (x * 7 + y * 3 + seed) % 5: k 0 gives 5, which the tests
// treat as clear; k 1 gives 0, black in form 0; the rest give 102..104. At (0, 0) with seed 0, k
// is 0, so the pixel is clear.
Image CursorSource(int w, int h, int seed) {
  Image p;
  p.width = w;
  p.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int k = (x * 7 + y * 3 + seed) % 5;
      p.pixels.push_back(k == 0 ? 5 : k == 1 ? 0 : static_cast<uint8_t>(100 + k));
    }
  return p;
}

// Images 1: 32 x 32, hot spot (-3, 40); 2: 10 x 6, hot spot (32, 5); 3: 40 x 40.
class CursorTest : public testing::Test {
 protected:
  void SetUp() override {
    // The platform is swapped in before the game loads, so every later call reaches
    // CursorPlatform.
    auto p = std::make_unique<CursorPlatform>();
    platform = p.get();
    e.platform = std::move(p);
    GameBuilder g = test::ScriptGame(
        {{1, Code().op("end-script")}, {2, Code().push(2).op("cursor-command").u8(20).op("end-script")}});
    g.SetMax(kMaxImages, 8);
    WizOptions o;
    o.hotspot = std::make_pair(-3, 40);
    g.AddGlob(kGlobImages, 1, BuildWizImage(pictures[0], o), 1);
    o.hotspot = std::make_pair(32, 5);
    g.AddGlob(kGlobImages, 2, BuildWizImage(pictures[1], o), 1);
    g.AddGlob(kGlobImages, 3, BuildWizImage(pictures[2], {}), 1);
    // The heap is 2 << 20 bytes, which is 2 MiB.
    test::LoadGame(t, g, 2 << 20);
    PG_InitSimpleGraphics(e);
    LoadTestPalette(e);
    ApplyPalette(e);
    PC_InitCursorSubSystem(e);
  }
  void TearDown() override { ShutdownCursorSubSystem(e); }

  CursorPicture Shown() {
    CursorPicture c;
    EXPECT_TRUE(e.platform->ReadGameCursor(c));
    return c;
  }
  // The colour of the cursor's pixel made from image pixel v: form 0 black,
  // white or clear; form 1 the palette's colour or clear.
  uint32_t Expected(uint8_t v, int form) {
    // Clear is 0 with a zero alpha in either form. Form 1 packs the palette's RGB at 3 * v as
    // 0xFFRRGGBB, so palette colour 1, 2, 3 gives 0xFF010203.
    if (v == 5) return 0;
    if (form == 0) return v == 0 ? 0xFF000000u : 0xFFFFFFFFu;
    const uint8_t* rgb = e.video.palette;
    return 0xFF000000u | uint32_t{rgb[3 * v]} << 16 | uint32_t{rgb[3 * v + 1]} << 8 | rgb[3 * v + 2];
  }

  Image pictures[3] = {CursorSource(32, 32, 0), CursorSource(10, 6, 1), CursorSource(40, 40, 2)};
  test::TestEngine t;
  Engine& e = *t;
  CursorPlatform* platform = nullptr;
};

TEST_F(CursorTest, ImagesBecomeCursorsOfTheCursorsSizeInBothForms) {
  for (int form : {0, 1}) {
    for (int image : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "form " << form << " image " << image);
      const Image& p = pictures[image - 1];
      SetCursorImage(e, image, 5, form);
      const CursorPicture c = Shown();
      ASSERT_EQ(c.width, 32);
      ASSERT_EQ(c.height, 32);
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
          // Outside a smaller image the cursor is clear; a larger one is clipped.
          const uint8_t v = x < p.width && y < p.height ? p.pixels[y * p.width + x] : 5;
          ASSERT_EQ(c.pixels[y * 32 + x], Expected(v, form)) << x << "," << y;
        }
      // The hot spot is clamped to 0..32.
      const std::pair<int, int> hot = image == 1 ? std::make_pair(0, 32) : image == 2 ? std::make_pair(32, 5)
                                                                                        : std::make_pair(0, 0);
      EXPECT_EQ(std::make_pair(c.hotX, c.hotY), hot);
    }
  }
  // The planes of form 0: AND 1 where clear, XOR 1 where white.
  SetCursorImage(e, 1, 5, 0);
  const CursorLayer& l = e.image.cursor;
  for (int x = 0; x < 32; ++x) {
    const uint8_t v = pictures[0].pixels[x];
    // Row 0's bits are packed most significant first: x 10 is byte 1, shifted right by 7 - 2.
    EXPECT_EQ((l.andPlane[x / 8] >> (7 - x % 8)) & 1, v == 5 ? 1 : 0);
    EXPECT_EQ((l.xorPlane[x / 8] >> (7 - x % 8)) & 1, v != 5 && v != 0 ? 1 : 0);
  }
}

TEST_F(CursorTest, TheShownFlagChoosesBetweenTheBlankTheArrowAndTheGameCursor) {
  SetCursorShown(e, 0);
  EXPECT_EQ(e.platform->WindowCursor(), CursorShape::Blank);
  SetCursorShown(e, 1);
  EXPECT_EQ(e.platform->WindowCursor(), CursorShape::Arrow);  // no game cursor yet
  SetCursorImage(e, 1, 5, 0);
  EXPECT_EQ(e.platform->WindowCursor(), CursorShape::Game);
  SetCursorShown(e, 0);
  EXPECT_EQ(e.platform->WindowCursor(), CursorShape::Blank);
}

TEST_F(CursorTest, AColourCursorFollowsThePaletteShown) {
  SetCursorShown(e, 1);
  SetCursorImage(e, 2, 5, 1);
  // Image 2's pixel at (1, 0) has k = (7 + 1) % 5 = 3, so it is 103, not clear; the assert guards
  // this.
  const uint8_t v = pictures[1].pixels[1];
  ASSERT_NE(v, 5);
  SetPaletteColor(e, v, 1, 2, 3);
  ApplyPalette(e);
  // Showing the cursor again rebuilds the colour cursor from the palette now applied.
  SetCursorShown(e, 1);  // once a frame
  EXPECT_EQ(Shown().pixels[1], 0xFF010203u);
}

TEST_F(CursorTest, ACursorThatCannotBeMadeLeavesTheOldOne) {
  SetCursorShown(e, 1);
  SetCursorImage(e, 1, 5, 1);
  const CursorPicture before = Shown();
  platform->refuse = true;
  SetCursorImage(e, 2, 5, 1);
  const CursorPicture after = Shown();
  EXPECT_EQ(after.pixels, before.pixels);
  EXPECT_EQ(e.platform->WindowCursor(), CursorShape::Game);
}

TEST_F(CursorTest, TheCursorCommandMakesTheGameCursor) {
  SetCursorShown(e, 1);
  // Starting script 2 only queues it; the frame runs its cursor command.
  StartScriptWithArgs(e, 2, 0, 0, 0, 0);
  test::Frame(e);
  const CursorPicture c = Shown();
  EXPECT_EQ(c.pixels[0], Expected(pictures[1].pixels[0], 1));
  EXPECT_EQ(e.platform->WindowCursor(), CursorShape::Game);
}

}  // namespace
}  // namespace qm
