#include "room/strip_codecs.h"

#include <cstring>

namespace qm {

namespace {


// A strip's bytes; reads at or past the end give 0 and are counted, so the
// decoder can tell afterwards whether it went past the end.
class ByteSource {
 public:
  ByteSource(const uint8_t* data, size_t available) : data_(data), available_(available) {}
  uint32_t Next() {
    const uint32_t b = pos_ < available_ ? data_[pos_] : 0u;
    ++pos_;
    return b;
  }
  size_t taken() const { return pos_; }
  bool Within() const { return pos_ <= available_; }

 private:
  const uint8_t* data_;
  size_t available_;
  size_t pos_ = 0;
};

// Bits are taken least significant first from a 32-bit buffer; new bytes
// enter above the bits still held.
class BitReader {
 public:
  explicit BitReader(ByteSource& src) : src_(src) {}
  void Load(int bytes) {
    for (int i = 0; i < bytes; ++i) Append();
  }
  // The step codec's top-up: one byte when 8 or fewer bits are held.
  void TopUp8() {
    if (held_ <= 8) Append();
  }
  // The delta codecs' top-up: two bytes when 16 or fewer bits are held.
  void TopUp16() {
    if (held_ <= 16) {
      Append();
      Append();
    }
  }
  uint32_t Bit() {
    const uint32_t b = buf_ & 1u;
    buf_ >>= 1;
    --held_;
    return b;
  }
  uint32_t Field(int w) {
    const uint32_t v = buf_ & ((1u << w) - 1u);
    buf_ >>= w;
    held_ -= w;
    return v;
  }
  // Whether every bit taken so far (the read-ahead excluded) lies before the end.
  bool Within(size_t available) const {
    const size_t usedBits = src_.taken() * 8 - static_cast<size_t>(held_);
    return usedBits <= available * 8;
  }

 private:
  void Append() {
    buf_ |= src_.Next() << held_;
    held_ += 8;
  }
  ByteSource& src_;
  uint32_t buf_ = 0;
  int held_ = 0;
};

// Calls next() once per pixel of a width x height block in the given order
// and writes what it returns (skipping the transparent colour when T).
template <StripOrder O, bool T, class Next>
inline void Emit(uint8_t* dst, int pitch, int width, int height, uint8_t transparentColour, Next& next) {
  const size_t step = static_cast<size_t>(pitch);
  if constexpr (O == StripOrder::Rows) {
    for (int y = 0; y < height; ++y) {
      uint8_t* row = dst + static_cast<size_t>(y) * step;
      for (int x = 0; x < width; ++x) {
        const uint8_t v = next();
        if (!T || v != transparentColour) row[x] = v;
      }
    }
  } else {
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        const uint8_t v = next();
        if (!T || v != transparentColour) dst[static_cast<size_t>(y) * step + x] = v;
      }
    }
  }
}

bool BitsValid(int colourBits) { return colourBits >= 1 && colourBits <= 8; }

template <StripOrder O, bool T>
StripStatus Step(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height, int bits,
                 uint8_t transparentColour) {
  ByteSource src(data, available);
  uint8_t col = static_cast<uint8_t>(src.Next());
  BitReader br(src);
  br.Load(1);
  int d = 1;
  bool first = true;
  // Per pixel: top up, place, then read the code that gives the next pixel.
  // The code after the last pixel is never needed, so it is not read.
  auto next = [&]() -> uint8_t {
    if (!first) {
      if (br.Bit()) {
        if (!br.Bit()) {
          br.TopUp8();
          col = static_cast<uint8_t>(br.Field(bits));
          d = 1;
        } else {
          if (br.Bit()) d = -d;
          col = static_cast<uint8_t>(col - d);
        }
      }
    }
    first = false;
    br.TopUp8();
    return col;
  };
  Emit<O, T>(dst, pitch, kStripWidth, height, transparentColour, next);
  return br.Within(available) ? StripStatus::Ok : StripStatus::OutOfData;
}

// The delta-run codec (Runs) and the delta codec (no runs) over a width x
// height block in rows order.
template <bool Runs, bool T>
StripStatus Delta(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int width, int height, int bits,
                  uint8_t transparentColour) {
  ByteSource src(data, available);
  uint8_t col = static_cast<uint8_t>(src.Next());
  BitReader br(src);
  br.Load(3);
  uint32_t run = 0;  // pixels still owed by a run code
  bool first = true;
  auto next = [&]() -> uint8_t {
    if (first) {
      first = false;
      return col;
    }
    if (Runs && run != 0) {
      --run;
      return col;
    }
    br.TopUp16();
    if (br.Bit()) {
      if (!br.Bit()) {
        col = static_cast<uint8_t>(br.Field(bits));
      } else {
        const uint32_t v = br.Field(3);
        if constexpr (Runs) {
          if (v != 4) {
            col = static_cast<uint8_t>(col + v - 4);
          } else {
            // This pixel and the count's further ones (a count of 0 places one).
            const uint32_t m = br.Field(8);
            run = m != 0 ? m - 1 : 0;
          }
        } else {
          col = static_cast<uint8_t>(v < 4 ? col + v - 4 : col + v - 3);
        }
      }
    }
    return col;
  };
  Emit<StripOrder::Rows, T>(dst, pitch, width, height, transparentColour, next);
  return br.Within(available) ? StripStatus::Ok : StripStatus::OutOfData;
}

