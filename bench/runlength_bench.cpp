// The transparent run-length decoders on a full 640 x 480 picture made of
// the runs a sprite or a bitmap object has (see Rows), drawn whole and with
// half of it left of the clip edge, in output pixels per second, next to
// memcpy of the same 640 x 480 bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "room/runlength.h"

namespace qm {
namespace {

using bench::kWidth;
using bench::kHeight;


// Rows of 640 pixels: per 64 pixels a transparent run of 12, a repeat run of
// 20, a literal run of 24 and a repeat run of 8 (copy runs in the auxiliary
// code); every eighth row is transparent (byte count 0).
std::vector<uint8_t> Rows(bool aux) {
  std::vector<uint8_t> out;
  for (int y = 0; y < kHeight; ++y) {
    std::vector<uint8_t> row;
    if (y % 8 != 7) {
      for (int x = 0; x < kWidth; x += 64) {
        row.push_back(12 << 1 | 1);
        row.push_back((20 - 1) << 2 | 2);
        row.push_back(static_cast<uint8_t>(x + y));
        row.push_back((24 - 1) << 2);
        if (!aux)
          for (int k = 0; k < 24; ++k) row.push_back(static_cast<uint8_t>(k * 7 + y));
        row.push_back((8 - 1) << 2 | (aux ? 0 : 2));
        if (!aux) row.push_back(9);
      }
    }
    out.push_back(static_cast<uint8_t>(row.size()));
    out.push_back(static_cast<uint8_t>(row.size() >> 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

void BM_RunLengthImage(benchmark::State& state) {
  auto e = bench::MakeEngine();
  const std::vector<uint8_t> rows = Rows(false);
  std::vector<uint8_t> screen(kWidth * kHeight);
  const int x = static_cast<int>(state.range(0));
  for (auto _ : state) {
    DrawRunLengthImage(*e, screen.data(), {rows.data(), rows.size()}, kWidth, kHeight, x, 0, kWidth, kHeight, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_RunLengthImage)->Arg(0)->Arg(-320)->Unit(benchmark::kMicrosecond);

void BM_RunLengthRemapped(benchmark::State& state) {
  auto e = bench::MakeEngine();
  const std::vector<uint8_t> rows = Rows(false);
  std::vector<uint8_t> screen(kWidth * kHeight), table(256);
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  for (auto _ : state) {
    DrawRunLengthRemapped(*e, screen.data(), {rows.data(), rows.size()}, kWidth, kHeight, 0, 0, kWidth, kHeight,
                          nullptr, table.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_RunLengthRemapped)->Unit(benchmark::kMicrosecond);

void BM_RunLengthMask(benchmark::State& state) {
  auto e = bench::MakeEngine();
  const std::vector<uint8_t> rows = Rows(false);
  std::vector<uint8_t> plane(kWidth / 8 * kHeight);
  for (auto _ : state) {
    DrawRunLengthMask(*e, plane.data(), {rows.data(), rows.size()}, kWidth, kHeight, 3, 0, kWidth, kHeight, nullptr, 2);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_RunLengthMask)->Unit(benchmark::kMicrosecond);

void BM_AuxImage(benchmark::State& state) {
  auto e = bench::MakeEngine();
  const std::vector<uint8_t> rows = Rows(true);
  std::vector<uint8_t> front(kWidth * kHeight), back(kWidth * kHeight, 3);
  for (auto _ : state) {
    DrawAuxImage(*e, front.data(), back.data(), {rows.data(), rows.size()}, kWidth, kHeight, 0, 0, kWidth, kHeight,
                 nullptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_AuxImage)->Unit(benchmark::kMicrosecond);

// The reference: memcpy of one 640 x 480 screen.
void BM_RunLengthMemcpyScreen(benchmark::State& state) {
  std::vector<uint8_t> src(kWidth * kHeight, 7), dst(kWidth * kHeight);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_RunLengthMemcpyScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm
