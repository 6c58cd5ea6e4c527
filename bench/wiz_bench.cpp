// Wiz images: a full-screen image (640 x 480, runs, single pixels and
// transparent stretches) drawn into the background and shown, the remap
// table rebuilt, and a 640 x 480 capture of the front buffer, each next to
// memcpy of the same 640 x 480 pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "image/wiz.h"
#include "packer/wiz_source.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/drawing.h"

namespace qm {
namespace {

using bench::kWidth;
using bench::kHeight;


uint8_t Pixel(int x, int y) {
  if ((x / 40 + y / 30) % 5 == 0) return 5;         // transparent patches
  if (y % 4 < 2) return static_cast<uint8_t>(20 + x / 16 % 8);  // runs
  return static_cast<uint8_t>(30 + (x * 7 + y * 3) % 200);       // single pixels
}

struct Scene {
  std::unique_ptr<Engine> e = bench::MakeEngine();
  Scene() {
    Engine& en = *e;
    int32_t maxima[kMaxCount] = {};
    maxima[kMaxRooms] = 2;
    maxima[kMaxImages] = 4;
    for (int i = 0; i < kMaxCount; ++i) en.index.maxima[i] = maxima[i];
    RegisterGlobTypes(en, maxima);
    InitHeap(en, 8 << 20, 1);
    SetScreenLayout(en, 0, kHeight);
    Image picture;
    picture.width = kWidth;
    picture.height = kHeight;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) picture.pixels.push_back(Pixel(x, y));
    for (int i = 0; i < 768; ++i) picture.palette[i] = static_cast<uint8_t>(i * 37);
    WizOptions o;
    o.palette = o.remap = true;
    const Bytes b = BuildWizImage(picture, o);
    std::memcpy(AllocateGlob(en, kGlobImages, 1, static_cast<int32_t>(b.size())), b.data(), b.size());
    for (int i = 0; i < 768; ++i) en.palette.rgb[i] = static_cast<uint8_t>(i * 11);
    uint8_t* front = GetGlobAddr(en, kGlobBuffer, 1);
    for (int i = 0; i < kWidth * kHeight; ++i) front[i] = Pixel(i % kWidth, i / kWidth);
  }
};

void BM_WizDrawFullScreen(benchmark::State& state) {
  Scene s;
  const int32_t flags = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    DrawWizImage(*s.e, 1, 0, 0, flags);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
// Background then shown; front buffer only; through the remap table.
BENCHMARK(BM_WizDrawFullScreen)->Arg(0)->Arg(kWizFront)->Arg(kWizFront | kWizRemap)->Unit(benchmark::kMicrosecond);

void BM_WizRemapRebuild(benchmark::State& state) {
  Scene s;
  uint8_t source[768], table[256] = {};
  for (int i = 0; i < 768; ++i) source[i] = static_cast<uint8_t>(i * 29);
  for (auto _ : state) {
    BuildWizRemapTable(s.e->palette.rgb, source, table);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_WizRemapRebuild)->Unit(benchmark::kMicrosecond);

void BM_WizCapture640x480(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    CaptureWizImage(*s.e, 2, 0, 0, kWidth - 1, kHeight - 1);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_WizCapture640x480)->Unit(benchmark::kMicrosecond);

// The reference: memcpy of the same 640 x 480 pixels.
void BM_WizMemcpy640x480(benchmark::State& state) {
  std::vector<uint8_t> src(kWidth * kHeight, 7), dst(kWidth * kHeight);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_WizMemcpy640x480)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm
