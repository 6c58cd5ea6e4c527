#include "room/runlength.h"

#include <algorithm>
#include <cstring>

#include "core/engine.h"
#include "platform/memory.h"
#include "room/drawing.h"

namespace qm {

namespace {

// The module name the memory access checks report.
constexpr const char* kCheckSource = "Auxdcomp";
// Access checks of single runs are made only at this level and above.
constexpr int32_t kRunCheckLevel = 10;

// Rectangles in 64 bits, so that positions near the ends of the 32-bit range
// clip without overflow.
struct ClipBox {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
};

ClipBox ClipBoxOf(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

bool Empty(const ClipBox& b) { return b.right < b.left || b.top > b.bottom; }

// The clipping shared by the positioned decoders: the target rectangle T and
// the source rectangle S of an image of width x height at (x, y), cut to
// (0, 0, maxX, clipHeight - 1) and to `clip` when given. False when nothing
// is left to draw.
bool ClipImage(int32_t maxX, int32_t clipHeight, int32_t x, int32_t y, int32_t width, int32_t height,
               const Rect* clip, ClipBox& t, ClipBox& s) {
  t = {x, y, int64_t{x} + width - 1, int64_t{y} + height - 1};
  s = {0, 0, int64_t{width} - 1, int64_t{height} - 1};
  ClipBox k{0, 0, maxX, int64_t{clipHeight} - 1};
  if (clip) {
    const ClipBox c = ClipBoxOf(*clip);
    if (c.left > k.right || c.right < k.left || c.top > k.bottom || c.bottom < k.top) return false;
    k = {std::max(k.left, c.left), std::max(k.top, c.top), std::min(k.right, c.right), std::min(k.bottom, c.bottom)};
  }
  if (t.left < k.left) {
    s.left += k.left - t.left;
    t.left = k.left;
  }
  if (t.right > k.right) {
    s.right -= t.right - k.right;
    t.right = k.right;
  }
  if (t.top < k.top) {
    s.top += k.top - t.top;
    t.top = k.top;
  }
  if (t.bottom > k.bottom) {
    s.bottom -= t.bottom - k.bottom;
    t.bottom = k.bottom;
  }
  return !Empty(t) && !Empty(s);
}

enum class Run { Transparent, Repeat, Literal, Copy };

// Decodes the rows of S into the target rows of T through a sink that knows
// the target: Begin(row, column) at the start of each drawn row, then
// Skip(n), Fill(colour, n), Literal(bytes, n) and, with the auxiliary code,
// Copy(n) for the visible parts of its runs, left to right, never more than
// the row's visible width in all.
template <bool kAuxCode, class Sink>
void DecodeRows(RunLengthData data, const ClipBox& t, const ClipBox& s, Sink& sink) {
  if (!data.p || Empty(s)) return;
  const uint8_t* p = data.p;
  const uint8_t* const end = data.p + data.size;
  const auto rowCount = [&](const uint8_t* at) { return static_cast<size_t>(at[0] | (at[1] << 8)); };
  for (int64_t r = 0; r < s.top; ++r) {
    if (end - p < 2) return;
    const size_t count = rowCount(p);
    if (count > static_cast<size_t>(end - p) - 2) return;  // the next row would start past the end
    p += 2 + count;
  }
  const int64_t rows = s.bottom - std::max<int64_t>(s.top, 0) + 1;
  for (int64_t k = 0; k < rows; ++k) {
    if (end - p < 2) return;
    const size_t count = rowCount(p);
    const uint8_t* c = p + 2;
    const uint8_t* const rowEnd = c + std::min(count, static_cast<size_t>(end - c));
    p = rowEnd;
    if (count == 0) continue;
    int64_t skip = s.left;
    int64_t width = s.right - s.left + 1;
    sink.Begin(t.top + k, t.left);
    while (width > 0 && c < rowEnd) {
      const uint8_t code = *c++;
      Run kind;
      int64_t n;
      uint8_t colour = 0;
      const uint8_t* bytes = c;  // a literal run's pixels
      if (code & 1) {
        kind = Run::Transparent;
        n = code >> 1;
      } else if ((code & 3) == 2) {
        kind = Run::Repeat;
        n = (code >> 2) + 1;
        if (c == rowEnd) break;
        colour = *c++;
      } else if (kAuxCode) {
        kind = Run::Copy;
        n = (code >> 2) + 1;
      } else {
        kind = Run::Literal;
        n = (code >> 2) + 1;
        if (rowEnd - c < n) break;
        c += n;
      }
      if (skip > 0) {
        if (n <= skip) {
          skip -= n;
          continue;
        }
        n -= skip;
        if (kind == Run::Literal) bytes += skip;
        skip = 0;
      }
      const int32_t m = static_cast<int32_t>(std::min(n, width));
      switch (kind) {
        case Run::Transparent: sink.Skip(m); break;
        case Run::Repeat: sink.Fill(colour, m); break;
        case Run::Literal: sink.Literal(bytes, m); break;
        case Run::Copy: sink.Copy(m); break;
      }
      width -= n;
    }
  }
}

// Colour targets: `pitch` bytes a row; a table, when given, translates every
// drawn colour; a background, when given, feeds copy runs. `checkFills` and
// `checkCopies` submit those runs to the access checker.
struct ColourSink {
  Engine& e;
  uint8_t* base;
  int64_t pitch;
  const uint8_t* table = nullptr;
  const uint8_t* background = nullptr;
  bool checkFills = false;
  bool checkCopies = false;
  int64_t at = 0;  // offset of the next pixel from base

  void Begin(int64_t row, int64_t column) { at = row * pitch + column; }
  void Skip(int32_t n) { at += n; }
  void Fill(uint8_t colour, int32_t n) {
    if (checkFills) PM_CheckAccess(e, base + at, n, kCheckSource, __LINE__, 1);
    std::memset(base + at, table ? table[colour] : colour, static_cast<size_t>(n));
    at += n;
  }
  void Literal(const uint8_t* bytes, int32_t n) {
    uint8_t* dst = base + at;
    if (table) {
      for (int32_t i = 0; i < n; ++i) dst[i] = table[bytes[i]];
    } else {
      std::memcpy(dst, bytes, static_cast<size_t>(n));
    }
    at += n;
  }
  void Copy(int32_t n) {
    if (checkCopies) {
      PM_CheckAccess(e, base + at, n, kCheckSource, __LINE__, 1);
      PM_CheckAccess(e, background + at, n, kCheckSource, __LINE__, 1);
    }
    std::memcpy(base + at, background + at, static_cast<size_t>(n));
    at += n;
  }
};

// A one-bit plane: opaque pixels set (or clear) their bit; colour bytes are
// only passed over.
struct MaskSink {
  uint8_t* base;
  int64_t pitch;  // bytes a row
  bool set;
  uint8_t* byte = nullptr;
  int32_t bit = 0;  // 0 is the byte's leftmost pixel, bit 7

  void Begin(int64_t row, int64_t column) {
    byte = base + row * pitch + column / 8;
    bit = static_cast<int32_t>(column % 8);
  }
  void Skip(int32_t n) {
    byte += (bit + n) / 8;
    bit = (bit + n) % 8;
  }
  void Fill(uint8_t, int32_t n) { Mark(n); }
  void Literal(const uint8_t*, int32_t n) { Mark(n); }
  void Copy(int32_t n) { Mark(n); }
  // n pixels from the current bit: the bits of a partial first byte, whole
  // bytes at once, then the bits of a partial last byte.
  void Mark(int32_t n) {
    if (bit) {
      const int32_t k = std::min(n, 8 - bit);
      Bits(static_cast<uint8_t>((0xFF >> bit) & ~(0xFF >> (bit + k))));
      n -= k;
      bit += k;
      if (bit < 8) return;
      bit = 0;
      ++byte;
    }
    const int32_t whole = n / 8;
    std::memset(byte, set ? 0xFF : 0x00, static_cast<size_t>(whole));
    byte += whole;
    bit = n % 8;
    if (bit) Bits(static_cast<uint8_t>(~(0xFF >> bit)));
  }
  void Bits(uint8_t m) { *byte = set ? static_cast<uint8_t>(*byte | m) : static_cast<uint8_t>(*byte & ~m); }
};

template <bool kAuxCode>
void DrawColour(Engine& e, ColourSink& sink, RunLengthData data, int32_t clipWidth, int32_t clipHeight, int32_t x,
                int32_t y, int32_t width, int32_t height, const Rect* clip) {
  if (!sink.base || clipWidth < 1 || clipHeight < 1) return;
  ClipBox t, s;
  if (!ClipImage(clipWidth - 1, clipHeight, x, y, width, height, clip, t, s)) return;
  DecodeRows<kAuxCode>(data, t, s, sink);
}

}  // namespace

void DrawRunLengthImage(Engine& e, uint8_t* target, RunLengthData data, int32_t clipWidth, int32_t clipHeight,
                        int32_t x, int32_t y, int32_t width, int32_t height, const Rect* clip) {
  ColourSink sink{e, target, clipWidth};
  DrawColour<false>(e, sink, data, clipWidth, clipHeight, x, y, width, height, clip);
}

void DrawRunLengthRemapped(Engine& e, uint8_t* target, RunLengthData data, int32_t clipWidth, int32_t clipHeight,
                           int32_t x, int32_t y, int32_t width, int32_t height, const Rect* clip,
                           const uint8_t* table) {
  if (!table) return;
  ColourSink sink{e, target, clipWidth, table};
  sink.checkFills = e.memory.checkLevel >= kRunCheckLevel;
  DrawColour<false>(e, sink, data, clipWidth, clipHeight, x, y, width, height, clip);
}

void DrawRunLengthMask(Engine& e, uint8_t* target, RunLengthData data, int32_t clipWidth, int32_t clipHeight,
                       int32_t x, int32_t y, int32_t width, int32_t height, const Rect* clip, int32_t mode) {
  if ((mode != 1 && mode != 2) || !target || clipWidth < 8 || clipHeight < 1) return;
  const int32_t rowBytes = clipWidth / 8;
  ClipBox t, s;
  if (!ClipImage(8 * rowBytes - 1, clipHeight, x, y, width, height, clip, t, s)) return;
  MaskSink sink{target, rowBytes, mode == 2};
  DecodeRows<false>(data, t, s, sink);
}

void DrawRunLengthRect(Engine& e, uint8_t* target, int32_t pitch, const Rect& targetRect, RunLengthData data,
                       const Rect& sourceRect) {
  if (!target) return;
  ColourSink sink{e, target, pitch};
  const ClipBox t = ClipBoxOf(targetRect);
  DecodeRows<false>(data, t, ClipBoxOf(sourceRect), sink);
}

void DrawAuxImage(Engine& e, uint8_t* front, const uint8_t* background, RunLengthData data, int32_t clipWidth,
                  int32_t clipHeight, int32_t x, int32_t y, int32_t width, int32_t height, const Rect* clip) {
  if (!background) return;
  ColourSink sink{e, front, clipWidth, nullptr, background};
  sink.checkFills = sink.checkCopies = e.memory.checkLevel >= kRunCheckLevel;
  DrawColour<true>(e, sink, data, clipWidth, clipHeight, x, y, width, height, clip);
}

}  // namespace qm