template <bool T>
StripStatus ByteRun(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
                    uint8_t transparentColour) {
  ByteSource src(data, available);
  uint32_t left = 0;  // pixels left in the current packet
  bool repeat = false;
  uint8_t colour = 0;
  // Literal bytes are taken one per pixel, so a count that overshoots the
  // strip reads no byte past its last pixel.
  auto next = [&]() -> uint8_t {
    if (left == 0) {
      const uint32_t k = src.Next();
      left = (k >> 1) + 1;
      repeat = (k & 1u) != 0;
      if (repeat) colour = static_cast<uint8_t>(src.Next());
    }
    --left;
    return repeat ? colour : static_cast<uint8_t>(src.Next());
  };
  Emit<StripOrder::Rows, T>(dst, pitch, kStripWidth, height, transparentColour, next);
  return src.Within() ? StripStatus::Ok : StripStatus::OutOfData;
}

// One z-plane run-length stream, a byte per row.
class ZRows {
 public:
  ZRows(const uint8_t* data, size_t available) : src_(data, available) {}
  uint8_t Next() {
    if (left_ == 0) {
      const uint32_t k = src_.Next();
      repeat_ = k >= 128;
      const uint32_t count = repeat_ ? k - 128 : k;
      left_ = count != 0 ? count : UINT32_MAX;  // 0: to the end of the strip
      if (repeat_) value_ = static_cast<uint8_t>(src_.Next());
    }
    --left_;
    return repeat_ ? value_ : static_cast<uint8_t>(src_.Next());
  }
  bool Within() const { return src_.Within(); }

 private:
  ByteSource src_;
  uint32_t left_ = 0;
  bool repeat_ = false;
  uint8_t value_ = 0;
};

}  // namespace

std::optional<StripCodec> StripCodecFor(uint8_t code) {
  using K = StripCodecKind;
  using O = StripOrder;
  if (code == 1) return StripCodec{K::Uncompressed, O::Rows, 0, false};
  if (code == 8 || code == 9) return StripCodec{K::ByteRun, O::Rows, 0, code == 8};
  // The other codecs: the tens give the codec, the units the colour bits 4..8.
  const int bits = code % 10;
  if (bits < 4 || bits > 8) return std::nullopt;
  switch (code / 10) {
    case 1: return StripCodec{K::Step, O::Columns, bits, false};
    case 2: return StripCodec{K::Step, O::Rows, bits, false};
    case 3: return StripCodec{K::Step, O::Columns, bits, true};
    case 4: return StripCodec{K::Step, O::Rows, bits, true};
    case 6:
    case 10: return StripCodec{K::DeltaRun, O::Rows, bits, false};
    case 8:
    case 12: return StripCodec{K::DeltaRun, O::Rows, bits, true};
    case 13: return StripCodec{K::Delta, O::Rows, bits, false};
    case 14: return StripCodec{K::Delta, O::Rows, bits, true};
    default: return std::nullopt;
  }
}

StripStatus DecodeUncompressedStrip(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height) {
  if (height <= 0) return StripStatus::Ok;
  const size_t need = static_cast<size_t>(height) * kStripWidth;
  if (available >= need) {
    for (int y = 0; y < height; ++y)
      std::memcpy(dst + static_cast<size_t>(y) * static_cast<size_t>(pitch), data + static_cast<size_t>(y) * kStripWidth,
                  kStripWidth);
    return StripStatus::Ok;
  }
  ByteSource src(data, available);
  auto next = [&]() -> uint8_t { return static_cast<uint8_t>(src.Next()); };
  Emit<StripOrder::Rows, false>(dst, pitch, kStripWidth, height, 0, next);
  return StripStatus::OutOfData;
}

StripStatus DecodeByteRunStrip(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
                               bool transparent, uint8_t transparentColour) {
  if (height <= 0) return StripStatus::Ok;
  return transparent ? ByteRun<true>(data, available, dst, pitch, height, transparentColour)
                     : ByteRun<false>(data, available, dst, pitch, height, transparentColour);
}

