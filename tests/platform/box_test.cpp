// Box placement and the input box's text.
#include "platform/box.h"

#include <gtest/gtest.h>

#include "platform/dialogs.h"

namespace qm {
namespace {

TEST(CenterDialog, CentredAcrossItsOwnerAQuarterDownOrOnTheScreen) {
  struct {
    BoxRect owner;
    int32_t screenW, screenH, w, h;
    int32_t left, top;
  } cases[] = {
      // Across the owner: 100 + (640 - 200) / 2, 50 + (480 - 100) / 4.
      {{100, 50, 640, 480}, 1920, 1080, 200, 100, 320, 145},
      // Odd sizes round toward zero: (641 - 200) / 2 = 220, (481 - 100) / 4 = 95.
      {{0, 0, 641, 481}, 641, 481, 200, 100, 220, 95},
      // No owner: the whole screen.
      {{0, 0, 0, 0}, 800, 600, 200, 100, 300, 125},
      // The owner's place would leave the screen: the screen's rule, (1920 - 200) / 2, (1080 - 100) / 4.
      {{1800, 0, 640, 480}, 1920, 1080, 200, 100, 860, 245},
      {{-300, 0, 640, 480}, 1920, 1080, 200, 100, 860, 245},
      // Larger than the screen: negative, (640 - 800) / 2 and (480 - 600) / 4.
      {{0, 0, 640, 480}, 640, 480, 800, 600, -80, -30},
      // Exactly the screen's size fits at the corner.
      {{0, 0, 640, 480}, 640, 480, 640, 480, 0, 0},
  };
  for (const auto& c : cases) {
    const BoxRect r = CenterDialog(c.owner, c.screenW, c.screenH, c.w, c.h);
    EXPECT_EQ(r, (BoxRect{c.left, c.top, c.w, c.h})) << c.owner.left << "," << c.owner.top << " " << c.w;
  }
}

// A radio button unchecks the others of its group only.
TEST(CheckRadio, OneCheckedInEachGroup) {
  std::vector<BoxControl> c = {MakeBoxControl(BoxControlKind::Group, 0, "a"), MakeBoxControl(BoxControlKind::Radio, 1, ""),
                               MakeBoxControl(BoxControlKind::Radio, 2, ""), MakeBoxControl(BoxControlKind::Group, 0, "b"),
                               MakeBoxControl(BoxControlKind::Radio, 3, "")};
  c[1].checked = c[4].checked = true;
  CheckRadio(c, 2);
  EXPECT_FALSE(c[1].checked);
  EXPECT_TRUE(c[2].checked);
  EXPECT_TRUE(c[4].checked);
}

TEST(InputBoxText, TheGameGetsItsCodePageAndTheBoxRefusesTheRest) {
  struct {
    const char* typed;
    const char* kept;      // what the box takes, UTF-8
    const char* encoded;   // what the game gets
  } cases[] = {
      {"Door 7", "Door 7", "Door 7"},
      {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xE9"},             // é is 0xE9 in the game's text
      {"a\xE2\x82\xAC" "b", "ab", "ab"},                     // the euro sign is not in it
      {"x\ty\x7F", "xy", "xy"},                               // nor are control characters
      {"\xC3(\xFF" "q", "(q", "(q"},                          // malformed bytes are nothing typed
      {"\xC2\xA0\xC3\xBF", "\xC2\xA0\xC3\xBF", "\xA0\xFF"},  // 160 and 255 are the ends of the upper half
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TypedIntoInputBox(c.typed), c.kept) << c.typed;
    std::string out;
    EXPECT_TRUE(EncodeGameText(TypedIntoInputBox(c.typed), out));
    EXPECT_EQ(out, c.encoded) << c.typed;
  }
  std::string out;
  EXPECT_FALSE(EncodeGameText("a\xE2\x82\xAC", out));
  EXPECT_EQ(DecodeGameText("caf\xE9\x01"), "caf\xC3\xA9?");
}

TEST(InputBoxText, ALanguagesLettersArriveAsTheirCodesInItsCodePage) {
  // A Polish code page: ś at 128, ł at 233 in place of é; the rest is the game's.
  CodePage pl = GameCodePage();
  pl[128] = 0x015B;
  pl[233] = 0x0142;
  const struct {
    const char* typed;
    const char* kept;
    const char* encoded;
  } cases[] = {
      {"\xC5\x9Bwiat\xC5\x82o", "\xC5\x9Bwiat\xC5\x82o", "\x80wiat\xE9o"},  // "światło"
      {"caf\xC3\xA9", "caf", "caf"},                                           // é has no code here
      {"\xD0\x96" "a", "a", "a"},                                                // nor has Cyrillic Ж
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TypedIntoInputBox(c.typed, pl), c.kept) << c.typed;
    std::string out;
    EXPECT_TRUE(EncodeText(TypedIntoInputBox(c.typed, pl), pl, out));
    EXPECT_EQ(out, c.encoded) << c.typed;
    EXPECT_EQ(DecodeText(out, pl), c.kept);
  }
  EXPECT_EQ(TypedIntoInputBox("\xC5\x9B"), "");  // not among the game's own letters
}

TEST(InputBoxText, TheBoxKeepsTheFirst127Characters) {
  // 127 characters of two bytes each are 254 bytes: the limit counts characters.
  std::string accented;
  for (int i = 0; i < 130; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(TypedIntoInputBox(accented).size(), 254u);
  EXPECT_EQ(TypedIntoInputBox(std::string(200, 'k')), std::string(127, 'k'));
  // Refused characters do not count.
  EXPECT_EQ(TypedIntoInputBox("\xE2\x82\xAC" + std::string(127, 'k') + "z"), std::string(127, 'k'));
}

}  // namespace
}  // namespace qm
