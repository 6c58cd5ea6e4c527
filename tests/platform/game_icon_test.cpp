// The game's icon in its window: NAME.png beside the index file, read at
// start-up and handed to the window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/frame.h"
#include "packer/icon_image.h"
#include "packer/png_image.h"
#include "platform/game_icon.h"
#include "support/forwarding_platform.h"
#include "support/game_fixture.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Encodes an RGBA picture as PNG bytes and returns them as a string, the form written to files and
// fed to the decoder.
std::string Png(const RgbaImage& p) {
  const Bytes b = EncodeRgbaPng(p);
  return std::string(b.begin(), b.end());
}

TEST(GameIcon, ReadAsTheWindowTakesIt) {
  // Red see-through, green half, blue, white opaque: 0xAARRGGBB words.
  const RgbaImage rgba{2, 2, {255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 255}};
  // Palette entries take three bytes each, so entries 3 to 5 make colour 1 the values 10, 20, 30,
  // read back as 0xFF0A141E; colour 0 stays black.
  Image indexed;
  indexed.width = 8;
  indexed.height = 1;
  indexed.pixels = {0, 1, 1, 1, 1, 1, 1, 0};
  indexed.palette[3] = 10;
  indexed.palette[4] = 20;
  indexed.palette[5] = 30;
  test::TempDir dir;
  SavePngImage(dir.file("indexed.png"), indexed);
  struct Case {
    std::string bytes;
    bool read;
    std::vector<uint32_t> pixels;
    std::string why;
  };
  // Indexed pixels come out fully opaque. The 1025-wide image is refused with its size in the
  // reason, and a GIF header and a PNG cut to 60 bytes are refused with some reason.
  const std::vector<Case> cases = {
      {Png(rgba), true, {0x00FF0000, 0x8000FF00, 0xFF0000FF, 0xFFFFFFFF}, ""},
      {dir.read("indexed.png"), true, {0xFF000000, 0xFF0A141E, 0xFF0A141E, 0xFF0A141E, 0xFF0A141E, 0xFF0A141E,
                                       0xFF0A141E, 0xFF000000}, ""},
      {Png(RgbaImage{1025, 1, std::vector<uint8_t>(1025 * 4, 9)}), false, {}, "1025 by 1 pixels, larger than an icon"},
      {"GIF89a", false, {}, ""},
      {Png(rgba).substr(0, 60), false, {}, ""},
  };
  for (const Case& c : cases) {
    WindowIcon icon;
    std::string why;
    EXPECT_EQ(DecodeGameIcon(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), icon, why), c.read);
    if (c.read) {
      EXPECT_EQ(icon.pixels, c.pixels);
    } else {
      // An empty c.why matches any text, so for those cases only the next check has force.
      EXPECT_THAT(why, HasSubstr(c.why));
      EXPECT_FALSE(why.empty());
    }
  }
}

class IconPlatform final : public test::ForwardingPlatform {
 public:
  // Records every icon handed to the window, so the test can count the calls.
  void SetWindowIcon(const WindowIcon& icon) override { icons.push_back(icon); }
  std::vector<WindowIcon> icons;
};

// The game is started with its icon beside it, without one, and with a broken one, which it plays without.
TEST(GameIcon, TheWindowGetsTheIconBesideTheGame) {
  struct Case {
    std::string file;  // GAME.png; empty: none
    bool shown;
    bool warned;
  };
  // A valid icon is shown once. With no file, nothing is shown or reported. A file that is not a
  // picture is reported on stderr, and the game still returns 0.
  for (const Case& c : {Case{Png(RgbaImage{1, 1, {1, 2, 3, 4}}), true, false}, Case{"", false, false},
                        Case{"not a picture", false, true}}) {
    LaunchOptions launch;
    launch.frames = 2;
    test::TestEngine te(0, launch);
    auto platform = std::make_unique<IconPlatform>();
    IconPlatform* p = platform.get();
    te->platform = std::move(platform);
    te->launch.gamePath = te.dir.file("GAME.KZ0");
    test::WriteGame(te, test::SmallGame());
    if (!c.file.empty()) te.dir.write("GAME.png", c.file);
    CaptureStderr();
    EXPECT_EQ(RunGuarded(*te), 0);
    const std::string said = GetCapturedStderr();
    ASSERT_EQ(p->icons.size(), c.shown ? 1u : 0u);
    if (c.shown) {
      // The RGBA bytes 1, 2, 3, 4 become the word 0x04010203, with alpha in the top byte.
      EXPECT_EQ(p->icons[0].pixels, std::vector<uint32_t>{0x04010203});
    }
    // The warning quotes the full path of GAME.png, the file beside the index file.
    EXPECT_EQ(said.find("quillmoor: the game's icon '" + te.dir.file("GAME.png") + "' is left out: ") != std::string::npos,
              c.warned) << said;
  }
}

}  // namespace
}  // namespace qm
