// Path finding across a room of 64 walk boxes (an 8 x 8 grid, the matrix the
// shortest paths), hop by hop with the crossing points, next to the 16.7 ms
// of one frame at 60 frames a second; and one frame of 16 actors walking.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <vector>

#include "actor/actors.h"
#include "bench/bench_support.h"
#include "packer/block_writer.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "resources/tables.h"
#include "room/boxes.h"
#include "room/drawing.h"
#include "actor/walking.h"

namespace qm {
namespace {

constexpr int kGrid = 8, kBoxW = 80, kBoxH = 60;
constexpr int kBoxes = kGrid * kGrid + 1;  // box 0 is never entered


void U16(std::vector<uint8_t>& b, int v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

std::vector<uint8_t> BoxList() {
  std::vector<uint8_t> b;
  U16(b, kBoxes);
  b.insert(b.end(), 20, 0);
  for (int n = 1; n < kBoxes; ++n) {
    const int gx = (n - 1) % kGrid, gy = (n - 1) / kGrid;
    const int l = gx * kBoxW, t = gy * kBoxH, r = l + kBoxW, bo = t + kBoxH;
    for (int v : {l, t, r, t, r, bo, l, bo}) U16(b, v);
    b.push_back(0);
    b.push_back(0);
    U16(b, 255);
  }
  return MakeBlock(ID_BOXD, b);
}

// For each box, the first hop toward every other box by breadth-first search.
std::vector<uint8_t> BoxMatrix() {
  std::vector<uint8_t> b{255, 255};  // box 0: no entries
  for (int from = 1; from < kBoxes; ++from) {
    std::vector<int> first(kBoxes, 0);
    std::deque<int> queue{from};
    std::vector<bool> seen(kBoxes, false);
    seen[from] = true;
    while (!queue.empty()) {
      const int c = queue.front();
      queue.pop_front();
      const int gx = (c - 1) % kGrid, gy = (c - 1) / kGrid;
      const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto& s : steps) {
        const int nx = gx + s[0], ny = gy + s[1];
        if (nx < 0 || ny < 0 || nx >= kGrid || ny >= kGrid) continue;
        const int n = ny * kGrid + nx + 1;
        if (seen[n]) continue;
        seen[n] = true;
        first[n] = c == from ? n : first[c];
        queue.push_back(n);
      }
    }
    for (int to = 1; to < kBoxes; ++to)
      if (to != from) b.insert(b.end(), {static_cast<uint8_t>(to), static_cast<uint8_t>(to), static_cast<uint8_t>(first[to])});
    b.push_back(255);
  }
  return MakeBlock(ID_BOXM, b);
}

struct Room {
  std::unique_ptr<Engine> e = bench::MakeEngine();
  Room() {
    Engine& en = *e;
    int32_t maxima[kMaxCount] = {};
    maxima[kMaxRooms] = 2;
    maxima[kMaxObjects] = 70;
    for (int i = 0; i < kMaxCount; ++i) en.index.maxima[i] = maxima[i];
    RegisterGlobTypes(en, maxima);
    InitHeap(en, 3 << 20, 1);
    en.index.objectClass = static_cast<uint32_t*>(AllocateTable(en, 70 * 4, "MasterObjectClassList"));
    SetScreenLayout(en, 0, 480);
    en.room.currentRoom = en.room.roomResource = 1;
    en.room.widthStrips = 80;
    for (const auto& [n, block] : {std::pair{2, BoxList()}, std::pair{1, BoxMatrix()}})
      std::memcpy(AllocateGlob(en, kGlobBoxes, n, static_cast<int32_t>(block.size())), block.data(), block.size());
    ResetActors(en);
  }
};

// From the top-left box to the bottom-right one: every hop and its crossing point.
void BM_PathAcross64Boxes(benchmark::State& state) {
  Room room;
  Engine& e = *room.e;
  PutActor(e, 1, 10, 10, 1);
  Actor& a = e.actors.actors[1];
  a.walk.destX = 630;
  a.walk.destY = 470;
  int hops = 0;
  for (auto _ : state) {
    int32_t box = 1, cx = 0, cy = 0;
    hops = 0;
    while (box != kBoxes - 1) {
      const int32_t next = GetNextBox(e, box, kBoxes - 1);
      benchmark::DoNotOptimize(FindCrossingPoint(e, 1, box, next, kBoxes - 1, cx, cy));
      box = next;
      ++hops;
    }
  }
  state.counters["hops"] = hops;
}
BENCHMARK(BM_PathAcross64Boxes)->Unit(benchmark::kMicrosecond);

// One frame of 16 actors walking across the grid (each sent back when it arrives).
void BM_Walk16Actors(benchmark::State& state) {
  Room room;
  Engine& e = *room.e;
  for (int a = 1; a <= 16; ++a) PutActor(e, a, 10 + 30 * a, 10 + 20 * (a % 8), 1);
  int flip = 0;
  for (auto _ : state) {
    for (int a = 1; a <= 16; ++a)
      if (!e.actors.actors[a].moving) StartWalk(e, a, (flip++ & 1) ? 630 - 10 * a : 10 + 10 * a, 470 - 20 * (a % 8), kNoFacing);
    WalkActors(e);
  }
}
BENCHMARK(BM_Walk16Actors)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm
