/*
 * Tests room changes against game images built with GameBuilder, using rooms made of blocks such
 * as EXCD, ENCD, LSCR, SCAL and TRNS and objects as OBCD and OBIM containers. Scripts made with
 * Mark append one decimal digit to the global G, so the final value of G spells out the order in
 * which they ran. The tests cover hook order on StartRoom, local scripts, scale tables, the
 * transparent colour, object rows, verbs and walk-to points, inventory and flobjects. They also
 * cover range checks on room data and the debug room jump, which is driven by TypingPlatform's
 * scripted answers.
 */
#include <gtest/gtest.h>

#include "resources/globs.h"
#include "room/objects.h"
#include "room/room.h"
#include "game/debug.h"
#include "support/forwarding_platform.h"
#include "support/script_fixture.h"
#include "world/room_change.h"

namespace qm {
namespace {

using test::Code;


Bytes U16s(std::initializer_list<int32_t> values) {
  BlockWriter w;
  // Each value is written as 16 bits through BlockWriter, so a negative value goes in as its
  // unsigned cast.
  for (int32_t v : values) w.U16(static_cast<uint32_t>(v));
  return w.Take();
}

// An object's code: "CDHD" (number, x, y, width, height in pixels, parent state, parent, direction) and "VERB".
Bytes ObjectCode(int32_t number, int32_t x, int32_t y, std::initializer_list<std::pair<int32_t, Code>> verbs) {
  // Width 16 and height 24 are in pixels; the room stores them in 8-pixel units, so x 64, y 80 and
  // width 16 become 8, 10 and 2.
  Bytes cdhd = U16s({number, x, y, 16, 24, 0, 0, 0});
  cdhd.push_back(2);  // actor direction at payload byte 16
  // VERB: entries (verb, offset from the VERB block) then 0, then each verb's code.
  Bytes table, code;
  // Offsets count from the start of the VERB block, so the code follows the 8-byte header, 3 bytes
  // per entry and the closing 0. Two verbs give 15, putting the first code at 15 and the second at
  // 15 plus the first code's length.
  const size_t tableSize = 8 + verbs.size() * 3 + 1;
  for (const auto& [verb, c] : verbs) {
    table.push_back(static_cast<uint8_t>(verb));
    const size_t at = tableSize + code.size();
    // Each offset is written low byte first.
    table.push_back(static_cast<uint8_t>(at));
    table.push_back(static_cast<uint8_t>(at >> 8));
    const Bytes b = c.bytes();
    code.insert(code.end(), b.begin(), b.end());
  }
  table.push_back(0);
  table.insert(table.end(), code.begin(), code.end());
  return MakeContainer(ID_OBCD, {MakeBlock(ID_CDHD, cdhd), MakeBlock(ID_VERB, table)});
}

// An object's images: "IMHD" with walk-to points per state (relative to the object's corner).
Bytes ObjectImages(int32_t number, std::initializer_list<std::pair<int32_t, int32_t>> walkTo) {
  Bytes imhd(18, 0);
  imhd[0] = static_cast<uint8_t>(number);
  imhd[6] = 1;
  for (const auto& [x, y] : walkTo) {
    // Each point is a pair of 16-bit values after the 18-byte header, in state order starting with
    // state 1.
    const Bytes p = U16s({x, y});
    imhd.insert(imhd.end(), p.begin(), p.end());
  }
  return MakeContainer(ID_OBIM, {MakeBlock(ID_IMHD, imhd)});
}


struct RoomTest : test::RoomGameTest {
  int32_t Var(uint32_t n) { return ReadVar(e, n); }
  // Appends digit k to g100.
  static Code Mark(int32_t k) {
    // G becomes G * 10 + k, so Mark(1) and then Mark(3) from 0 leave 13.
    return Code().op("push-var").u16(G).push(10).op("mul").push(k).op("add").write(G).op("end-script");
  }
};

TEST_F(RoomTest, ExitAndEntryRunBetweenTheirHooks) {
  Room(1, {MakeBlock(ID_EXCD, Mark(2).bytes()), MakeBlock(ID_ENCD, Mark(5).bytes())});
  Room(2, {MakeBlock(ID_ENCD, Mark(8).bytes())});
  Room(3, {});
  for (int k : {1, 3, 4, 6}) Script(k + 10, Mark(k));
  Load();
  // The hook scripts are 11 (digit 1) and 13 (digit 3) around the exit, and 14 (digit 4) and 16
  // (digit 6) around the entry; room 1's own exit and entry codes add 2 and 5.
  for (auto [var, script] : {std::pair{kVarExitScriptBefore, 11}, {kVarExitScriptAfter, 13},
                             {kVarEntryScriptBefore, 14}, {kVarEntryScriptAfter, 16}})
    WriteVar(e, var, script);
  StartRoom(e, 1, 0, 0);
  EXPECT_EQ(Var(G), 13456);  // no room before: only the exit hooks run
  WriteVar(e, G, 0);
  StartRoom(e, 3, 0, 0);  // room 3 has no entry code
  // The digits read as the exit hook before (1), room 1's exit code (2), the exit hook after (3)
  // and the entry hook before (4); room 3 adds no entry digit, and the entry hook after ends with
  // 6.
  EXPECT_EQ(Var(G), 12346);
  EXPECT_EQ(Var(kVarCurrentRoom), 3);
  EXPECT_EQ(Var(kVarRoomWidth), 640);
  EXPECT_EQ(Var(kVarCameraMaxX), 320);
  EXPECT_EQ(e.frame.roomChanged, 1);
}

TEST_F(RoomTest, LocalScriptsScaleTablesAndTheTransparentColour) {
  Bytes lscr = Mark(7).bytes();
  // The LSCR payload starts with the local script's number byte, here 230, before its code.
  lscr.insert(lscr.begin(), 230);
  Room(1, {MakeBlock(ID_LSCR, lscr), MakeBlock(ID_SCAL, U16s({100, 100, 50, 400, 0, 0, 0, 0})),
           MakeBlock(ID_TRNS, Bytes{5})});
  Room(2, {});
  Load();
  StartRoom(e, 1, 0, 0);
  EXPECT_NE(LocalScriptOffset(e, 230), 0);
  StartGlobalScript(e, 230, 0, 0, nullptr);
  EXPECT_EQ(Var(G), 7);
  const uint8_t* scale = GetRawGlobAddr(e, kGlobScaleTable, 1);
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(scale[0], 116);
  // Row 250 gets 75 and row 400 gets 50, on the line from scale 100 at row 100 to 50 at row 400.
  EXPECT_EQ(scale[250], 75);
  EXPECT_EQ(scale[400], 50);
  EXPECT_EQ(scale[479], 37);
  // Room 2 has no SCAL block, so no scale table glob exists for it.
  EXPECT_EQ(GetRawGlobAddr(e, kGlobScaleTable, 2), nullptr);
  EXPECT_EQ(e.room.transparent, 5);
  StartRoom(e, 2, 0, 0);
  // A room without a TRNS block gets 255 as its transparent colour.
  EXPECT_EQ(e.room.transparent, 255);
  EXPECT_EQ(LocalScriptOffset(e, 230), 0);
  EXPECT_EQ(test::FatalMessage([&] { StartGlobalScript(e, 230, 0, 0, nullptr); }),
            "[2,-1] Local script 230 is not in room 2");
}

TEST_F(RoomTest, LocalScriptAndObject255ResumeAfterStartingAScript) {
  // Each starts global script 2 (digit 4), then adds its own digit: the
  // caller resumes at once, in the same run.
  const Code calls = Code().push(2).list({}).op("start-script").u8(0);
  const auto caller = [&](int32_t digit) {
    Code c = calls;
    return c.op("push-var").u16(G).push(10).op("mul").push(digit).op("add").write(G).op("end-script");
  };
  Bytes lscr = caller(7).bytes();
  lscr.insert(lscr.begin(), 255);
  Room(1, {MakeBlock(ID_LSCR, lscr), ObjectCode(255, 0, 0, {{1, caller(9)}}), ObjectImages(255, {})}, 1);
  Script(2, Mark(4));
  // Object 255 needs an object limit above 255, so the limits are raised and the game is loaded
  // here directly.
  g.SetMax(kMaxObjects, 300).SetMax(kMaxFlobjects, 8).SetMax(kMaxInventory, 8).SetMax(kMaxRoomObjects, 10);
  test::LoadGame(t, g);
  ResetStacks(e);
  // With the room as its owner, object 255's code is looked up in the room.
  e.index.objectOwner[255] = kObjectOwnerRoom;
  StartRoom(e, 1, 0, 0);
  StartGlobalScript(e, 255, 0, 0, nullptr);
  // 4 before 7: script 2 ran to its end before the local script went on.
  EXPECT_EQ(Var(G), 47);
  WriteVar(e, G, 0);
  StartObjectScript(e, 255, 1, 0, 0, nullptr);
  EXPECT_EQ(Var(G), 49);
}

TEST_F(RoomTest, ObjectsGetRowsVerbsAndWalkToPoints) {
  Room(1,
       {ObjectCode(20, 64, 80, {{3, Mark(3)}, {255, Mark(9)}}), ObjectImages(20, {{4, 6}, {10, 12}}),
        ObjectCode(21, 8, 8, {{0, Mark(1)}}), ObjectImages(21, {})},
       2);
  Load();
  e.index.objectOwner[20] = e.index.objectOwner[21] = kObjectOwnerRoom;
  StartRoom(e, 1, 0, 0);
  ASSERT_EQ(e.room.objectCount, 2);
  const ObjectRow& row = ObjectRows(e)[1];
  EXPECT_EQ(row.number, 20);
  // x 64, y 80 and width 16 are stored as 8, 10 and 2.
  EXPECT_EQ(row.x, 8);
  EXPECT_EQ(row.y, 10);
  EXPECT_EQ(row.width, 2);
  EXPECT_EQ(row.flags & 1, 1);
  EXPECT_EQ(WhereIsObject(e, 20), 1);
  EXPECT_EQ(WhereIsObject(e, 22), -1);
  int32_t x, y, dir;
  GetWalkToPoint(e, 20, x, y, dir);  // state 0 uses the point of state 1
  // 64 + 4 and 80 + 6, with direction 2 taken from the CDHD direction byte.
  EXPECT_EQ(x, 68);
  EXPECT_EQ(y, 86);
  EXPECT_EQ(dir, 2);
  putState(e, 20, 2);
  GetWalkToPoint(e, 20, x, y, dir);
  // State 2 uses the second point, 64 + 10 = 74.
  EXPECT_EQ(x, 74);
  putState(e, 20, 9);  // no point for state 9 in the header: the corner
  GetWalkToPoint(e, 20, x, y, dir);
  EXPECT_EQ(x, 64);
  StartObjectScript(e, 20, 3, 0, 0, nullptr);
  EXPECT_EQ(Var(G), 3);
  StartObjectScript(e, 20, 42, 0, 0, nullptr);  // verb 255 takes any verb
  // Verb 42 has no entry of its own, so verb 255's code appends 9 to the 3 already in G.
  EXPECT_EQ(Var(G), 39);
  EXPECT_EQ(FindVerbEntry(e, 21, 1), 0);  // verb 0 first: no code
  EXPECT_EQ(test::FatalMessage([&] { StartObjectScript(e, 22, 1, 0, 0, nullptr); }),
            "[1,-1] Code for object 22 not in room 1");
}

TEST_F(RoomTest, PropertiesAreRangeChecked) {
  Room(1, {});
  Load();
  e.index.objectClass[5] = 0b100;
  // A class of -1 returns all the class bits, here 4.
  EXPECT_EQ(getClass(e, 5, -1), 4);
  // Class 3 is bit 2, the one set in 0b100, so the answer is 1.
  EXPECT_EQ(getClass(e, 5, 128 + 3), 1);
  EXPECT_EQ(test::FatalMessage([&] { putState(e, 5, 256); }),
            "[0,-1] state 256 out of range in putState (min 0, max 255)");
  EXPECT_EQ(test::FatalMessage([&] { putClass(e, 5, 33, 1); }),
            "[0,-1] class 33 out of range in putClass (min 1, max 32)");
  EXPECT_EQ(test::FatalMessage([&] { getOwner(e, 40); }),
            "[0,-1] object 40 out of range in getOwner (min 0, max 39)");
  // At scale 255 on both sides the result is the larger of the two differences, 100 over 40. At
  // scale 128 the difference of 100 grows to 199, about 100 * 255 / 128.
  EXPECT_EQ(ObjectDistanceBetweenPoints(0, 0, 255, 100, 40, 255), 100);
  EXPECT_EQ(ObjectDistanceBetweenPoints(0, 0, 128, 100, 0, 128), 199);
  EXPECT_EQ(ObjectDistanceBetweenPoints(0, 0, 0, 1, 0, 0), 255);  // scales of 0 do not divide by zero
  EXPECT_EQ(WhereIsObject(e, 0), -1);  // object 0 is nowhere, though 0 marks a free inventory slot
}

TEST_F(RoomTest, InventoryAndFlobjects) {
  Room(1, {ObjectCode(20, 0, 0, {{1, Mark(4)}}), ObjectImages(20, {}), ObjectCode(21, 8, 0, {{1, Mark(6)}}),
           ObjectImages(21, {})},
       2);
  Room(2, {}, 0);
  Room(3, {}, 0);
  Load();
  e.index.objectRoom[20] = e.index.objectRoom[21] = 1;
  e.index.objectOwner[20] = e.index.objectOwner[21] = kObjectOwnerRoom;
  StartRoom(e, 1, 0, 0);
  PickUpObject(e, 20, 1);
  putOwner(e, 20, 3);
  // 0 means the object is in the inventory.
  EXPECT_EQ(WhereIsObject(e, 20), 0);
  StartObjectScript(e, 20, 1, 0, 0, nullptr);  // code from the inventory glob
  EXPECT_EQ(Var(G), 4);
  StartRoom(e, 2, 0, 0);
  const int32_t row = MakeFlobject(e, 21, -1);
  // Making the same flobject twice returns the row it already has.
  EXPECT_EQ(MakeFlobject(e, 21, -1), row);
  // 4 marks an object held as a flobject.
  EXPECT_EQ(WhereIsObject(e, 21), 4);
  SetFlobjectKeep(e, 21, 1);
  StartRoom(e, 3, 0, 0);  // kept: it comes along after the room's own objects
  EXPECT_EQ(e.room.objectCount, 1);
  EXPECT_EQ(ObjectRows(e)[1].number, 21);
  StartObjectScript(e, 21, 1, 0, 0, nullptr);
  // The kept object's code ran: 4 from before, then 6.
  EXPECT_EQ(Var(G), 46);
  SetFlobjectKeep(e, 21, 0);
  // The flobject's glob number is read before the room change frees it.
  const int32_t f = ObjectRows(e)[1].flobject;
  StartRoom(e, 0, 0, 0);
  EXPECT_EQ(GetRawGlobAddr(e, kGlobFlobject, f), nullptr);  // not kept: freed
  EXPECT_EQ(e.room.objectCount, 0);
}

TEST_F(RoomTest, RoomDataIsCheckedBeforeUse) {
  struct Case {
    const char* what;
    std::vector<Bytes> blocks;
    int32_t width, zplanes;
    std::string message;
  };
  Bytes badLscr = Mark(1).bytes();
  badLscr.insert(badLscr.begin(), 100);
  const Case cases[] = {
      {"narrow", {}, 100, 0, "[1,-1] RMHD of room 1: width 100 is not a multiple of 8 from 640 to 2560"},
      {"local script", {MakeBlock(ID_LSCR, badLscr)}, 640, 0,
       "[1,-1] LSCR of room 1: local script 100 is not 200 to 255"},
      {"z-planes", {}, 640, 4, "[1,-1] Room 1 has 4 z-planes, at most 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own engine, so each broken room loads and fails alone.
    test::TestEngine t2{0};
    GameBuilder g2 = test::ScriptGame({}, false);
    g2.AddGlob(kGlobRoom, 1, test::TestRoom(c.blocks, 0, c.width));
    g2.AddGlob(kGlobRoomImage, 1, test::TestRoomImage(c.zplanes));
    test::LoadGame(t2, g2);
    EXPECT_EQ(test::FatalMessage([&] { StartRoom(*t2, 1, 0, 0); }), c.message);
  }
  Room(1, {});
  Load();
  // A negative room is an alias: -130 names alias 130, outside 1 to 126.
  EXPECT_EQ(test::FatalMessage([&] { StartRoom(e, -130, 0, 0); }),
            "[-130,-1] Room alias 130 out of range (min 1, max 126)");
  // The lowest room number has no alias to negate into.
  EXPECT_EQ(test::FatalMessage([&] { StartRoom(e, INT32_MIN, 0, 0); }),
            "[-2147483648,-1] Room alias 2147483648 out of range (min 1, max 126)");
}

// Types the given answers into the input box, in order.
class TypingPlatform : public test::ForwardingPlatform {
 public:
  explicit TypingPlatform(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  // Every prompt is recorded, even after the answers run out; then it returns false and leaves
  // text as it was.
  bool InputText(const std::string&, const std::string& prompt, std::string& text) override {
    prompts.push_back(prompt);
    if (next_ >= answers_.size()) return false;
    text = answers_[next_++];
    return true;
  }
  std::vector<std::string> prompts;

 private:
  std::vector<std::string> answers_;
  // Index of the next answer to type.
  size_t next_ = 0;
};

TEST_F(RoomTest, TheDebugRoomJumpTakesANumberOrAName) {
  // The answers are room 2 by number, "fir" for room 1 named "first" as the prompt shows, then
  // "9", which is no room, and "nowhere", which matches no name.
  auto owned = std::make_unique<TypingPlatform>(std::vector<std::string>{"2", "fir", "9", "nowhere"});
  TypingPlatform* typing = owned.get();
  // The engine takes ownership of the platform, so the raw pointer is kept to read the prompts
  // afterwards.
  t.engine->platform = std::move(owned);
  Room(1, {});
  Room(2, {});
  g.SetRoomName(2, "second");
  Load();
  WriteVar(e, kVarEgo, 1);  // the jump places the ego, which must be an actor
  StartRoom(e, 1, 0, 0);
  EXPECT_EQ(HandleDebugKey(e, 7), 1);
  EXPECT_EQ(e.room.currentRoom, 2);
  EXPECT_EQ(typing->prompts.back(), "In room 1 'first' Goto room?");
  HandleDebugKey(e, 7);
  EXPECT_EQ(e.room.currentRoom, 1);
  testing::internal::CaptureStderr();
  HandleDebugKey(e, 7);  // room 9 does not exist
  HandleDebugKey(e, 7);  // no room of that name
  // Each rejected answer shows an "Illegal room" box and leaves the current room alone.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "box 4020 \"Debugging Input String\": text \"9\"\nQuick Info: Illegal room\nbox 4083 \"Quick Info\": ok\n"
            "box 4020 \"Debugging Input String\": text \"nowhere\"\nQuick Info: Illegal room\nbox 4083 \"Quick Info\": ok\n");
  EXPECT_EQ(e.room.currentRoom, 1);
  // The successful jumps leave a full reload requested.
  EXPECT_EQ(e.frame.reloadAll, 1);
}

}  // namespace
}  // namespace qm
