// A Wiz image of the screen's size warped into a screen-sized quadrilateral
// (the whole screen, and a skewed one that covers most of it), in target
// pixels per second, next to memcpy of the same 640 x 480 bytes; and the
// polygon hit test of a click against a full table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "image/polygon.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/drawing.h"

namespace qm {
namespace {

using bench::kWidth;
using bench::kHeight;


std::vector<uint8_t> Picture() {
  std::vector<uint8_t> p(kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) p[i] = static_cast<uint8_t>(i * 7 + i / kWidth);
  return p;
}

std::unique_ptr<Engine> ScreenEngine() {
  auto e = bench::MakeEngine();
  int32_t maxima[kMaxCount] = {};
  RegisterGlobTypes(*e, maxima);
  InitHeap(*e, 2 << 20, 1);
  SetUpVirtualScreens(*e);
  return e;
}

void Warp(benchmark::State& state, const PolygonPoint (&c)[4]) {
  auto e = ScreenEngine();
  AddPolygon(*e, 1, 0, c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y);
  const PolygonSlot slot = e->image.polygons[0];
  const std::vector<uint8_t> pixels = Picture();
  int64_t written = 0;
  for (auto _ : state) {
    WarpPixelsIntoPolygon(*e, pixels.data(), kWidth, kHeight, slot, 0);
    benchmark::ClobberMemory();
    written += kWidth * kHeight;
  }
  state.SetBytesProcessed(written);
}

// The whole screen: every pixel written, then the box restored to the front buffer.
void BM_WarpIntoScreen(benchmark::State& state) {
  Warp(state, {{0, 0}, {kWidth - 1, 0}, {kWidth - 1, kHeight - 1}, {0, kHeight - 1}});
}
BENCHMARK(BM_WarpIntoScreen)->Unit(benchmark::kMicrosecond);

// A skewed quadrilateral over the screen (about three quarters of it written).
void BM_WarpIntoSkewedQuad(benchmark::State& state) {
  Warp(state, {{80, 0}, {kWidth - 1, 60}, {kWidth - 80, kHeight - 1}, {0, kHeight - 60}});
}
BENCHMARK(BM_WarpIntoSkewedQuad)->Unit(benchmark::kMicrosecond);

void BM_MemcpyScreenForWarp(benchmark::State& state) {
  const std::vector<uint8_t> src = Picture();
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_MemcpyScreenForWarp)->Unit(benchmark::kMicrosecond);

// FindPolygonAt with all 200 slots used, the point in none of them (every box and outline tested).
void BM_FindPolygonAtFullTable(benchmark::State& state) {
  auto e = bench::MakeEngine();
  for (int32_t i = 0; i < kPolygonSlots; ++i) {
    const int32_t x = (i % 20) * 30, y = (i / 20) * 40;
    AddPolygon(*e, i + 1, 0, x, y, x + 40, y + 10, x + 30, y + 50, x - 5, y + 30);
  }
  int32_t found = 0;
  for (auto _ : state) {
    found += FindPolygonAt(*e, 1000, 1000);
    found += FindPolygonAt(*e, 17, 33);
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_FindPolygonAtFullTable);

}  // namespace
}  // namespace qm
