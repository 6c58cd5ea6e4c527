// What a player meets in the sample: its boxes speak with its own texts,
// and its floor keeps the keeper whole in the picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/ini.h"
#include "platform/platform.h"
#include "save/sample_session.h"
#include "support/forwarding_platform.h"
#include "support/test_engine.h"

namespace qm {
namespace {

// The headless platform, keeping the boxes it was asked to show and answering No.
class BoxPlatform final : public test::ForwardingPlatform {
 public:
  int32_t MessageBox(const std::string& caption, const std::string& text, Buttons, int32_t) override {
    boxes.push_back(caption + ": " + text);
    return kAnswerNo;
  }
  std::vector<std::string> boxes;
};

// The packed sample has its ".inf" file beside it, so that the quit and
// restart questions (and the pause and options boxes) show the game's own
// texts, never the engine's bracketed stand-ins.
TEST(SampleGame, ItsBoxesShowItsOwnTexts) {
  test::TempDir dir;
  sample::PackSample(dir.path());
  ASSERT_TRUE(std::filesystem::exists(dir.file("SAMPLE.inf")));
  const IniFile inf = IniFile::Load(dir.file("SAMPLE.inf"));
  const std::pair<const char*, const char*> keys[] = {
      {"GameOptions", "PauseCaption"},   {"GameOptions", "PauseMsg"},     {"GameOptions", "OptionCaption"},
      {"GameOptions", "QuitMsg"},        {"GameOptions", "RestartMsg"},   {"SoundCardWindowInfo", "Title"},
      {"SoundCardWindowInfo", "Message"}, {"SoundCardOption0", "Text"},
  };
  for (const auto& [section, key] : keys) {
    const std::string text = inf.Get(section, key).value_or("");
    EXPECT_FALSE(text.empty() || text[0] == '[') << section << "." << key << " = '" << text << "'";
  }

  LaunchOptions launch;
  launch.headless = true;
  launch.gamePath = dir.file("SAMPLE.KZ0");
  launch.iniPath = dir.file("k.ini");
  launch.frames = 2;
  auto platform = std::make_unique<BoxPlatform>();
  BoxPlatform* p = platform.get();
  Engine e(std::move(platform), launch);
  try {
    RunProgram(e);
  } catch (const ProgramExit&) {
  }
  EXPECT_EQ(AskQuit(e), 0);
  EXPECT_EQ(AskRestart(e), 0);
  EXPECT_EQ(p->boxes, (std::vector<std::string>{
                          "Quillmoor: Do you want to leave the hall?  The keeper will wait for you.",
                          "Quillmoor: Do you want to start again at the hall's door?"}));
}

// The keeper's cels are 32 pixels wide, drawn with their bottom centre on
// his feet, so his feet stay 16 pixels from either side of the 640-pixel
// hall. A click beyond the floor's end takes him to the nearest point of the floor.

TEST(SampleGame, TheKeeperStaysWholeInThePictureAtEitherEndOfTheFloor) {
  test::TempDir dir;
  sample::PackSample(dir.path());
  // Escape skips the opening; a click at the floor's far left, later one at its far right.
  dir.write("ends.txt", "10 key Escape\n30 click 1 450\n400 click 638 450\n");
  LaunchOptions launch;
  launch.headless = true;
  launch.gamePath = dir.file("SAMPLE.KZ0");
  launch.iniPath = dir.file("k.ini");
  launch.inputPath = dir.file("ends.txt");
  launch.frames = 390;
  launch.seed = 1;
  Engine e(MakeHeadlessPlatform(), launch);
  try {
    RunProgram(e);
  } catch (const ProgramExit&) {
  }
  const Actor& keeper = e.actors.actors[1];
  EXPECT_EQ(keeper.x, 16) << "at the left end";
  EXPECT_EQ(keeper.y, 450);
  e.launch.frames = -1;
  sample::PlayOn(e, 400);
  EXPECT_EQ(keeper.x, 624) << "at the right end";
  EXPECT_EQ(keeper.y, 450);
}

}  // namespace
}  // namespace qm
