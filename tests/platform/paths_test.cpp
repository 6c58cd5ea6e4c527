/*
 * Checks how names become host paths. MapPath with PathOrigin::Game reads DOS-style names:
 * backslashes, drive letters, case-insensitive matching against existing entries that keeps the
 * on-disk case (and the given case for parts that do not exist), '.' and '..' resolved, and an
 * empty result for any name that climbs above its folder. C: goes to the save folder and other
 * drives to the game folder unless driveFolders names one. PathOrigin::Host names are used as
 * given, relative ones starting from the game folder. OpenBeneath opens a name under a folder,
 * following symlinks but failing with EXDEV for those that lead out, on both walks.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/beneath.h"
#include "platform/paths.h"
#include "support/test_engine.h"

namespace qm {
namespace {

class PathsTest : public ::testing::Test {
 protected:
  // These real entries give the case matching something to find; both folders end in '/'.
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

// "/etc/passwd" stays under the game folder. "new\Missing.Txt" keeps its own case because nothing
// by that name exists. Climbing above the root fails even when the name comes back in, as
// "c:\..\save\x" would.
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

// driveFolders is indexed by letter minus 'A'. E's folder lacks a trailing '/' yet still joins
// with one, C's replaces the save folder, F has none and falls back to the game folder, and
// leaving E's folder is refused even though it would land on an existing file.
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
  // A backslashed "..", being a game form, may not leave the game folder, while "../cd/" above
  // may.
  EXPECT_EQ(Host("..\\cd"), "");
}

// Links are followed, but a name whose links lead out of its folder fails as
// for a missing file (EXDEV), on the kernel's walk and on the walk by hand.
TEST(OpenBeneath, LinksThatLeadOutOfTheFolderAreRefused) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  // Canonical so that the link targets built from it point at real paths.
  const std::string root = fs::canonical(dir.path()).string();
  const std::string game = root + "/game/";
  dir.write("outside/secret", "secret");
  dir.write("game-other/x", "other");
  dir.write("game/data/file", "inside");
  const struct {
    const char *name, *target;
  } links[] = {
      {"up", ".."},
      {"abs", "/outside"},  // the root is put in front
      {"secret", "../outside/secret"},
      {"sibling", "/game-other"},
      {"sneaky", "data/../../outside"},
      {"top", "/"},
      {"dangling", "../outside/new"},
      {"in", "data"},
      {"absin", "/game/data"},
      {"data/back", "../data/file"},
      {"data/loop", "loop"},
      {"dangin", "data/made"},
  };
  for (const auto& l : links) {
    // Targets starting with '/' get the root put in front, except "/" itself, kept by the
    // target[1] check so "top" points at the real filesystem root.
    const std::string target = l.target[0] == '/' && l.target[1] ? root + l.target : l.target;
    ASSERT_EQ(::symlink(target.c_str(), (game + l.name).c_str()), 0) << l.name;
  }
  // Creating through a dangling link must fail with EXDEV when the new file would land outside,
  // but "dangin" creates data/made inside.
  const int create = O_WRONLY | O_CREAT;
  const struct {
    const char* rest;
    int flags;
    int err;  // 0: opens
  } cases[] = {
      {"data/file", O_RDONLY, 0},
      {"in/file", O_RDONLY, 0},
      {"absin/file", O_RDONLY, 0},
      {"data/back", O_RDONLY, 0},
      {"in/../in/file", O_RDONLY, 0},
      {"", O_RDONLY | O_DIRECTORY, 0},
      {"up/outside/secret", O_RDONLY, EXDEV},
      {"abs/secret", O_RDONLY, EXDEV},
      {"secret", O_RDONLY, EXDEV},
      {"sibling/x", O_RDONLY, EXDEV},
      {"sneaky/secret", O_RDONLY, EXDEV},
      {"top/etc/passwd", O_RDONLY, EXDEV},
      {"data/loop", O_RDONLY, ELOOP},
      {"data/missing", O_RDONLY, ENOENT},
      {"dangling", create, EXDEV},
      {"abs/new", create, EXDEV},
      {"up/outside/new", create, EXDEV},
      {"dangin", create, 0},
  };
  // The same cases run on both walks and must give the same results.
  for (BeneathWalk walk : {BeneathWalk::Kernel, BeneathWalk::ByHand}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.rest) + (walk == BeneathWalk::Kernel ? " (kernel)" : " (by hand)"));
      errno = 0;
      const int fd = OpenBeneath({game, c.rest}, c.flags, 0644, walk);
      // Saved before close can change errno.
      const int err = errno;
      if (fd >= 0) ::close(fd);
      if (c.err == 0) {
        EXPECT_GE(fd, 0) << std::strerror(err);
      } else {
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(err, c.err) << std::strerror(err);
      }
    }
    // Zero-filled so the 6 bytes of "inside" are followed by a terminator for EXPECT_STREQ.
    char text[8] = {};
    const int fd = OpenBeneath({game, "in/file"}, O_RDONLY, 0, walk);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::read(fd, text, sizeof text), 6);
    ::close(fd);
    EXPECT_STREQ(text, "inside");
    EXPECT_TRUE(fs::exists(game + "data/made"));
    // Removed so the second walk has to create it again.
    fs::remove(game + "data/made");
  }
  // Nothing was created or changed outside the game folder.
  EXPECT_FALSE(fs::exists(root + "/outside/new"));
  EXPECT_EQ(dir.read("outside/secret"), "secret");
}

// The folder keeps its trailing separator of either kind. The extension starts at the last dot of
// the final part only: "/a.b/name" has none, ".hidden" is all stem, and "a.tar.gz" gives ".gz".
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
