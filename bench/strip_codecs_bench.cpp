// Strip decoding throughput per codec family, on one 8 x 480 strip and on a
// full screen of 80 strips (pitch 640), in bytes of output per second, next
// to memcpy of the same number of bytes. The strips are code streams made to
// look like pictures' (see MakeStrip); each strip of a screen is different.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/strip_data.h"
#include "room/strip_codecs.h"

namespace qm {
namespace {

using bench::kHeight;

using bench::Data;
using bench::MakeStrip;

constexpr int kPixels = 8 * kHeight;
constexpr int kPitch = 640;
constexpr int kStrips = 80;

void SetLabel(benchmark::State& state, uint8_t code) { state.SetLabel("code " + std::to_string(code)); }

void BM_StripDecode(benchmark::State& state, uint8_t code) {
  const Data data = MakeStrip(code, kPixels, 1);
  std::vector<uint8_t> screen(kPitch * kHeight);
  for (auto _ : state) {
    const StripStatus s = DecodeStrip(code, data.data(), data.size(), screen.data(), kPitch, kHeight, 0);
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
  SetLabel(state, code);
  state.SetBytesProcessed(state.iterations() * kPixels);
}

void BM_StripScreen(benchmark::State& state, uint8_t code) {
  std::vector<Data> strips;
  for (int i = 0; i < kStrips; ++i) strips.push_back(MakeStrip(code, kPixels, static_cast<uint32_t>(i + 1)));
  std::vector<uint8_t> screen(kPitch * kHeight);
  for (auto _ : state) {
    // Two at a time, as the room drawing takes them.
    for (int i = 0; i < kStrips; i += 2) {
      const Data& d0 = strips[i];
      const Data& d1 = strips[i + 1];
      StripStatus st[2];
      DecodeTwoStrips(code, d0.data(), d0.size(), screen.data() + 8 * i, code, d1.data(), d1.size(),
                      screen.data() + 8 * i + 8, kPitch, kHeight, 0, st);
      benchmark::DoNotOptimize(st);
    }
    benchmark::ClobberMemory();
  }
  SetLabel(state, code);
  state.SetBytesProcessed(state.iterations() * kStrips * kPixels);
}

#define QM_STRIP_FAMILY(name, code)                        \
  BENCHMARK_CAPTURE(BM_StripDecode, name, uint8_t{code}); \
  BENCHMARK_CAPTURE(BM_StripScreen, name, uint8_t{code})->Unit(benchmark::kMicrosecond)

QM_STRIP_FAMILY(uncompressed, 1);
QM_STRIP_FAMILY(byte_run, 9);
QM_STRIP_FAMILY(byte_run_transparent, 8);
QM_STRIP_FAMILY(step_rows, 28);
QM_STRIP_FAMILY(step_columns, 18);
QM_STRIP_FAMILY(step_rows_transparent, 48);
QM_STRIP_FAMILY(delta_run, 68);
QM_STRIP_FAMILY(delta_run_transparent, 88);
QM_STRIP_FAMILY(delta, 138);
QM_STRIP_FAMILY(delta_transparent, 148);

// A whole 640 x 480 "BMAP" picture with the delta codec.
void BM_StripBitmapPicture(benchmark::State& state) {
  const Data data = MakeStrip(138, kPitch * kHeight, 1);
  std::vector<uint8_t> screen(kPitch * kHeight);
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeBitmapPicture(138, data.data(), data.size(), screen.data(), kPitch, kPitch, kHeight));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kPitch * kHeight);
}
BENCHMARK(BM_StripBitmapPicture)->Unit(benchmark::kMicrosecond);

// Z-plane run-length rows of a full screen: 80 strips of 480 rows into an 80-byte pitch plane.
void BM_StripZPlaneScreen(benchmark::State& state) {
  std::mt19937 rng(1);
  std::vector<Data> strips(kStrips);
  for (Data& d : strips)
    for (int y = 0; y < kHeight;) {
      const int m = 1 + static_cast<int>(rng() % 60);
      if (rng() % 2) {
        d.push_back(static_cast<uint8_t>(128 + m));
        d.push_back(static_cast<uint8_t>(rng()));
      } else {
        d.push_back(static_cast<uint8_t>(m));
        for (int k = 0; k < m; ++k) d.push_back(static_cast<uint8_t>(rng()));
      }
      y += m;
    }
  std::vector<uint8_t> plane(80 * kHeight);
  for (auto _ : state) {
    for (int i = 0; i < kStrips; ++i)
      benchmark::DoNotOptimize(DecodeZPlaneStrip(strips[i].data(), strips[i].size(), plane.data() + i, 80, kHeight,
                                                 ZPlaneMode::Replace));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kStrips * kHeight);
}
BENCHMARK(BM_StripZPlaneScreen)->Unit(benchmark::kMicrosecond);

// The references: memcpy of the same number of output bytes.
void BM_StripMemcpy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> src(n, 7), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_StripMemcpy)->Arg(80 * kHeight)->Arg(kPixels)->Arg(kStrips * kPixels)->Unit(benchmark::kMicrosecond);

// memcpy of one strip's rows into a pitch-640 screen, 8 bytes a row.
void BM_StripMemcpyRows(benchmark::State& state) {
  std::vector<uint8_t> src(kPixels, 7), screen(kPitch * kHeight);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) std::memcpy(screen.data() + y * kPitch, src.data() + 8 * y, 8);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_StripMemcpyRows);

}  // namespace
}  // namespace qm
