#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "resources/heap.h"
#include "support/test_engine.h"

namespace qm {
namespace {

struct HeapTest : ::testing::Test {
  test::TestEngine t{0};
  Engine& e = *t;
  void SetUp() override { ASSERT_EQ(InitHeap(e, 1000, 1), 1); }
  void TearDown() override { FreeHeap(e); }
  int32_t Offset(const uint8_t* p) { return static_cast<int32_t>(p - e.heap.arena); }
};

TEST_F(HeapTest, FirstAllocationSplitsTheArena) {
  uint8_t* owner = nullptr;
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
  EXPECT_EQ(AllocateHeapBlock(e, 601, 3, nullptr), nullptr);
  EXPECT_EQ(e.heap.moves, 0);
}

TEST_F(HeapTest, CompactionMovesBlocksAndRewritesTheirOwners) {
  // Used 200 | free 200 | used 200 (owned) | free 200 | used 200 (owned): 400 free, no 300 in one piece.
  uint8_t* owners[5] = {};
  for (int i = 0; i < 5; ++i) owners[i] = AllocateHeapBlock(e, 200, 10 + i, &owners[i]);
  for (int i = 0; i < 5; ++i) std::memset(owners[i], 'a' + i, 200);
  FreeHeapBlock(e, owners[1]);
  owners[1] = nullptr;
  FreeHeapBlock(e, owners[3]);
  owners[3] = nullptr;
  uint8_t* p = AllocateHeapBlock(e, 300, 99, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_GT(e.heap.moves, 0);
  for (int i : {0, 2, 4}) {
    ASSERT_NE(owners[i], nullptr);
    EXPECT_EQ(GetHeapBlockSize(e, owners[i]), 200);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(owners[i][k], 'a' + i) << "block " << i;
  }
  EXPECT_EQ(Offset(owners[2]), 200);  // moved down into the first gap
  EXPECT_EQ(GetTotalFree(e), 100);
}

TEST_F(HeapTest, TagsListedByTypeMask) {
  AllocateHeapBlock(e, 10, 0x00010005, nullptr);
  AllocateHeapBlock(e, 10, 0x00020001, nullptr);
  AllocateHeapBlock(e, 10, 0x00010009, nullptr);
  uint32_t out[4];
  const uint32_t rooms[] = {0x00010000};
  ASSERT_EQ(ListHeapTags(e, out, 4, rooms, 1, 0xFFFF0000u), 2);
  EXPECT_EQ(out[0], 0x00010005u);
  EXPECT_EQ(out[1], 0x00010009u);
  EXPECT_EQ(ListHeapTags(e, out, 1, nullptr, 0, 0), 1);  // capacity bounds the list
}

TEST(Heap, FullTableHandsOutWholeSegments) {
  test::TestEngine t{0};
  Engine& e = *t;
  ASSERT_EQ(InitHeap(e, 4096, 1), 1);
  for (int i = 0; i < kHeapSegments - 1; ++i) ASSERT_NE(AllocateHeapBlock(e, 1, i, nullptr), nullptr);
  ASSERT_EQ(e.heap.count, kHeapSegments);
  uint8_t* last = AllocateHeapBlock(e, 1, 5000, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(GetHeapBlockSize(e, last), 4096 - (kHeapSegments - 1));
  FreeHeap(e);
}

}  // namespace
}  // namespace qm
