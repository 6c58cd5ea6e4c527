// The [release] table of a game's manifest: what quillkit release makes the
// package, the portable folder and the web zip from, and what the packer
// gives the engine (the game's name in its texts file, its window icon).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "packer/icon_image.h"
#include "packer/manifest.h"
#include "packer/release_data.h"
#include "packer/starter.h"
#include "support/run_program.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using testing::HasSubstr;

// A picture of one colour.
RgbaImage Plain(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  RgbaImage p{width, height, {}};
  for (int i = 0; i < width * height; ++i) p.rgba.insert(p.rgba.end(), {r, g, b, a});
  return p;
}

void WriteIcon(const test::TempDir& dir, const std::string& name, int width, int height) {
  const Bytes png = EncodeRgbaPng(Plain(width, height, 200, 150, 40, 255));
  dir.write(name, std::string(png.begin(), png.end()));
}

// A game of one room with a test, and the release table's lines as given.
constexpr const char* kGameHead =
    "[[rooms]]\n"
    "number = 1\n"
    "name = \"hall\"\n"
    "\n"
    "[[tests]]\n"
    "name = \"the hall\"\n"
    "input = \"walk.txt\"\n"
    "frames = 40\n"
    "\n";
const std::vector<std::string> kRelease = {
    "[release]",
    "id = \"org.example.Keepers_Lamp\"",
    "name = \"The Keeper's Lamp\"",
    "version = \"1.0~rc1\"",
    "summary = \"Find the keeper's key\"",
    "description = \"\"\"",
    "The lamp has gone out,",
    "  and the key is lost.",
    "",
    "",
    "A small adventure.\"\"\"",
    "licence = \"GPL-3.0-or-later AND (CC-BY-SA-4.0 OR MIT)\"",
    "developer = \"Ada\"",
    "email = \"ada@example.org\"",
    "homepage = \"https://example.org/lamp\"",
    "icon = \"icon.png\"",
    "categories = \"Game;AdventureGame\"",
    "content_rating = { violence-cartoon = \"mild\" }",
    "screenshots = [{ test = \"the hall\", frame = 40, caption = \"The hall\" }]",
};

class ReleaseData_ : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("walk.txt", "");
    WriteIcon(dir, "icon.png", 300, 300);
  }
  // The manifest with the line of `key` replaced (an empty text leaves it out), and a line added.
  std::string Write(const std::string& key, const std::string& line, const std::string& added = "") {
    std::string text = kGameHead;
    for (const std::string& l : kRelease) {
      if (!key.empty() && l.rfind(key + " = ", 0) == 0) {
        if (!line.empty()) text += line + "\n";
        continue;
      }
      text += l + "\n";
    }
    text += added;
    dir.write("game.toml", text);
    return text;
  }
  // "game.toml:N" for the line that starts with `start`.
  std::string LineOf(const std::string& text, const std::string& start) const {
    int line = 1;
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1, ++line)
      if (text.compare(at, start.size(), start) == 0) return dir.file("game.toml") + ":" + std::to_string(line);
    return "(no line starts with " + start + ")";
  }
  std::string Error() {
    try {
      ReadReleaseData(dir.path());
    } catch (const PackError& e) {
      return e.what();
    }
    return "(no error)";
  }
  test::TempDir dir;
};

TEST_F(ReleaseData_, EveryKeyReadAsTheAuthorMeantIt) {
  Write("", "");
  const std::optional<ReleaseData> r = ReadReleaseData(dir.path());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, "org.example.Keepers_Lamp");
  EXPECT_EQ(r->nameInCodePage, "The Keeper's Lamp");
  EXPECT_EQ(r->description, (std::vector<std::string>{"The lamp has gone out, and the key is lost.", "A small adventure."}));
  EXPECT_EQ(r->categories, "Game;AdventureGame;");
  EXPECT_EQ(r->contentRating, (std::vector<std::pair<std::string, std::string>>{{"violence-cartoon", "mild"}}));
  ASSERT_EQ(r->screenshots.size(), 1u);
  EXPECT_EQ(r->screenshots[0].testIndex, 0u);
  EXPECT_EQ(r->screenshots[0].frame, 40);
  EXPECT_EQ(r->iconImage.width, 300);
  // What Debian's tools and the desktop call it.
  EXPECT_EQ(DebianPackageName(*r), "org.example.keepers-lamp");
  EXPECT_EQ(LauncherName(*r), "keepers-lamp");
  // A manifest without the table has no release data.
  dir.write("game.toml", kGameHead);
  EXPECT_FALSE(ReadReleaseData(dir.path()));
}

