// GameBuilder's index and data files, read back byte by byte and through the
// block dump; the dump's robustness on damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "packer/dump.h"
#include "packer/game_builder.h"
#include "platform/files.h"
#include "resources/blocks.h"

namespace qm {
namespace {

// A room glob: an RMDA holding only an RMHD whose three 16-bit fields are the width, 480 and 0, so
// it is 8 + 8 + 6 = 22 bytes, the size the data dump test expects. The two fixture rooms differ
// only in width, so their bytes can be told apart.
Bytes Room(int32_t width) {
  return BlockWriter().Begin(ID_RMDA).Begin(ID_RMHD).U16(width).U16(480).U16(0).End().End().Take();
}
// A SCRP block around the given code, 8 header bytes plus the code; Script({9}) is 9 bytes, the ",
// size 9" the index dump shows for script 3.
Bytes Script(std::initializer_list<uint8_t> code) { return MakeBlock(ID_SCRP, Bytes(code)); }

// Two rooms, scripts in both, a room image, an object and an array.
GameBuilder Fixture() {
  GameBuilder g;
  // These maxima fix the table lengths checked below: the DLFL holds 3 room entries (0..2), the
  // script directory 5 entries and DOBJ 8 objects.
  g.SetMax(kMaxRooms, 3).SetMax(kMaxScripts, 5).SetMax(kMaxObjects, 8);
  g.SetRoomName(1, "first").SetRoomName(2, "second");
  g.AddGlob(kGlobRoom, 1, Room(640)).AddGlob(kGlobRoom, 2, Room(320));
  g.AddGlob(kGlobRoomImage, 1, MakeContainer(ID_RMIM, {MakeBlock(ID_RMIH, Bytes{0, 0}), MakeBlock(ID_IM00)}));
  g.AddGlob(kGlobScript, 1, Script({1, 2, 3}), 1).AddGlob(kGlobScript, 3, Script({9}), 2);
  // Object 5 with state 1, owner 2, room 1 and the class bits, in the order the index dump prints
  // them.
  g.SetObject(5, 1, 2, 1, 0x80000001u);
  g.AddArray(9, 10, 0, 1);
  return g;
}

// Built files come out keyed; the byte-level test reads them only after ApplyKey with the data
// file key.
Bytes Unkeyed(Bytes b) {
  ApplyKey(b, kDataFileKey);
  return b;
}

std::string Dump(const Bytes& b, bool* ok = nullptr) {
  std::ostringstream out;
  const bool good = DumpGameFile(b, out);
  if (ok) *ok = good;
  return out.str();
}

struct Top {
  uint32_t id;
  const uint8_t* payload;
  size_t size;
};
// Walks the top-level blocks and stops at the first header that is cut short, declares under 8
// bytes or runs past the end. The payload pointers point into `b`, so `b` must outlive the result.
std::vector<Top> TopBlocks(const Bytes& b) {
  std::vector<Top> out;
  // The size >= 8 check also keeps the walk moving: a size of 0 would never advance `at`.
  for (size_t at = 0; at + 8 <= b.size() && BlockSize(&b[at]) >= 8 && BlockSize(&b[at]) <= b.size() - at;
       at += BlockSize(&b[at]))
    out.push_back({BlockId(&b[at]), &b[at + 8], BlockSize(&b[at]) - 8u});
  return out;
}

TEST(GameBuilder, DirectoriesPointAtTheGlobsInTheirRoomAreas) {
  const GameBuilder g = Fixture();
  const GameFiles files = g.Build();
  const Bytes index = Unkeyed(files.index), data = Unkeyed(files.data);

  const std::vector<Top> top = TopBlocks(index);
  const std::vector<uint32_t> order = {ID_RNAM, ID_MAXS, ID_DIRR, ID_DIRS, ID_DIRC, ID_DIRN,
                                       ID_DIRF, ID_DIRI, ID_DIRM, ID_DLFL, ID_DOBJ, ID_AARY};
  ASSERT_EQ(top.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(BlockIdString(top[i].id), BlockIdString(order[i]));
  // Each name is a 16-bit room number, the text and a NUL, and a 16-bit zero ends the list: 2 + 6
  // + 2 + 7 + 2 = 19 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(top[0].payload), top[0].size),
            std::string("\1\0first\0\2\0second\0\0\0", 19));
  // MAXS holds one little-endian 16-bit value per kMax index, so the script maximum sits at twice
  // its index.
  EXPECT_EQ(ReadLE16(top[1].payload + 2 * kMaxScripts), 5);

  // Every area start is its AREA block's payload, inside the DATA block.
  ASSERT_EQ(BlockId(data.data()), ID_DATA);
  // The DATA header's size covers the whole data file.
  ASSERT_EQ(BlockSize(data.data()), data.size());
  const Top& dlfl = top[9];
  // A 16-bit count of 3, then a 32-bit area start for each room number 0..2.
  ASSERT_EQ(dlfl.size, 2 + 3 * 4u);
  // Room 0 has no area, so its start is 0.
  EXPECT_EQ(ReadLE32(dlfl.payload + 2), 0u);
  std::vector<uint32_t> areaStart(3);
  for (int r = 1; r <= 2; ++r) {
    areaStart[r] = ReadLE32(dlfl.payload + 2 + 4 * r);
    // The smallest start is 16: the DATA header and the first AREA header come before it.
    ASSERT_GE(areaStart[r], 16u);
    EXPECT_EQ(BlockId(&data[areaStart[r] - 8]), ID_AREA);
  }

  struct Expect {
    size_t block;  // index of the directory in `top`
    int32_t number, room;
    Bytes bytes;
  };
  const std::vector<Expect> globs = {{2, 1, 1, Room(640)}, {2, 2, 2, Room(320)}, {3, 1, 1, Script({1, 2, 3})},
                                     {3, 3, 2, Script({9})}};
  for (const Expect& x : globs) {
    const uint8_t* d = top[x.block].payload;
    // A directory is a 16-bit count, then count room bytes, count 32-bit offsets and count 32-bit
    // sizes. For DIRS (count 5) and script 3: room at byte 5, offset at 2 + 5 + 12 = 19, size at 2
    // + 25 + 12 = 39.
    const uint32_t count = ReadLE16(d);
    const int32_t room = d[2 + x.number];
    const uint32_t offset = ReadLE32(d + 2 + count + 4 * x.number);
    const uint32_t size = ReadLE32(d + 2 + 5 * count + 4 * x.number);
    SCOPED_TRACE(BlockIdString(top[x.block].id) + " " + std::to_string(x.number));
    EXPECT_EQ(room, x.room);
    ASSERT_EQ(size, x.bytes.size());
    // Offsets are relative to the start of the glob's own room area, not to the file.
    ASSERT_LE(areaStart[room] + offset + size, data.size());
    EXPECT_EQ(Bytes(data.begin() + areaStart[room] + offset, data.begin() + areaStart[room] + offset + size), x.bytes);
  }
  // Entry 0 and numbers without a glob: room 0, offset -1, size -1.
  const uint8_t* dirs = top[3].payload;
  ASSERT_EQ(ReadLE16(dirs), 5);
  for (int n : {0, 2, 4}) {
    EXPECT_EQ(dirs[2 + n], 0) << n;
    // The 5 and 25 here are count and 5 * count for this count of 5: offsets start at byte 7,
    // sizes at byte 27.
    EXPECT_EQ(ReadLE32(dirs + 2 + 5 + 4 * n), 0xFFFFFFFFu) << n;
    EXPECT_EQ(ReadLE32(dirs + 2 + 25 + 4 * n), 0xFFFFFFFFu) << n;
  }

  // Objects: all states, then owners, then rooms, then class bits.
  const Top& dobj = top[10];
  // Count 8, then 8 state bytes, 8 owner bytes, 8 room bytes and 8 32-bit class words: 2 + 8 + 8 +
  // 8 + 32 = 58.
  ASSERT_EQ(dobj.size, 2 + 8 * 7u);
  EXPECT_EQ(dobj.payload[2 + 5], 1);
  EXPECT_EQ(dobj.payload[2 + 8 + 5], 2);
  EXPECT_EQ(dobj.payload[2 + 16 + 5], 1);
  EXPECT_EQ(ReadLE32(dobj.payload + 2 + 24 + 4 * 5), 0x80000001u);
  const Top& aary = top[11];
  // The one record, variable 9 first, followed by a 16-bit zero at offset 8.
  ASSERT_EQ(aary.size, 10u);
  EXPECT_EQ(ReadLE16(aary.payload), 9);
  EXPECT_EQ(ReadLE16(aary.payload + 8), 0);
}

TEST(GameBuilder, DumpShowsEveryIndexBlockAndTheDataTree) {
  const GameFiles files = Fixture().Build();
  bool ok = false;
  // The dump gets the keyed file as built and finds and reports the key itself.
  const std::string index = Dump(files.index, &ok);
  EXPECT_TRUE(ok) << index;
  EXPECT_NE(index.find("key 0x69"), std::string::npos);
  for (const char* id : {"RNAM", "MAXS", "DIRR", "DIRS", "DIRC", "DIRN", "DIRF", "DIRI", "DIRM", "DLFL", "DOBJ", "AARY"})
    EXPECT_NE(index.find(std::string("\n") + id + "  offset"), std::string::npos) << id;
  for (const char* line : {"room 2 \"second\"", "scripts 5", "script 3: room 2, offset 0x", ", size 9\n",
                           "object 5: state 1, owner 2, room 1, class bits 0x80000001",
                           "array in variable 9: bounds 10, 0, kind 1"})
    EXPECT_NE(index.find(line), std::string::npos) << line << "\n" << index;

  const std::string data = Dump(files.data, &ok);
  EXPECT_TRUE(ok) << data;
  // RMDA is the first payload of the first AREA (0x10); its child RMHD starts after the RMDA
  // header at 0x18, with 8 + 6 = 14 bytes.
  EXPECT_NE(data.find("\n    RMDA  offset 0x10  size 22  room\n      RMHD  offset 0x18  size 14"), std::string::npos)
      << data;
  EXPECT_NE(data.find("\n      IM00  offset"), std::string::npos) << data;
}

TEST(GameBuilder, RefusesPartsThatDoNotFit) {
  const struct {
    const char* what;
    std::function<void(GameBuilder&)> add;
  } cases[] = {
      {"script 5: number outside 1..4", [](GameBuilder& g) { g.AddGlob(kGlobScript, 5, Script({0}), 1); }},
      {"script 0: number outside", [](GameBuilder& g) { g.AddGlob(kGlobScript, 0, Script({0}), 1); }},
      {"script 2 needs the room", [](GameBuilder& g) { g.AddGlob(kGlobScript, 2, Script({0})); }},
      {"script 2: room 3 outside 1..2", [](GameBuilder& g) { g.AddGlob(kGlobScript, 2, Script({0}), 3); }},
      {"script 1 is given twice", [](GameBuilder& g) { g.AddGlob(kGlobScript, 1, Script({0}), 1); }},
      {"script 2: identifier 'RMDA' is not the script identifier 'SCRP'",
       [](GameBuilder& g) { g.AddGlob(kGlobScript, 2, Room(1), 1); }},
      {"script 2: block header size 9 but 10 bytes",
       [](GameBuilder& g) {
         // Appending one byte leaves the header saying 9 while the block is 10 bytes long.
         Bytes b = Script({0});
         b.push_back(0);
         g.AddGlob(kGlobScript, 2, b, 1);
       }},
      {"room image 2 is kept in its own room's area, not room 1",
       [](GameBuilder& g) { g.AddGlob(kGlobRoomImage, 2, MakeBlock(ID_RMIM), 1); }},
      {"object 8: number outside 1..7", [](GameBuilder& g) { g.SetObject(8, 0, 0, 0, 0); }},
      {"name \"third\": room 3 outside", [](GameBuilder& g) { g.SetRoomName(3, "third"); }},
      {"array record with variable 0", [](GameBuilder& g) { g.AddArray(0, 1, 1, 1); }},
      {"glob type 7 is not kept in the data file", [](GameBuilder& g) { g.AddGlob(kGlobArray, 1, Bytes{}, 1); }},
  };
  // Each case starts from a fresh fixture: scripts 1 and 3 are taken, 1..4 are valid under the
  // maximum of 5, rooms 1..2 under 3, objects 1..7 under 8. The refusal may come from the add call
  // or from Build; if nothing is thrown the message stays empty and the search fails.
  for (const auto& c : cases) {
    GameBuilder g = Fixture();
    std::string message;
    try {
      c.add(g);
      g.Build();
    } catch (const PackError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.what), std::string::npos) << "expected: " << c.what << "\ngot: " << message;
  }
}

TEST(GameBuilder, UnsetMaximaFollowTheContents) {
  GameBuilder g;
  // Script 7 alone sets scripts to 8 (numbers 0..7); room 4 sets rooms to 5; object 3 sets objects
  // to 4. A kind with no contents gets 1, and global variables get 200.
  g.AddGlob(kGlobScript, 7, Script({0}), 4).SetObject(3, 0, 0, 0, 0);
  EXPECT_EQ(g.Max(kMaxScripts), 8);
  EXPECT_EQ(g.Max(kMaxRooms), 5);
  EXPECT_EQ(g.Max(kMaxObjects), 4);
  EXPECT_EQ(g.Max(kMaxCostumes), 1);
  EXPECT_EQ(g.Max(kMaxGlobalVars), 200);
  // An explicit maximum replaces the derived one.
  EXPECT_EQ(g.SetMax(kMaxRooms, 9).Max(kMaxRooms), 9);
  EXPECT_NO_THROW(g.Build());
}

TEST(BlockDump, DamagedFilesAreReportedNotRead) {
  // Every cut of a good file is malformed somewhere: the dump must say so.
  const GameFiles files = Fixture().Build();
  for (const Bytes* file : {&files.index, &files.data}) {
    // Every prefix shorter than the whole file, from the empty one up, must be refused.
    for (size_t n = 0; n < file->size(); ++n) {
      bool ok = true;
      const std::string out = Dump(Bytes(file->begin(), file->begin() + n), &ok);
      EXPECT_FALSE(ok) << n << "\n" << out;
      EXPECT_NE(out.find("error"), std::string::npos) << n;
    }
  }

  // A header with any size, then the payload.
  const auto block = [](const char* id, uint32_t size, const Bytes& payload = {}) {
    Bytes b(8 + payload.size());
    std::copy(id, id + 4, b.begin());
    WriteBE32(&b[4], size);
    std::copy(payload.begin(), payload.end(), b.begin() + 8);
    return b;
  };
  const auto cat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  Bytes deep = MakeBlock(ID_SCRP);
  // 101 nested blocks, more than the dump prints; it still succeeds and notes the deeper levels it
  // left out.
  for (int i = 0; i < 100; ++i) deep = MakeBlock(MakeId("XXXX"), deep);
  const struct {
    Bytes file;
    bool ok;
    const char* says;
  } cases[] = {
      {{}, false, "0 bytes are too few"},
      {block("\x7f\x7f\x7f\x7f", 8), false, "starts with no block identifier"},
      {block("DATA", 16, block("AREA", 0)), false, "'AREA' size 0 below 8"},
      {block("DATA", 16, block("AREA", 9)), false, "'AREA' size 9 runs past its container"},
      {block("DATA", 12, Bytes{1, 2, 3, 4}), false, "4 bytes too few for a block header"},
      {block("MAXS", 10, Bytes{1, 2}), false, "MAXS holds 16 16-bit maxima"},
      {block("DIRS", 13, Bytes{0xFF, 0xFF, 0, 0, 0}), false, "directory too short for its count"},
      {block("RNAM", 12, Bytes{1, 0, 'a', 'b'}), false, "name of room 1 runs past the block"},
      {block("AARY", 12, Bytes{1, 0, 2, 0}), false, "array record cut short"},
      {cat(block("SOUN", 24, block("DIGI", 8)), Bytes(8, 0)), true, "8 more bytes at 0x10"},
      {deep, true, "(deeper blocks not shown)"},
  };
  for (const auto& c : cases) {
    // `ok` starts as the opposite of the expected result, so a Dump that never sets it fails the
    // check.
    bool ok = !c.ok;
    const std::string out = Dump(c.file, &ok);
    EXPECT_EQ(ok, c.ok) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << "expected: " << c.says << "\n" << out;
  }
}

}  // namespace
}  // namespace qm
