#include "room/strip_codecs.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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
StripStatus StepByPixel(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height, int bits,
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
StripStatus DeltaByPixel(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int width, int height, int bits,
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
StripStatus ByteRunByPixel(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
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

// --- word-at-a-time decoding ---
// The decoders below give the same pixels and status as the per-pixel ones
// above (which remain for shapes the fast ones do not take): they decode into
// a linear buffer of whole rows (or columns), taking runs and several short
// codes at once, and then copy the buffer to the destination.

constexpr int kStripChunk = 4096;  // bytes of the linear buffer

uint64_t FromLittleEndian(uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap64(v);
#else
  return v;
#endif
}

constexpr uint64_t kEveryByte = 0x0101010101010101ull;

// A strip's bits, least significant first, read a machine word at a time.
// Bytes at or past the end read as 0. Bits above `held` in the buffer are
// either 0 or the true bits of the bytes from `pos` on, so ORing a word in
// again is harmless.
class WideBits {
 public:
  WideBits(const uint8_t* data, size_t available, size_t start) : data_(data), available_(available), pos_(start) {}
  // At least 49 bits held afterwards.
  void Refill() {
    if (available_ >= 8 && pos_ <= available_ - 8) {
      uint64_t w;
      std::memcpy(&w, data_ + pos_, 8);
      buf_ |= FromLittleEndian(w) << held_;
      pos_ += static_cast<size_t>((63 - held_) >> 3);
      held_ |= 56;
    } else {
      while (held_ <= 48) {
        buf_ |= static_cast<uint64_t>(pos_ < available_ ? data_[pos_] : 0u) << held_;
        ++pos_;
        held_ += 8;
      }
    }
  }
  int held() const { return held_; }
  uint64_t Peek() const { return buf_; }
  void Skip(int n) {
    buf_ >>= n;
    held_ -= n;
  }
  uint32_t Take(int n) {
    const uint32_t v = static_cast<uint32_t>(buf_ & ((uint64_t{1} << n) - 1u));
    Skip(n);
    return v;
  }
  // Whether every bit taken so far, from the start of the data, lies before the end.
  bool Within() const { return pos_ * 8 - static_cast<size_t>(held_) <= available_ * 8; }

 private:
  const uint8_t* data_;
  size_t available_;
  size_t pos_;
  uint64_t buf_ = 0;
  int held_ = 0;
};

// Up to eight pixels of short codes decoded at once, by a table looked up by
// the next bits. It gives the pixels' colours as byte offsets from the colour
// before them (pixel k in byte k), how many pixels, and how many bits they
// take. A new colour code that fits in the bits looked at is taken in too
// (the first of a step): from it on, the offsets are the colours themselves.
// Count 0: the next code must be read bit by bit (a new colour, a run, or a
// code longer than the bits looked at).
constexpr int kCodeRunPixels = 8;
constexpr uint32_t kCodeRunAllRelative = 16;

constexpr int kDeltaLookBits = 10;
constexpr int kStepLookBits = 10;

// Tables for new colour fields of 4 to 8 bits take in the new colour codes
// that fit in the bits looked at; the table of width 0 (for the other widths)
// leaves them to be read bit by bit.
constexpr int kFirstTableWidth = 4, kLastTableWidth = 8;
constexpr int kCodeRunTables = kLastTableWidth - kFirstTableWidth + 2;
constexpr int CodeRunTableFor(int colourBits) {
  return colourBits >= kFirstTableWidth && colourBits <= kLastTableWidth ? colourBits - kFirstTableWidth + 1 : 0;
}
constexpr int CodeRunTableWidth(int table) { return table == 0 ? 0 : table + kFirstTableWidth - 1; }

// A table as the decoders keep it. Each step is one word, all a look-up
// waits for, apart from the pixels' part, so that it stays in the nearest
// cache while a strip is written:
//   bits 0..7    the bits the step takes
//   bits 8..15   how many pixels it gives
//   bits 16..31  the byte offset in kCodeRunKeeps of the mask that keeps the
//                colour before the step in the pixels before its new colour
//   bits 32..63  the first entry of the table half for the next step (the
//                step codec's reversed direction), 0 otherwise
// A step of no pixels takes no bits and leaves the colour and the half as
// they are, so that the decoder may run past it and look once at the end.
// The pixels' part, two words a step: the offsets, then the offset of the
// colour after them in every byte.
template <size_t N>
struct CodeRunTable {
  std::array<uint64_t, N> steps{};
  std::array<uint64_t, 2 * N> lanes{};
};

// A step as the table builders gather it.
struct CodeRunBuilder {
  int count = 0, pos = 0;
  uint32_t off = 0;  // the offset of the last pixel
  uint64_t offsets = 0;
  uint32_t relative = kCodeRunAllRelative;

  // A new colour code ('1', '0', then `width` bits) at `pos` of `idx`, when
  // it fits in `lookBits` and the step has none yet.
  constexpr bool TakeNewColour(uint32_t idx, int lookBits, int width) {
    if (width == 0 || relative != kCodeRunAllRelative || pos + 2 + width > lookBits) return false;
    relative = static_cast<uint32_t>(count);
    off = (idx >> (pos + 2)) & ((1u << width) - 1u);
    pos += 2 + width;
    return true;
  }
  constexpr void Place() {
    offsets |= static_cast<uint64_t>(off & 0xFFu) << (8 * count);
    ++count;
  }
  template <size_t N>
  constexpr void Write(CodeRunTable<N>& t, size_t idx, uint64_t nextHalf) const {
    t.steps[idx] = static_cast<uint64_t>(count > 0 ? pos : 0) | static_cast<uint64_t>(count) << 8 |
                   static_cast<uint64_t>(16 * (count > 0 ? relative : kCodeRunAllRelative)) << 16 | nextHalf << 32;
    t.lanes[2 * idx] = offsets;
    t.lanes[2 * idx + 1] = (off & 0xFFu) * 0x0101010101010101ull;
  }
};

using DeltaRunTable = CodeRunTable<1 << kDeltaLookBits>;
using StepRunTable = CodeRunTable<2 << kStepLookBits>;

template <bool Runs>
constexpr DeltaRunTable DeltaCodeRuns(int width) {
  DeltaRunTable t;
  for (uint32_t idx = 0; idx < (1u << kDeltaLookBits); ++idx) {
    CodeRunBuilder r;
    while (r.count < kCodeRunPixels && r.pos < kDeltaLookBits) {
      const int pos = r.pos;
      if ((idx >> pos) & 1u) {
        if (!((idx >> (pos + 1)) & 1u)) {
          if (!r.TakeNewColour(idx, kDeltaLookBits, width)) break;
        } else {
          if (pos + 5 > kDeltaLookBits) break;
          const uint32_t v = (idx >> (pos + 2)) & 7u;
          if (Runs && v == 4) break;
          r.off += (Runs || v >= 4) ? v + (Runs ? 252u : 253u) : v + 252u;
          r.pos += 5;
        }
      } else {
        r.pos += 1;
      }
      r.Place();
    }
    r.Write(t, idx, 0);
  }
  return t;
}

// Indexed by the next bits, plus 1 << kStepLookBits while the direction is reversed.
constexpr StepRunTable StepCodeRuns(int width) {
  StepRunTable t;
  for (uint32_t idx = 0; idx < (2u << kStepLookBits); ++idx) {
    CodeRunBuilder r;
    const uint32_t bits = idx & ((1u << kStepLookBits) - 1u);
    uint32_t d = (idx >> kStepLookBits) ? 255u : 1u;  // the step subtracted, modulo 256
    while (r.count < kCodeRunPixels && r.pos < kStepLookBits) {
      const int pos = r.pos;
      if ((bits >> pos) & 1u) {
        if (!((bits >> (pos + 1)) & 1u)) {
          if (!r.TakeNewColour(bits, kStepLookBits, width)) break;
          d = 1u;
        } else {
          if (pos + 3 > kStepLookBits) break;
          if ((bits >> (pos + 2)) & 1u) d = 256u - d;
          r.off += 256u - d;
          r.pos += 3;
        }
      } else {
        r.pos += 1;
      }
      r.Place();
    }
    r.Write(t, idx, d == 255u ? 1u << kStepLookBits : 0u);
  }
  return t;
}

// Each table a constant of its own, so that each is one constant evaluation.
template <int K>
constexpr DeltaRunTable kDeltaTable = DeltaCodeRuns<false>(CodeRunTableWidth(K));
template <int K>
constexpr DeltaRunTable kDeltaRunTable = DeltaCodeRuns<true>(CodeRunTableWidth(K));
template <int K>
constexpr StepRunTable kStepTable = StepCodeRuns(CodeRunTableWidth(K));
static_assert(kCodeRunTables == 6);
constexpr const DeltaRunTable* kDeltaRuns[kCodeRunTables] = {&kDeltaTable<0>, &kDeltaTable<1>, &kDeltaTable<2>,
                                                             &kDeltaTable<3>, &kDeltaTable<4>, &kDeltaTable<5>};
constexpr const DeltaRunTable* kDeltaRunRuns[kCodeRunTables] = {&kDeltaRunTable<0>, &kDeltaRunTable<1>,
                                                                &kDeltaRunTable<2>, &kDeltaRunTable<3>,
                                                                &kDeltaRunTable<4>, &kDeltaRunTable<5>};
constexpr const StepRunTable* kStepRuns[kCodeRunTables] = {&kStepTable<0>, &kStepTable<1>, &kStepTable<2>,
                                                           &kStepTable<3>, &kStepTable<4>, &kStepTable<5>};

// Mask n (n 0..8, at byte offset 16 n): byte k all ones for k < n; mask
// kCodeRunAllRelative: every byte.
struct alignas(16) CodeRunKeeps {
  uint8_t bytes[16 * (kCodeRunAllRelative + 1)] = {};
};
constexpr CodeRunKeeps MakeCodeRunKeeps() {
  CodeRunKeeps keeps{};
  for (uint32_t n = 0; n <= kCodeRunAllRelative; ++n)
    for (uint32_t k = 0; k < 16; ++k)
      keeps.bytes[16 * n + k] = (k < n && (n == kCodeRunAllRelative || k < 8)) ? 0xFF : 0;
  return keeps;
}
constexpr CodeRunKeeps kCodeRunKeeps = MakeCodeRunKeeps();

// Sixteen pixels' bytes in a vector register, and the same as two words.
typedef uint8_t StripLanes __attribute__((vector_size(16)));
typedef uint64_t StripWords __attribute__((vector_size(16)));

// The decoders' steps are inlined into their loops, so that the state they
// share stays in registers.
#define QM_STRIP_INLINE inline __attribute__((always_inline))

// One strip's place in its table steps: the colour before the next step in
// every byte, the table half, where the next step writes, and the last step.
struct CodeRunLane {
  StripLanes colour;
  uint64_t half;
  uint8_t* at;
  uint64_t step = 0xFF00u;  // as if the last step gave pixels
};

template <bool Step, size_t N>
QM_STRIP_INLINE void PutCodeRun(const CodeRunTable<N>& table, uint64_t lookMask, WideBits& b, CodeRunLane& l) {
  const uint64_t index = (b.Peek() & lookMask) + l.half;
  l.step = table.steps[index];
  StripLanes offsets, keep;
  std::memcpy(&offsets, &table.lanes[2 * index], 16);
  std::memcpy(&keep, kCodeRunKeeps.bytes + ((l.step >> 16) & 0xFFFFu), 16);
  const StripLanes pixels = (l.colour & keep) + offsets;
  std::memcpy(l.at, &pixels, 8);
  l.colour = reinterpret_cast<StripLanes>(
      __builtin_shufflevector(reinterpret_cast<StripWords>(pixels), reinterpret_cast<StripWords>(pixels), 1, 1));
  l.at += (l.step >> 8) & 0xFFu;
  b.Skip(static_cast<int>(l.step & 63u));
  if constexpr (Step) l.half = l.step >> 32;
}

// Table steps from `out + i` while eight pixels fit, until a step gives no
// pixel; four steps a refill, with no look between them, while 32 pixels
// fit (at most 10 bits a step, at least 49 held after a refill, so that no
// refill waits on the step before it). Each step writes eight bytes: the
// colour before it (kept where the mask says) plus the offsets. Returns the
// colour after the last pixel. Reversed: the step codec's direction, in and
// out.
template <bool Step, size_t N>
QM_STRIP_INLINE uint8_t PutCodeRuns(const CodeRunTable<N>& table, int lookBits, WideBits& b, uint8_t* out, int& i,
                                    int n, uint8_t c, bool& reversed) {
  const uint64_t lookMask = (uint64_t{1} << lookBits) - 1u;
  CodeRunLane l{StripLanes{} + c, Step && reversed ? uint64_t{1} << lookBits : 0u, out + i};
  uint8_t* const end = out + n;
  for (;;) {
    if (end - l.at >= 4 * kCodeRunPixels) {
      b.Refill();
      PutCodeRun<Step>(table, lookMask, b, l);
      PutCodeRun<Step>(table, lookMask, b, l);
      PutCodeRun<Step>(table, lookMask, b, l);
      PutCodeRun<Step>(table, lookMask, b, l);
    } else if (end - l.at >= kCodeRunPixels) {
      b.Refill();
      PutCodeRun<Step>(table, lookMask, b, l);
    } else {
      break;
    }
    if (!(l.step & 0xFF00u)) break;
  }
  i = static_cast<int>(l.at - out);
  if constexpr (Step) reversed = l.half != 0;
  return l.colour[0];
}

// Eight pixels `src` over eight pixels `old`: each byte of `src` except those
// equal to the transparent colour.
uint64_t BlendOpaque(uint64_t src, uint64_t old, uint8_t transparentColour) {
  const uint64_t diff = src ^ (0x0101010101010101ull * transparentColour);
  // The high bit of each byte set where the pixel is not the transparent colour.
  const uint64_t high = (((diff & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | diff) & 0x8080808080808080ull;
  const uint64_t keep = (high >> 7) * 0xFF;
  return (src & keep) | (old & ~keep);
}

// Copies `rows` rows of `width` pixels from the linear buffer to the
// destination, skipping the transparent colour when T.
template <bool T>
void PutRows(const uint8_t* buf, uint8_t* dst, size_t pitch, int width, int rows, uint8_t transparentColour) {
  if (width == kStripWidth) {
    // Screen rows a pitch apart fall in few cache sets, so a strip's rows do
    // not all stay cached until the strip beside it is drawn. Every other
    // strip (by its place on the screen) goes bottom up, and so starts on the
    // rows the one before it left cached.
    ptrdiff_t bufStep = kStripWidth, dstStep = static_cast<ptrdiff_t>(pitch);
    if ((reinterpret_cast<uintptr_t>(dst) / kStripWidth) & 1u) {
      buf += static_cast<ptrdiff_t>(rows - 1) * bufStep;
      dst += static_cast<ptrdiff_t>(rows - 1) * dstStep;
      bufStep = -bufStep;
      dstStep = -dstStep;
    }
    int y = 0;
    if constexpr (T) {
      // Two rows at a time in one vector, each row loaded straight into its
      // half: stored to memory and read back wider, every pair would stall.
      const StripLanes transparent = StripLanes{} + transparentColour;
      for (; y + 2 <= rows; y += 2, buf += 2 * bufStep, dst += 2 * dstStep) {
        uint64_t s0, s1, o0, o1;
        std::memcpy(&s0, buf, 8);
        std::memcpy(&s1, buf + bufStep, 8);
        std::memcpy(&o0, dst, 8);
        std::memcpy(&o1, dst + dstStep, 8);
        const StripLanes src = reinterpret_cast<StripLanes>(StripWords{s0, s1});
        const StripLanes old = reinterpret_cast<StripLanes>(StripWords{o0, o1});
        const StripLanes keepOld = reinterpret_cast<StripLanes>(src == transparent);  // all ones where transparent
        const StripWords out = reinterpret_cast<StripWords>((src & ~keepOld) | (old & keepOld));
        const uint64_t out0 = out[0], out1 = out[1];
        std::memcpy(dst, &out0, 8);
        std::memcpy(dst + dstStep, &out1, 8);
      }
    }
    for (; y < rows; ++y, buf += bufStep, dst += dstStep) {
      uint64_t row;
      std::memcpy(&row, buf, 8);
      if constexpr (T) {
        uint64_t old;
        std::memcpy(&old, dst, 8);
        row = BlendOpaque(row, old, transparentColour);
      }
      std::memcpy(dst, &row, 8);
    }
    return;
  }
  for (int y = 0; y < rows; ++y, buf += width, dst += pitch) {
    if constexpr (!T) {
      std::memcpy(dst, buf, static_cast<size_t>(width));
    } else {
      int x = 0;
      for (; x + 8 <= width; x += 8) {
        uint64_t src, old;
        std::memcpy(&src, buf + x, 8);
        std::memcpy(&old, dst + x, 8);
        const uint64_t out = BlendOpaque(src, old, transparentColour);
        std::memcpy(dst + x, &out, 8);
      }
      for (; x < width; ++x)
        if (buf[x] != transparentColour) dst[x] = buf[x];
    }
  }
}

// How decoded bytes go over the destination's: in their place, in their
// place but for the transparent colour, or ORed in (z-planes).
enum class Over : uint8_t { Opaque, Transparent, Or };

// Eight pixels (byte k of `v` at dst + k) over the eight at `dst`.
template <Over M>
void PutEightPixels(uint8_t* dst, uint64_t v, uint8_t transparentColour) {
  if constexpr (M != Over::Opaque) {
    uint64_t old;
    std::memcpy(&old, dst, 8);
    v = M == Over::Or ? v | old : BlendOpaque(v, old, transparentColour);
  }
  std::memcpy(dst, &v, 8);
}

// Eight columns of `height` pixels, each top to bottom, as rows: eight rows
// at a time by transposing an 8 x 8 block of bytes in vector registers
// (bytes interleaved, then pairs, then quads).
template <Over M>
void PutColumns(const uint8_t* buf, uint8_t* dst, size_t pitch, int height, uint8_t transparentColour) {
  const size_t h = static_cast<size_t>(height);
  size_t y = 0;
  for (; y + 8 <= h; y += 8) {
    // a[k] bytes 0..7: column k, rows y..y+7.
    // Each loaded straight into the low half of a register: bytes stored to
    // memory and read back as a wider vector would stall on every block.
    StripLanes a[8];
#pragma GCC unroll 8
    for (size_t k = 0; k < 8; ++k) {
      uint64_t column;
      std::memcpy(&column, buf + k * h + y, 8);
      a[k] = reinterpret_cast<StripLanes>(StripWords{column, 0});
    }
    StripLanes t[4], u[4], v[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
      t[k] = __builtin_shufflevector(a[2 * k], a[2 * k + 1], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
#pragma GCC unroll 2
    for (int k = 0; k < 4; k += 2) {
      u[k] = __builtin_shufflevector(t[k], t[k + 1], 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
      u[k + 1] = __builtin_shufflevector(t[k], t[k + 1], 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
    }
    // u[0]: rows 0..3 of columns 0..3; u[1]: rows 4..7 of them; u[2], u[3]: the same of columns 4..7.
#pragma GCC unroll 2
    for (int k = 0; k < 2; ++k) {
      v[2 * k] = __builtin_shufflevector(u[k], u[k + 2], 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
      v[2 * k + 1] = __builtin_shufflevector(u[k], u[k + 2], 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31);
    }
    // v[j]: rows y + 2j and y + 2j + 1.
#pragma GCC unroll 4
    for (size_t j = 0; j < 4; ++j) {
      const StripWords rows = reinterpret_cast<StripWords>(v[j]);
      PutEightPixels<M>(dst + (y + 2 * j) * pitch, rows[0], transparentColour);
      PutEightPixels<M>(dst + (y + 2 * j + 1) * pitch, rows[1], transparentColour);
    }
  }
  for (; y < h; ++y) {
    uint8_t row[8];
    for (size_t x = 0; x < kStripWidth; ++x) row[x] = buf[x * h + y];
    uint64_t v;
    std::memcpy(&v, row, 8);
    PutEightPixels<M>(dst + y * pitch, v, transparentColour);
  }
}

// The table-stepped decoders' state between chunks, and the same in locals
// while a chunk is written (the byte stores to the chunk could otherwise
// alias it). A chunk is written in passes: a pending run, or table steps
// and then one code bit by bit.
struct CodeRunState {
  WideBits b;
  uint8_t c;
  bool reversed = false;  // the step codec's step is -1 (the colour goes up)
  uint32_t left = 0;      // pixels of a run still to write
};

// The delta, delta-run and step codecs' decoder.
template <StripCodecKind K>
struct CodeRunPixels {
  static constexpr bool kStep = K == StripCodecKind::Step;
  static constexpr bool kRuns = K == StripCodecKind::DeltaRun;
  static constexpr int kLookBits = kStep ? kStepLookBits : kDeltaLookBits;
  using Table = std::conditional_t<kStep, StepRunTable, DeltaRunTable>;
  CodeRunState state;
  int colourBits;
  bool first = true;

  const Table& CodeRuns() const {
    if constexpr (kStep) return *kStepRuns[CodeRunTableFor(colourBits)];
    else return *(kRuns ? kDeltaRunRuns : kDeltaRuns)[CodeRunTableFor(colourBits)];
  }
  static bool Stepping(const CodeRunState& l) { return !kRuns || l.left == 0; }

  QM_STRIP_INLINE void Pass(const Table& table, CodeRunState& l, uint8_t* out, int& i, int n) const {
    if (kRuns && l.left != 0) {
      const int k = l.left < static_cast<uint32_t>(n - i) ? static_cast<int>(l.left) : n - i;
      const uint64_t pattern = l.c * kEveryByte;
      for (int j = 0; j < k; j += 8) std::memcpy(out + i + j, &pattern, 8);
      i += k;
      l.left -= static_cast<uint32_t>(k);
      return;
    }
    l.c = PutCodeRuns<kStep>(table, kLookBits, l.b, out, i, n, l.c, l.reversed);
    if (i < n) Code(l, out, i);
  }

  QM_STRIP_INLINE void Code(CodeRunState& l, uint8_t* out, int& i) const {
    WideBits& b = l.b;
    if (b.held() < 16) b.Refill();
    if (b.Take(1)) {
      if (!b.Take(1)) {
        l.c = static_cast<uint8_t>(b.Take(colourBits));
        l.reversed = false;
      } else if constexpr (kStep) {
        if (b.Take(1)) l.reversed = !l.reversed;
        l.c = static_cast<uint8_t>(l.reversed ? l.c + 1 : l.c - 1);
      } else {
        const uint32_t v = b.Take(3);
        if constexpr (kRuns) {
          if (v != 4) {
            l.c = static_cast<uint8_t>(l.c + v - 4);
          } else {
            const uint32_t m = b.Take(8);
            l.left = m != 0 ? m - 1 : 0;
          }
        } else {
          l.c = static_cast<uint8_t>(v < 4 ? l.c + v - 4 : l.c + v - 3);
        }
      }
    }
    out[i++] = l.c;
  }
};
using DeltaPixels = CodeRunPixels<StripCodecKind::Delta>;
using DeltaRunPixels = CodeRunPixels<StripCodecKind::DeltaRun>;
using StepPixels = CodeRunPixels<StripCodecKind::Step>;

// A decoder at the start of a strip's data: its first byte is the first colour.
template <class Pixels>
Pixels StartPixels(const uint8_t* data, size_t available, int colourBits) {
  return Pixels{{WideBits(data, available, 1), available ? data[0] : uint8_t{0}}, colourBits};
}

// The first pixel of a strip is its colour byte. Returns the state to work on.
template <class Pixels>
CodeRunState BeginChunk(Pixels& d, uint8_t* out, int n, int& i) {
  i = 0;
  if (d.first && n > 0) {
    out[i++] = d.state.c;
    d.first = false;
  }
  return d.state;
}

template <class Pixels>
void DecodeChunk(Pixels& d, uint8_t* out, int n) {
  const auto& table = d.CodeRuns();
  int i;
  CodeRunState l = BeginChunk(d, out, n, i);
  while (i < n) d.Pass(table, l, out, i, n);
  d.state = l;
}

// Two strips' table steps side by side. Each strip's steps wait on the one
// before them, so two independent strips keep the processor twice as busy.
// Runs while both strips have 32 pixels to go and neither last step was
// empty; afterwards `next0` / `next1` say how each strip goes on. At least
// one of them is not Steps.
enum class LaneNext : uint8_t {
  Steps,  // more table steps
  Code,   // the next code bit by bit (the last step gave no pixel)
  Alone,  // fewer than 32 pixels are left: the strip finishes on its own
};

// The bits are copied to locals: the pixel stores could otherwise alias them.
template <class Pixels0, class Pixels1>
void PutCodeRunsTwo(const typename Pixels0::Table& table0, CodeRunState& s0, uint8_t* out0, int& i0,
                    const typename Pixels1::Table& table1, CodeRunState& s1, uint8_t* out1, int& i1, int n,
                    LaneNext& next0, LaneNext& next1) {
  constexpr bool kStep0 = Pixels0::kStep, kStep1 = Pixels1::kStep;
  constexpr int kLook0 = Pixels0::kLookBits, kLook1 = Pixels1::kLookBits;
  constexpr uint64_t kMask0 = (uint64_t{1} << kLook0) - 1u, kMask1 = (uint64_t{1} << kLook1) - 1u;
  WideBits b0 = s0.b, b1 = s1.b;
  CodeRunLane l0{StripLanes{} + s0.c, kStep0 && s0.reversed ? uint64_t{1} << kLook0 : 0u, out0 + i0};
  CodeRunLane l1{StripLanes{} + s1.c, kStep1 && s1.reversed ? uint64_t{1} << kLook1 : 0u, out1 + i1};
  uint8_t* const end0 = out0 + n;
  uint8_t* const end1 = out1 + n;
  constexpr int kRoom = 4 * kCodeRunPixels;
  while (end0 - l0.at >= kRoom && end1 - l1.at >= kRoom) {
    b0.Refill();
    b1.Refill();
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      PutCodeRun<kStep0>(table0, kMask0, b0, l0);
      PutCodeRun<kStep1>(table1, kMask1, b1, l1);
    }
    if (!(l0.step & 0xFF00u) || !(l1.step & 0xFF00u)) break;
  }
  const auto next = [&](const CodeRunLane& l, uint8_t* end) {
    return !(l.step & 0xFF00u) ? LaneNext::Code : end - l.at < kRoom ? LaneNext::Alone : LaneNext::Steps;
  };
  next0 = next(l0, end0);
  next1 = next(l1, end1);
  s0.b = b0;
  s1.b = b1;
  i0 = static_cast<int>(l0.at - out0);
  i1 = static_cast<int>(l1.at - out1);
  s0.c = l0.colour[0];
  s1.c = l1.colour[0];
  if constexpr (kStep0) s0.reversed = l0.half != 0;
  if constexpr (kStep1) s1.reversed = l1.half != 0;
}

// Two strips' chunks of `n` pixels each, their table steps side by side.
template <class Pixels0, class Pixels1>
void DecodeChunks(Pixels0& d0, uint8_t* out0, Pixels1& d1, uint8_t* out1, int n) {
  const auto& table0 = d0.CodeRuns();
  const auto& table1 = d1.CodeRuns();
  int i0, i1;
  CodeRunState l0 = BeginChunk(d0, out0, n, i0), l1 = BeginChunk(d1, out1, n, i1);
  while (i0 < n && i1 < n) {
    // A strip with a run to write writes it alone.
    LaneNext next0 = d0.Stepping(l0) ? LaneNext::Steps : LaneNext::Alone;
    LaneNext next1 = d1.Stepping(l1) ? LaneNext::Steps : LaneNext::Alone;
    if (next0 == LaneNext::Steps && next1 == LaneNext::Steps)
      PutCodeRunsTwo<Pixels0, Pixels1>(table0, l0, out0, i0, table1, l1, out1, i1, n, next0, next1);
    if (next0 == LaneNext::Code && i0 < n) d0.Code(l0, out0, i0);
    else if (next0 == LaneNext::Alone) d0.Pass(table0, l0, out0, i0, n);
    if (next1 == LaneNext::Code && i1 < n) d1.Code(l1, out1, i1);
    else if (next1 == LaneNext::Alone) d1.Pass(table1, l1, out1, i1, n);
  }
  while (i0 < n) d0.Pass(table0, l0, out0, i0, n);
  while (i1 < n) d1.Pass(table1, l1, out1, i1, n);
  d0.state = l0;
  d1.state = l1;
}

template <bool Runs, bool T>
StripStatus Delta(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int width, int height, int bits,
                  uint8_t transparentColour) {
  if (width > kStripChunk)
    return DeltaByPixel<Runs, T>(data, available, dst, pitch, width, height, bits, transparentColour);
  auto d = StartPixels<std::conditional_t<Runs, DeltaRunPixels, DeltaPixels>>(data, available, bits);
  uint8_t buf[kStripChunk + 8];  // runs are written eight bytes at a time
  const int rowsPerChunk = kStripChunk / width;
  const size_t step = static_cast<size_t>(pitch);
  for (int y = 0; y < height; y += rowsPerChunk) {
    const int rows = height - y < rowsPerChunk ? height - y : rowsPerChunk;
    DecodeChunk(d, buf, rows * width);
    PutRows<T>(buf, dst + static_cast<size_t>(y) * step, step, width, rows, transparentColour);
  }
  return d.state.b.Within() ? StripStatus::Ok : StripStatus::OutOfData;
}

template <StripOrder O, bool T>
StripStatus Step(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height, int bits,
                 uint8_t transparentColour) {
  if (height > kStripChunk / kStripWidth)
    return StepByPixel<O, T>(data, available, dst, pitch, height, bits, transparentColour);
  auto d = StartPixels<StepPixels>(data, available, bits);
  uint8_t buf[kStripChunk];
  DecodeChunk(d, buf, kStripWidth * height);
  if constexpr (O == StripOrder::Rows)
    PutRows<T>(buf, dst, static_cast<size_t>(pitch), kStripWidth, height, transparentColour);
  else
    PutColumns<T ? Over::Transparent : Over::Opaque>(buf, dst, static_cast<size_t>(pitch), height, transparentColour);
  return d.state.b.Within() ? StripStatus::Ok : StripStatus::OutOfData;
}

template <bool T>
StripStatus ByteRun(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
                    uint8_t transparentColour) {
  if (height > kStripChunk / kStripWidth) return ByteRunByPixel<T>(data, available, dst, pitch, height, transparentColour);
  // Packets are written eight bytes at a time, the first 32 bytes whatever
  // their length (a short packet's extra bytes are overwritten by the next).
  constexpr int kFirst = 32;
  uint8_t buf[kStripChunk + kFirst];
  const int n = kStripWidth * height;
  size_t pos = 0;
  for (int i = 0; i < n;) {
    const uint32_t k = pos < available ? data[pos] : 0u;
    ++pos;
    const int count = static_cast<int>(k >> 1) + 1;
    const int take = count < n - i ? count : n - i;
    if (k & 1u) {
      const uint64_t colour = (pos < available ? data[pos] : 0u) * kEveryByte;
      ++pos;
      for (int j = 0; j < kFirst; j += 8) std::memcpy(buf + i + j, &colour, 8);
      for (int j = kFirst; j < take; j += 8) std::memcpy(buf + i + j, &colour, 8);
    } else if (pos <= available && static_cast<size_t>(take) + kFirst <= available - pos) {
      for (int j = 0; j < kFirst; j += 8) std::memcpy(buf + i + j, data + pos + static_cast<size_t>(j), 8);
      for (int j = kFirst; j < take; j += 8) std::memcpy(buf + i + j, data + pos + static_cast<size_t>(j), 8);
      pos += static_cast<size_t>(take);
    } else {
      for (int j = 0; j < take; ++j, ++pos) buf[i + j] = pos < available ? data[pos] : 0;
    }
    i += take;
  }
  PutRows<T>(buf, dst, static_cast<size_t>(pitch), kStripWidth, height, transparentColour);
  return pos <= available ? StripStatus::Ok : StripStatus::OutOfData;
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

// The z-plane run-length packet at `pos` with `rowsLeft` rows to the bottom:
// a repeat (its byte after the count) or a literal (its bytes after it), of
// `rows` rows: its count, or to the bottom for a count of 0 or one past it.
// Bytes at or past the end read as 0.
struct ZPacket {
  bool repeat;
  int rows;
};
inline ZPacket ZPacketAt(const uint8_t* data, size_t available, size_t pos, int rowsLeft) {
  const uint32_t k = pos < available ? data[pos] : 0u;
  const int count = static_cast<int>(k & 127u);
  return {k >= 128, count != 0 && count < rowsLeft ? count : rowsLeft};
}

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

namespace {

// Whether a strip of `height` rows is decoded by table steps in one chunk.
bool TableStepped(const std::optional<StripCodec>& c, int height) {
  const bool kind = c && (c->kind == StripCodecKind::Delta || c->kind == StripCodecKind::DeltaRun ||
                          c->kind == StripCodecKind::Step);
  return kind && BitsValid(c->colourBits) && height > 0 && height <= kStripChunk / kStripWidth;
}

// One of two strips decoded side by side.
struct SteppedStrip {
  const uint8_t* data;
  size_t available;
  uint8_t* dst;
  StripCodec codec;
};

// A decoded strip from its linear buffer to the destination.
void PutStrip(const SteppedStrip& s, const uint8_t* buf, int pitch, int height, uint8_t transparentColour) {
  const size_t step = static_cast<size_t>(pitch);
  if (s.codec.order == StripOrder::Columns) {
    if (s.codec.transparent) PutColumns<Over::Transparent>(buf, s.dst, step, height, transparentColour);
    else PutColumns<Over::Opaque>(buf, s.dst, step, height, transparentColour);
  } else if (s.codec.transparent) {
    PutRows<true>(buf, s.dst, step, kStripWidth, height, transparentColour);
  } else {
    PutRows<false>(buf, s.dst, step, kStripWidth, height, transparentColour);
  }
}

template <class Pixels0, class Pixels1>
void DecodeStepped(const SteppedStrip& s0, const SteppedStrip& s1, int pitch, int height, uint8_t transparentColour,
                   StripStatus* status) {
  auto d0 = StartPixels<Pixels0>(s0.data, s0.available, s0.codec.colourBits);
  auto d1 = StartPixels<Pixels1>(s1.data, s1.available, s1.codec.colourBits);
  uint8_t buf0[kStripChunk + 8], buf1[kStripChunk + 8];  // runs are written eight bytes at a time
  DecodeChunks(d0, buf0, d1, buf1, kStripWidth * height);
  PutStrip(s0, buf0, pitch, height, transparentColour);
  PutStrip(s1, buf1, pitch, height, transparentColour);
  status[0] = d0.state.b.Within() ? StripStatus::Ok : StripStatus::OutOfData;
  status[1] = d1.state.b.Within() ? StripStatus::Ok : StripStatus::OutOfData;
}

template <class Pixels0>
void DecodeSteppedWith(const SteppedStrip& s0, const SteppedStrip& s1, int pitch, int height, uint8_t t,
                       StripStatus* status) {
  switch (s1.codec.kind) {
    case StripCodecKind::Delta: return DecodeStepped<Pixels0, DeltaPixels>(s0, s1, pitch, height, t, status);
    case StripCodecKind::DeltaRun: return DecodeStepped<Pixels0, DeltaRunPixels>(s0, s1, pitch, height, t, status);
    default: return DecodeStepped<Pixels0, StepPixels>(s0, s1, pitch, height, t, status);
  }
}

}  // namespace

void DecodeTwoStrips(uint8_t code0, const uint8_t* data0, size_t available0, uint8_t* dst0, uint8_t code1,
                     const uint8_t* data1, size_t available1, uint8_t* dst1, int pitch, int height,
                     uint8_t transparentColour, StripStatus* status) {
  const std::optional<StripCodec> c0 = StripCodecFor(code0), c1 = StripCodecFor(code1);
  if (!TableStepped(c0, height) || !TableStepped(c1, height)) {
    status[0] = DecodeStrip(code0, data0, available0, dst0, pitch, height, transparentColour);
    status[1] = DecodeStrip(code1, data1, available1, dst1, pitch, height, transparentColour);
    return;
  }
  const SteppedStrip s0{data0, available0, dst0, *c0}, s1{data1, available1, dst1, *c1};
  const uint8_t t = transparentColour;
  switch (c0->kind) {
    case StripCodecKind::Delta: return DecodeSteppedWith<DeltaPixels>(s0, s1, pitch, height, t, status);
    case StripCodecKind::DeltaRun: return DecodeSteppedWith<DeltaRunPixels>(s0, s1, pitch, height, t, status);
    default: return DecodeSteppedWith<StepPixels>(s0, s1, pitch, height, t, status);
  }
}

StripStatus DecodeStripAt(const uint8_t* strip, size_t available, uint8_t* dst, int pitch, int height,
                          uint8_t transparentColour) {
  if (available == 0) return StripStatus::OutOfData;
  return DecodeStrip(strip[0], strip + 1, available - 1, dst, pitch, height, transparentColour);
}

StripStatus DecodeZPlaneStrip(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
                              ZPlaneMode mode) {
  // A run at a time: the same bytes as ZRows reads, a packet's literal bytes
  // taken only for the rows it reaches.
  const size_t step = static_cast<size_t>(pitch);
  const bool orIn = mode == ZPlaneMode::Or;
  size_t pos = 0;
  uint8_t* row = dst;
  for (int y = 0; y < height;) {
    const ZPacket packet = ZPacketAt(data, available, pos, height - y);
    const int n = packet.rows;
    ++pos;
    if (packet.repeat) {
      const uint8_t v = pos < available ? data[pos] : uint8_t{0};
      ++pos;
      if (orIn) {
        if (v != 0)
          for (int j = 0; j < n; ++j, row += step) *row |= v;
        else
          row += step * static_cast<size_t>(n);
      } else {
        for (int j = 0; j < n; ++j, row += step) *row = v;
      }
    } else {
      const size_t inside = pos < available ? std::min<size_t>(available - pos, static_cast<size_t>(n)) : 0;
      const uint8_t* src = data + pos;
      int j = 0;
      if (orIn) {
        for (; j < static_cast<int>(inside); ++j, row += step) *row |= src[j];
      } else {
        for (; j < static_cast<int>(inside); ++j, row += step) *row = src[j];
      }
      for (; j < n; ++j, row += step)
        if (!orIn) *row = 0;
      pos += static_cast<size_t>(n);
    }
    y += n;
  }
  return pos <= available ? StripStatus::Ok : StripStatus::OutOfData;
}

namespace {

// A z-plane strip's rows into `height` bytes in a row, as DecodeZPlaneStrip
// replaces them, a run eight bytes at a time: a run may write up to seven
// bytes past its end, which what follows writes again (the caller leaves
// eight bytes of room after the last column).
StripStatus ZPlaneColumn(const uint8_t* data, size_t available, uint8_t* column, int height) {
  size_t pos = 0;
  for (int y = 0; y < height;) {
    const ZPacket packet = ZPacketAt(data, available, pos, height - y);
    const int n = packet.rows;
    ++pos;
    uint8_t* out = column + y;
    if (packet.repeat) {
      const uint64_t pattern = (pos < available ? data[pos] : 0u) * kEveryByte;
      ++pos;
      for (int j = 0; j < n; j += 8) std::memcpy(out + j, &pattern, 8);
    } else {
      const size_t inside = pos < available ? std::min<size_t>(available - pos, static_cast<size_t>(n)) : 0;
      if (inside) std::memcpy(out, data + pos, inside);
      std::memset(out + inside, 0, static_cast<size_t>(n) - inside);
      pos += static_cast<size_t>(n);
    }
    y += n;
  }
  return pos <= available ? StripStatus::Ok : StripStatus::OutOfData;
}

}  // namespace

StripStatus DecodeZPlaneStrips8(const uint8_t* const* data, const size_t* available, uint8_t* dst, int pitch,
                               int height, ZPlaneMode mode) {
  // The columns go to rows as a strip's eight columns of pixels do.
  static_assert(kZPlaneStripsAtOnce == kStripWidth);
  constexpr int kMaxRows = kStripChunk / kZPlaneStripsAtOnce;
  StripStatus status = StripStatus::Ok;
  if (height <= 0) return status;
  if (height > kMaxRows) {
    for (int k = 0; k < kZPlaneStripsAtOnce; ++k)
      if (DecodeZPlaneStrip(data[k], available[k], dst + k, pitch, height, mode) != StripStatus::Ok)
        status = StripStatus::OutOfData;
    return status;
  }
  // Each strip decoded into a column of its own, then the columns as rows.
  uint8_t columns[kStripChunk + 8];  // runs are written eight bytes at a time
  for (int k = 0; k < kZPlaneStripsAtOnce; ++k)
    if (ZPlaneColumn(data[k], available[k], columns + k * height, height) != StripStatus::Ok)
      status = StripStatus::OutOfData;
  if (mode == ZPlaneMode::Or)
    PutColumns<Over::Or>(columns, dst, static_cast<size_t>(pitch), height, 0);
  else
    PutColumns<Over::Opaque>(columns, dst, static_cast<size_t>(pitch), height, 0);
  return status;
}

bool ZPlaneStripWithin(const uint8_t* data, size_t available, int height) {
  size_t pos = 0;
  for (int y = 0; y < height;) {
    const ZPacket packet = ZPacketAt(data, available, pos, height - y);
    pos += packet.repeat ? 2 : 1 + static_cast<size_t>(packet.rows);
    y += packet.rows;
  }
  return pos <= available;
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

#undef QM_STRIP_INLINE