// Each fault is refused, naming the manifest's line and key and what is wrong.
TEST_F(ReleaseData_, AFaultNamesTheLineAndTheKey) {
  WriteIcon(dir, "small.png", 128, 128);
  WriteIcon(dir, "wide.png", 320, 256);
  dir.write("broken.png", "\x89PNG\r\n\x1a\n but no more");
  struct Case {
    std::string key, line, added;
    std::string lineStart;  // the line the message names
    std::string says;
  };
  const std::string icons = dir.file("");
  const std::vector<Case> cases = {
      {"icon", "icon = \"nowhere.png\"", "", "icon =", "release.icon: " + icons + "nowhere.png: no such file"},
      {"icon", "icon = \"small.png\"", "", "icon =", "128 x 128 pixels; an icon is square, at least 256 x 256"},
      {"icon", "icon = \"wide.png\"", "", "icon =", "320 x 256 pixels; an icon is square"},
      {"icon", "icon = \"broken.png\"", "", "icon =", "release.icon: " + icons + "broken.png: not a PNG picture"},
      {"id", "id = \"KeepersLamp\"", "", "id =", "release.id: 'KeepersLamp' is not a reverse-DNS id"},
      {"id", "id = \"org.example.keepers-lamp\"", "", "id =", "release.id: 'org.example.keepers-lamp' is not"},
      {"id", "id = \"org.2example.Lamp\"", "", "id =", "release.id: 'org.2example.Lamp' is not"},
      {"id", "id = \"org..Lamp\"", "", "id =", "release.id: 'org..Lamp' is not"},
      {"screenshots", "screenshots = [{ test = \"the end\", frame = 4, caption = \"x\" }]", "", "screenshots =",
       "release.screenshots[0].test: no test of the game is named 'the end' (its tests: 'the hall')"},
      {"screenshots", "screenshots = [{ test = \"the hall\", frame = 41, caption = \"x\" }]", "", "screenshots =",
       "release.screenshots[0].frame: 41 outside the test's frames 1..40"},
      {"homepage", "", "", "screenshots =", "release.screenshots: the stores fetch screenshots from the web"},
      {"version", "version = \"v1\"", "", "version =", "release.version: 'v1' is not a version"},
      {"summary", "summary = \"Find the keeper's key.\"", "", "summary =", "release.summary: ends with a full stop"},
      {"name", "name = \"Two\\nlines\"", "", "name = \"Two", "release.name: must be one line"},
      {"name", "name = \"\xD0\x9B\xD0\xB0\xD0\xBC\xD0\xBF\xD0\xB0\"", "", "name = \"\xD0",
       "release.name: '\xD0\x9B\xD0\xB0\xD0\xBC\xD0\xBF\xD0\xB0' has a character that the game's texts cannot hold"},
      {"licence", "licence = \"MIT OR\"", "", "licence =", "release.licence: 'MIT OR' is not an SPDX licence expression"},
      {"licence", "licence = \"(MIT\"", "", "licence =", "is not an SPDX licence expression"},
      {"licence", "licence = \"MIT AND +\"", "", "licence =", "is not an SPDX licence expression"},
      {"email", "email = \"ada\"", "", "email =", "release.email: 'ada' is not an e-mail address"},
      {"homepage", "homepage = \"example.org\"", "", "homepage =", "release.homepage: 'example.org' is not a web address"},
      {"categories", "categories = \"Game,Adventure\"", "", "categories =", "release.categories: 'Game,Adventure' is not"},
      {"content_rating", "content_rating = { violence = \"mild\" }", "", "content_rating =",
       "release.content_rating.violence: not an OARS attribute"},
      {"content_rating", "content_rating = { violence-cartoon = \"some\" }", "", "content_rating =",
       "release.content_rating.violence-cartoon: must be \"none\", \"mild\", \"moderate\" or \"intense\""},
      {"developer", "", "", "[release]", "release: missing 'developer' (who made the game)"},
      {"", "", "colour = \"blue\"\n", "colour =", "release.colour: unknown key"},
  };
  for (const Case& c : cases) {
    const std::string text = Write(c.key, c.line, c.added);
    EXPECT_THAT(Error(), HasSubstr(LineOf(text, c.lineStart) + ": ")) << c.line;
    EXPECT_THAT(Error(), HasSubstr(c.says)) << c.line;
  }
}

