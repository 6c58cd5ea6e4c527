// A save of one version of a game loaded into another: what is carried by
// name, which scripts resume, start again or refuse the load, and what the
// player is told. The maps here are written by hand: the save's game and the
// running one differ exactly as each case says.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "resources/index_format.h"
#include "save/save_versions.h"

namespace qm {
namespace {

// Each staged table gets room for what the tests below touch: 32 object entries cover objects 20
// to 23, 200 globals cover numbers 33 to 160, and 10 new names cover index 1.
TableCounts SmallCounts() {
  TableCounts c;
  c[SavedTable::Objects] = 8;
  c[SavedTable::ArrayOwners] = 4;
  for (SavedTable t : {SavedTable::ObjectState, SavedTable::ObjectOwner, SavedTable::ObjectRoom, SavedTable::ObjectClass})
    c[t] = 32;
  c[SavedTable::Globals] = 200;
  c[SavedTable::RoomLocals] = 65;
  c[SavedTable::NewNames] = 10;
  c[SavedTable::CharsetColours] = 64;
  return c;
}

// Both versions share the game id and title, so only `version` tells them apart. Every maximum is
// 0 except entry 11, which is 16, so sounds 3 and 4 fit under it.
NameMap GameMap(const std::string& version) {
  NameMap m;
  m.game = "org.example.Lamp";
  m.title = "The Lamp";
  m.version = version;
  m.maxima.assign(kMapMaxima, 0);
  m.maxima[11] = 16;  // sounds
  return m;
}

// Assigning again replaces the name at that number, so a test can renumber a room or object by
// writing over the constructor's names.
void Name(NameMap& m, NameKind kind, int32_t n, const std::string& name) {
  m.names[static_cast<int>(kind)][n] = name;
}

// `restart` stays -1 unless given. In the cases below a changed piece left at -1 refuses the load,
// while one given 1 starts again keeping one local. `verb` and `block` are set only for verb
// pieces.
CodePiece Piece(CodeKind kind, int32_t room, int32_t number, uint32_t start, uint32_t size, uint64_t fingerprint,
                int32_t restart = -1, int32_t verb = 0, uint32_t block = 0) {
  CodePiece p;
  p.kind = kind;
  p.room = room;
  p.number = number;
  p.verb = verb;
  p.start = start;
  p.size = size;
  p.block = block;
  p.fingerprint = fingerprint;
  p.restartParams = restart;
  return p;
}

// Two versions of one game, a saved state of the first, and the result.
struct Versions {
  NameMap saved = GameMap("1.0"), now = GameMap("1.1");
  // `old` is the saved state. `out` starts as the running game's own state, which TranslateSave
  // writes into, so values set on `out` beforehand show what the save leaves alone.
  std::unique_ptr<Staged> old = std::make_unique<Staged>(SmallCounts());
  std::unique_ptr<Staged> out = std::make_unique<Staged>(SmallCounts());
  std::vector<GlobRecord> records;
  std::vector<PlayEntry> play;
  VersionLoad load;

