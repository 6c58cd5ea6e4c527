/*
 * Tests the segment heap, which carves a fixed arena into a table of used and free segments.
 * Allocation takes the last free segment that fits and splits off the rest, and freeing merges a
 * segment with free neighbours. When no single gap is big enough, compaction slides used blocks
 * down and rewrites each block's registered owner pointer. Each fixture test starts from a fresh
 * 1000-byte arena and reads the segment table directly to check order, sizes and offsets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "resources/heap.h"
#include "support/test_engine.h"

namespace qm {
namespace {

struct HeapTest : ::testing::Test {
  test::TestEngine t{0};
  Engine& e = *t;
  // ASSERT inside SetUp ends the test before its body runs if InitHeap does not return 1.
  void SetUp() override { ASSERT_EQ(InitHeap(e, 1000, 1), 1); }
  void TearDown() override { FreeHeap(e); }
  // Byte distance from the arena start, used to check where compaction placed a moved block.
  int32_t Offset(const uint8_t* p) { return static_cast<int32_t>(p - e.heap.arena); }
};

TEST_F(HeapTest, FirstAllocationSplitsTheArena) {
  uint8_t* owner = nullptr;
  // The block is cut from the front of the single free segment, and the remaining 900 bytes stay
  // free as a second table entry.
  uint8_t* p = AllocateHeapBlock(e, 100, 7, &owner);
  EXPECT_EQ(p, e.heap.arena);
  ASSERT_EQ(e.heap.count, 2);
  EXPECT_EQ(e.heap.segments[0].state, kSegmentUsed);
  EXPECT_EQ(e.heap.segments[0].size, 100);
  EXPECT_EQ(e.heap.segments[1].state, kSegmentFree);
  EXPECT_EQ(e.heap.segments[1].size, 900);
}

TEST_F(HeapTest, TheLastFittingFreeSegmentWins) {
  // Free segments of 300 (earlier) and 500 (later), used blocks between.
  uint8_t* a = AllocateHeapBlock(e, 300, 1, nullptr);
  uint8_t* b = AllocateHeapBlock(e, 100, 2, nullptr);
  uint8_t* c = AllocateHeapBlock(e, 500, 3, nullptr);
  AllocateHeapBlock(e, 100, 4, nullptr);
  FreeHeapBlock(e, a);
  FreeHeapBlock(e, c);
  // The arena is now free 300 | used 100 | free 500 | used 100 with no tail left. Both gaps hold
  // 200, and the later one is chosen, so d starts where c did.
  uint8_t* d = AllocateHeapBlock(e, 200, 5, nullptr);
  EXPECT_EQ(d, c);
  EXPECT_NE(b, nullptr);
}

TEST_F(HeapTest, FreeingMergesNeighbours) {
  uint8_t* a = AllocateHeapBlock(e, 100, 1, nullptr);
  uint8_t* b = AllocateHeapBlock(e, 100, 2, nullptr);
  uint8_t* c = AllocateHeapBlock(e, 100, 3, nullptr);
  AllocateHeapBlock(e, 100, 4, nullptr);
  FreeHeapBlock(e, a);
  FreeHeapBlock(e, c);
  // Freeing b joins it with the free a and c into one 300-byte segment at offset 0. That leaves
  // free 300 | used 100 (block 4) | free 600 (the untouched tail).
  FreeHeapBlock(e, b);
  ASSERT_EQ(e.heap.count, 3);
  EXPECT_EQ(e.heap.segments[0].state, kSegmentFree);
  EXPECT_EQ(e.heap.segments[0].size, 300);
  EXPECT_EQ(e.heap.segments[2].size, 600);
  FreeHeapBlock(e, e.heap.arena + 5);  // no segment starts there: nothing happens
  EXPECT_EQ(e.heap.count, 3);
}

TEST_F(HeapTest, RequestAboveTheTotalFreeFailsWithoutMoving) {
  uint8_t* a = AllocateHeapBlock(e, 400, 1, nullptr);
  AllocateHeapBlock(e, 400, 2, nullptr);
  FreeHeapBlock(e, a);
  // Free space is 400 (a) plus the 200 tail, so 600 in all. Asking for 601 fails up front, and no
  // block is moved trying.
  EXPECT_EQ(AllocateHeapBlock(e, 601, 3, nullptr), nullptr);
  EXPECT_EQ(e.heap.moves, 0);
}

TEST_F(HeapTest, CompactionMovesBlocksAndRewritesTheirOwners) {
  // Used 200 | free 200 | used 200 (owned) | free 200 | used 200 (owned): 400 free, no 300 in one piece.
  uint8_t* owners[5] = {};
  // Passing the slot's own address as owner lets compaction update owners[i] whenever block i
  // moves.
  for (int i = 0; i < 5; ++i) owners[i] = AllocateHeapBlock(e, 200, 10 + i, &owners[i]);
  // Each block gets its own letter, so after a move its contents can be checked byte by byte.
  for (int i = 0; i < 5; ++i) std::memset(owners[i], 'a' + i, 200);
  FreeHeapBlock(e, owners[1]);
  owners[1] = nullptr;
  FreeHeapBlock(e, owners[3]);
  owners[3] = nullptr;
  // No gap holds 300, but the 400 free bytes do, so the allocation has to compact first.
  uint8_t* p = AllocateHeapBlock(e, 300, 99, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_GT(e.heap.moves, 0);
  for (int i : {0, 2, 4}) {
    ASSERT_NE(owners[i], nullptr);
    EXPECT_EQ(GetHeapBlockSize(e, owners[i]), 200);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(owners[i][k], 'a' + i) << "block " << i;
  }
  // Block 2 moved from offset 400 to 200. After the 300-byte allocation, 100 of the 400 free bytes
  // remain.
  EXPECT_EQ(Offset(owners[2]), 200);  // moved down into the first gap
  EXPECT_EQ(GetTotalFree(e), 100);
}

// Ten blocks of 100 with blocks 1, 3 and 6 freed: used 0 | free | 2 | free | 4 5 | free | 7 8 9.
struct CompactionTest : HeapTest {
  // The ten 100-byte blocks fill the 1000-byte arena exactly, so freeing 1, 3 and 6 leaves three
  // separate 100-byte gaps and no tail.
  uint8_t* owners[10] = {};
  void SetUp() override {
    HeapTest::SetUp();
    for (int i = 0; i < 10; ++i) {
      owners[i] = AllocateHeapBlock(e, 100, 20 + i, &owners[i]);
      std::memset(owners[i], 'a' + i, 100);
    }
    for (int i : {1, 3, 6}) {
      FreeHeapBlock(e, owners[i]);
      owners[i] = nullptr;
    }
  }
  // The table as (offset, size, used) triples.
  std::vector<std::tuple<int32_t, int32_t, bool>> Table() {
    std::vector<std::tuple<int32_t, int32_t, bool>> t;
    // Only the first count entries are live; entries past count are checked separately in the
    // first compaction test.
    for (int32_t i = 0; i < e.heap.count; ++i)
      t.emplace_back(Offset(e.heap.segments[i].address), e.heap.segments[i].size,
                     e.heap.segments[i].state == kSegmentUsed);
    return t;
  }
  void ExpectBlocksIntact() {
    for (int i : {0, 2, 4, 5, 7, 8, 9}) {
      ASSERT_NE(owners[i], nullptr);
      for (int k = 0; k < 100; ++k) ASSERT_EQ(owners[i][k], 'a' + i) << "block " << i;
    }
  }
};

TEST_F(CompactionTest, StopsAsSoonAsOneFreeSegmentIsLargeEnough) {
  // Block 2 slides into the first gap, which joins the second: 200 free in one piece.
  CompactHeap(e, 200);
  using T = std::tuple<int32_t, int32_t, bool>;
  EXPECT_EQ(Table(), (std::vector<T>{{0, 100, true}, {100, 100, true}, {200, 200, false}, {400, 100, true},
                                     {500, 100, true}, {600, 100, false}, {700, 100, true}, {800, 100, true},
                                     {900, 100, true}}));
  EXPECT_EQ(e.heap.moves, 1);
  EXPECT_EQ(Offset(owners[2]), 100);
  EXPECT_EQ(Offset(owners[4]), 400);
  ExpectBlocksIntact();
  // Table slots emptied by merging must be cleared to a null address, not left holding stale
  // entries.
  for (int32_t k = e.heap.count; k < kHeapSegments; ++k) ASSERT_EQ(e.heap.segments[k].address, nullptr);
}

TEST_F(CompactionTest, WholeHeapStopsOnceAllFreeSpaceIsOneSegment) {
  // Blocks 2, 4 and 5 slide down once each; the gathered 300 bytes then end
  // the compaction, and blocks 7 to 9 stay where they are.
  CompactWholeHeap(e);
  using T = std::tuple<int32_t, int32_t, bool>;
  EXPECT_EQ(Table(), (std::vector<T>{{0, 100, true}, {100, 100, true}, {200, 100, true}, {300, 100, true},
                                     {400, 300, false}, {700, 100, true}, {800, 100, true}, {900, 100, true}}));
  EXPECT_EQ(e.heap.moves, 3);
  EXPECT_EQ(Offset(owners[5]), 300);
  EXPECT_EQ(Offset(owners[9]), 900);
  ExpectBlocksIntact();
  CompactHeap(e, 100);  // already large enough: nothing moves
  EXPECT_EQ(e.heap.moves, 3);
}

TEST_F(HeapTest, TagsListedByTypeMask) {
  AllocateHeapBlock(e, 10, 0x00010005, nullptr);
  AllocateHeapBlock(e, 10, 0x00020001, nullptr);
  AllocateHeapBlock(e, 10, 0x00010009, nullptr);
  uint32_t out[4];
  const uint32_t rooms[] = {0x00010000};
  // The mask keeps the upper 16 bits of each tag for comparison with the listed room value.
  // 0x00020001 differs there and is left out; the two matches come back in allocation order.
  ASSERT_EQ(ListHeapTags(e, out, 4, rooms, 1, 0xFFFF0000u), 2);
  EXPECT_EQ(out[0], 0x00010005u);
  EXPECT_EQ(out[1], 0x00010009u);
  EXPECT_EQ(ListHeapTags(e, out, 1, nullptr, 0, 0), 1);  // capacity bounds the list
}

TEST(Heap, FullTableHandsOutWholeSegments) {
  test::TestEngine t{0};
  Engine& e = *t;
  ASSERT_EQ(InitHeap(e, 4096, 1), 1);
  // kHeapSegments - 1 one-byte blocks plus the free tail use every table entry.
  for (int i = 0; i < kHeapSegments - 1; ++i) ASSERT_NE(AllocateHeapBlock(e, 1, i, nullptr), nullptr);
  ASSERT_EQ(e.heap.count, kHeapSegments);
  // With no table entry left to split into, the 1-byte request takes the whole free tail: 4096
  // minus the kHeapSegments - 1 bytes already handed out.
  uint8_t* last = AllocateHeapBlock(e, 1, 5000, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(GetHeapBlockSize(e, last), 4096 - (kHeapSegments - 1));
  // This test has no fixture, so the heap is released by hand.
  FreeHeap(e);
}

}  // namespace
}  // namespace qm
