/*
 * Checks the glob registry on a small heap: fatal errors for bad types, numbers and sizes,
 * reallocation on a size change, and purging by age and score when space runs out. It also checks
 * that stuck and modified globs are never purged, that compaction keeps address lookups current,
 * what ResetMemoryGlobs frees, and how redirected globs live outside the heap. Each test calls
 * Init first to register the types and build the heap, and TearDown frees the heap afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "resources/globs.h"
#include "resources/heap.h"
#include "support/test_engine.h"

namespace qm {
namespace {

struct GlobTest : ::testing::Test {
  test::TestEngine t{0};
  Engine& e = *t;
  // Only rooms, scripts, sounds and arrays get a maximum of 10. A script number of 10 is already
  // out of range, as IllegalTypesAndNumbers shows.
  void Init(int32_t heapSize) {
    int32_t maxima[kMaxCount] = {};
    maxima[kMaxRooms] = 10;
    maxima[kMaxScripts] = 10;
    maxima[kMaxSounds] = 10;
    maxima[kMaxArrays] = 10;
    RegisterGlobTypes(e, maxima);
    // InitHeap returns 1 on success, which Room and every allocation below depend on.
    ASSERT_EQ(InitHeap(e, heapSize, 1), 1);
  }
  void TearDown() override { FreeHeap(e); }
  // A resident room of `size` bytes with the given age.
  void Room(int32_t n, int32_t size, int32_t age) {
    AllocateGlob(e, kGlobRoom, n, size);
    GLOBTIME(e, kGlobRoom, n, age);
    GLOBDIRTY(e, kGlobRoom, n);
  }
  // A glob counts as resident while its raw address is not null; purging and nuking make it null.
  bool Resident(int32_t type, int32_t n) { return GetRawGlobAddr(e, type, n) != nullptr; }
};

TEST_F(GlobTest, IllegalTypesAndNumbers) {
  Init(1000);
  EXPECT_EQ(test::FatalMessage([&] { GetGlobAddr(e, 1, 0); }), "[0,-1] GetGlobAddr Illegal Glob room 0");
  EXPECT_EQ(test::FatalMessage([&] { GetGlobAddr(e, 20, 1); }), "[0,-1] GetGlobAddr Illegal Glob type 20, 1");
  EXPECT_EQ(test::FatalMessage([&] { GLOBLOCKED(e, kGlobScript, 10); }), "[0,-1] GLOBLOCKED Illegal Glob script 10");
  // The size limit holds however large the heap is, so the fatal error comes before any attempt to
  // make room.
  EXPECT_EQ(test::FatalMessage([&] { AllocateGlob(e, kGlobArray, 1, 4000001); }),
            "[0,-1] Invalid size allocating array 1 size 4000001");
}

TEST_F(GlobTest, SameSizeKeepsTheGlobOtherSizeReallocates) {
  Init(1000);
  uint8_t* p = AllocateGlob(e, kGlobArray, 1, 100);
  std::memset(p, 7, 100);
  // An unchanged size returns the same block with its bytes kept, here the 7s.
  EXPECT_EQ(AllocateGlob(e, kGlobArray, 1, 100), p);
  EXPECT_EQ(p[99], 7);
  AllocateGlob(e, kGlobArray, 2, 50);
  uint8_t* q = AllocateGlob(e, kGlobArray, 1, 120);
  EXPECT_EQ(GetGlobHeapSize(e, kGlobArray, 1), 120);
  EXPECT_EQ(GetRawGlobAddr(e, kGlobArray, 1), q);
  // The new glob from a reallocation starts out clean.
  EXPECT_EQ(ISGLOBCLEAN(e, kGlobArray, 1), 1);
}

TEST_F(GlobTest, PurgeByAgeTakesTheOldestFirst) {
  Init(1000);
  Room(1, 400, 127);
  Room(2, 400, 90);
  // The two rooms take 800 of the 1000 bytes, so 300 more can fit only after one room is purged.
  // The room of age 127 goes and the room of age 90 stays.
  AllocateGlob(e, kGlobArray, 1, 300);  // needs one room gone
  EXPECT_FALSE(Resident(kGlobRoom, 1));
  EXPECT_TRUE(Resident(kGlobRoom, 2));
}

TEST_F(GlobTest, ScoresDecideTheThreshold) {
  Init(1000);
  // Locked, unused, age 127: score 97, taken at threshold 95, before an unlocked room of age 96.
  Room(1, 400, 127);
  GLOBLOCKED(e, kGlobRoom, 1);
  Room(2, 400, 96);
  // A glob is taken when its score is at least the threshold. Room 1's 97 survives at 99 and goes
  // at 97, while room 2 (age 96) stays at 97.
  EXPECT_EQ(PurgeGlobsByAge(e, 99), 0);
  EXPECT_EQ(PurgeGlobsByAge(e, 97), 1);
  EXPECT_FALSE(Resident(kGlobRoom, 1));
  // In use (the current room), age 127: score 47.
  e.room.currentRoom = 2;
  GLOBTIME(e, kGlobRoom, 2, 127);
  // Being the current room lowers room 2's score from what age 127 gives room 1, so it survives at
  // 51 and is taken only at 47.
  EXPECT_EQ(GlobPurgeScore(e, kGlobRoom, 2), 47);
  EXPECT_EQ(PurgeGlobsByAge(e, 51), 0);
  EXPECT_EQ(PurgeGlobsByAge(e, 47), 1);
  // A script run by a slot is in use too, but object code or a local
  // script of the same number does not hold the global script's glob.
  AllocateGlob(e, kGlobScript, 3, 10);
  e.script.slots[5].number = 3;
  e.script.slots[5].status = kSlotRunning;
  // A slot running script 3 marks the global script glob as in use only when its where is
  // kWhereGlobal.
  for (const int32_t where : {kWhereInventory, kWhereRoomObject, kWhereLocal, kWhereFlobject}) {
    e.script.slots[5].where = where;
    EXPECT_EQ(IsGlobInUse(e, kGlobScript, 3), 0) << where;
  }
  e.script.slots[5].where = kWhereGlobal;
  EXPECT_EQ(IsGlobInUse(e, kGlobScript, 3), 1);
}

TEST_F(GlobTest, StuckAndModifiedGlobsAreNeverPurged) {
  Init(1000);
  Room(1, 450, 127);
  Room(2, 450, 127);
  GLOBSTUCK(e, kGlobRoom, 1);
  GLOBMODIFIED(e, kGlobRoom, 2);
  // The two rooms take 900 bytes, so 200 cannot fit without purging one, and neither may be
  // purged. The allocation fails fatally and both rooms stay resident.
  EXPECT_EQ(test::FatalMessage([&] { AllocateGlob(e, kGlobArray, 1, 200); }),
            "[0,-1] OUT OF MEMORY(array 1)! total 0K need 0K free 0K");
  EXPECT_TRUE(Resident(kGlobRoom, 1));
  EXPECT_TRUE(Resident(kGlobRoom, 2));
}

TEST_F(GlobTest, CompactionKeepsAddressTablesCurrent) {
  Init(1000);
  for (int n = 1; n <= 5; ++n) {
    uint8_t* p = AllocateGlob(e, kGlobArray, n, 200);
    std::memset(p, n, 200);
  }
  NukeGlob(e, kGlobArray, 2);
  NukeGlob(e, kGlobArray, 4);
  // Freeing 2 and 4 leaves two separate 200-byte holes, so 300 bytes fit only once the heap is
  // compacted. The survivors must still be found through GetRawGlobAddr with their contents
  // intact.
  AllocateGlob(e, kGlobArray, 6, 300);
  for (int n : {1, 3, 5}) {
    const uint8_t* p = GetRawGlobAddr(e, kGlobArray, n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetGlobHeapSize(e, kGlobArray, n), 200);
    EXPECT_EQ(p[0], n);
    EXPECT_EQ(p[199], n);
  }
}

TEST_F(GlobTest, ResetMemoryGlobsKeepsBuffersAndTheKeptTemps) {
  Init(2000);
  for (int n : {1, 2, 6, 7}) AllocateGlob(e, kGlobTemp, n, 10);
  AllocateGlob(e, kGlobBuffer, 1, 10);
  AllocateGlob(e, kGlobArray, 1, 10);
  GLOBLOCKED(e, kGlobRoom, 3);
  // Temp 1 and the array are freed; temps 2, 6 and 7 and the buffer are kept; and the lock on room
  // 3 is cleared even though room 3 was never allocated.
  ResetMemoryGlobs(e);
  EXPECT_FALSE(Resident(kGlobTemp, 1));
  EXPECT_FALSE(Resident(kGlobArray, 1));
  for (int n : {2, 6, 7}) EXPECT_TRUE(Resident(kGlobTemp, n));
  EXPECT_TRUE(Resident(kGlobBuffer, 1));
  EXPECT_EQ(ISGLOBLOCKED(e, kGlobRoom, 3), 0);
}

TEST_F(GlobTest, RedirectedGlobsLiveOutsideTheHeap) {
  Init(1000);
  uint8_t outside[64];
  EXPECT_EQ(AllocateRedirectGlob(e, kGlobBuffer, 1, 64, outside), outside);
  EXPECT_EQ(GetGlobAddr(e, kGlobBuffer, 1), outside);
  // A request no larger than the outside storage returns that storage; a larger one is fatal.
  EXPECT_EQ(AllocateGlob(e, kGlobBuffer, 1, 32), outside);
  EXPECT_EQ(test::FatalMessage([&] { AllocateGlob(e, kGlobBuffer, 1, 65); }),
            "[0,-1] AllocateGlob():Redirected glob size mismatch (64 < 65)!");
  NukeGlob(e, kGlobBuffer, 1);
  // Nuking a redirected glob leaves it pointing at the outside storage.
  EXPECT_EQ(GetGlobAddr(e, kGlobBuffer, 1), outside);
}

}  // namespace
}  // namespace qm