// The packer gives the release's name to the game's texts as its GameName
// (in the game's code page, every other line of the author's kept), in
// place of one the author gave, which it warns of; and the icon beside the
// game, 256 pixels square.
TEST_F(ReleaseData_, PackingGivesTheEngineTheNameAndTheIcon) {
  Write("name", "name = \"Caf\xC3\xA9 Noir\"");
  const std::string manifest = "inf = \"texts.inf\"\n" + dir.read("game.toml");
  dir.write("game.toml", manifest);
  struct Case {
    std::string inf, packed;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"; the texts\n[GameOptions]\nPauseCaption=Paused\n\n[SoundCardWindowInfo]\nTitle=Sound",
       "; the texts\n[GameOptions]\nPauseCaption=Paused\nGameName=Caf\xE9 Noir\n\n[SoundCardWindowInfo]\nTitle=Sound", false},
      {"[GameOptions]\nGameName=Old name\nQuitMsg=Bye\n", "[GameOptions]\nGameName=Caf\xE9 Noir\nQuitMsg=Bye\n", true},
      {"[GameOptions]\nGameName=Caf\xE9 Noir\n", "[GameOptions]\nGameName=Caf\xE9 Noir\n", false},
      {"[SoundCardWindowInfo]\nTitle=Sound\n", "[SoundCardWindowInfo]\nTitle=Sound\n[GameOptions]\nGameName=Caf\xE9 Noir\n", false},
  };
  for (const Case& c : cases) {
    dir.write("texts.inf", c.inf);
    PackWarnings warnings;
    const GameFiles files = PackGame(dir.path(), &warnings);
    EXPECT_EQ(std::string(files.inf.begin(), files.inf.end()), c.packed);
    const std::string warning = LineOf(manifest, "name = \"Caf") + ": release.name: the game's texts file names the game "
                                "'Old name' (GameName); the release's name takes its place";
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), warning), c.warned ? 1 : 0) << c.inf;
  }
  // A game without texts of its own gets a file of the name alone.
  dir.write("game.toml", manifest.substr(manifest.find('\n') + 1));
  const GameFiles files = PackGame(dir.path());
  EXPECT_EQ(std::string(files.inf.begin(), files.inf.end()), "[GameOptions]\nGameName=Caf\xE9 Noir\n");
  const RgbaImage icon = DecodeRgbaPng(files.icon, "icon");
  EXPECT_EQ(icon.width, kWindowIconSide);
  EXPECT_EQ(icon.height, kWindowIconSide);
  EXPECT_EQ(std::vector<uint8_t>(icon.rgba.begin(), icon.rgba.begin() + 4), (std::vector<uint8_t>{200, 150, 40, 255}));
  // Written beside the game as NAME.png, and gone again when the game has no release data.
  WriteGameFiles(files, dir.file("out"), "GAME");
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/GAME.png")));
  dir.write("game.toml", kGameHead);
  WriteGameFiles(PackGame(dir.path()), dir.file("out"), "GAME");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/GAME.png")));
}

// `quillkit new` writes the table commented out, its placeholders already
// right: with the '#' taken off (and an icon drawn) it reads as it stands.
TEST(ReleaseStarter, TheStartersTableReadsOnceUncommented) {
  for (const bool kit : {false, true}) {
    test::TempDir dir;
    const std::string game = dir.file("attic");
    if (kit)
      WriteKitStarterGame(game);
    else
      WriteStarterGame(game);
    std::string manifest = dir.read("attic/game.toml"), out;
    bool inRelease = false;
    for (size_t at = 0; at < manifest.size();) {
      const size_t end = manifest.find('\n', at);
      std::string line = manifest.substr(at, end - at);
      if (line == "# [release]") inRelease = true;
      // The screenshots name a test of the author's, not written yet.
      if (inRelease && line.rfind("# screenshots", 0) == 0) break;
      if (inRelease) line = line.substr(std::min<size_t>(2, line.size()));
      out += line + "\n";
      at = end + 1;
    }
    ASSERT_TRUE(inRelease) << manifest;
    dir.write("attic/game.toml", out);
    WriteIcon(dir, "attic/icon.png", 256, 256);
    const std::optional<ReleaseData> r = ReadReleaseData(game);
    ASSERT_TRUE(r) << out;
    EXPECT_EQ(r->id, "org.example.Attic");
  }
}

// The command refuses a game without the table, and a fault of the table, before it writes anything.
TEST(ReleaseCommand, RefusesAGameWithoutReleaseDataOrWithAFault) {
  test::TempDir dir;
  WriteStarterGame(dir.file("attic"));
  const std::string quillkit = "'" + std::string(QM_BINARY_DIR) + "/quillkit' release '" + dir.file("attic") + "' '" +
                               dir.file("out") + "'";
  test::Outcome r = test::RunShell(quillkit);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("quillkit release: " + dir.file("attic/game.toml") + ": no [release] table"));
  std::string manifest = dir.read("attic/game.toml");
  manifest += "[release]\nid = \"attic\"\n";
  dir.write("attic/game.toml", manifest);
  r = test::RunShell(quillkit);
  EXPECT_EQ(r.status, 1);
  int line = 0;
  for (char c : manifest) line += c == '\n';
  EXPECT_THAT(r.output, HasSubstr(dir.file("attic/game.toml") + ":" + std::to_string(line) + ": release.id: 'attic'"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
  EXPECT_EQ(test::RunShell(quillkit + " --frobnicate").status, 2);
}

}  // namespace
}  // namespace qm
