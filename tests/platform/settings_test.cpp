/*
 * Exercises the settings layer against a real kzgames.ini written into each test engine's folder.
 * It covers reads and writes of keys, the operation-result variable that every call sets, the
 * limits on what game data may write, command-line parsing, and the data-file names, title and
 * debug project worked out at start-up. Tests that need start-up state build a fresh engine, set
 * its arguments, then call InitSettings or ReadGameTitle.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class SettingsTest : public ::testing::Test {
 protected:
  // Writes the text as the default ini file; each test calls this before the call under test, so
  // that call reads exactly this text.
  void Ini(const std::string& text) { te.dir.write("kzgames.ini", text); }
  // Reads the variable each settings call sets: in these tests 0 after a value was found or
  // written, 1 after a missing key or a refused write.
  int32_t Result() { return ReadVar(e, kVarOperationResult); }

  test::TestEngine te;
  Engine& e = *te;
};

// Section and key match without regard to case, and spaces around key and value are trimmed ("Name
// = Quill " gives "Quill"). An empty fallback still returns "" but reports 1, and no fallback
// returns no text.
TEST_F(SettingsTest, GetStringReportsWhetherAnythingWasRead) {
  Ini("[game]\nName = Quill \nEmpty=\n[Other]\nName=Moor\n");
  const std::nullopt_t none = std::nullopt;
  struct {
    std::optional<std::string> section;
    const char* key;
    std::optional<std::string> fallback;
    std::optional<std::string> want;
    int32_t result;
  } cases[] = {
      {none, "NAME", none, "Quill", 0},
      {std::string("OTHER"), "name", std::string("x"), "Moor", 0},
      {none, "Missing", std::string("dflt"), "dflt", 1},
      {none, "Missing", std::string(), "", 1},
      {none, "Missing", none, none, 1},  // "no text"
      {std::string("Nope"), "Name", none, none, 1},
  };
  for (const auto& c : cases) {
    // Preset to 7 so that a call which left the variable untouched fails the result check.
    WriteVar(e, kVarOperationResult, 7);
    EXPECT_EQ(IniGetString(e, none, c.section, c.key, c.fallback), c.want) << c.key;
    EXPECT_EQ(Result(), c.result) << c.key;
  }
}

// A stored value and a fallback are both cut to 1023 characters, whichever of the two is returned.
TEST_F(SettingsTest, ReadsStopAtTheValueLimit) {
  Ini("[GAME]\nLong=" + std::string(2000, 'v') + "\n");
  EXPECT_EQ(IniGetString(e, std::nullopt, std::nullopt, "Long", std::nullopt)->size(), 1023u);
  EXPECT_EQ(GetSetting(e, "Missing", std::string(1500, 'd')).size(), 1023u);
}

// Leading digits are parsed after trimming (" -2 " gives -2, "3x" gives 3), and a present but
// non-numeric value gives 0 rather than the default, with result 0. A keys:: constant carries its
// own default, so the missing MainWindowStyle gives 1 and result 1.
TEST_F(SettingsTest, NumbersAndTheirDefaults) {
  Ini("[GAME]\nHeapSize= -2 \nZoom=3x\nWords=none\n");
  EXPECT_EQ(GetSettingNumber(e, keys::HeapSize), -2);
  EXPECT_EQ(GetSettingNumber(e, "Zoom", 1), 3);
  EXPECT_EQ(GetSettingNumber(e, "Words", 5), 0);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(GetSettingNumber(e, keys::MainWindowStyle), 1);
  EXPECT_EQ(Result(), 1);
}

// A new key goes after the last key of [GAME] and the comment line stays; writing no value deletes
// the key; a machine string goes into a [MyComputer] section appended at the end.
TEST_F(SettingsTest, WritesGoToTheNamedFileAndSection) {
  Ini("; mine\n[GAME]\nKeep=1\nGone=2\n");
  PutSettingNumber(e, "PCount", 4);
  IniPutString(e, std::nullopt, std::nullopt, "Gone", std::nullopt);
  PutMachineString(e, "LastErrorPath", "0");
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(te.dir.read("kzgames.ini"), "; mine\n[GAME]\nKeep=1\nPCount=4\n[MyComputer]\nLastErrorPath=0\n");

  // Another file is a game path: taken from the game's folder, and confined to it.
  EXPECT_EQ(IniPutNumber(e, std::string("saves\\GAME.inf"), std::string("Opts"), "Level", 2), 1);
  // Backslashes become '/', and the path is taken relative to the game's folder.
  EXPECT_EQ(te.dir.read("saves/GAME.inf"), "[Opts]\nLevel=2\n");
  // File name, section and key all match without regard to case.
  EXPECT_EQ(IniGetNumber(e, std::string("SAVES\\game.INF"), std::string("opts"), "level", 0), 2);
  // A path leading out of the folder is refused: the write returns 0, sets result 1, and reading
  // it back gives no text.
  EXPECT_EQ(IniPutString(e, std::string("..\\escape.ini"), std::string("A"), "b", std::string("c")), 0);
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(IniGetString(e, std::string("..\\escape.ini"), std::string("A"), "b", std::nullopt), std::nullopt);
}

// Returns 1 only for a key whose value is non-empty; the lookup ignores case.
TEST_F(SettingsTest, HasKeyWantsANonEmptyValue) {
  Ini("[GAME]\nSet=1\nBlank=\n");
  EXPECT_EQ(IniHasKey(e, "set"), 1);
  EXPECT_EQ(IniHasKey(e, "Blank"), 0);
  EXPECT_EQ(IniHasKey(e, "Missing"), 0);
}

// An engine built with 0 must still answer: the read falls back to HeapSize's default -1, and the
// write returns 1.
TEST_F(SettingsTest, ReadsBeforeTheVariablesExistAreQuiet) {
  test::TestEngine bare(0);
  EXPECT_EQ(GetSettingNumber(*bare, keys::HeapSize), -1);
  EXPECT_EQ(IniPutNumber(*bare, std::nullopt, std::nullopt, "PCount", 1), 1);
}

// --- the command line ---

struct CommandLine {
  // Arguments after the program path; the other fields are the parse results the case expects.
  std::vector<std::string> args;
  bool debug;
  int32_t boot;
  std::optional<std::string> roomName;
};

// The game's data (scripts, the .inf's options) may write any setting but
// those that name the player's files and folders, and nothing that would
// not stay on one line.
TEST_F(SettingsTest, TheGameWritesNoneOfThePlayersPaths) {
  // One-line value, so in these cases only the key decides whether the write is accepted.
  const std::optional<std::string> v = std::string("x");
  struct {
    const char* key;
    std::optional<std::string> value;
    bool written;
  } cases[] = {
      {"Volume", v, true},
      {" Volume\t", v, true},
      {"Volume", std::nullopt, true},  // removes the key
      {"KZFiles", v, false},
      {"kz3file", v, false},
      {"KZ9File", v, false},
      {"KZXFile", v, true},
      {"DriveCPath", v, false},
      {"drivezpath ", v, false},
      {"Drive1Path", v, true},
      {"HLPFile", v, false},
      {"INFFile", v, false},
      {"LFLPath", v, false},
      {"TLKPath", v, false},
      {"MUSPath", v, false},
      {"MixerDumpFilename", v, false},
      {"Title\nDriveCPath", v, false},
      {"Vol=ume", v, false},
      {"[GAME]", v, false},
      {"", v, false},
      {"Volume", std::string("1\nDriveCPath=/"), false},
      {"Volume", std::string("1\r"), false},
  };
  // The file is rewritten for each case, so a refused write must leave it byte for byte as
  // written. The cases show that keys are trimmed, that KZ<digit>File, KZFiles and
  // Drive<letter>Path are refused while KZXFile and Drive1Path are not, and that keys holding a
  // newline, '=' or brackets are refused, as are empty keys and values holding '\n' or '\r'.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Ini("[GAME]\nVolume=old\n");
    WriteVar(e, kVarOperationResult, 7);
    // The return value is 1 when written and 0 when refused; the result variable is the reverse.
    EXPECT_EQ(PutSettingForGame(e, c.key, c.value), c.written ? 1 : 0);
    EXPECT_EQ(Result(), c.written ? 0 : 1);
    const std::string text = te.dir.read("kzgames.ini");
    if (!c.written) {
      EXPECT_EQ(text, "[GAME]\nVolume=old\n");
    }
  }
}

// Single-letter flags may be grouped: "-dB12" sets debug and boot 12, and B takes the digits that
// follow it (none gives 0). A bare number ends parsing, and so does an argument starting with x,
// which sets the room name and boot -1. -i takes the rest of its group, or else the whole next
// argument, as its name, so that text is not parsed as flags.
TEST_F(SettingsTest, CommandLine) {
  const CommandLine cases[] = {
      {{}, false, 0, std::nullopt},
      {{"-dB12"}, true, 12, std::nullopt},
      {{"-B12", "-d"}, true, 12, std::nullopt},
      {{"7"}, false, 7, std::nullopt},
      {{"7", "-d", "-B3"}, false, 7, std::nullopt},  // nothing after a bare argument is read
      {{"-d", "12abc", "-B5"}, true, 12, std::nullopt},
      {{"-i", "-d", "-B3"}, false, 3, std::nullopt},  // -i takes the next argument as its name
      {{"-iname", "-d"}, true, 0, std::nullopt},
      {{"-idB5"}, false, 0, std::nullopt},  // the name ends the group
      {{"-xyzB4q"}, false, 4, std::nullopt},
      {{"-B"}, false, 0, std::nullopt},
      {{"-d", "xLobby", "-B2"}, true, -1, "Lobby"},
  };
  for (const CommandLine& c : cases) {
    test::TestEngine fresh;
    // The program path always comes first, as it would from the system.
    std::vector<std::string> args{"/games/GAME.KZ0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ParseCommandLine(*fresh, args);
    const SettingsState& s = fresh->settings;
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(s.programPath, "/games/GAME.KZ0") << what;
    EXPECT_EQ(s.debugMode, c.debug) << what;
    EXPECT_EQ(s.bootParameter, c.boot) << what;
    EXPECT_EQ(s.bootRoomName, c.roomName) << what;
  }
}

// --- names derived at start-up ---

TEST_F(SettingsTest, DataFileNamesFollowTheProgramAndTheSettings) {
  // Data names are folder plus game name plus extension. KZFiles is a plain prefix joined without
  // a separator ("/data" gives "/dataGAME.KZ1"), KZFile wins over KZFiles, KZ1File, HLPFile and
  // INFFile replace a single name, and keys outside [GAME] are ignored.
  struct {
    const char* ini;
    const char* kz1;
    const char* kz4;
    const char* help;
    const char* inf;
  } cases[] = {
      {"", "/games/GAME.KZ1", "/games/GAME.KZ4", "/games/GAME.HLP", "/games/GAME.inf"},
      {"[GAME]\nKZFiles=D:\\DATA\\\n", "D:\\DATA\\GAME.KZ1", "D:\\DATA\\GAME.KZ4", "D:\\DATA\\GAME.HLP",
       "D:\\DATA\\GAME.inf"},
      {"[GAME]\nKZFiles=/data\n", "/dataGAME.KZ1", "/dataGAME.KZ4", "/dataGAME.HLP", "/dataGAME.inf"},
      {"[GAME]\nKZFiles=/b/\nKZFile=/a/\n", "/a/GAME.KZ1", "/a/GAME.KZ4", "/a/GAME.HLP", "/a/GAME.inf"},
      {"[GAME]\nKZ1File=/x/data.bin\nHLPFile=/x/help\nINFFile=/x/texts.inf\n", "/x/data.bin", "/games/GAME.KZ4",
       "/x/help", "/x/texts.inf"},
      {"[OTHER]\nKZFiles=/other/\n", "/games/GAME.KZ1", "/games/GAME.KZ4", "/games/GAME.HLP", "/games/GAME.inf"},
  };
  for (const auto& c : cases) {
    test::TestEngine fresh;
    fresh.dir.write("kzgames.ini", c.ini);
    fresh->settings.args = {"/games/GAME.KZ0"};
    // InitSettings returns 1 when start-up settings are complete.
    ASSERT_EQ(InitSettings(*fresh), 1);
    const SettingsState& s = fresh->settings;
    EXPECT_EQ(s.gameName, "GAME") << c.ini;
    EXPECT_EQ(s.programFolder, "/games/") << c.ini;
    EXPECT_EQ(s.dataFiles[1], c.kz1) << c.ini;
    EXPECT_EQ(s.dataFiles[4], c.kz4) << c.ini;
    EXPECT_EQ(s.helpFile, c.help) << c.ini;
    EXPECT_EQ(GameInfFile(*fresh), c.inf) << c.ini;
  }
}

// The game's name comes from its .inf file (beside the index file, or where
// INFFile says), read before anything else starts: in debug mode without a
// project too, where InitSettings would end the program.
TEST_F(SettingsTest, TheGameNamesItselfInItsInfFile) {
  // Title cases: GameName in [GameOptions] wins; a missing or empty GameName gives "Quillmoor"; an
  // .inf that is not beside the index file counts only when INFFile points to it.
  struct {
    const char* ini;
    const char* file;
    const char* inf;
    const char* title;
  } cases[] = {
      {"", "GAME.inf", "[GameOptions]\nGameName=The Keeper's Lamp\n", "The Keeper's Lamp"},
      {"", "GAME.inf", "[GameOptions]\nPauseCaption=Paused\n", "Quillmoor"},
      {"", "GAME.inf", "[GameOptions]\nGameName=\n", "Quillmoor"},
      {"", "other.inf", "[GameOptions]\nGameName=Elsewhere\n", "Quillmoor"},
      {"[GAME]\nINFFile=@/other.inf\n", "other.inf", "[GameOptions]\nGameName=Elsewhere\n", "Elsewhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini + std::string(c.inf));
    test::TempDir dir;
    std::string ini = c.ini;
    // '@' stands for the temporary folder, whose path is only known once the case runs.
    if (const size_t at = ini.find('@'); at != std::string::npos) ini.replace(at, 1, dir.path());
    dir.write("kzgames.ini", ini);
    dir.write(c.file, c.inf);
    LaunchOptions launch;
    launch.iniPath = dir.file("kzgames.ini");
    launch.headless = true;
    // Built directly so the ini path can point into this case's folder.
    Engine fresh(MakeHeadlessPlatform(), launch);
    fresh.settings.args = {dir.file("GAME.KZ0"), "-d"};  // debug mode, no project
    // Called with "-d" and no project, where InitSettings would quit, to show the title is read
    // without it.
    ReadGameTitle(fresh);
    EXPECT_EQ(GameTitle(fresh), c.title);
  }
}

// Each of the kDataFileCount slots n gets the extension KZ followed by n.
TEST_F(SettingsTest, EveryDataFileSlotHasItsDigit) {
  e.settings.args = {"/games/GAME.KZ0"};
  InitSettings(e);
  for (int n = 0; n < kDataFileCount; ++n)
    EXPECT_EQ(e.settings.dataFiles[n], "/games/GAME.KZ" + std::to_string(n));
}

// In debug mode the section named by [General] Project replaces [GAME], and the game takes the
// project's name while the files keep the program's. LFLPath is honoured only in debug mode, as
// the plain engine below shows.
TEST_F(SettingsTest, DebugModeNamesTheGameAfterTheProject) {
  Ini("[General]\nProject=Demo\n[Demo]\nKZFiles=/demo/\nLFLPath=/rooms/\n[GAME]\nKZFiles=/game/\n");
  e.settings.args = {"/games/GAME.KZ0", "-d"};
  InitSettings(e);
  EXPECT_EQ(e.settings.gameName, "Demo");
  EXPECT_EQ(e.settings.dataFiles[0], "/demo/GAME.KZ0");  // the files keep the program's name
  EXPECT_EQ(e.settings.looseRoomPath, "/rooms/");

  test::TestEngine plain;
  plain.dir.write("kzgames.ini", "[GAME]\nLFLPath=/rooms/\n");
  plain->settings.args = {"/games/GAME.KZ0"};
  InitSettings(*plain);
  EXPECT_EQ(plain->settings.looseRoomPath, "");
}

// InitSettings leaves by throwing ProgramExit, after a message box that a headless run reports on
// stderr.
TEST_F(SettingsTest, DebugModeWithoutAProjectQuits) {
  Ini("[General]\nProject=\n");
  e.settings.args = {"/games/GAME.KZ0", "-d"};
  // Capture starts before InitSettings so the box's text is caught.
  CaptureStderr();
  bool quit = false;
  try {
    InitSettings(e);
  } catch (const ProgramExit& exit) {
    quit = true;
    EXPECT_EQ(exit.code, 1);  // the game could not start
  }
  EXPECT_TRUE(quit);
  // The message names the full path of the ini file that lacked the project.
  EXPECT_EQ(GetCapturedStderr(), "Message: Can't find [General], Project= in '" + te.dir.file("kzgames.ini") + "'\nbox 4083 \"Message\": ok\n");
}

}  // namespace
}  // namespace qm
