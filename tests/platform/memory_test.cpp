/*
 * Exercises the engine's tracked heap: PM_alloc fills entries of a fixed table of kMemoryBlocks
 * blocks and charges their sizes against the soft budget in allocLimit, PM_free and PM_FreeAll
 * empty entries and give the bytes back, and bytes just past each block are compared when it is
 * released. PM_CheckAccess rejects null pointers and zero lengths from checkLevel 1 and also
 * overruns of live blocks at level 2. The fixture's engine has no variable tables, so every index
 * and count asserted starts from an empty table. Errors are read from captured stderr or through
 * test::FatalMessage.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/memory.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class MemoryTest : public ::testing::Test {
 protected:
  // Counts entries with inUse set; the tests expect zero after frees and shut-down, even where a
  // block's guard check failed.
  int LiveBlocks() const {
    int n = 0;
    for (const MemoryBlock& b : e.memory.blocks) n += b.inUse ? 1 : 0;
    return n;
  }

  test::TestEngine te{0};  // no variable tables: the whole block table is the test's
  // Binds to the engine inside te, which is declared first and so is built before this reference
  // is taken.
  Engine& e = *te;
};

// Every entry is taken, so one more PM_alloc returns nullptr. Freeing entry 300 and then 100 and
// allocating again lands in entry 100, so the search takes the lowest free index, not the most
// recently freed one.
TEST_F(MemoryTest, TheTableHoldsFiveHundredTwelveAndReusesTheLowestFreeEntry) {
  void* p[kMemoryBlocks];
  for (int i = 0; i < kMemoryBlocks; ++i) ASSERT_NE(p[i] = PM_alloc(e, 4, "test"), nullptr) << i;
  EXPECT_EQ(PM_alloc(e, 4, "test"), nullptr);
  EXPECT_EQ(e.memory.allocLimit, kAllocLimitStart - 4 * kMemoryBlocks);  // the refusal costs nothing

  PM_free(e, p[300]);
  PM_free(e, p[100]);
  void* again = PM_alloc(e, 8, "again");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(e.memory.blocks[100].data, again);
  EXPECT_STREQ(e.memory.blocks[100].tag, "again");
  EXPECT_FALSE(e.memory.blocks[300].inUse);
}

// A zero-size request still gets a non-null pointer and an entry; freeing it prints nothing and
// empties the table.
TEST_F(MemoryTest, ZeroSizedBlocksWorkAndNoCheckFindsThem) {
  auto* p = static_cast<uint8_t*>(PM_alloc(e, 0, "empty"));
  ASSERT_NE(p, nullptr);
  e.memory.checkLevel = 2;
  EXPECT_EQ(PM_CheckAccess(e, p, 8, "Ptest", 1, 1), 1);  // 8 bytes from its data: inside no block
  CaptureStderr();
  PM_free(e, p);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(LiveBlocks(), 0);
}

// Only the write past the end is caught: intact[7] is the last of its own 8 bytes. Both blocks are
// released anyway, and allocLimit returns to its start.
TEST_F(MemoryTest, GuardsAreComparedAtFreeAndTheBlockIsFreedAnyway) {
  auto* damaged = static_cast<uint8_t*>(PM_alloc(e, 8, "Sprite buffer"));
  auto* intact = static_cast<uint8_t*>(PM_alloc(e, 8, "Intact"));
  damaged[8] = 0xEE;  // one byte past the end
  intact[7] = 0xEE;   // the last byte of its own
  CaptureStderr();
  PM_free(e, intact);
  PM_free(e, damaged);
  const std::string out = GetCapturedStderr();
  // The pattern allows exactly one report, for the tag "Sprite buffer", followed by its message
  // box line, so a report for the intact block would fail it.
  EXPECT_THAT(out, testing::MatchesRegex("Message: PM_free\\(\\):Allocation [0-9A-F]+ failed integrity check! "
                                         "\\(Sprite buffer\\)\nbox 4083 \"Message\": ok\n"));
  EXPECT_EQ(LiveBlocks(), 0);
  EXPECT_EQ(e.memory.allocLimit, kAllocLimitStart);

  // The same check runs for a damaged block that is only released at shut-down.
  auto* leaked = static_cast<uint8_t*>(PM_alloc(e, 3, "Leaked"));
  // Flipping one bit of the byte after a 3-byte block is enough for PM_FreeAll to report it while
  // releasing every remaining entry.
  leaked[3] ^= 1;
  CaptureStderr();
  PM_FreeAll(e);
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("failed integrity check! (Leaked)"));
  EXPECT_EQ(LiveBlocks(), 0);
}

// p + 1 lies inside a live block but is not its start, nullptr matches no entry, and q's second
// free comes after its entry is emptied: three "Unable to find" messages, the {3} in the pattern.
// Only q's first free succeeds, leaving p live with 8 bytes charged.
TEST_F(MemoryTest, FreeingWhatIsNotLiveFreesNothing) {
  auto* p = static_cast<uint8_t*>(PM_alloc(e, 8, "a"));
  void* q = PM_alloc(e, 8, "b");
  CaptureStderr();
  PM_free(e, p + 1);
  PM_free(e, nullptr);
  PM_free(e, q);
  PM_free(e, q);
  const std::string out = GetCapturedStderr();
  EXPECT_THAT(out, testing::MatchesRegex("(Message: PM_free\\(\\):Unable to find [0-9A-F]+ in list!\nbox 4083 \"Message\": ok\n){3}"));
  EXPECT_EQ(LiveBlocks(), 1);
  EXPECT_EQ(e.memory.allocLimit, kAllocLimitStart - 8);
}

TEST_F(MemoryTest, AccessChecksByLevel) {
  auto* p = static_cast<uint8_t*>(PM_alloc(e, 16, "block"));
  uint8_t outside[10];
  auto check = [&](const void* a, int32_t n) {
    return test::FatalMessage([&] { PM_CheckAccess(e, a, n, "Ptest", 42, 1); });
  };

  e.memory.checkLevel = 0;
  EXPECT_EQ(check(nullptr, 0), "");
  e.memory.checkLevel = 1;
  EXPECT_EQ(check(nullptr, 4), "[0,-1] Ptest line 42 NULL pointer passed!");
  EXPECT_EQ(check(p, 0), "[0,-1] Ptest line 42 invalid length 0 passed!");
  EXPECT_EQ(check(p + 12, 10), "");  // level 1 does not look at blocks
  e.memory.checkLevel = 2;
  // p + 12 with 10 bytes reaches byte 22 of a 16-byte block: 22 - 16 = 6 over. With 4 bytes it
  // ends exactly at 16 and passes.
  EXPECT_EQ(check(p + 12, 10), "[0,-1] Ptest line 42 access would overindex pointer by 6 bytes");
  EXPECT_EQ(check(p + 12, 4), "");
  EXPECT_EQ(check(p, 16), "");
  // A buffer that is in no block is not range-checked at all.
  EXPECT_EQ(check(outside, 10), "");

  // Every checked fill goes through it with the caller's file and line.
  EXPECT_THAT(test::FatalMessage([&] { CheckedFill(e, p + 12, 0, 10, "Pfill", 7); }),
              testing::EndsWith("Pfill line 7 access would overindex pointer by 6 bytes"));
}

// The 15-byte block filled with 0xAB is freed so entry 0 is reused; its size of 15 = 3 × 5 shows
// the zeroing covers the whole product, not one element.
TEST_F(MemoryTest, CallocZeroesTheWholeProduct) {
  auto* dirty = static_cast<uint8_t*>(PM_alloc(e, 15, "dirty"));
  std::memset(dirty, 0xAB, 15);
  PM_free(e, dirty);
  auto* p = static_cast<uint8_t*>(PM_calloc(e, 3, 5, "zeroes"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(e.memory.blocks[0].size, 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(p[i], 0) << i;
}

TEST_F(MemoryTest, SizesThatCannotBeMetAreRefused) {
  EXPECT_EQ(PM_alloc(e, -1, "neg"), nullptr);
  EXPECT_EQ(PM_alloc(e, INT32_MAX, "huge"), nullptr);
  EXPECT_EQ(PM_calloc(e, -1, 5, "neg"), nullptr);
  // 65536 × 65536 and 2^20 × 2^12 are both 2^32, which wraps to 0 in 32 bits; these, the negative
  // counts and INT32_MAX all come back null, with no entry taken and nothing charged.
  EXPECT_EQ(PM_calloc(e, 65536, 65536, "wraps to 0"), nullptr);
  EXPECT_EQ(PM_calloc(e, 1 << 20, 1 << 12, "4 GB"), nullptr);
  EXPECT_EQ(LiveBlocks(), 0);
  EXPECT_EQ(e.memory.allocLimit, kAllocLimitStart);
}

// Taking the whole budget leaves allocLimit at 0; one more byte brings it to -1 and warns.
// Allocations while it is already negative stay silent, and once it climbs back to 0 the next byte
// warns again.
TEST_F(MemoryTest, SoftLimitWarnsOncePerCrossingBelowZero) {
  const std::string warning =
      "Internal Warning: Warning: _pmHeapAllocLimit went negitive (-1 from 4194304)!\n"
      "box 113 \"Internal Warning\": ok\n";
  void* all = PM_alloc(e, kAllocLimitStart, "all of it");
  ASSERT_NE(all, nullptr);
  CaptureStderr();
  void* one = PM_alloc(e, 1, "one more");
  EXPECT_EQ(GetCapturedStderr(), warning);
  ASSERT_NE(one, nullptr);  // a soft limit: the block is handed out all the same

  CaptureStderr();
  void* two = PM_alloc(e, 1, "and another");
  PM_free(e, two);
  EXPECT_EQ(GetCapturedStderr(), "");

  PM_free(e, one);
  // With "two" and "one" freed, only "all of it" is charged, so the limit is exactly 0.
  EXPECT_EQ(e.memory.allocLimit, 0);
  CaptureStderr();
  PM_alloc(e, 1, "crossing again");
  EXPECT_EQ(GetCapturedStderr(), warning);
}

// AllocateTable returns zeroed memory whose byte size, 40 here (ten int32 values), TableSize
// reports back. ClearTable zeroes it again, but a pointer 8 bytes into a plain PM_calloc block
// raises the size mismatch fatal.
TEST_F(MemoryTest, EngineTablesCarryTheirTagAndSize) {
  auto* t = static_cast<int32_t*>(AllocateTable(e, 40, "TorvoVariables"));
  EXPECT_EQ(TableSize(e, t), 40);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t[i], 0);
  t[3] = 9;
  ClearTable(e, t);
  EXPECT_EQ(t[3], 0);
  FreeTable(e, t);
  EXPECT_EQ(LiveBlocks(), 0);

  void* plain = PM_calloc(e, 1, 40, "no tag");
  EXPECT_EQ(test::FatalMessage([&] { ClearTable(e, static_cast<uint8_t*>(plain) + 8); }),
            "[0,-1] RMEM_sizeof pointer mis-match");
}

}  // namespace
}  // namespace qm
