// The resource, file, settings and system opcodes, run from scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "actor/actors.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "resources/globs.h"
#include "platform/video.h"
#include "resources/heap.h"
#include "room/drawing.h"
#include "room/palette.h"
#include "script/arrays.h"
#include "support/forwarding_platform.h"
#include "support/script_fixture.h"
#include "world/room_change.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::Code;
using testing::HasSubstr;


// A literal string on the string stack, named by -1.
Code& Text(Code& c, const std::string& s) { return c.op("push-string").str(s).push(-1); }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
void Spill(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Records titles and types the given answers into the input box.
class DeskPlatform : public test::ForwardingPlatform {
 public:
  void SetTitle(const std::string& t) override { titles.push_back(t); }
  // Each box: its caption, prompt and starting text; answered with the next
  // answer ("<keep>": OK with the text it started with), cancelled when none is left.
  bool InputText(const std::string& caption, const std::string& prompt, std::string& text) override {
    asked.push_back(caption + "|" + prompt + "|" + text);
    if (answers.empty()) return false;
    if (answers.front() != "<keep>") text = answers.front();
    answers.erase(answers.begin());
    return true;
  }
  std::vector<std::string> titles, asked, answers;
};

struct SystemOpsTest : ::testing::Test {
  test::TestEngine t{0};
  Engine& e = *t;
  GameBuilder g = test::ScriptGame({}, false);
  std::string root;  // the scratch folder, symbolic links resolved
  std::string game, save;

  SystemOpsTest() {
    // Room 2 holds object 20 at (64, 80), with its walk-to point 8 pixels right of its corner.
    BlockWriter cdhd, imhd;
    for (uint32_t v : {20, 64, 80, 16, 24, 0, 0, 0}) cdhd.U16(v);
    cdhd.U8(2);
    imhd.U16(20).U16(0).U16(0).U16(1);
    for (int i = 0; i < 5; ++i) imhd.U16(0);
    imhd.U16(8).U16(0);
    const Bytes object = MakeContainer(ID_OBCD, {MakeBlock(ID_CDHD, cdhd.Take()), MakeBlock(ID_VERB, Bytes{0})});
    const Bytes images = MakeContainer(ID_OBIM, {MakeBlock(ID_IMHD, imhd.Take())});
    g.AddGlob(kGlobRoom, 1, test::TestRoom({}));
    g.AddGlob(kGlobRoom, 2, test::TestRoom({object, images}, 1));
    for (int32_t n : {1, 2}) g.AddGlob(kGlobRoomImage, n, test::TestRoomImage());
    g.SetObject(20, 0, kObjectOwnerRoom, 2, 0);
  }
  // Loads the game with `code` as script 1; the game's folders are game/ and
  // save/ inside the scratch folder, so that a path climbing out of them
  // would land beside them, where the tests look.
  void Load(const Code& code, std::initializer_list<std::pair<int32_t, Code>> more = {}) {
    g.AddGlob(kGlobScript, 1, MakeBlock(ID_SCRP, code.bytes()), 1);
    for (const auto& [n, c] : more) g.AddGlob(kGlobScript, n, MakeBlock(ID_SCRP, c.bytes()), 1);
    g.SetMax(kMaxObjects, 40).SetMax(kMaxFlobjects, 8).SetMax(kMaxInventory, 8).SetMax(kMaxRoomObjects, 10);
    test::LoadGame(t, g);
    ResetStacks(e);
    root = fs::canonical(t.dir.path()).string();
    game = root + "/game/";
    save = root + "/save/";
    fs::create_directories(game);
    e.settings.paths.gameFolder = game;
    e.settings.paths.saveFolder = save;
  }
  void Run(int32_t script = 1) { StartGlobalScript(e, script, 0, 0, nullptr); }
  std::string Fatal(int32_t script = 1) {
    const std::string m = test::FatalMessage([&] { Run(script); });
    ResetStacks(e);
    e.script.nestDepth = 0;
    return m;
  }
  int32_t Var(uint32_t n) { return ReadVar(e, n); }
  std::string ArrayString(uint32_t var) {
    std::string s;
    EXPECT_TRUE(ArrayText(e, Var(var), s)) << var;
    return s;
  }
  // Another script, put in place after the game is loaded.
  void Install(int32_t n, const Code& c) {
    const Bytes b = MakeBlock(ID_SCRP, c.bytes());
    uint8_t* p = AllocateGlob(e, kGlobScript, n, static_cast<int32_t>(b.size()));
    std::copy(b.begin(), b.end(), p);
    GLOBSTUCK(e, kGlobScript, n);
  }
};

TEST_F(SystemOpsTest, FilesAreWrittenReadAndMeasuredByteForByte) {
  Code c;
  Text(c, "c:\\notes\\log.bin").push(2).op("open-file").write(G);  // drive C: the save folder, made on demand
  c.op("push-var").u16(G).push(0x41).op("write-file").u8(4);
  c.op("push-var").u16(G).push(0x1234).op("write-file").u8(5);
  c.op("push-var").u16(G).push(-2).op("write-file").u8(6);
  c.op("push-var").u16(G).op("push-var").u16(G + 1).op("write-file").u8(8).u8(0);
  c.op("push-var").u16(G).op("close-file");
  Text(c, "C:\\NOTES\\LOG.BIN").op("file-size").write(G + 2);
  Text(c, "c:\\notes\\missing").op("file-size").write(G + 3);
  Text(c, "C:\\Notes\\Log.Bin").push(1).op("open-file").write(G);
  c.op("push-var").u16(G).op("read-file").u8(4).write(G + 4);
  c.op("push-var").u16(G).op("read-file").u8(5).write(G + 5);
  c.op("push-var").u16(G).op("read-file").u8(6).write(G + 6);
  c.op("push-var").u16(G).op("file-position").write(G + 7);
  c.op("push-var").u16(G).push(-3).push(3).op("seek-file");  // from the end
  c.op("push-var").u16(G).push(2).op("read-file").u8(8).u8(0).write(G + 8);  // three bytes: "ey" and the 0
  c.op("push-var").u16(G).op("read-file").u8(5).write(G + 9);  // past the end: 0
  c.op("push-var").u16(G).push(1).push(9).op("seek-file");     // origin 9: nothing
  c.op("push-var").u16(G).op("file-position").write(G + 10);
  c.op("push-var").u16(G).op("close-file");
  // Handle -1 means no file: everything accepts it.
  c.push(-1).op("read-file").u8(6).write(G + 11);
  c.push(-1).push(7).op("write-file").u8(4);
  c.push(-1).op("file-position").write(G + 12);
  c.push(-1).op("close-file").op("end-script");
  Load(c);
  NewStringArray(e, G + 1, "hey");  // "hey" and its 0
  Run();
  EXPECT_EQ(Slurp(save + "notes/log.bin"), std::string("\x41\x34\x12\xFE\xFF\xFF\xFFhey", 11));
  EXPECT_EQ(Var(G + 2), 11);
  EXPECT_EQ(Var(G + 3), -1);
  EXPECT_EQ(Var(G + 4), 0x41);
  EXPECT_EQ(Var(G + 5), 0x1234);
  EXPECT_EQ(Var(G + 6), -2);
  EXPECT_EQ(Var(G + 7), 7);
  std::string read;
  ASSERT_TRUE(ArrayText(e, Var(G + 8), read));
  EXPECT_EQ(read, "ey");
  ArrayHeader h;
  ASSERT_TRUE(ArrayBounds(e, Var(G + 8), h));
  EXPECT_EQ(h.highColumn, 2);
  EXPECT_EQ(Var(G + 9), 0);
  EXPECT_EQ(Var(G + 10), 11);
  EXPECT_EQ(Var(G + 11), 0);
  EXPECT_EQ(Var(G + 12), 0);
}

TEST_F(SystemOpsTest, FileMisuseIsFatal) {
  struct {
    std::function<void(Code&)> code;
    const char* message;
  } cases[] = {
      {[](Code& c) { c.push(-1).op("read-file").u8(7); }, "Illegal read type"},
      {[](Code& c) { c.push(-1).push(0).op("write-file").u8(9); }, "Illegal write type"},
      {[](Code& c) { c.push(-1).push(-1).op("read-file").u8(8).u8(0); },
       "You must specify a size to read (will be fixed later)"},
      {[](Code& c) { c.push(5).op("close-file"); }, "Invalid file handle 5"},
  };
  Code none;
  none.op("end-script");
  Load(none);
  int32_t n = 10;
  for (const auto& k : cases) {
    Code c;
    k.code(c);
    c.op("end-script");
    Install(n, c);
    EXPECT_THAT(Fatal(n), HasSubstr(k.message)) << k.message;
    ++n;
  }
}

// Names are found without regard to case; a ".." that stays inside is an
// ordinary path; create-directory makes every missing folder.
TEST_F(SystemOpsTest, NamesAreFoundWithoutRegardToCaseAndFoldersAreMade) {
  Code c;
  Text(c, "c:\\Sub\\Deeper").op("create-directory");
  Text(c, "C:\\SUB\\deeper\\..\\DEEPER\\Note.TXT").push(2).op("open-file").write(G);
  c.op("push-var").u16(G).push(7).op("write-file").u8(4);
  c.op("push-var").u16(G).op("close-file");
  Text(c, "c:\\sub\\deeper\\note.txt").op("file-size").write(G + 1);
  Text(c, "C:\\SUB\\DEEPER\\NOTE.TXT");
  Text(c, "c:\\sub\\moved.txt").op("rename-file");
  Text(c, "keep.txt").push(2).op("open-file").write(G + 2);  // the game's folder
  c.op("push-var").u16(G + 2).op("close-file");
  Text(c, "KEEP.TXT");
  Text(c, "c:\\SUB\\MOVED.TXT").op("rename-file");  // never over an existing file
  Text(c, "c:\\").op("create-directory");
  Text(c, "Data\\Sub\\..\\Sub\\Gone.txt").op("delete-file");
  Text(c, "").op("delete-file");
  Text(c, "C:");
  Text(c, "elsewhere").op("rename-file");  // a mapped folder itself is never renamed
  c.op("end-script");
  Load(c);
  fs::create_directories(game + "data/sub");
  Spill(game + "data/sub/gone.txt", "x");
  Run();
  EXPECT_EQ(Var(G + 1), 1);
  EXPECT_TRUE(fs::is_directory(save + "Sub/Deeper"));
  EXPECT_EQ(Slurp(save + "Sub/moved.txt"), "\x07");
  EXPECT_FALSE(fs::exists(save + "Sub/Deeper/Note.TXT"));
  EXPECT_TRUE(fs::exists(game + "keep.txt"));
  EXPECT_FALSE(fs::exists(game + "data/sub/gone.txt"));
  EXPECT_TRUE(fs::is_directory(save));
  EXPECT_FALSE(fs::exists(game + "elsewhere"));
}

// No name from a script reaches outside the game's folders: the open fails as
// for a missing file, and delete, rename and create-directory do nothing.
TEST_F(SystemOpsTest, NoScriptPathLeavesTheGamesFolders) {
  const char* escapes[] = {"..\\victim",        "c:\\..\\victim",     "C:..\\victim",       "data\\..\\..\\victim",
                           "d:\\..\\victim",    "\\..\\victim",       "/../victim",         "c:/../victim",
                           "sub/./../../victim", "e:\\x\\..\\..\\victim", "..",               "c:\\.."};
  Code c;
  uint32_t v = G;
  for (const char* name : escapes) {
    Text(c, name).push(1).op("open-file").write(v++);
    Text(c, name).push(2).op("open-file").write(v++);
    Text(c, name).op("file-size").write(v++);
    Text(c, name).op("delete-file");
    Text(c, name);
    Text(c, "taken").op("rename-file");
    Text(c, "c:\\mine.txt");
    Text(c, name).op("rename-file");
    Text(c, std::string(name) + "\\made").op("create-directory");
    Text(Text(Text(c, name), "S"), "k").push(1).op("write-ini-to").u8(6);
  }
  // Absolute host paths are taken from the root of the game's own drive.
  Text(c, root + "/victim").op("delete-file");
  Text(c, "/etc/passwd").push(1).op("open-file").write(v++);
  c.op("end-script");
  Load(c);
  Spill(root + "/victim", "precious");
  fs::create_directories(save);
  Spill(save + "mine.txt", "mine");
  const std::set<std::string> before = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) names.insert(entry.path().filename().string());
    return names;
  }();
  Run();
  for (uint32_t i = G; i < v; ++i) EXPECT_EQ(Var(i), -1) << "variable " << i;
  EXPECT_EQ(Slurp(root + "/victim"), "precious");
  EXPECT_EQ(Slurp(save + "mine.txt"), "mine");
  std::set<std::string> after;
  for (const auto& entry : fs::directory_iterator(root)) after.insert(entry.path().filename().string());
  EXPECT_EQ(after, before);
  // Nothing of the names above was made inside either.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    EXPECT_THAT(entry.path().filename().string(), testing::Not(HasSubstr("made")));
}

