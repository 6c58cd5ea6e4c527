/*
 * Checks the chunk reader on blocks built in memory: each block is a four-letter identifier, a
 * big-endian 32-bit size that counts its own 8-byte header, then its payload. The tests cover the
 * two search channels, where a null start resumes the last search on that channel. They also cover
 * fatal errors on child sizes that do not fit their container, offset-indexed blocks inside a
 * WRAP, and the text and table of known identifiers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "resources/blocks.h"
#include "support/test_engine.h"

namespace qm {
namespace {

// A block from its identifier and payload.
std::string Block(const char (&id)[5], const std::string& payload) {
  // The size written is the payload plus 8, so Block("LSCR", "a") is 9 bytes long and reports size
  // 9.
  std::string b(id, 4);
  uint8_t size[4];
  WriteBE32(size, static_cast<uint32_t>(payload.size() + 8));
  b.append(reinterpret_cast<const char*>(size), 4);
  return b + payload;
}

const uint8_t* BytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(Blocks, SearchesFindBlocksInFileOrderOnTwoChannels) {
  test::TestEngine t{0};
  Engine& e = *t;
  const std::string room = Block("RMDA", Block("LSCR", "a") + Block("OBCD", Block("CDHD", "x")) +
                                             Block("LSCR", "bb") + Block("LSCR", "ccc"));
  const uint8_t* r = BytesOf(room);
  // The search looks at the children of the block it is given, so the LSCR blocks nested in RMDA
  // are found.
  const uint8_t* first = findBlock(e, ID_LSCR, r);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(BlockSize(first), 9u);
  // A channel-2 search between two continuations leaves channel 1 alone.
  const uint8_t* obcd = findInnerBlock(e, ID_OBCD, r);
  ASSERT_NE(obcd, nullptr);
  EXPECT_NE(findInnerBlock(e, ID_CDHD, obcd), nullptr);
  // A null start continues channel 1 after the first LSCR. The channel-2 searches into OBCD above
  // must not have moved that position.
  const uint8_t* second = findBlock(e, ID_LSCR, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(BlockSize(second), 10u);
  EXPECT_EQ(BlockSize(findBlock(e, ID_LSCR, nullptr)), 11u);
  // After the third LSCR the channel is exhausted and keeps returning null rather than wrapping
  // around.
  EXPECT_EQ(findBlock(e, ID_LSCR, nullptr), nullptr);
  EXPECT_EQ(findBlock(e, ID_LSCR, nullptr), nullptr);

  const std::string empty = Block("RMDA", "");
  EXPECT_EQ(findBlock(e, ID_LSCR, BytesOf(empty)), nullptr);
}

TEST(Blocks, BadChildSizesAreFatal) {
  test::TestEngine t{0};
  Engine& e = *t;
  e.room.currentRoom = 3;
  // EXCD followed by four zero bytes is a child whose size field reads 0.
  std::string zero = Block("RMDA", Block("RMHD", "") + "EXCD" + std::string(4, '\0'));
  EXPECT_EQ(test::FatalMessage([&] { findBlock(e, ID_ENCD, BytesOf(zero)); }),
            "[3,-1] 'ENCD' Not found in 003... illegal block len 0");
  // A child that claims more than its container holds.
  std::string past = Block("RMDA", Block("RMHD", "ab"));
  // Offset 8 is where the RMHD child starts and +7 is the low byte of its big-endian size, so the
  // child claims 100 bytes inside a container that holds 10.
  past[8 + 7] = 100;
  EXPECT_EQ(test::FatalMessage([&] { findBlock(e, ID_ENCD, BytesOf(past)); }),
            "[3,-1] 'ENCD' Not found in 003... illegal block len 100");
  // A header cut off by the container's end.
  const std::string cut = Block("RMDA", "RMH");
  EXPECT_NE(test::FatalMessage([&] { findBlock(e, ID_ENCD, BytesOf(cut)); }), "");
}

TEST(Blocks, WrappedBlocksAreIndexedAndBounded) {
  test::TestEngine t{0};
  Engine& e = *t;
  // OFFS of size 20: three offsets, measured from OFFS itself.
  const std::string a = Block("APAL", "1"), b = Block("APAL", "22"), c = Block("APAL", "333");
  std::string offs(12, '\0');
  // OFFS is 8 + 12 = 20 bytes, so the first offset, 20, lands just past OFFS where block a starts.
  WriteLE32(reinterpret_cast<uint8_t*>(&offs[0]), 20);
  WriteLE32(reinterpret_cast<uint8_t*>(&offs[4]), static_cast<uint32_t>(20 + a.size()));
  WriteLE32(reinterpret_cast<uint8_t*>(&offs[8]), static_cast<uint32_t>(20 + a.size() + b.size()));
  const std::string pals = Block("PALS", Block("WRAP", Block("OFFS", offs) + a + b + c));
  const uint8_t* p = BytesOf(pals);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint8_t* w = findWrappedBlock(e, p, i);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(BlockSize(w), 9 + i);
  }
  EXPECT_NE(test::FatalMessage([&] { findWrappedBlock(e, p, 3); }).find("overindex!"), std::string::npos);
  // An offset from the data that points outside the wrap block.
  std::string bad = pals;
  // 8 + 8 + 8 skips the PALS, WRAP and OFFS headers and overwrites the first offset.
  WriteLE32(reinterpret_cast<uint8_t*>(&bad[8 + 8 + 8]), 5000);
  EXPECT_NE(test::FatalMessage([&] { findWrappedBlock(e, BytesOf(bad), 0); }), "");
  // A PALS with no WRAP inside gives null instead of a fatal error.
  EXPECT_EQ(findWrappedBlock(e, BytesOf(Block("PALS", "")), 0), nullptr);
}

TEST(Blocks, IdentifierText) {
  test::TestEngine t{0};
  Engine& e = *t;
  EXPECT_STREQ(blockIdText(e, ID_RMHD), "RMHD");
  // An identifier the table does not know prints as 0x and eight hex digits.
  EXPECT_STREQ(blockIdText(e, MakeId("AB D")), "0x44204241");
  EXPECT_STREQ(blockIdText(e, 0x01020304), "0x01020304");
  int n = 0;
  const BlockIdInfo* table = BlockIdTable(n);
  EXPECT_GT(n, 80);
  EXPECT_STREQ(BlockIdHolds(ID_SMAP), "strip-coded picture");
  EXPECT_EQ(table[0].id, ID_MAXS);
}

}  // namespace
}  // namespace qm
