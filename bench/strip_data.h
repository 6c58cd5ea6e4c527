// Strip data for the benchmarks: code streams with a picture's habits,
// written straight from the codecs' bit layout.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "packer/bit_writer.h"
#include "room/strip_codecs.h"

namespace qm::bench {

using Data = std::vector<uint8_t>;


// The data after the code byte of a strip of `pixels` pixels with the given
// code. The codes follow a picture's habits: a kept colour is mostly kept
// again (runs of about 7 pixels), changes are mostly small steps, and a
// tenth of the changes are new colours; run codes stand for longer flats.
inline Data MakeStrip(uint8_t code, int pixels, uint32_t seed) {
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
      BitWriter bits(out);
      for (int i = 1; i < pixels; ++i) {
        if (keepNext()) bits.Put(0, 1);
        else if (pct() < 90) bits.Put(pct() < 30 ? 0b111 : 0b011, 3);
        else bits.Put(0b01 | (rng() % (1u << c.colourBits)) << 2, 2 + c.colourBits);
      }
      bits.Flush();
      break;
    }
    case StripCodecKind::DeltaRun:
    case StripCodecKind::Delta: {
      const bool runs = c.kind == StripCodecKind::DeltaRun;
      out.push_back(static_cast<uint8_t>(rng()));
      BitWriter bits(out);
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
      bits.Flush();
      break;
    }
  }
  return out;
}

}  // namespace qm::bench