// Nor does a symbolic link lead a script out of them, whether planted in the
// save folder or shipped in the game's: every file opcode takes a name whose
// links resolve outside for a missing file. Links that stay inside work.
TEST_F(SystemOpsTest, LinksLeadingOutOfTheGamesFoldersAreMissing) {
  const char* outward[] = {"c:\\out\\victim", "c:\\victim.lnk", "shipped\\victim", "C:\\OUT\\VICTIM"};
  Code c;
  uint32_t v = G;
  for (const char* name : outward) {
    Text(c, name).push(1).op("open-file").write(v++);
    Text(c, name).push(2).op("open-file").write(v++);
    Text(c, name).op("file-size").write(v++);
    Text(Text(Text(c, name), "S"), "k").op("read-ini-from").u8(6).write(v++);
    Text(Text(Text(c, name), "S"), "k").push(1).op("write-ini-to").u8(6);
    Text(c, name).op("delete-file");
    Text(c, name);
    Text(c, "c:\\taken").op("rename-file");
  }
  Text(c, "c:\\mine.txt");
  Text(c, "c:\\out\\stolen.txt").op("rename-file");
  Text(c, "c:\\out\\made").op("create-directory");
  Text(c, "shipped\\made.txt").push(2).op("open-file").write(v++);
  Text(Text(Text(c, "c:\\out\\made.ini"), "S"), "k").push(1).op("write-ini-to").u8(6);
  const uint32_t refused = v;
  // Inside: a link to a folder of the save folder.
  Text(c, "c:\\in\\note.txt").push(2).op("open-file").write(v);
  c.op("push-var").u16(v).push(7).op("write-file").u8(4);
  c.op("push-var").u16(v).op("close-file");
  Text(c, "C:\\IN\\NOTE.TXT").op("file-size").write(v + 1);
  Text(Text(Text(c, "c:\\in\\opts.ini"), "S"), "k").push(5).op("write-ini-to").u8(6);
  Text(Text(Text(c, "c:\\sub\\opts.ini"), "S"), "k").op("read-ini-from").u8(6).write(v + 2);
  c.op("end-script");
  Load(c);
  Spill(root + "/victim", "[S]\nk=7\n");
  fs::create_directories(save + "sub");
  fs::create_directories(game);
  Spill(save + "mine.txt", "mine");
  fs::create_symlink(root, save + "out");
  fs::create_symlink("../victim", save + "victim.lnk");
  fs::create_symlink("..", game + "shipped");
  fs::create_symlink("sub", save + "in");
  const auto names = [&] {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(root)) out.insert(entry.path().filename().string());
    return out;
  };
  const std::set<std::string> before = names();
  Run();
  for (uint32_t i = G; i < refused; ++i) EXPECT_EQ(Var(i), (i - G) % 4 == 3 && i < G + 16 ? 0 : -1) << "variable " << i;
  EXPECT_EQ(Slurp(root + "/victim"), "[S]\nk=7\n");
  EXPECT_EQ(Slurp(save + "mine.txt"), "mine");
  EXPECT_TRUE(fs::is_symlink(save + "victim.lnk"));
  EXPECT_EQ(names(), before);
  EXPECT_FALSE(fs::exists(save + "taken"));
  EXPECT_EQ(Slurp(save + "sub/note.txt"), "\x07");
  EXPECT_EQ(Var(refused + 1), 1);
  EXPECT_EQ(Var(refused + 2), 5);
}

