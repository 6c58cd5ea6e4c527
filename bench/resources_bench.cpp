// The glob heap under churn and compaction, and block searches, each next to
// memmove/memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "platform/files.h"
#include "resources/blocks.h"
#include "resources/heap.h"

namespace qm {
namespace {

constexpr int32_t kHeap = 2 * 1024 * 1024;
constexpr int kBlocks = 1000;

// Allocate/free churn: a steady population of blocks of mixed sizes.
void BM_HeapChurn(benchmark::State& state) {
  auto e = bench::MakeEngine();
  InitHeap(*e, kHeap, 1);
  std::vector<uint8_t*> owners(512, nullptr);
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> size(16, 4000), slot(0, 511);
  for (auto _ : state) {
    const int i = slot(rng);
    if (owners[i]) {
      FreeHeapBlock(*e, owners[i]);
      owners[i] = nullptr;
    } else {
      owners[i] = AllocateHeapBlock(*e, size(rng), static_cast<uint32_t>(i), &owners[i]);
    }
  }
  state.SetItemsProcessed(state.iterations());
  FreeHeap(*e);
}
BENCHMARK(BM_HeapChurn);

// Compaction of a full 2 MB heap of ~1000 blocks with every other block freed.
void BM_HeapCompactFull(benchmark::State& state) {
  auto e = bench::MakeEngine();
  std::vector<uint8_t*> owners(kBlocks, nullptr);
  int64_t moved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    InitHeap(*e, kHeap, 1);
    for (int i = 0; i < kBlocks; ++i)
      owners[i] = AllocateHeapBlock(*e, kHeap / kBlocks, static_cast<uint32_t>(i), &owners[i]);
    for (int i = 0; i < kBlocks; i += 2) {
      FreeHeapBlock(*e, owners[i]);
      owners[i] = nullptr;
    }
    state.ResumeTiming();
    CompactWholeHeap(*e);
    moved += kHeap / 2;
    state.PauseTiming();
    FreeHeap(*e);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(moved);
}
BENCHMARK(BM_HeapCompactFull)->Unit(benchmark::kMicrosecond);

// The reference: memmove of the same bytes the compaction moves.
void BM_MemmoveHalfHeap(benchmark::State& state) {
  std::vector<uint8_t> buf(kHeap);
  for (auto _ : state) {
    std::memmove(buf.data(), buf.data() + kHeap / kBlocks, kHeap / 2);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (kHeap / 2));
}
BENCHMARK(BM_MemmoveHalfHeap)->Unit(benchmark::kMicrosecond);

// A room-sized container: 200 children of 1 KB, the sought block last.
std::vector<uint8_t> RoomContainer() {
  std::vector<uint8_t> room(8);
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> child(1024, 0);
    std::memcpy(child.data(), i == 199 ? "RMHD" : "OBIM", 4);
    WriteBE32(child.data() + 4, 1024);
    room.insert(room.end(), child.begin(), child.end());
  }
  std::memcpy(room.data(), "RMDA", 4);
  WriteBE32(room.data() + 4, static_cast<uint32_t>(room.size()));
  return room;
}

void BM_FindBlockInRoom(benchmark::State& state) {
  auto e = bench::MakeEngine();
  const std::vector<uint8_t> room = RoomContainer();
  for (auto _ : state) benchmark::DoNotOptimize(findBlock(*e, ID_RMHD, room.data()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(room.size()));
}
BENCHMARK(BM_FindBlockInRoom);

void BM_MemcpyRoom(benchmark::State& state) {
  const std::vector<uint8_t> room = RoomContainer();
  std::vector<uint8_t> out(room.size());
  for (auto _ : state) {
    std::memcpy(out.data(), room.data(), room.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(room.size()));
}
BENCHMARK(BM_MemcpyRoom);

}  // namespace
}  // namespace qm
