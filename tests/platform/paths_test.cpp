#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"
#include "support/test_engine.h"

namespace qm {
namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("game/GAME.KZ0", "x");
    dir.write("game/Data/Sub/File.TXT", "x");
    map.gameFolder = dir.file("game/");
    map.saveFolder = dir.file("save/");
  }
  std::string Game(const std::string& p) const { return MapPath(map, p, PathOrigin::Game); }
  std::string Host(const std::string& p) const { return MapPath(map, p, PathOrigin::Host); }

  test::TempDir dir;
  PathMap map;
};

TEST_F(PathsTest, GamePathsMapIntoTheirFolders) {
  const std::string g = dir.file("game/"), s = dir.file("save/");
  struct {
    const char* path;
    std::string want;
  } cases[] = {
      {"GAME.KZ0", g + "GAME.KZ0"},
      {"game.kz0", g + "GAME.KZ0"},
      {"data\\sub\\file.txt", g + "Data/Sub/File.TXT"},
      {"DATA\\", g + "Data/"},
      {"new\\Missing.Txt", g + "new/Missing.Txt"},
      {"c:\\qsave.sg1", s + "qsave.sg1"},
      {"C:QSAVE.SG1", s + "QSAVE.SG1"},
      {"D:\\DATA\\GAME.KZ1", g + "Data/GAME.KZ1"},
      {"\\game.kz0", g + "GAME.KZ0"},  // the root of the current drive
      {"/etc/passwd", g + "etc/passwd"},
      {"data\\.\\sub\\..\\..\\GAME.KZ0", g + "GAME.KZ0"},
      {"..\\escape", ""},
      {"c:\\..\\save\\x", ""},
      {"data/../../x", ""},
      {"D:\\..", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Game(c.path), c.want) << c.path;
}

TEST_F(PathsTest, DriveFoldersFromTheSettingsWin) {
  map.driveFolders['E' - 'A'] = dir.file("cd");
  map.driveFolders['C' - 'A'] = dir.file("c/");
  EXPECT_EQ(Game("e:\\music\\a.kz4"), dir.file("cd/music/a.kz4"));
  EXPECT_EQ(Game("C:\\qsave.sg1"), dir.file("c/qsave.sg1"));
  EXPECT_EQ(Game("F:\\x"), dir.file("game/x"));
  EXPECT_EQ(Game("e:\\..\\game\\GAME.KZ0"), "");
}

TEST_F(PathsTest, HostPathsAreUsedAsTheyStand) {
  EXPECT_EQ(Host("/etc/hosts"), "/etc/hosts");
  EXPECT_EQ(Host(dir.file("game/GAME.KZ0")), dir.file("game/GAME.KZ0"));
  EXPECT_EQ(Host(dir.file("other/../game/")), dir.file("game/"));
  // Relative ones start from the game's folder and may leave it.
  EXPECT_EQ(Host("GAME.KZ0"), dir.file("game/GAME.KZ0"));
  EXPECT_EQ(Host("../cd/"), dir.file("game/../cd/"));
  EXPECT_EQ(Host("../../x"), dir.file("game/../../x"));
  // Windows forms are game forms wherever they were written.
  EXPECT_EQ(Host("D:\\DATA"), dir.file("game/Data"));
  EXPECT_EQ(Host("..\\cd"), "");
}

TEST(SplitPath, FolderStemAndExtension) {
  struct {
    const char* path;
    const char *folder, *stem, *ext;
  } cases[] = {
      {"/games/GAME.KZ0", "/games/", "GAME", ".KZ0"},
      {"C:\\GAMES\\GAME.EXE", "C:\\GAMES\\", "GAME", ".EXE"},
      {"GAME", "", "GAME", ""},
      {"/a.b/name", "/a.b/", "name", ""},
      {"/x/.hidden", "/x/", ".hidden", ""},
      {"/x/a.tar.gz", "/x/", "a.tar", ".gz"},
  };
  for (const auto& c : cases) {
    std::string folder, stem, ext;
    SplitPath(c.path, folder, stem, ext);
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(stem, c.stem) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
}

}  // namespace
}  // namespace qm