TEST_F(SystemOpsTest, ResourceCommandsLoadLockAndFreeGlobs) {
  Code c;
  c.push(2).op("resource-command").u8(100);  // load script 2
  c.push(2).op("resource-command").u8(108);  // lock it, age 1
  c.push(230).op("resource-command").u8(108);  // a local script: popped, nothing else
  c.push(77).op("resource-command").u8(99);    // no row: nothing popped
  c.op("write-var").u16(G);                    // so 77 is still there
  c.push(2).op("load-progress").u8(229).write(G + 1);
  c.push(3).op("load-progress").u8(229).write(G + 2);
  c.push(2).op("resource-size").u8(17).write(G + 3);
  c.op("heap-info").u8(11).write(G + 4);
  c.op("heap-info").u8(12).write(G + 5);
  c.op("end-script");
  Code two, three;
  two.op("end-script");
  three.push(1).op("end-script");
  Load(c, {{2, two}, {3, three}});
  Run();
  EXPECT_EQ(Var(G), 77);
  EXPECT_EQ(ISGLOBLOCKED(e, kGlobScript, 2), 1);
  EXPECT_EQ(e.globs.types[kGlobScript].timeStamp[2] & kGlobAgeMask, 1);
  EXPECT_EQ(Var(G + 1), 100);
  EXPECT_EQ(Var(G + 2), -1);
  EXPECT_EQ(Var(G + 3), 9);  // the block header and end-script
  EXPECT_EQ(Var(G + 4), GetTotalFree(e));
  EXPECT_EQ(Var(G + 5), GetLargestFree(e));
  EXPECT_GE(Var(G + 4), Var(G + 5));

  Code unlock;
  unlock.push(2).op("resource-command").u8(112).push(2).op("resource-command").u8(104).op("end-script");
  Install(3, unlock);
  Run(3);
  EXPECT_EQ(ISGLOBLOCKED(e, kGlobScript, 2), 0);
  EXPECT_EQ(GetRawGlobAddr(e, kGlobScript, 2), nullptr);
}

