// Strip decoding throughput per codec family, on one 8 x 480 strip and on a
// full screen of 80 strips (pitch 640), in bytes of output per second, next
// to memcpy of the same number of bytes. The strips are code streams made to
// look like pictures' (see MakeStrip); each strip of a screen is different.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "room/strip_codecs.h"

namespace qm {
namespace {

using Data = std::vector<uint8_t>;

constexpr int kHeight = 480;
constexpr int kPixels = 8 * kHeight;
constexpr int kPitch = 640;
constexpr int kStrips = 80;

class BitSink {
 public:
  explicit BitSink(Data& out) : out_(out) {}
  void Put(uint32_t v, int w) {
    acc_ |= v << n_;
    n_ += w;
    for (; n_ >= 8; n_ -= 8, acc_ >>= 8) out_.push_back(static_cast<uint8_t>(acc_));
  }
  ~BitSink() {
    if (n_ > 0) out_.push_back(static_cast<uint8_t>(acc_));
  }

 private:
  Data& out_;
  uint32_t acc_ = 0;
  int n_ = 0;
};

// The data after the code byte of a strip of `pixels` pixels with the given
// code. The codes follow a picture's habits: a kept colour is mostly kept
// again (runs of about 7 pixels), changes are mostly small steps, and a
// tenth of the changes are new colours; run codes stand for longer flats.
Data MakeStrip(uint8_t code, int pixels, uint32_t seed) {
  std::mt19937 rng(seed);
  auto pct = [&] { return static_cast<int>(rng() % 100); };
  bool kept = true;
  auto keepNext = [&] { return kept = pct() < (kept ? 85 : 45); };
  Data out;
  const StripCodec c = *StripCodecFor(code);
  switch (c.kind) {
    case StripCodecKind::Uncompressed:
      for (int i = 0; i < pixels; ++i) out.push_back(static_cast<uint8_t>(rng()));
      break;
    case StripCodecKind::ByteRun:
      for (int i = 0; i < pixels;) {
        const int m = pct() < 50 ? 3 + static_cast<int>(rng() % 38) : 1 + static_cast<int>(rng() % 12);
        if (m >= 3) {
          out.push_back(static_cast<uint8_t>(((m - 1) << 1) | 1));
          out.push_back(static_cast<uint8_t>(rng()));
        } else {
          out.push_back(static_cast<uint8_t>((m - 1) << 1));
          for (int k = 0; k < m; ++k) out.push_back(static_cast<uint8_t>(rng()));
        }
        i += m;
      }
      break;
    case StripCodecKind::Step: {
      out.push_back(static_cast<uint8_t>(rng()));
      BitSink bits(out);
      for (int i = 1; i < pixels; ++i) {
        if (keepNext()) bits.Put(0, 1);
        else if (pct() < 90) bits.Put(pct() < 30 ? 0b111 : 0b011, 3);
        else bits.Put(0b01 | (rng() % (1u << c.colourBits)) << 2, 2 + c.colourBits);
      }
      break;
    }
    case StripCodecKind::DeltaRun:
    case StripCodecKind::Delta: {
      const bool runs = c.kind == StripCodecKind::DeltaRun;
      out.push_back(static_cast<uint8_t>(rng()));
      BitSink bits(out);
      for (int i = 1; i < pixels;) {
        int placed = 1;
        const int r = pct();
        if (runs && r < 2) {
          placed = 14 + static_cast<int>(rng() % 100);
          bits.Put(0b11 | 4u << 2 | static_cast<uint32_t>(placed) << 5, 13);
        } else if (keepNext()) {
          bits.Put(0, 1);
        } else if (r < 90) {
          uint32_t v = rng() % 8;
          if (runs && v == 4) v = 5;
          bits.Put(0b11 | v << 2, 5);
        } else {
          bits.Put(0b01 | (rng() % (1u << c.colourBits)) << 2, 2 + c.colourBits);
        }
        i += placed;
      }
      break;
    }
  }
  return out;
}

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
    for (int i = 0; i < kStrips; ++i) {
      const Data& d = strips[i];
      benchmark::DoNotOptimize(DecodeStrip(code, d.data(), d.size(), screen.data() + 8 * i, kPitch, kHeight, 0));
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
