// The frame picture to the window: the colour conversion of a full dirty
// screen (what the window backend does each frame), the engine's whole
// copy of a full dirty screen, each next to memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "platform/video.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/drawing.h"
#include "room/palette.h"

namespace qm {
namespace {

std::vector<uint8_t> Picture() {
  std::vector<uint8_t> p(kPicturePixels);
  for (int i = 0; i < kPicturePixels; ++i) p[i] = static_cast<uint8_t>(i * 7 + i / 640);
  return p;
}

void Palette(uint8_t* rgb) {
  for (int i = 0; i < 768; ++i) rgb[i] = static_cast<uint8_t>(i * 5);
}

void Convert(benchmark::State& state, bool smooth, ColourLookUp way = PictureConverter::Fastest()) {
  if (!PictureConverter::Supported(way)) {
    state.SkipWithError("this processor cannot look colours up that way");
    return;
  }
  const std::vector<uint8_t> pixels = Picture();
  std::vector<uint32_t> out(kPicturePixels);
  uint8_t palette[768];
  Palette(palette);
  Smoothing s;
  s.on = smooth;
  PictureConverter c;
  c.UseLookUp(way);
  c.Set(palette, s);
  for (auto _ : state) {
    c.ConvertAll(pixels.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kPicturePixels);
}

// 8-bit indices to 32-bit colour, the whole screen.
void BM_ConvertFullScreen(benchmark::State& state) { Convert(state, false); }
BENCHMARK(BM_ConvertFullScreen);

// The same by the slower ways, for processors without the fastest: 0 one
// colour at a time, 1 gathered (AVX2), 2 permuted (AVX-512 VBMI).
void BM_ConvertFullScreenBy(benchmark::State& state) {
  Convert(state, false, static_cast<ColourLookUp>(state.range(0)));
}
BENCHMARK(BM_ConvertFullScreenBy)->DenseRange(0, 2);

// The same with the hi-colour smoothing on.
void BM_ConvertFullScreenSmoothed(benchmark::State& state) { Convert(state, true); }
BENCHMARK(BM_ConvertFullScreenSmoothed);

// memcpy of the bytes the conversion reads (arg 1) and writes (arg 4).
void BM_MemcpyScreen(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(kPicturePixels) * static_cast<size_t>(state.range(0));
  std::vector<uint8_t> src(bytes, 1), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kPicturePixels);
}
BENCHMARK(BM_MemcpyScreen)->Arg(1)->Arg(4);

// The engine's frame copy with every strip dirty: the dirty walk, band 0 into
// the frame picture and the picture handed to the (headless) display.
void BM_CopyBuffersToVideoFullDirty(benchmark::State& state) {
  auto e = bench::MakeEngine();
  int32_t maxima[kMaxCount] = {};
  RegisterGlobTypes(*e, maxima);
  InitHeap(*e, 2 << 20, 1);
  SetUpVirtualScreens(*e);
  PG_InitSimpleGraphics(*e);
  LoadTestPalette(*e);
  const std::vector<uint8_t> pixels = Picture();
  std::memcpy(GetGlobAddr(*e, kGlobBuffer, 1), pixels.data(), pixels.size());
  CopyBuffersToVideo(*e);
  for (auto _ : state) {
    MarkAllStripsDirty(*e);
    CopyBuffersToVideo(*e);
  }
  state.SetBytesProcessed(state.iterations() * kPicturePixels);
  PG_ShutdownGraphics(*e);
}
BENCHMARK(BM_CopyBuffersToVideoFullDirty);

}  // namespace
}  // namespace qm