// A negative room loads the globs its alias entry names; room-command 187
// keeps 16384 / (value x 76) in the table that saves carry.
TEST_F(SystemOpsTest, NegativeRoomsLoadThroughTheAliasTableAndTheSpeedTableIsKept) {
  Code c;
  c.push(-4).op("resource-command").u8(103);       // alias entry 4: room 2
  c.push(-5).op("resource-command").u8(103);       // an empty entry: nothing
  c.push(3).push(5).op("room-command").u8(187);    // 16384 / 380
  c.push(4).push(0).op("room-command").u8(187);    // 0 for 0
  c.push(58).push(-1).op("room-command").u8(187);  // 16384 / -76
  c.push(1).push(30000000).op("room-command").u8(187);  // 76 x 30000000 needs more than 32 bits
  c.op("end-script");
  Load(c);
  e.room.aliases[4] = 2;
  e.room.speedEntries[1] = e.room.speedEntries[4] = 9;
  Run();
  EXPECT_NE(e.globs.types[kGlobRoom].addr[2], nullptr);
  EXPECT_NE(e.globs.types[kGlobRoomImage].addr[2], nullptr);
  EXPECT_EQ(e.globs.types[kGlobRoom].addr[1], nullptr);
  EXPECT_EQ(e.room.speedEntries[3], 43);
  EXPECT_EQ(e.room.speedEntries[4], 0);
  EXPECT_EQ(e.room.speedEntries[58], -215);
  EXPECT_EQ(e.room.speedEntries[1], 0);

  Code alias, entry;
  alias.push(-127).op("resource-command").u8(103).op("end-script");
  entry.push(59).push(1).op("room-command").u8(187).op("end-script");
  Install(2, alias);
  Install(3, entry);
  EXPECT_EQ(Fatal(2), "[0,2] Room alias 127 out of range (min 1, max 126)");
  EXPECT_EQ(Fatal(3), "[0,3] Speed entry 59 out of range (min 0, max 58)");
}

