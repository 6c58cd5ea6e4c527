// Self-voicing: what the engine says of the game's texts, through a voice
// that keeps every utterance, and the speech log a headless run writes.
#include <gmock/gmock.h>

#include "platform/box.h"
#include "platform/settings.h"
#include "platform/speech.h"
#include "support/test_engine.h"

namespace qm {
namespace {

class KeptSpeech final : public SpeechOutput {
 public:
  explicit KeptSpeech(std::vector<std::string>& said) : said_(said) {}
  void Say(const std::string& text) override { said_.push_back(text); }
  void Stop() override { said_.push_back("<stop>"); }

 private:
  std::vector<std::string>& said_;
};

class SpeechTest : public ::testing::Test {
 protected:
  SpeechTest() {
    e.speech.out = std::make_unique<KeptSpeech>(said);
    e.speech.opened = true;
  }
  test::TestEngine te;
  Engine& e = *te;
  std::vector<std::string> said;
};

TEST_F(SpeechTest, NothingIsSaidUntilThePlayerTurnsItOn) {
  Speak(e, "Hello");
  SpeakPrintedLine(e, 1, 10, 10, "Walk to door");
  EXPECT_TRUE(said.empty());
  PutSettingNumber(e, "SelfVoicing", 1);  // as the options screen writes it: in force at once
  Speak(e, "Hello");
  EXPECT_THAT(said, testing::ElementsAre("Hello"));
}

// The game's texts as words: its escape codes, a spoken line's token and line breaks leave no mark
// but a space; its Latin-1 letters become UTF-8; a text of punctuation alone says nothing.
TEST_F(SpeechTest, TheGamesTextIsSaidAsWords) {
  PutSettingNumber(e, "SelfVoicing", 1);
  const struct {
    std::string game, spoken;
  } cases[] = {
      {"Welcome to the hall.", "Welcome to the hall."},
      {"\x7fT1234,567\x7fGood evening.", "Good evening."},
      {"First line\x7fnsecond line", "First line second line"},
      {"Wait\x7fw for it\x7fh", "Wait for it"},
      {"  two\r\rlines  ", "two lines"},
      {"Caf\xe9 cr\xe8me", "Caf\xc3\xa9 cr\xc3\xa8me"},
      {"\x01\x02...", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    said.clear();
    Speak(e, c.game);
    if (c.spoken.empty()) {
      EXPECT_TRUE(said.empty()) << c.game;
    } else {
      EXPECT_THAT(said, testing::ElementsAre(c.spoken)) << c.game;
    }
  }
}

// A line printed again as it was (a panel drawn anew) is not said twice; a new text at the same place
// is, and a room entered says its lines again.
TEST_F(SpeechTest, APrintedLineIsSaidWhenWhatItShowsChanges) {
  PutSettingNumber(e, "SelfVoicing", 1);
  SpeakPrintedLine(e, 1, 548, 402, "Log");
  SpeakPrintedLine(e, 1, 320, 402, "Walk to");
  SpeakPrintedLine(e, 1, 548, 402, "Log");
  SpeakPrintedLine(e, 1, 320, 402, "Walk to door");
  SpeakPrintedLine(e, 1, 548, 402, "Log");
  SpeakPrintedLine(e, 1, 320, 402, "Walk to door");
  SpeakPrintedLine(e, 2, 548, 402, "Log");
  EXPECT_THAT(said, testing::ElementsAre("Log", "Walk to", "Walk to door", "Log"));
}

TEST_F(SpeechTest, ABoxIsSaidWithItsCaptionTextsAndButtons) {
  PutSettingNumber(e, "SelfVoicing", 1);
  BoxDescription box;
  box.caption = "Sample";
  box.controls = {MakeBoxControl(BoxControlKind::Text, 1, "Are you sure you want to quit?"),
                  MakeBoxControl(BoxControlKind::Button, 2, "&Yes"), MakeBoxControl(BoxControlKind::Button, 3, "&No"),
                  MakeBoxControl(BoxControlKind::Button, 4, "Hidden")};
  box.controls.back().hidden = true;
  SpeakBox(e, box);
  EXPECT_THAT(said, testing::ElementsAre("Sample. Are you sure you want to quit? Yes. No"));
}

TEST_F(SpeechTest, ThePlayersKeySwitchesItAndKeepsTheSetting) {
  ToggleSelfVoicing(e);
  EXPECT_EQ(GetSettingNumber(e, "SelfVoicing", 0), 1);
  Speak(e, "Hello");
  ToggleSelfVoicing(e);
  EXPECT_EQ(GetSettingNumber(e, "SelfVoicing", 1), 0);
  Speak(e, "Unheard");
  EXPECT_THAT(said, testing::ElementsAre("<stop>", kSelfVoicingOnText, "Hello", "<stop>"));
}

TEST(SpeechLog, WritesALineAnUtteranceWithItsFrame) {
  test::TempDir dir;
  int64_t frame = 7;
  std::string error;
  {
    auto log = MakeSpeechLog(dir.file("speech.txt"), [&] { return frame; }, error);
    ASSERT_TRUE(log) << error;
    log->Say("Good evening.");
    frame = 12;
    log->Say("Walk to door");
  }
  EXPECT_EQ(dir.read("speech.txt"), "7 Good evening.\n12 Walk to door\n");
  EXPECT_FALSE(MakeSpeechLog(dir.file("no/such/folder/speech.txt"), {}, error));
  EXPECT_THAT(error, testing::HasSubstr("no/such/folder/speech.txt"));
}

}  // namespace
}  // namespace qm
