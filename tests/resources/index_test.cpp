/*
 * Tests reading a packed game's index and loading globs from its data file. The index supplies
 * maxima, per-type directories giving each glob's disk and offset, object tables and room names.
 * Globs are read on first use through one open data file handle. Several tests split the index
 * into its blocks, reorder or edit them and write GAME.KZ0 back. They then call ReadIndexMaxima,
 * InitHeap and the directory and room-name readers by hand. Failures are checked through captured
 * fatal messages and stderr, covering retrying short reads, loose per-room files and the built
 * program itself.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "game/frame.h"
#include "platform/files.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "resources/index.h"
#include "support/forwarding_platform.h"
#include "support/game_fixture.h"

namespace qm {
namespace {

// Files in the test directory are written from strings, so byte buffers are converted first.
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(Index, ReadsMaximaDirectoriesAndRoomNames) {
  test::TestEngine t{0};
  Engine& e = *t;
  GameBuilder g = test::SmallGame();
  // Object 3 gets state 2, owner 5 and class 0x80000001, which the index's object tables must
  // report back.
  g.SetObject(3, 2, 5, 1, 0x80000001u);
  test::LoadGame(t, g);
  EXPECT_EQ(e.vars.globalCount, 100);
  EXPECT_EQ(GlobCount(e, kGlobScript), 8);
  EXPECT_EQ(GetGlobDisk(e, kGlobScript, 2), 2);
  EXPECT_EQ(e.index.objectState[3], 2);
  EXPECT_EQ(e.index.objectOwner[3], 5);
  EXPECT_EQ(e.index.objectClass[3], 0x80000001u);
  EXPECT_EQ(RoomName(e, 2), "second");
  // A room without a name gives an empty string. The shortened "sec" still finds room 2, and a
  // name no room has gives -1.
  EXPECT_EQ(RoomName(e, 3), "");
  EXPECT_EQ(RoomNumberByName(e, "sec"), 2);
  EXPECT_EQ(RoomNumberByName(e, "third"), -1);
}

TEST(Index, LoadsGlobsOnFirstUseFromOneOpenDataFile) {
  test::TestEngine t{0};
  Engine& e = *t;
  test::LoadGame(t, test::SmallGame());
  const uint8_t* s1 = GetGlobAddr(e, kGlobScript, 1);
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(BlockId(s1), ID_SCRP);
  // Index 8 is the first byte past the 8-byte block header.
  EXPECT_EQ(s1[8], 101);
  const int32_t handle = e.index.mainHandle;
  const uint8_t* s2 = GetGlobAddr(e, kGlobScript, 2);  // another room's area, the same file
  EXPECT_EQ(s2[8], 4);
  // The second glob lives in another room's area, yet the handle is unchanged and only two reads
  // went to disk.
  EXPECT_EQ(e.index.mainHandle, handle);
  EXPECT_EQ(e.index.loadsFromDisk, 2);
  EXPECT_EQ(BlockSize(GetGlobAddr(e, kGlobRoom, 2)), 22u);
}

TEST(Index, BlockCountsOtherThanTwelveAreRefused) {
  const Bytes full = test::SmallGame().Build().index;
  std::vector<Bytes> blocks = test::IndexBlocks(full);
  // The small game's index is exactly twelve blocks, so one fewer or one more exercises both sides
  // of the check.
  ASSERT_EQ(blocks.size(), 12u);
  struct Case {
    std::vector<Bytes> blocks;
    std::string message;
  };
  std::vector<Bytes> eleven = blocks, thirteen = blocks;
  eleven.pop_back();  // no AARY
  // Thirteen blocks are made by repeating the last one.
  thirteen.push_back(blocks.back());
  for (const Case& c : {Case{eleven, "[0,-1] Not enough blocks read from directory max got 11 need 12"},
                        Case{thirteen, "[0,-1] Not enough blocks read from directory max got 13 need 12"}}) {
    test::TestEngine t{0};
    test::WriteGame(t, test::SmallGame());
    t.dir.write("GAME.KZ0", Text(test::KeyedFile(c.blocks)));
    // Too few and too many blocks get the same "Not enough blocks" wording; only the counts
    // differ.
    EXPECT_EQ(test::FatalMessage([&] { ReadIndexMaxima(*t); }), c.message);
  }
}

TEST(Index, WithoutRoomNamesFirstTheGameStillStarts) {
  test::TestEngine t{0};
  Engine& e = *t;
  GameBuilder g = test::SmallGame();
  test::WriteGame(t, g);
  std::vector<Bytes> blocks = test::IndexBlocks(g.Build().index);
  std::swap(blocks[0], blocks[1]);  // MAXS first, RNAM second
  t.dir.write("GAME.KZ0", Text(test::KeyedFile(blocks)));
  ReadIndexMaxima(e);
  ASSERT_EQ(InitHeap(e, 1 << 20, 1), 1);
  LoadRoomNames(e);
  ReadIndexDirectories(e);
  // With RNAM out of first place room 1 has no name, but its directories still let script 1 load.
  EXPECT_EQ(RoomName(e, 1), "");
  EXPECT_NE(GetGlobAddr(e, kGlobScript, 1), nullptr);
}

TEST(Index, BadDirectoriesAndPlacesAreFatal) {
  struct Case {
    const char* what;
    void (*mend)(GameBuilder&);
    int32_t type, number;
    std::string message;
  };
  // Each case alters the small game before loading, and the message is checked when the named glob
  // is first fetched.
  const Case cases[] = {
      {"identifier", [](GameBuilder& g) { g.AddRawGlob(kGlobScript, 3, MakeBlock(ID_CHAR, Bytes{1}), 1, 9); },
       kGlobScript, 3, "[0,-1] script 3 not in room 1 at "},
      {"size disagrees", [](GameBuilder& g) { g.AddRawGlob(kGlobScript, 3, MakeBlock(ID_SCRP, Bytes{1}), 1, 12); },
       kGlobScript, 3, "[0,-1] script 3 in '"},
      {"unknown room", [](GameBuilder& g) {}, kGlobScript, 5, "[0,-1] script 5 undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestEngine t{0};
    GameBuilder g = test::SmallGame();
    c.mend(g);
    test::LoadGame(t, g);
    const std::string message = test::FatalMessage([&] { GetGlobAddr(*t, c.type, c.number); });
    // Only the prefix is compared, because each message continues with details such as an offset
    // or file name.
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
    // These fatal errors must leave no trace entries behind.
    EXPECT_EQ((*t).errors.traceCount, 0);
  }
}

TEST(Index, DirectoryCountAboveTheMaximumIsFatal) {
  test::TestEngine t{0};
  GameBuilder g = test::SmallGame();
  test::WriteGame(t, g);
  std::vector<Bytes> blocks = test::IndexBlocks(g.Build().index);
  for (Bytes& b : blocks)
    if (BlockId(b.data()) == ID_DIRS) WriteLE16(&b[8], 9);  // 9 scripts of 8
  t.dir.write("GAME.KZ0", Text(test::KeyedFile(blocks)));
  Engine& e = *t;
  ReadIndexMaxima(e);
  ASSERT_EQ(InitHeap(e, 1 << 20, 1), 1);
  const std::string m = test::FatalMessage([&] { ReadIndexDirectories(e); });
  // The count is checked against the maximum from MAXS while the directories are read, not when
  // MAXS itself is read.
  EXPECT_NE(m.find("directory DIRS has 9 entries, more than the 8 script globs"), std::string::npos) << m;
}

TEST(Index, OffsetMinusOneHasNoDataAndSizesComeFromTheData) {
  test::TestEngine t{0};
  Engine& e = *t;
  GameBuilder g = test::SmallGame();
  g.AddRawGlob(kGlobScript, 4, MakeBlock(ID_SCRP, Bytes(10, 0)), 2, -1);
  test::LoadGame(t, g);
  // Script 5's directory entry is set by hand to disk 1 with offset -1, which ReadGlob treats as
  // having no data and answers 0.
  e.globs.types[kGlobScript].diskNumber[5] = 1;
  e.globs.types[kGlobScript].diskOffset[5] = -1;
  EXPECT_EQ(ReadGlob(e, kGlobScript, 5), 0);
  // 18 is the 10 data bytes plus the 8-byte header, taken from the block itself.
  EXPECT_EQ(GetGlobSize(e, kGlobScript, 4), 18);
  // The handle rests 8 bytes past the glob's offset within the current area, so reading the header
  // alone gave the size.
  EXPECT_EQ(PF_Tell(e, e.index.mainHandle) - e.index.currentAreaStart,
            e.globs.types[kGlobScript].diskOffset[4] + 8);
  EXPECT_EQ(GetGlobSize(e, kGlobScript, 1), 11);
}

// A headless platform whose file-problem box mends the data file and answers yes.
class MendingPlatform : public test::ForwardingPlatform {
 public:
  explicit MendingPlatform(std::function<void()> mend) : mend_(std::move(mend)) {}
  // Every box is counted. Only "File Problem" boxes run the mend and answer yes; all others go to
  // the forwarding platform.
  int32_t MessageBox(const std::string& caption, const std::string& text, Buttons b, int32_t answer) override {
    ++boxes;
    if (caption == "File Problem" && mend_) {
      mend_();
      return kAnswerYes;
    }
    return ForwardingPlatform::MessageBox(caption, text, b, answer);
  }
  int boxes = 0;

 private:
  std::function<void()> mend_;
};

TEST(Index, ShortReadsRetryThenAskThenEndWithoutHanging) {
  // The data file shrinks under the open handle: every attempt reads short.
  test::TestEngine t{0};
  Engine& e = *t;
  GameBuilder g = test::SmallGame();
  test::LoadGame(t, g);
  const std::string data = t.dir.read("GAME.KZ1");
  GetGlobAddr(e, kGlobScript, 1);  // the data file is open
  // Cutting 2 bytes off the open data file makes the read of script 2 come up short.
  ASSERT_EQ(::truncate(t.dir.file("GAME.KZ1").c_str(), static_cast<off_t>(data.size() - 2)), 0);
  testing::internal::CaptureStderr();
  const std::string m = test::FatalMessage([&] { GetGlobAddr(e, kGlobScript, 2); });
  const std::string err = testing::internal::GetCapturedStderr();
  // The file-problem question appears on stderr, naming the data file and the glob as SCRP 2.
  EXPECT_NE(err.find("File Problem: Error reading file '"), std::string::npos) << err;
  EXPECT_NE(err.find("GAME.KZ1 (SCRP 2)'.  Trying again?"), std::string::npos) << err;
  EXPECT_EQ(m.substr(0, 28), "[0,-1] Cannot read script 2 ");
  // After the failure no partly read glob is left behind.
  EXPECT_EQ(GetRawGlobAddr(e, kGlobScript, 2), nullptr);
}

TEST(Index, AConfirmedRetryLoadsTheGlob) {
  test::TestEngine t{0};
  std::string path;
  std::string data;
  // The mend restores the full data file, so the retry after the "yes" answer succeeds.
  auto platform = std::make_unique<MendingPlatform>([&] {
    t.dir.write("GAME.KZ1", data);  // the drive delivers again
  });
  MendingPlatform* mp = platform.get();
  // The platform must be in place before loading, since the short read happens through it.
  t.engine->platform = std::move(platform);
  Engine& e = *t;
  test::LoadGame(t, test::SmallGame());
  // Saved after LoadGame has written the file, so the mend can put back the untruncated bytes.
  data = t.dir.read("GAME.KZ1");
  GetGlobAddr(e, kGlobScript, 1);
  ASSERT_EQ(::truncate(t.dir.file("GAME.KZ1").c_str(), static_cast<off_t>(data.size() - 2)), 0);
  const uint8_t* p = GetGlobAddr(e, kGlobScript, 2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[11], 7);
  // One confirmed retry was enough: exactly one box was shown.
  EXPECT_EQ(mp->boxes, 1);
}

TEST(Index, PerRoomFilesAreNamedAfterTheRooms) {
  test::TestEngine t{0};
  Engine& e = *t;
  GameBuilder g = test::SmallGame();
  const GameFiles files = g.Build();
  // Loose files: the index unkeyed as 00000000.lfl, each room's area as <name>.lfl.
  Bytes index = files.index, data = files.data;
  // Applying the key to the built files gives the plain bytes loose files hold.
  ApplyKey(index, kDataFileKey);
  ApplyKey(data, kDataFileKey);
  t.dir.write("lfl/00000000.lfl", Text(index));
  test::WriteGame(t, g);
  ReadIndexMaxima(e);
  ASSERT_EQ(InitHeap(e, 1 << 20, 1), 1);
  ReadIndexDirectories(e);
  // Each room's area starts at its lflOffsets entry in the data file. Room 1's file takes 33 bytes
  // from there, and room 2's runs to the end.
  const int32_t area1 = e.index.lflOffsets[1], area2 = e.index.lflOffsets[2];
  t.dir.write("lfl/first.lfl", Text(Bytes(data.begin() + area1, data.begin() + area1 + 33)));
  t.dir.write("lfl/second.lfl", Text(Bytes(data.begin() + area2, data.end())));
  // The loose path is set after the directories are read; from then on each room's globs come from
  // that folder plus the room name and ".lfl".
  e.settings.looseRoomPath = t.dir.path() + "/lfl/";
  LoadRoomNames(e);
  EXPECT_EQ(GetGlobAddr(e, kGlobScript, 1)[8], 101);
  EXPECT_EQ(GetGlobAddr(e, kGlobScript, 2)[8], 4);
  // The main handle ends on the file of the last room read.
  EXPECT_EQ(PF_Path(e, e.index.mainHandle), t.dir.path() + "/lfl/second.lfl");
}

TEST(Index, PerRoomNamesThatClimbOutOfTheirFolderAreMissingFiles) {
  test::TestEngine t{0};
  Engine& e = *t;
  GameBuilder g = test::SmallGame();
  // "sub/../first" stays inside the folder, while "../../outside" climbs two levels above it.
  g.SetRoomName(1, "sub/../first").SetRoomName(2, "../../outside");
  const GameFiles files = g.Build();
  Bytes index = files.index, data = files.data;
  ApplyKey(index, kDataFileKey);
  ApplyKey(data, kDataFileKey);
  t.dir.write("game/lfl/00000000.lfl", Text(index));
  test::WriteGame(t, g);
  ReadIndexMaxima(e);
  ASSERT_EQ(InitHeap(e, 1 << 20, 1), 1);
  ReadIndexDirectories(e);
  const int32_t area1 = e.index.lflOffsets[1], area2 = e.index.lflOffsets[2];
  // Both files exist: the one inside the folder opens, the one above it does not.
  t.dir.write("game/lfl/first.lfl", Text(Bytes(data.begin() + area1, data.begin() + area1 + 33)));
  // This file sits exactly where "../../outside" from game/lfl would lead, so only the refusal
  // stops it from opening.
  t.dir.write("outside.lfl", Text(Bytes(data.begin() + area2, data.end())));
  e.settings.looseRoomPath = t.dir.path() + "/game/lfl/";
  LoadRoomNames(e);
  EXPECT_EQ(GetGlobAddr(e, kGlobScript, 1)[8], 101);
  testing::internal::CaptureStderr();
  int code = 0;
  try {
    GetGlobAddr(e, kGlobScript, 2);
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  // The refused file ends the program with exit code 1, and the message quotes the path exactly as
  // it was built.
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("Cannot open file '" + t.dir.path() + "/game/lfl/../../outside.lfl'."), std::string::npos) << err;
}

TEST(Index, ProgramStartsOnAPackedGame) {
  test::TestEngine t{0};
  test::WriteGame(t, test::SmallGame());
  // Runs the built program headless for five frames on the packed game, expecting a clean exit.
  const std::string cmd = std::string(QM_BINARY_DIR) + "/quillmoor --headless --frames 5 --ini " +
                          t.dir.file("kzgames.ini") + " --game " + t.dir.file("GAME.KZ0") + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  const std::string missing = std::string(QM_BINARY_DIR) + "/quillmoor --headless --ini " +
                              t.dir.file("kzgames.ini") + " --game /nonexistent/X.KZ0 2>" + t.dir.file("err");
  // A missing game file ends the program with status 1, and its stderr, sent to "err", names the
  // path that could not be opened.
  EXPECT_EQ(WEXITSTATUS(std::system(missing.c_str())), 1);
  EXPECT_NE(t.dir.read("err").find("Cannot open file '/nonexistent/X.KZ0'."), std::string::npos);
}

}  // namespace
}  // namespace qm