TEST_F(SystemOpsTest, LoadProgressKnowsFiveTypes) {
  Code c;
  c.push(1).op("load-progress").u8(19).op("end-script");
  Load(c);
  EXPECT_EQ(Fatal(), "[0,1] Illegal subopcode 242,19");
}

TEST_F(SystemOpsTest, SettingsAreReadAndWrittenInTheGamesSection) {
  Code c;
  Text(c, "Volume").push(42).op("write-ini").u8(6);
  Text(c, "Player");
  Text(c, "Ada").op("write-ini").u8(7);
  Text(c, "Gone");
  Text(c, "").op("write-ini").u8(7);  // an empty text removes the key
  Text(c, "volume").op("read-ini").u8(6).write(G);
  Text(c, "PLAYER").op("read-ini").u8(7).write(G + 1).push(0).write(kVarTempArray);  // keep the array
  Text(c, "DriveCPath");
  Text(c, "/").op("write-ini").u8(7);  // the player's to set
  c.op("push-var").u16(kVarOperationResult).write(G + 2);
  Text(c, "KZGAMES.INI");  // the settings file, here in the game's folder
  Text(c, "GAME");
  Text(c, "Drivecpath");
  Text(c, "/").op("write-ini-to").u8(7);
  c.op("push-var").u16(kVarOperationResult).write(G + 6);
  Text(c, "c:\\opts.ini");
  Text(c, "Sound");
  Text(c, "Card");
  Text(c, "two").op("write-ini-to").u8(7);
  Text(c, "C:\\OPTS.INI");
  Text(c, "sound");
  Text(c, "card").op("read-ini-from").u8(7).write(G + 3);
  Text(c, "c:\\opts.ini");
  Text(c, "Sound");
  Text(c, "Missing").op("read-ini-from").u8(6).write(G + 4);
  c.op("push-var").u16(kVarOperationResult).write(G + 5);
  Text(c, "x").op("read-ini").u8(5);
  c.op("end-script");
  Load(c);
  e.settings.iniPath = game + "kzgames.ini";
  Spill(game + "kzgames.ini", "[GAME]\nGone=1\nKept=1\n");
  EXPECT_EQ(Fatal(), "[0,1] read-ini option not implemented");
  EXPECT_EQ(Var(G), 42);
  EXPECT_EQ(ArrayString(G + 1), "Ada");
  EXPECT_EQ(Var(G + 2), 1);
  EXPECT_THAT(Slurp(game + "kzgames.ini"), testing::StartsWith("[GAME]\nKept=1\nVolume=42\nPlayer=Ada\n[MyComputer]"));
  EXPECT_EQ(Slurp(save + "opts.ini"), "[Sound]\nCard=two\n");
  EXPECT_EQ(ArrayString(G + 3), "two");
  EXPECT_EQ(Var(G + 4), 0);
  EXPECT_EQ(Var(G + 5), 1);
  EXPECT_EQ(Var(G + 6), 1);
}

