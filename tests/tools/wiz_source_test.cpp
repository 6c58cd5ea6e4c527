// quillkit's Wiz images: pictures encoded as "AWIZ" blocks and read back by
// the engine's run-length decoder; the manifest's images and cursors.
#include "packer/wiz_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <png.h>

#include <sstream>

#include "packer/dump.h"
#include "packer/manifest.h"
#include "platform/files.h"
#include "resources/blocks.h"
#include "room/runlength.h"
#include "support/flat_image.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using testing::HasSubstr;

// The payload of the first child `id` of an "AWIZ" block, or empty.
Bytes Child(const Bytes& awiz, uint32_t id) {
  // Walks the children after the AWIZ block's own 8-byte header. Each child starts with an id and
  // a size that counts its own 8-byte header, so its payload runs from at+8 to at+size.
  for (size_t at = 8; at + 8 <= awiz.size();) {
    const uint32_t size = BlockSize(&awiz[at]);
    if (BlockId(&awiz[at]) == id) return Bytes(awiz.begin() + at + 8, awiz.begin() + at + size);
    at += size;
  }
  return {};
}

TEST(WizSource, PicturesDecodeBackThroughTheEnginesDecoderWithColour5Clear) {
  Image p = test::FlatGreyImage(150, 7, 0);
  // Row 3 and every ninth column use colour 5, which is the clear colour. The other pixels change
  // value along each row, so the encoder has to mix clear runs with coloured ones.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 150; ++x)
      p.pixels[y * 150 + x] = static_cast<uint8_t>(y == 3 ? 5 : x % 9 == 0 ? 5 : x < 70 ? 30 + x / 10 : 100 + x * y % 13);
  WizOptions o;
  // Both flags are set because asking for a remap table without the palette throws, as the check
  // further down shows.
  o.palette = o.remap = true;
  o.hotspot = std::make_pair(-2, 9);
  const Bytes awiz = BuildWizImage(p, o);
  ASSERT_EQ(BlockId(awiz.data()), ID_AWIZ);
  ASSERT_EQ(BlockSize(awiz.data()), awiz.size());
  const Bytes wizh = Child(awiz, ID_WIZH);
  // WIZH holds three little-endian dwords: the compression (1), the width and the height.
  ASSERT_EQ(wizh.size(), 12u);
  EXPECT_EQ(ReadLE32(&wizh[0]), 1u);
  EXPECT_EQ(ReadLE32(&wizh[4]), 150u);
  EXPECT_EQ(ReadLE32(&wizh[8]), 7u);
  EXPECT_EQ(Child(awiz, ID_RGBS), Bytes(p.palette.begin(), p.palette.end()));
  const Bytes rmap = Child(awiz, ID_RMAP);
  // 260 bytes is a leading dword of 0 followed by 256 bytes.
  ASSERT_EQ(rmap.size(), 260u);
  EXPECT_EQ(ReadLE32(&rmap[0]), 0u);
  const Bytes spot = Child(awiz, ID_SPOT);
  ASSERT_EQ(spot.size(), 8u);
  // The hot spot is stored as 32-bit patterns, so it is cast back to signed to compare against -2.
  EXPECT_EQ(static_cast<int32_t>(ReadLE32(&spot[0])), -2);
  EXPECT_EQ(static_cast<int32_t>(ReadLE32(&spot[4])), 9);

  test::TestEngine t;
  const Bytes rows = Child(awiz, ID_WIZD);
  // The buffer starts filled with 5, so pixels that the decoder skips as clear still match the
  // source's 5s.
  std::vector<uint8_t> out(150 * 7, 5);
  DrawRunLengthImage(*t, out.data(), {rows.data(), rows.size()}, 150, 7, 0, 0, 150, 7, nullptr);
  EXPECT_EQ(out, p.pixels);

  // Without options: the header and the rows only.
  const Bytes plain = BuildWizImage(p, {});
  EXPECT_TRUE(Child(plain, ID_RGBS).empty());
  EXPECT_TRUE(Child(plain, ID_SPOT).empty());
  // The lambda returns the exception text, or an empty string when nothing throws, so a missing
  // error fails the matcher with a readable value.
  EXPECT_THAT([&] {
    try {
      WizOptions bad;
      bad.remap = true;
      BuildWizImage(p, bad);
    } catch (const PackError& e) {
      return std::string(e.what());
    }
    return std::string();
  }(), HasSubstr("a remap table needs the picture's palette"));

  // The dump says what the blocks hold.
  std::ostringstream dump;
  DumpGameFile(awiz, dump);
  EXPECT_THAT(dump.str(), HasSubstr("compression 1 (run-length rows), 150 x 7 pixels"));
  EXPECT_THAT(dump.str(), HasSubstr("hot spot -2, 9"));
}

TEST(WizSource, TheManifestTakesImagesAndCursorsAndRefusesWhatCannotBeOne) {
  // A manifest with one room, to which each case appends a single [[images]] entry.
  const std::string head = "[maxima]\nrooms = 2\n\n[[rooms]]\nnumber = 1\nname = \"first\"\n\n";
  struct Case {
    std::string entry;
    const char* says;  // "" when it packs
  };
  // p.png is 40 x 20 and c.png is 32 x 32. A cursor may be at most 32 pixels wide, and its hot
  // spot may lie anywhere in 0..32, so 32 passes and 33 fails.
  const Case cases[] = {
      {"wiz = \"p.png\"\npalette = true\nremap = true\nhotspot = [4, 5]\n", ""},
      {"cursor = \"c.png\"\nhotspot = [32, 0]\n", ""},
      {"cursor = \"p.png\"\n", "p.png: 40 pixels wide, wider than 32"},
      {"cursor = \"c.png\"\nhotspot = [33, 0]\n", "images[0].hotspot: a cursor's hot spot lies in 0..32 each way"},
      {"wiz = \"p.png\"\nhotspot = [1]\n", "images[0].hotspot: must be [x, y]"},
      {"wiz = \"p.png\"\nremap = true\n", "images[0].remap: a remap table needs the picture's palette"},
      {"wiz = \"rgb.png\"\n", "rgb.png: a Wiz picture must be an indexed PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    test::TempDir dir;
    // Each case gets a fresh directory, so every file is written again.
    SavePngImage(dir.file("p.png"), test::FlatGreyImage(40, 20, 7));
    SavePngImage(dir.file("c.png"), test::FlatGreyImage(32, 32, 5));
    // A true-colour picture.
    png_image rgb{};
    // libpng's simplified write API needs the version set. With a row stride of 0 it derives the
    // stride from the width, giving 4 x 4 RGB, 3 bytes per pixel.
    rgb.version = PNG_IMAGE_VERSION;
    rgb.width = rgb.height = 4;
    rgb.format = PNG_FORMAT_RGB;
    const std::vector<uint8_t> grey(3 * 16, 200);
    ASSERT_TRUE(png_image_write_to_file(&rgb, dir.file("rgb.png").c_str(), 0, grey.data(), 0, nullptr));
    dir.write("game.toml", head + "[[images]]\nnumber = 1\nroom = 1\n" + c.entry);
    std::string message;
    try {
      PackGame(dir.path());
    } catch (const PackError& e) {
      message = e.what();
    }
    // An empty `says` means the case must pack without any error.
    if (*c.says)
      EXPECT_THAT(message, HasSubstr(c.says));
    else
      EXPECT_EQ(message, "");
  }
}

}  // namespace
}  // namespace qm
