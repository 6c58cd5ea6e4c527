// The dialog texts come from the game's ".inf" file.
#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "platform/settings.h"
#include "support/forwarding_platform.h"
#include "support/test_engine.h"

namespace qm {
namespace {

class WatchingPlatform final : public test::ForwardingPlatform {
 public:
  int32_t MessageBox(const std::string&, const std::string& text, Buttons, int32_t answer) override {
    shown = text;
    return answer;
  }
  std::string shown;
};

// The ".inf" file is named like the data files, by the player: beside the
// program by default (an absolute path), or wherever "INFFile" says.
TEST(InfFile, DialogTextsComeFromTheGamesInfFile) {
  struct {
    const char* ini;
    const char* infName;
  } cases[] = {
      {"", "GAME.inf"},
      {"[GAME]\nINFFile=@/texts/other.inf\n", "texts/other.inf"},
      // Beside the index file, named after it, wherever the settings put the index file.
      {"[GAME]\nKZ0File=@/index/MAIN.KZ0\n", "index/MAIN.inf"},
  };
  for (const auto& c : cases) {
    test::TestEngine t;
    std::string ini = c.ini;
    if (const size_t at = ini.find('@'); at != std::string::npos) ini.replace(at, 1, t.dir.path());
    t.dir.write("kzgames.ini", ini);
    t.dir.write(c.infName, "[GameOptions]\nQuitMsg=Leave Quillmoor?\n");
    auto owned = std::make_unique<WatchingPlatform>();
    WatchingPlatform* watch = owned.get();
    t->platform = std::move(owned);
    t->settings.args = {t.dir.file("GAME.KZ0")};
    ASSERT_EQ(InitSettings(*t), 1);
    AskQuit(*t);
    EXPECT_EQ(watch->shown, "Leave Quillmoor?") << c.infName;
  }
}

}  // namespace
}  // namespace qm