// A string given from a variable's array stays that variable's: the result
// made in variable 0 does not free it.
TEST_F(SystemOpsTest, AKeyGivenFromAnArrayOutlivesTheSettingItReads) {
  Code c;
  Text(c, "Player");
  Text(c, "Ada").op("write-ini").u8(7);
  Text(c, "Player").op("array-command").u8(7).u16(G);  // the key, in an array of its own
  c.op("push-var").u16(G).op("read-ini").u8(7).write(G + 1);
  c.op("push-var").u16(G).op("read-ini").u8(7).write(G + 2);  // again, with the same key
  c.op("end-script");
  Load(c);
  e.settings.iniPath = game + "kzgames.ini";
  Spill(game + "kzgames.ini", "[GAME]\n");
  Run();
  EXPECT_EQ(ArrayString(G), "Player");
  EXPECT_EQ(ArrayString(G + 2), "Ada");
}

// A path key in disguise is refused too: the key is checked as the file's
// reader will take it (blanks around it trimmed), and a key or section that
// would not stay on one line of its own is refused outright, as is a value
// that would not.
TEST_F(SystemOpsTest, PathKeysInDisguiseAreRefused) {
  const char* keys[] = {"DriveCPath ",  "\tDriveCPath", "Title\nDriveCPath", "Title\rDriveCPath", " KZ0File\r",
                        "MUSPath=x",    "[GAME]",       "Drive]CPath",      "\t drivedpath \t"};
  Code c;
  uint32_t v = G;
  for (const char* key : keys) {
    c.push(0).write(kVarOperationResult);
    Text(Text(c, key), "/").op("write-ini").u8(7);
    c.op("push-var").u16(kVarOperationResult).write(v++);
    c.push(0).write(kVarOperationResult);
    Text(Text(Text(Text(c, "KZGAMES.INI"), "GAME"), key), "/").op("write-ini-to").u8(7);
    c.op("push-var").u16(kVarOperationResult).write(v++);
  }
  c.push(0).write(kVarOperationResult);
  Text(Text(Text(Text(c, "KZGAMES.INI"), "GAME]\nDriveCPath=/\n[Other"), "Title"), "/").op("write-ini-to").u8(7);
  c.op("push-var").u16(kVarOperationResult).write(v++);
  c.push(0).write(kVarOperationResult);
  Text(Text(c, "Title"), "x\nDriveCPath=/").op("write-ini").u8(7);  // a value of two lines
  c.op("push-var").u16(kVarOperationResult).write(v++);
  const uint32_t refused = v;
  Text(c, " Volume\t").push(42).op("write-ini").u8(6);  // the key as the reader takes it
  c.op("push-var").u16(kVarOperationResult).write(v);
  c.op("end-script");
  Load(c);
  e.settings.iniPath = game + "kzgames.ini";
  Spill(game + "kzgames.ini", "[GAME]\nVolume=1\n");
  Run();
  for (uint32_t i = G; i < refused; ++i) EXPECT_EQ(Var(i), 1) << "variable " << i;
  EXPECT_EQ(Var(refused), 0);
  const std::string text = Slurp(game + "kzgames.ini");
  EXPECT_THAT(text, testing::StartsWith("[GAME]\nVolume=42\n"));
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_THAT(line, testing::Not(testing::ContainsRegex("(Path|File)[ \t\r]*=")));
    EXPECT_THAT(line, testing::Not(HasSubstr("Other")));
  }
  EXPECT_EQ(GetSetting(e, "DriveCPath", "none"), "none");
  EXPECT_EQ(GetSetting(e, "DriveDPath", "none"), "none");
}