  // Both maps name room 1 "hall" and room 2 "study", and the save was made in room 1. A room
  // lookup therefore succeeds unless a test renames or erases a room.
  Versions() {
    for (NameMap* m : {&saved, &now}) {
      Name(*m, NameKind::Room, 1, "hall");
      Name(*m, NameKind::Room, 2, "study");
    }
    old->room.currentRoom = old->room.roomResource = 1;
  }
  // `records` and `play` are rewritten in place, so the checks read them back after the call.
  bool Translate() { return TranslateSave(saved, now, *old, records, play, *out, load); }
  // Locals are filled with 100+k, so a kept local is told apart from one cleared to 0.
  ScriptSlot& Slot(int i, int32_t where, int32_t number, int32_t offset) {
    ScriptSlot& s = old->script.slots[i];
    s.status = kSlotRunning;
    s.where = where;
    s.number = number;
    s.offset = offset;
    for (int k = 0; k < kLocalCount; ++k) s.locals[k] = 100 + k;
    return s;
  }
};

bool Has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(SaveVersions, GlobalsAndObjectsAreCarriedByName) {
  Versions v;
  v.saved.globals = {{"lamp_on", 100}, {"key_found", 101}, {"old_flag", 102}};
  v.now.globals = {{"key_found", 100}, {"lamp_on", 101}, {"new_flag", 102}, {"made_up", 150}};
  v.old->globals[100] = 1;
  v.old->globals[101] = 2;
  v.old->globals[102] = 3;
  v.old->globals[33] = 7;   // an engine variable: by number
  v.old->globals[150] = 9;  // unnamed in the save, a new global's number now
  v.old->globals[160] = 4;  // unnamed in both
  Name(v.saved, NameKind::Object, 20, "door");
  Name(v.saved, NameKind::Object, 21, "lamp");
  Name(v.saved, NameKind::Object, 22, "rug");
  Name(v.now, NameKind::Object, 21, "door");
  Name(v.now, NameKind::Object, 20, "lamp");
  Name(v.now, NameKind::Room, 2, "hall");  // the rooms swapped numbers
  Name(v.now, NameKind::Room, 1, "study");
  v.old->objectState[20] = 2;
  v.old->objectRoom[20] = 1;
  v.old->objectState[21] = 1;
  v.old->objectOwner[21] = 1;
  v.old->objectClass[21] = 0x80000000u;
  v.old->objectState[22] = 1;
  v.old->objectState[23] = 5;  // unnamed: by number
  v.out->objectState[22] = 9;  // what object 22 is in the running game, which the save does not know
  v.old->newNames[1] = 21;
  Name(v.saved, NameKind::Sound, 3, "chime");
  Name(v.now, NameKind::Sound, 4, "chime");
  // The sound record is named "chime" in both maps, 3 then 4. The inventory record holds object
  // 21, "lamp" in the save and 20 now. The script record carries a changed copy of script 2.
  GlobRecord dbgl, inventory, changedScript;
  dbgl.type = kGlobSound;
  dbgl.number = 3;
  inventory.contents = true;
  inventory.type = kGlobInventory;
  inventory.number = 1;
  inventory.object = 21;
  changedScript.contents = true;
  changedScript.type = kGlobScript;
  changedScript.number = 2;
  v.records = {dbgl, inventory, changedScript};
  // Sound 3 playing looped on channel 0, expected to come back as sound 4.
  v.play = {PlayEntry{3, 0, kPlayLoops}};

  ASSERT_TRUE(v.Translate()) << v.load.refusal;
  // Three records become two: the sound renumbered to 4, and the inventory item pointing at 20.
  // The changed script copy is dropped.
  ASSERT_EQ(v.records.size(), 2u);  // ascending by type, then number
  EXPECT_EQ(v.records[0].type, kGlobSound);
  EXPECT_EQ(v.records[0].number, 4);
  EXPECT_EQ(v.records[1].object, 20);  // the lamp in the inventory
  EXPECT_TRUE(Has(v.load.dropped, "the changed copy of script 2"));
  ASSERT_EQ(v.play.size(), 1u);
  EXPECT_EQ(v.play[0].sound, 4);
  // Trace by name: lamp_on moves from 100 to 101 with its 1, and key_found from 101 to 100 with
  // its 2. new_flag takes number 102 and starts at 0, not at old_flag's 3. Number 150 is now
  // made_up's, so the save's 9 there is reset to 0. Number 160 is named in neither map and keeps
  // its 4.
  const std::vector<int32_t>& g = v.out->globals;
  EXPECT_EQ(g[101], 1);  // lamp_on
  EXPECT_EQ(g[100], 2);  // key_found
  EXPECT_EQ(g[102], 0);  // new_flag, at its start
  EXPECT_EQ(g[33], 7);
  EXPECT_EQ(g[150], 0);
  EXPECT_EQ(g[160], 4);
  EXPECT_TRUE(Has(v.load.dropped, "global old_flag"));
  EXPECT_TRUE(Has(v.load.added, "global new_flag starts at 0"));
  EXPECT_TRUE(Has(v.load.added, "global made_up starts at 0"));
  // The door is 20 in the save and 21 now, and its room 1 ("hall") becomes 2. Rug, absent now, is
  // dropped, so `out` keeps its own 9. Object 23 is unnamed and is copied by number.
  EXPECT_EQ(v.out->objectState[21], 2);   // the door
  EXPECT_EQ(v.out->objectRoom[21], 2);    // in the hall, now room 2
  EXPECT_EQ(v.out->objectState[20], 1);   // the lamp
  EXPECT_EQ(v.out->objectOwner[20], 1);
  EXPECT_EQ(v.out->objectClass[20], 0x80000000u);
  EXPECT_EQ(v.out->objectState[23], 5);
  EXPECT_EQ(v.out->objectState[22], 9);
  // The new name entry pointed at object 21, the lamp, which is now 20.
  EXPECT_EQ(v.out->newNames[1], 20);
  EXPECT_TRUE(Has(v.load.dropped, "the object \"rug\""));
  EXPECT_EQ(v.out->room.currentRoom, 2);
}

// Each live script of the save against the running version's code.
TEST(SaveVersions, AScriptResumesInUnchangedCodeStartsAgainOrRefusesTheLoad) {
  // Every refusal of a changed version starts with this text, built from the maps' title and the
  // two versions.
  const std::string refused = "This saved game from version 1.0 of \"The Lamp\" cannot be loaded in version 1.1: ";
  struct Case {
    const char* what;
    int32_t where, number, offset;
    std::vector<CodePiece> saved, now;
    const char* refusal;  // empty: the load goes on
    int32_t number2, offset2;  // the slot's script and place after it
    int32_t keptLocals;        // locals kept from the save (25: all)
  };
  // Pieces with equal fingerprints count as unchanged code; a differing fingerprint means the code
  // changed.
  const uint64_t a = 0xA, b = 0xB;
  // Offsets are traced through piece starts. The local script sits 30 into its piece (330−300) and
  // lands at 340+30=370. The room verb at 420 is 20 into its piece and lands at 500+20=520. The
  // inventory verb's 30 is from its block at 380, so 410, 10 into the piece. Now that is 510, and
  // 510−470 gives 40. Offset 500 lies past 8+100, outside the saved piece.
  const Case cases[] = {
      {"unchanged, renumbered by name", kWhereGlobal, 12, 50,
       {Piece(CodeKind::Script, 0, 12, 8, 100, a)}, {Piece(CodeKind::Script, 0, 14, 8, 100, a)}, "", 14, 50, 25},
      {"changed, restartable with one parameter", kWhereGlobal, 12, 50,
       {Piece(CodeKind::Script, 0, 12, 8, 100, a)}, {Piece(CodeKind::Script, 0, 14, 8, 120, b, 1)}, "", 14, 8, 1},
      {"changed, not restartable", kWhereGlobal, 12, 50,
       {Piece(CodeKind::Script, 0, 12, 8, 100, a)}, {Piece(CodeKind::Script, 0, 14, 8, 120, b)},
       "it was saved while the script \"menu\" was running, and that has changed since", 0, 0, 0},
      {"no longer in the game", kWhereGlobal, 12, 50, {Piece(CodeKind::Script, 0, 12, 8, 100, a)}, {},
       "it was saved while the script \"menu\" was running, which this version no longer has", 0, 0, 0},
      {"in code the save's map does not cover", kWhereGlobal, 12, 500, {Piece(CodeKind::Script, 0, 12, 8, 100, a)},
       {Piece(CodeKind::Script, 0, 14, 8, 100, a)},
       "it was saved while the script \"menu\" was running, in code this version cannot find", 0, 0, 0},
      {"a local script of the room, moved in its room", kWhereLocal, 200, 330,
       {Piece(CodeKind::Local, 1, 200, 300, 60, a)}, {Piece(CodeKind::Local, 1, 200, 340, 60, a)}, "", 200, 370, 25},
      {"the room's entry code, changed: started again", kWhereRoomObject, kEntryCodeNumber, 130,
       {Piece(CodeKind::Entry, 1, 0, 100, 60, a)}, {Piece(CodeKind::Entry, 1, 0, 90, 80, b)}, "", kEntryCodeNumber, 90,
       0},
      {"a verb of an object in the room, renumbered", kWhereRoomObject, 21, 420,
       {Piece(CodeKind::Verb, 1, 21, 400, 40, a, -1, 2, 380)}, {Piece(CodeKind::Verb, 1, 20, 500, 40, a, -1, 2, 450)}, "",
       20, 520, 25},
      {"a verb of an object in the inventory, from its code block", kWhereInventory, 21, 30,
       {Piece(CodeKind::Verb, 1, 21, 400, 40, a, -1, 2, 380)}, {Piece(CodeKind::Verb, 2, 20, 500, 40, a, -1, 2, 470)},
       "", 20, 40, 25},
      {"a verb that changed", kWhereRoomObject, 21, 420, {Piece(CodeKind::Verb, 1, 21, 400, 40, a, -1, 2, 380)},
       {Piece(CodeKind::Verb, 1, 20, 500, 40, b, -1, 2, 450)},
       "it was saved while the code of verb 2 of the object \"lamp\" was running, and that has changed since", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Versions v;
    Name(v.saved, NameKind::Script, 12, "menu");
    Name(v.now, NameKind::Script, 14, "menu");
    Name(v.saved, NameKind::Object, 21, "lamp");
    Name(v.now, NameKind::Object, 20, "lamp");
    v.saved.code = c.saved;
    v.now.code = c.now;
    // The slot waits 30 frames, so each case shows whether the wait survives or is dropped by a
    // restart.
    v.Slot(5, c.where, c.number, c.offset).status = kSlotDelayed;
    v.old->script.slots[5].delay = 30;
    const bool ok = v.Translate();
    // An empty refusal means the load must go on; an empty string is detected by its first char.
    if (*c.refusal) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(v.load.refusal, refused + c.refusal + ".");
      continue;
    }
    ASSERT_TRUE(ok) << v.load.refusal;
    const ScriptSlot& s = v.out->script.slots[5];
    EXPECT_EQ(s.number, c.number2);
    EXPECT_EQ(s.offset, c.offset2);
    EXPECT_EQ(s.where, c.where);
    // Locals below `keptLocals` keep their saved 100+k and the rest are 0. A restart with one
    // parameter keeps only local 0.
    for (int k = 0; k < kLocalCount; ++k) EXPECT_EQ(s.locals[k], k < c.keptLocals ? 100 + k : 0) << "local " << k;
    // A slot started again runs at once; one that resumes waits as it did.
    EXPECT_EQ(s.status, c.keptLocals == 25 ? kSlotDelayed : kSlotRunning);
    EXPECT_EQ(s.delay, c.keptLocals == 25 ? 30 : 0);
  }
}

TEST(SaveVersions, ACutsceneOfAScriptStartedAgainEndsAsIfSkipped) {
  // One pass has only the changed script in a cutscene. The other also puts unchanged script 13 in
  // a second cutscene at depth 2.
  for (const bool unchangedInOne : {false, true}) {
    Versions v;
    Name(v.saved, NameKind::Script, 12, "menu");
    Name(v.now, NameKind::Script, 12, "menu");
    // Script 12 changes from 0xA to 0xB and is restartable with 0 parameters. Script 13 keeps 0xC.
    v.saved.code = {Piece(CodeKind::Script, 0, 12, 8, 100, 0xA), Piece(CodeKind::Script, 0, 13, 8, 50, 0xC)};
    v.now.code = {Piece(CodeKind::Script, 0, 12, 8, 100, 0xB, 0), Piece(CodeKind::Script, 0, 13, 8, 50, 0xC)};
    v.Slot(3, kWhereGlobal, 12, 40).cutsceneCount = 1;
    if (unchangedInOne) v.Slot(4, kWhereGlobal, 13, 20).cutsceneCount = 1;
    v.old->script.cutsceneDepth = unchangedInOne ? 2 : 1;
    v.old->script.cutscenes[1].data = 42;
    v.old->script.cutscenes[2].data = 43;
    if (unchangedInOne) {
      // The unchanged script would end a cutscene that is no longer there.
      EXPECT_FALSE(v.Translate());
      EXPECT_NE(v.load.refusal.find("a cutscene of changed code that cannot end"), std::string::npos);
      continue;
    }
    // Slot 3 starts again at its script's start (8). Its cutscene at depth 1 ends with its data 42
    // reported, leaving depth 0.
    ASSERT_TRUE(v.Translate()) << v.load.refusal;
    EXPECT_EQ(v.load.cutsceneEnds, std::vector<int32_t>{42});
    EXPECT_EQ(v.out->script.cutsceneDepth, 0);
    EXPECT_EQ(v.out->script.slots[3].cutsceneCount, 0);
    EXPECT_EQ(v.out->script.slots[3].offset, 8);
  }
}

// Changed code that cannot start again refuses the load, but for a cutscene
// or a kit conversation it is in: those end as if skipped, the script with them.
TEST(SaveVersions, ACutsceneOrConversationInChangedCodeEndsAsIfSkipped) {
  for (const char* what : {"cutscene", "conversation"}) {
    SCOPED_TRACE(what);
    const bool cutscene = std::string(what) == "cutscene";
    Versions v;
    Name(v.saved, NameKind::Script, 12, "talk");
    Name(v.now, NameKind::Script, 12, "talk");
    v.saved.code = {Piece(CodeKind::Script, 0, 12, 8, 100, 0xA)};
    v.now.code = {Piece(CodeKind::Script, 0, 12, 8, 120, 0xB)};
    // Both versions give kit_mode and kit_redraw the same numbers, 110 and 111, so these globals
    // keep their places.
    for (NameMap* m : {&v.saved, &v.now}) {
      m->globals["kit_mode"] = 110;
      m->globals["kit_redraw"] = 111;
    }
    ScriptSlot& s = v.Slot(3, kWhereGlobal, 12, 40);
    if (cutscene) {
      s.cutsceneCount = 1;
      v.old->script.cutsceneDepth = 1;
      v.old->script.cutscenes[1].data = 42;
      v.old->script.cutscenes[1].overrideSlot = 3;
      v.old->script.cutscenes[1].overrideOffset = 60;
    } else {
      // kit_mode set to 1 is what marks the script as inside a conversation rather than a
      // cutscene.
      v.old->globals[110] = 1;
    }
    // The script changed and has no restart parameters, yet the load goes on because the slot is
    // stopped instead.
    ASSERT_TRUE(v.Translate()) << v.load.refusal;
    EXPECT_EQ(v.out->script.slots[3].status, kSlotDead);
    EXPECT_EQ(v.out->script.cutsceneDepth, 0);
    EXPECT_EQ(v.load.cutsceneEnds, cutscene ? std::vector<int32_t>{42} : std::vector<int32_t>{});
    // kit_mode is cleared either way. kit_redraw goes to 1 only when a conversation was ended.
    EXPECT_EQ(v.out->globals[110], 0);
    EXPECT_EQ(v.out->globals[111], cutscene ? 0 : 1);
    EXPECT_TRUE(Has(v.load.ended, cutscene ? "the script \"talk\", stopped in its cutscene"
                                           : "the script \"talk\", stopped in its conversation, as if skipped"));
  }
}

TEST(SaveVersions, ARoomTheGameNoLongerHasRefusesTheLoad) {
  Versions v;
  v.old->room.currentRoom = v.old->room.roomResource = 2;
  // The save was made in room 2, which the running map no longer names, so the refusal takes
  // "study" from the saved map.
  v.now.names[static_cast<int>(NameKind::Room)].erase(2);
  EXPECT_FALSE(v.Translate());
  EXPECT_EQ(v.load.refusal,
            "This saved game from version 1.0 of \"The Lamp\" cannot be loaded in version 1.1: it was saved in the "
            "room \"study\", which this version no longer has.");
}

TEST(SaveVersions, ASaveOfAnotherGameOrANewerVersionIsRefusedNamingBoth) {
  NameMap saved = GameMap("1.2"), now = GameMap("1.10");
  // Versions compare part by part as numbers: 10 is after 2, though "1.10" sorts before "1.2" as
  // text.
  EXPECT_EQ(MatchSave(saved, now), SaveMatch::OtherVersion) << "1.10 is after 1.2";
  saved.version = "1.10";
  EXPECT_EQ(MatchSave(saved, now), SaveMatch::SameLayout);
  saved.version = "1.11";
  EXPECT_EQ(MatchSave(saved, now), SaveMatch::Newer);
  EXPECT_EQ(MatchRefusal(SaveMatch::Newer, saved, now),
            "This saved game is from version 1.11 of \"The Lamp\", newer than this version 1.10; it loads in version "
            "1.11 or later.");
  // A different game id counts as another game whatever the version, and the message uses the
  // saved game's title and version.
  saved.game = "org.example.Other";
  saved.title = "The Other Game";
  EXPECT_EQ(MatchSave(saved, now), SaveMatch::OtherGame);
  EXPECT_EQ(MatchRefusal(SaveMatch::OtherGame, saved, now),
            "This saved game is from \"The Other Game\" (version 1.11), not from \"The Lamp\".");
}

}  // namespace
}  // namespace qm