StripStatus DecodeStepStrip(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
                            StripOrder order, int colourBits, bool transparent, uint8_t transparentColour) {
  if (!BitsValid(colourBits)) return StripStatus::NoCodec;
  if (height <= 0) return StripStatus::Ok;
  const int b = colourBits;
  const uint8_t t = transparentColour;
  if (order == StripOrder::Rows)
    return transparent ? Step<StripOrder::Rows, true>(data, available, dst, pitch, height, b, t)
                       : Step<StripOrder::Rows, false>(data, available, dst, pitch, height, b, t);
  return transparent ? Step<StripOrder::Columns, true>(data, available, dst, pitch, height, b, t)
                     : Step<StripOrder::Columns, false>(data, available, dst, pitch, height, b, t);
}

StripStatus DecodeDeltaRunStrip(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
                                int colourBits, bool transparent, uint8_t transparentColour) {
  if (!BitsValid(colourBits)) return StripStatus::NoCodec;
  if (height <= 0) return StripStatus::Ok;
  return transparent
             ? Delta<true, true>(data, available, dst, pitch, kStripWidth, height, colourBits, transparentColour)
             : Delta<true, false>(data, available, dst, pitch, kStripWidth, height, colourBits, transparentColour);
}

StripStatus DecodeDeltaStrip(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
                             int colourBits, bool transparent, uint8_t transparentColour) {
  if (!BitsValid(colourBits)) return StripStatus::NoCodec;
  if (height <= 0) return StripStatus::Ok;
  return transparent
             ? Delta<false, true>(data, available, dst, pitch, kStripWidth, height, colourBits, transparentColour)
             : Delta<false, false>(data, available, dst, pitch, kStripWidth, height, colourBits, transparentColour);
}

StripStatus DecodeDeltaPicture(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int width, int height,
                               int colourBits) {
  if (!BitsValid(colourBits)) return StripStatus::NoCodec;
  if (width <= 0 || height <= 0) return StripStatus::Ok;
  return Delta<false, false>(data, available, dst, pitch, width, height, colourBits, 0);
}

StripStatus DecodeBitmapPicture(uint8_t code, const uint8_t* data, size_t available, uint8_t* dst, int pitch,
                                int width, int height) {
  if (code >= 134 && code <= 138) return DecodeDeltaPicture(data, available, dst, pitch, width, height, code - 130);
  if (code >= 144 && code <= 148) return DecodeDeltaPicture(data, available, dst, pitch, width, height, code - 140);
  return StripStatus::NoCodec;
}

StripStatus DecodeStrip(uint8_t code, const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
                        uint8_t transparentColour) {
  const std::optional<StripCodec> c = StripCodecFor(code);
  if (!c) return StripStatus::NoCodec;
  const uint8_t t = transparentColour;
  switch (c->kind) {
    case StripCodecKind::Uncompressed: return DecodeUncompressedStrip(data, available, dst, pitch, height);
    case StripCodecKind::ByteRun: return DecodeByteRunStrip(data, available, dst, pitch, height, c->transparent, t);
    case StripCodecKind::Step:
      return DecodeStepStrip(data, available, dst, pitch, height, c->order, c->colourBits, c->transparent, t);
    case StripCodecKind::DeltaRun:
      return DecodeDeltaRunStrip(data, available, dst, pitch, height, c->colourBits, c->transparent, t);
    case StripCodecKind::Delta:
      return DecodeDeltaStrip(data, available, dst, pitch, height, c->colourBits, c->transparent, t);
  }
  return StripStatus::NoCodec;
}

StripStatus DecodeStripAt(const uint8_t* strip, size_t available, uint8_t* dst, int pitch, int height,
                          uint8_t transparentColour) {
  if (available == 0) return StripStatus::OutOfData;
  return DecodeStrip(strip[0], strip + 1, available - 1, dst, pitch, height, transparentColour);
}

StripStatus DecodeZPlaneStrip(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
                              ZPlaneMode mode) {
  ZRows z(data, available);
  const size_t step = static_cast<size_t>(pitch);
  if (mode == ZPlaneMode::Or) {
    for (int y = 0; y < height; ++y) dst[static_cast<size_t>(y) * step] |= z.Next();
  } else {
    for (int y = 0; y < height; ++y) dst[static_cast<size_t>(y) * step] = z.Next();
  }
  return z.Within() ? StripStatus::Ok : StripStatus::OutOfData;
}

StripStatus DecodeZPlaneStripMasked(const uint8_t* data, size_t available, const uint8_t* mask,
                                    size_t maskAvailable, uint8_t* dst, int pitch, int height) {
  ZRows z(data, available);
  ZRows t(mask, maskAvailable);
  const size_t step = static_cast<size_t>(pitch);
  for (int y = 0; y < height; ++y) {
    uint8_t& p = dst[static_cast<size_t>(y) * step];
    const uint8_t zb = z.Next();
    const uint8_t tb = t.Next();
    p = static_cast<uint8_t>((p & ~tb) | (zb & tb));
  }
  return z.Within() && t.Within() ? StripStatus::Ok : StripStatus::OutOfData;
}

}  // namespace qm