TEST_F(SystemOpsTest, SystemCommandsRestartQuitAndNeverStartAProgram) {
  Code c;
  c.push(5).op("system-command").u8(99).write(G);  // no row: nothing popped
  c.op("system-command").u8(158).op("push-var").u16(G).write(G + 1);
  Text(c, "touch " + t.dir.file("ran")).op("system-command").u8(251);
  Text(c, "why").op("system-command").u8(252);
  c.push(3).op("system-window").u8(57);
  c.push(1).list({1, 2, 3}).op("system-window").u8(60);
  c.op("system-window").u8(59);
  c.op("system-command").u8(244).op("end-script");
  Load(c);
  testing::internal::CaptureStderr();
  bool quit = false;
  try {
    Run();
  } catch (const ProgramExit& exit) {
    quit = exit.code == 0;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(quit);
  EXPECT_EQ(Var(G), 5);
  EXPECT_EQ(e.frame.restart, 1);
  EXPECT_EQ(e.script.sp, 0);
  EXPECT_THAT(err, HasSubstr("touch " + t.dir.file("ran")));
  EXPECT_FALSE(fs::exists(t.dir.file("ran")));

  Code bad;
  bad.op("system-window").u8(62).op("end-script");
  Install(2, bad);
  EXPECT_EQ(Fatal(2), "[0,2] Illegal system-window subopcode 62");
}

TEST_F(SystemOpsTest, TitleInputBoxAndCalendar) {
  auto owned = std::make_unique<DeskPlatform>();
  DeskPlatform* desk = owned.get();
  desk->answers = {"Ada", "<keep>"};
  Code c;
  Text(c, "Quill").op("set-window-title").u8(243);
  Text(c, "Quill").op("set-window-title").u8(243);  // the same title: not set again
  Text(c, "Moor").op("set-window-title").u8(1);     // other values: nothing
  Text(c, "Name?").op("input-dialog").write(G).push(0).write(kVarTempArray);  // keep the array
  // The game's own caption and a text to start with (a name to keep); an empty caption is the game's name.
  Text(Text(Text(c, "Save"), "A name?"), "Old name").op("input-dialog-with").write(G + 2).push(0).write(kVarTempArray);
  Text(Text(Text(c, ""), "Rename?"), "Keep").op("input-dialog-with").write(G + 3).push(0).write(kVarTempArray);
  Text(c, "Again?").op("input-dialog").write(G + 1);  // cancelled: empty
  c.op("get-date-time").op("end-script");
  Load(c);
  e.platform = std::move(owned);
  e.settings.gameTitle = "The Lamp";
  Run();
  EXPECT_EQ(desk->titles, std::vector<std::string>{"Quill"});
  EXPECT_EQ(desk->asked, (std::vector<std::string>{"The Lamp|Name?|", "Save|A name?|Old name",
                                                   "The Lamp|Rename?|Keep", "The Lamp|Again?|"}));
  EXPECT_EQ(ArrayString(G), "Ada");
  EXPECT_EQ(ArrayString(G + 1), "");
  EXPECT_EQ(ArrayString(G + 2), "Old name");
  EXPECT_EQ(ArrayString(G + 3), "");
  // A headless calendar: 1 January 2000 at the virtual clock's start.
  const uint32_t secs = e.platform->Milliseconds() / 1000;
  EXPECT_EQ(Var(kVarDateDay), 1 + static_cast<int32_t>(secs / 86400));
  EXPECT_EQ(Var(kVarDateHour), static_cast<int32_t>(secs / 3600 % 24));
  EXPECT_EQ(Var(kVarDateMonth), 0);
  EXPECT_EQ(Var(kVarDateYear), 100);
}

TEST_F(SystemOpsTest, TheCameraFollowsAnActorIntoItsRoom) {
  Code c;
  c.push(1).op("actor-follow-camera");
  c.push(1).op("actor-follow-camera");  // the same actor: the inventory script is not started again
  c.op("end-script");
  Code inventory;
  inventory.op("inc-var").u16(G).op("end-script");
  Load(c, {{5, inventory}});
  WriteVar(e, kVarInventoryScript, 5);
  WriteVar(e, kVarEgo, 1);
  StartRoom(e, 1, 0, 0);
  PutActor(e, 1, 400, 200, 2);
  Run();
  EXPECT_EQ(e.room.currentRoom, 2);
  EXPECT_EQ(e.screen.cameraMode, 2);
  EXPECT_EQ(e.screen.followedActor, 1);
  EXPECT_EQ(Var(G), 1);
}

TEST_F(SystemOpsTest, LoadRoomWithEgoEntersTheRoomAndFollowsTheEgo) {
  Code c;
  c.push(20).push(2).push(-1).push(0).op("load-room-with-ego").op("end-script");
  Load(c);
  WriteVar(e, kVarEgo, 3);
  StartRoom(e, 1, 0, 0);
  e.screen.fullRedraw = 0;
  Run();
  EXPECT_EQ(e.room.currentRoom, 2);
  EXPECT_EQ(e.actors.actors[3].room, 2);
  EXPECT_EQ(Var(kVarEntryObject), 0);
  EXPECT_EQ(e.screen.cameraMode, 2);
  EXPECT_EQ(e.screen.followedActor, 3);
  EXPECT_EQ(e.screen.fullRedraw, 1);
}

// kernel-get 1 captures a rectangle of the background; kernel-set 1 draws it elsewhere.
TEST_F(SystemOpsTest, KernelCaptureAndDrawMoveARectangle) {
  Code c;
  c.list({1, 10, 20, 13, 21}).op("kernel-get").write(G);
  c.push(1).op("push-var").u16(G).push(100).push(50).push(103).push(51).push(6).op("kernel-set");
  c.op("end-script");
  Load(c);
  SetUpVirtualScreens(e);
  PG_InitSimpleGraphics(e);
  LoadTestPalette(e);
  uint8_t* back = GetGlobAddr(e, kGlobBuffer, 5);
  for (int y = 20; y <= 21; ++y)
    for (int x = 10; x <= 13; ++x) back[640 * y + x] = static_cast<uint8_t>(x * 3 + y);
  Run();
  const uint8_t* front = GetGlobAddr(e, kGlobBuffer, 1);
  back = GetGlobAddr(e, kGlobBuffer, 5);
  for (int y = 0; y <= 1; ++y)
    for (int x = 0; x <= 3; ++x) {
      EXPECT_EQ(front[640 * (50 + y) + 100 + x], (10 + x) * 3 + 20 + y) << x << "," << y;
      EXPECT_EQ(back[640 * (50 + y) + 100 + x], (10 + x) * 3 + 20 + y) << x << "," << y;
    }
}

// kernel-get 2 answers the picture's scale on the screen, as the window layer keeps it.
TEST_F(SystemOpsTest, KernelGetAnswersThePicturesScale) {
  Code c;
  c.list({2}).op("kernel-get").write(G);
  c.op("end-script");
  Load(c);
  e.window.pictureScale = 3;
  Run();
  EXPECT_EQ(Var(G), 3);
}

}  // namespace
}  // namespace qm
