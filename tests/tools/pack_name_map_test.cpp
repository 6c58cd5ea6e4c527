// The name map the packer writes into NAME.lines: the game's identity, the
// names of its numbers, and fingerprints of its code that follow what the
// code does to named things, not the numbers they were given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/name_map.h"
#include "game/source_lines.h"
#include "packer/block_writer.h"
#include "packer/manifest.h"
#include "resources/index_format.h"
#include "support/test_engine.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The sample and its kit, copied into `dir`/games; returns the sample's copy.
std::string CopySample(const test::TempDir& dir) {
  const fs::path games = fs::path(dir.path()) / "games";
  fs::create_directories(games);
  for (const char* g : {"sample", "kit"})
    fs::copy(fs::path(QM_SOURCE_DIR) / "games" / g, games / g, fs::copy_options::recursive);
  return (games / "sample").string();
}

void Edit(const std::string& file, const std::string& from, const std::string& to) {
  std::ifstream in(file, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << file << ": " << from;
  text.replace(at, from.size(), to);
  std::ofstream(file, std::ios::binary) << text;
}

NameMap MapOf(const GameFiles& files) {
  SourceLinesState s;
  EXPECT_EQ(ParseSourceLines(files.lines, s), "");
  return s.names;
}

const CodePiece* Same(const NameMap& m, const CodePiece& p) { return SameCodePiece(m, p.kind, p.room, p.number, p.verb); }

TEST(PackNameMap, NamesTheGameAndFingerprintsCodeByTheNamesItUses) {
  test::TempDir dir;
  const std::string game = CopySample(dir);
  const GameBuilder firstBuilder = LoadManifest(game);
  const NameMap first = MapOf(firstBuilder.Build());
  EXPECT_EQ(first.game, "org.quillmoor.KeepersLamp");  // the [release] table's
  EXPECT_EQ(first.title, "The Keeper's Lamp");
  EXPECT_EQ(first.version, "1.0.0");
  EXPECT_EQ(first.onLoadOlder, 0);
  EXPECT_EQ(NumberOfName(first, NameKind::Object, "lamp"), 21);
  EXPECT_EQ(NumberOfName(first, NameKind::Room, "garden"), 3);
  EXPECT_EQ(NumberOfName(first, NameKind::Script, "kit_menu"), 12);
  EXPECT_EQ(first.constants.at("keeper"), 2);  // the story's `const keeper = 2`

  // The next version: a global before the kit's others renumbers them all,
  // one line of the describe script changes, the title may start again,
  // and the game gets another identity, a version and an on_load_older script.
  Edit(game + "/../kit/kit.quill", "global kit_verb ", "global kit_first\nglobal kit_verb ");
  Edit(game + "/scripts/describe.quill", "kit_name = \"study door\"", "kit_name = \"door of the study\"");
  Edit(game + "/scripts/title.quill", "import \"story.quill\"\n", "import \"story.quill\"\nrestartable\n");
  Edit(game + "/game.toml", "id = \"org.quillmoor.KeepersLamp\"", "id = \"org.example.Lamp\"");
  Edit(game + "/game.toml", "name = \"The Keeper's Lamp\"", "name = \"The Lamp\"");
  Edit(game + "/game.toml", "version = \"1.0.0\"", "version = \"1.1\"");
  Edit(game + "/game.toml", "inf = \"sample.inf\"",
       "inf = \"sample.inf\"\n"
       "[[scripts]]\nnumber = 14\nname = \"on_load_older\"\nroom = 1\nsource = \"scripts/intro.quill\"");
  const GameBuilder nextBuilder = LoadManifest(game);
  const NameMap next = MapOf(nextBuilder.Build());
  EXPECT_EQ(next.game, "org.example.Lamp");
  EXPECT_EQ(next.title, "The Lamp");
  EXPECT_EQ(next.version, "1.1");
  EXPECT_EQ(next.onLoadOlder, 14);
  EXPECT_EQ(next.globals.at("kit_verb"), first.globals.at("kit_verb") + 1);
  EXPECT_NE(next.numbering, first.numbering);

  const int32_t describe = NumberOfName(first, NameKind::Script, "describe");
  const int32_t title = NumberOfName(first, NameKind::Script, "title");
  const int32_t panel = NumberOfName(first, NameKind::Script, "kit_panel");
  ASSERT_GT(first.code.size(), 20u);
  for (const CodePiece& p : first.code) {
    SCOPED_TRACE(std::string(CodeKindWord(p.kind)) + " " + std::to_string(p.room) + " " + std::to_string(p.number) +
                 " " + std::to_string(p.verb));
    const CodePiece* q = Same(next, p);
    ASSERT_NE(q, nullptr);
    const bool changed = p.kind == CodeKind::Script && p.number == describe;
    EXPECT_EQ(q->fingerprint != p.fingerprint, changed);
    if (p.kind == CodeKind::Script && p.number == title) {
      EXPECT_EQ(p.restartParams, -1);
      EXPECT_EQ(q->restartParams, 0);
    } else {
      EXPECT_EQ(q->restartParams, p.restartParams);
    }
  }
  // The panel's code names the kit's globals by other numbers now: its bytes
  // differ, its fingerprint does not.
  ASSERT_NE(firstBuilder.GlobBlock(kGlobScript, panel), nullptr);
  EXPECT_NE(*firstBuilder.GlobBlock(kGlobScript, panel), *nextBuilder.GlobBlock(kGlobScript, panel));
}

TEST(PackNameMap, TheReleaseTablesIdentityIsCheckedWhereItIsGiven) {
  struct Case {
    const char* table;
    const char* error;
  };
  const Case cases[] = {
      {"release = 3", "release: must be a table ([release])"},
      {"[release]\nversion = \"one\"", "release.version: 'one' is not a version"},
      {"[release]\nversion = 2", "release.version: "},
      {"[release]\nid = \"org.example.My Game\"", "release.id: 'org.example.My Game' is not a reverse-DNS id"},
  };
  // The rest of a release table that packs, after the keys a case gives.
  const std::string rest = "summary = \"A game\"\ndescription = \"A game to try.\"\nlicence = \"CC0-1.0\"\n"
                           "developer = \"Someone\"\nemail = \"someone@example.org\"\nicon = \"icon.png\"\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    test::TempDir dir;
    std::filesystem::copy_file(std::string(QM_SOURCE_DIR) + "/games/sample/icon.png", dir.path() + "/icon.png");
    std::string table = c.table;
    if (table.starts_with("[release]")) {
      for (const char* key : {"id = \"org.example.Game\"\n", "name = \"Game\"\n", "version = \"1.0\"\n"})
        if (table.find(std::string(key).substr(0, std::string(key).find(' '))) == std::string::npos) table += "\n" + std::string(key);
      table += "\n" + rest;
    }
    dir.write("game.toml", table + "\n[maxima]\nrooms = 1\n");
    try {
      PackGame(dir.path());
      ADD_FAILURE() << "packed";
    } catch (const PackError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qm
