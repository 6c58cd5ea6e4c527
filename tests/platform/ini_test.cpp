/*
 * Checks IniFile. Parse reads text into sections and keys, Get looks them up without regard to
 * case, Put edits one line in place, and Text returns the edited text, while Load and Save go to
 * disk. IniTextToNumber turns value text into a number by the decimal rules shown in the last
 * test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/ini.h"
#include "support/test_engine.h"

namespace qm {
namespace {

// Builds an IniFile from text, so each case starts from a fresh parse.
IniFile Parsed(std::string_view text) {
  IniFile ini;
  ini.Parse(text);
  return ini;
}

TEST(IniFile, SectionsAndKeysIgnoreCase) {
  // Spaces around the key and the value are dropped: " 2 " reads as "2".
  const IniFile ini = Parsed("[Game]\nMainWindowZoom = 2 \n[general]\nproject=Demo\n");
  EXPECT_EQ(ini.Get("GAME", "mainwindowzoom"), "2");
  EXPECT_EQ(ini.Get("GENERAL", "Project"), "Demo");
  EXPECT_EQ(ini.Get("Game", "Project"), std::nullopt);  // keys belong to their own section
  EXPECT_EQ(ini.Get("Missing", "Project"), std::nullopt);
}

TEST(IniFile, WritesChangeOneLineAndKeepEverythingElse) {
  const std::string before =
      "; settings\n"
      "[Other]\n"
      "a = 1\n"
      "this line means nothing\n"
      "\n"
      "[GAME]\n"
      "Zoom=2\n"
      "Style=1\n"
      "\n"
      "[Last]\n"
      "z=9";
  // A value of nullopt asks Put to remove the key.
  struct Case {
    const char* what;
    const char* section;
    const char* key;
    std::optional<std::string> value;
    std::string after;
  } cases[] = {
      {"replace, keeping the key's own spelling", "game", "ZOOM", "3",
       "; settings\n[Other]\na = 1\nthis line means nothing\n\n[GAME]\nZoom=3\nStyle=1\n\n[Last]\nz=9"},
      {"insert after the section's last line", "GAME", "New", "x",
       "; settings\n[Other]\na = 1\nthis line means nothing\n\n[GAME]\nZoom=2\nStyle=1\nNew=x\n\n[Last]\nz=9"},
      {"insert into the last section", "last", "y", "8",
       "; settings\n[Other]\na = 1\nthis line means nothing\n\n[GAME]\nZoom=2\nStyle=1\n\n[Last]\nz=9\ny=8\n"},
      {"no value removes the key", "GAME", "zoom", std::nullopt,
       "; settings\n[Other]\na = 1\nthis line means nothing\n\n[GAME]\nStyle=1\n\n[Last]\nz=9"},
      {"removing a missing key changes nothing", "GAME", "Nope", std::nullopt, before},
      {"removing from a missing section changes nothing", "Nope", "a", std::nullopt, before},
      {"a new section goes at the end", "MyComputer", "LastErrorPath", "7,",
       before + "\n[MyComputer]\nLastErrorPath=7,\n"},
  };
  // Each case edits a fresh parse of the same text, so no change leaks into the next case.
  for (const Case& c : cases) {
    IniFile ini = Parsed(before);
    ini.Put(c.section, c.key, c.value);
    EXPECT_EQ(ini.Text(), c.after) << c.what;
    // After a write, Get must return the value put, whatever spelling the section and key were
    // given in.
    if (c.value) {
      EXPECT_EQ(ini.Get(c.section, c.key), c.value) << c.what;
    }
  }
}

TEST(IniFile, UnreadableTextIsReadAsFarAsItGoes) {
  // Lines before any section, a line with no key and an unclosed "[GAME" are skipped. The CR of a
  // CRLF ending is dropped, and double quotes around a value are removed.
  const char raw[] = "\xFF\xFE garbage\n=no key\n[GAME\n[GAME]\nA=1\r\nB=\"quoted\"\n\0C=3\n";
  const IniFile ini = Parsed(std::string_view(raw, sizeof raw - 1));
  EXPECT_EQ(ini.Get("GAME", "A"), "1");
  EXPECT_EQ(ini.Get("GAME", "B"), "quoted");
  EXPECT_EQ(ini.Get("GAME", "C"), std::nullopt);  // after the zero byte
}

TEST(IniFile, SaveReplacesTheFileInOneStep) {
  test::TempDir dir;
  const std::string path = dir.file("sub/kzgames.ini");
  bool existed = true;
  // Loading a path that does not exist gives an empty file and sets existed to false.
  IniFile ini = IniFile::Load(path, &existed);
  EXPECT_FALSE(existed);
  ini.Put("GAME", "PCount", "1");
  // Saving creates the missing "sub" folder.
  ASSERT_TRUE(ini.Save(path));
  ini.Put("GAME", "PCount", "2");
  ASSERT_TRUE(ini.Save(path));
  EXPECT_EQ(dir.read("sub/kzgames.ini"), "[GAME]\nPCount=2\n");
  int files = 0;
  // Only kzgames.ini remains in the folder, so replacing the file leaves no second file behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("sub"))) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "kzgames.ini");
  }
  EXPECT_EQ(files, 1);
  EXPECT_FALSE(ini.Save(dir.path()));  // a folder is not replaced
}

TEST(IniFile, SaveKeepsTheFilesPermissionsAndWritesThroughLinks) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  IniFile ini;
  ini.Put("GAME", "PCount", "1");
  // A private file stays private.
  const std::string priv = dir.file("private.ini");
  dir.write("private.ini", "[GAME]\n");
  // The file is made readable and writable by its owner alone.
  fs::permissions(priv, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(ini.Save(priv));
  EXPECT_EQ(fs::status(priv).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(dir.read("private.ini"), "[GAME]\nPCount=1\n");
  // A link stays a link, and the file it points to gets the text (a relative link, through a second link).
  dir.write("real/kzgames.ini", "[GAME]\n");
  // hop.ini points relatively to real/kzgames.ini, resolved from the link's own folder, and
  // kzgames.ini points to hop.ini.
  fs::create_symlink("real/kzgames.ini", dir.file("hop.ini"));
  fs::create_symlink(dir.file("hop.ini"), dir.file("kzgames.ini"));
  ASSERT_TRUE(ini.Save(dir.file("kzgames.ini")));
  EXPECT_TRUE(fs::is_symlink(dir.file("kzgames.ini")));
  EXPECT_TRUE(fs::is_symlink(dir.file("hop.ini")));
  EXPECT_EQ(dir.read("real/kzgames.ini"), "[GAME]\nPCount=1\n");
  int files = 0;
  // One regular file in real/ means the text went into the target and left no extra copy there.
  for (const auto& entry : fs::directory_iterator(dir.file("real"))) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(IniFile, NumbersAreDecimalText) {
  struct {
    const char* text;
    int32_t want;
  } cases[] = {
      {"42", 42},   {"  42", 42}, {"\t-7", -7}, {"+7", 7},  {"12abc", 12}, {"abc", 0},
      {"", 0},      {"- 5", 0},   {"0x10", 0},  {"007", 7}, {"-2147483648", INT32_MIN},
  };
  // Leading whitespace and one sign are accepted, and digits run until the first non-digit.
  // Anything else gives 0, so "0x10" and "- 5" are both 0.
  for (const auto& c : cases) EXPECT_EQ(IniTextToNumber(c.text), c.want) << '"' << c.text << '"';
}

}  // namespace
}  // namespace qm
