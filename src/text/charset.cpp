// Charsets: loading and checking, the colour entries, glyph drawing into the
// screen buffers with the drawing rectangle and the text mask, erasing text,
// and the pixel, line and box primitives of the scripts.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "actor/actors.h"
#include "core/engine.h"
#include "core/int32.h"
#include "image/wiz.h"
#include "platform/files.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "core/vars.h"
#include "room/runlength.h"
#include "text/language.h"
#include "text/text.h"

namespace qm {

namespace {

constexpr int32_t kLastColumn = kScreenWidth - 1;

// --- charset data ---

struct CharsetView {
  const uint8_t* p = nullptr;
  int64_t size = 0;  // bytes of the block that lie in the glob
  int32_t bpp = 0;
  int32_t fontHeight = 0;
};

struct Glyph {
  int32_t width = 0, height = 0, xOffset = 0, yOffset = 0;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;  // the pixel bytes (packed) or the run-length rows (8-bit)
};

int32_t CharsetCount(Engine& e) { return GlobCount(e, kGlobCharset); }

// The charset glob, loaded when it is not resident, with its header checked.
// The glyphs are the language's when the language shown draws this charset with its own letters.
CharsetView Charset(Engine& e, int32_t n) {
  const uint8_t* p = GetGlobAddr(e, kGlobCharset, n);
  if (!p) ReportError(e, "Charset %d is missing", n);
  const int64_t heap = GetGlobHeapSize(e, kGlobCharset, n);
  int64_t size = heap >= 8 ? std::min<int64_t>(BlockSize(p), heap) : 0;
  if (const std::vector<uint8_t>* own = LanguageCharset(e, n)) {
    p = own->data();
    size = static_cast<int64_t>(own->size());
  }
  if (size < kCharsetHeaderSize)
    ReportError(e, "Charset %d holds %d bytes, too few for its header and glyph table (%d)", n,
                static_cast<int32_t>(size), kCharsetHeaderSize);
  CharsetView v{p, size, p[kCharsetBitsPerPixel], p[kCharsetFontHeight]};
  if (v.bpp != 1 && v.bpp != 2 && v.bpp != 4 && v.bpp != 8)
    ReportError(e, "Charset %d has %d bits per pixel (1, 2, 4 or 8)", n, v.bpp);
  return v;
}

// The glyph of c, checked to lie inside the charset. False when there is none.
bool FindGlyph(Engine& e, const CharsetView& cs, int32_t n, uint8_t c, Glyph& g) {
  const uint32_t offset = ReadLE32(cs.p + kCharsetGlyphTable + 4 * c);
  if (offset == 0) return false;
  const int64_t at = int64_t{kCharsetBitsPerPixel} + offset;
  if (at + 4 > cs.size)
    ReportError(e, "Charset %d: glyph %d at offset %d lies outside the charset (%d bytes)", n, c,
                static_cast<int32_t>(offset), static_cast<int32_t>(cs.size));
  const uint8_t* q = cs.p + at;
  g.width = q[0];
  g.height = q[1];
  g.xOffset = static_cast<int8_t>(q[2]);
  g.yOffset = static_cast<int8_t>(q[3]);
  g.data = q + 4;
  const int64_t available = cs.size - at - 4;
  if (cs.bpp != 8) {
    const int64_t bytes = (int64_t{g.width} * g.height * cs.bpp + 7) / 8;
    if (bytes > available)
      ReportError(e, "Charset %d: glyph %d (%d x %d) runs past the end of the charset", n, c, g.width, g.height);
    g.dataSize = static_cast<size_t>(bytes);
    return true;
  }
  // Run-length rows: a 16-bit count and that many bytes each.
  int64_t pos = 0;
  for (int32_t row = 0; row < g.height; ++row) {
    if (pos + 2 > available)
      ReportError(e, "Charset %d: glyph %d row %d runs past the end of the charset", n, c, row);
    pos += 2 + ReadLE16(g.data + pos);
    if (pos > available)
      ReportError(e, "Charset %d: glyph %d row %d runs past the end of the charset", n, c, row);
  }
  g.dataSize = static_cast<size_t>(pos);
  return true;
}

// --- colour entries ---

uint8_t* ColourEntry(Engine& e, int32_t n, int32_t i) {
  const int32_t count = e.index.maxima[kMaxCharsets];
  if (!e.index.charsetColors || n < 0 || n >= count || i < 0 || i > 15)
    ReportError(e, "Charset colour entry %d of charset %d outside the colour array (%d charsets)", i, n, count);
  return e.index.charsetColors + static_cast<size_t>(n) * 64 + static_cast<size_t>(i) * 4;
}

void CheckCharsetNumber(Engine& e, int32_t n) {
  CheckRange(e, "CharsetColorArray fixed size  %d", n, 1, kMaxCharsetNumber);
  CheckRange(e, "Loading illegal charset %d", n, 1, CharsetCount(e) - 1);
}

// --- bands and buffers ---

struct Buffer {
  uint8_t* p = nullptr;
  int64_t size = 0;
};

Buffer BufferGlob(Engine& e, int32_t n) {
  uint8_t* p = GetRawGlobAddr(e, kGlobBuffer, n);
  return {p, p ? GetGlobHeapSize(e, kGlobBuffer, n) : 0};
}

// The band (0, 1 or 2) holding the screen row, -1 when none.
int32_t BandAt(const Engine& e, int64_t row) {
  for (int32_t band = 0; band < 3; ++band) {
    const VirtualScreen& vs = e.screen.bands[band];
    if (vs.height > 0 && vs.top <= row && row < int64_t{vs.top} + vs.height) return band;
  }
  return -1;
}

// Where a band's visible rows start in its buffers, and the buffers.
struct BandView {
  int32_t band = -1;
  int32_t top = 0, height = 0;
  int64_t origin = 0;  // byte of screen column 0, band row 0
  Buffer front, back;  // back.p null when the band has no background buffer
};

BandView ViewOf(Engine& e, int32_t band) {
  BandView v;
  const VirtualScreen& vs = e.screen.bands[band];
  v.band = band;
  v.top = vs.top;
  v.height = vs.height;
  v.origin = band == 0 ? vs.scrollOffset : 0;
  v.front = BufferGlob(e, band + 1);
  if (vs.twoBuffers) v.back = BufferGlob(e, band + 5);
  // The visible window must lie inside the buffers; a missing front buffer draws nothing.
  const int64_t need = v.origin + int64_t{kScreenWidth} * vs.height;
  if (v.front.p && (v.origin < 0 || need > v.front.size)) v.front = {};
  if (v.back.p && (v.origin < 0 || need > v.back.size)) v.back = {};
  return v;
}

// The text mask byte of band-0 row `row`, screen column x (null when there is no mask there).
uint8_t* TextMaskByte(Engine& e, const Buffer& mask, int64_t row, int64_t x) {
  if (!mask.p) return nullptr;
  const int64_t at = e.room.planeStarts[0] + int64_t{kMaskPitch} * row + e.screen.firstStrip + x / 8;
  if (at < 0 || at >= mask.size) return nullptr;
  return mask.p + at;
}

void Widen(TextState& t, int32_t x, int32_t y) {
  if (t.rectReset) {
    t.rectLeft = t.rectRight = x;
    t.rectTop = t.rectBottom = y;
    t.rectReset = 0;
    return;
  }
  t.rectLeft = std::min(t.rectLeft, x);
  t.rectRight = std::max(t.rectRight, x);
  t.rectTop = std::min(t.rectTop, y);
  t.rectBottom = std::max(t.rectBottom, y);
}

// A packed glyph's pixels: one unpadded bit stream, most significant bits first.
struct PackedGlyph {
  const uint8_t* data = nullptr;
  const uint8_t* end = nullptr;
  int32_t bpp = 1, width = 0, visible = 0;  // visible: columns left of the screen's right edge
  uint8_t colours[16] = {};
};

// The running bit reader: never reads past the glyph's bytes.
class PackedReader {
 public:
  explicit PackedReader(const PackedGlyph& g)
      : src_(g.data), end_(g.end), bpp_(g.bpp), mask_((1u << g.bpp) - 1), shift_(8 - g.bpp),
        cur_(g.data < g.end ? *g.data : 0) {}
  uint32_t Next() {
    const uint32_t value = (cur_ >> shift_) & mask_;
    shift_ -= bpp_;
    if (shift_ < 0) {
      shift_ = 8 - bpp_;
      cur_ = ++src_ < end_ ? *src_ : 0;
    }
    return value;
  }
  void Skip(int32_t pixels) {
    for (int32_t i = 0; i < pixels; ++i) Next();
  }

 private:
  const uint8_t* src_;
  const uint8_t* end_;
  int32_t bpp_;
  uint32_t mask_;
  int32_t shift_;
  uint32_t cur_;
};

// One row into the front buffer (and the background, and the text mask):
// colour 0 leaves a pixel alone; columns past the screen's edge still take
// their bits. The stores do not branch on the pixel.
template <bool kMask>
void DrawPackedRow(PackedReader& reader, const PackedGlyph& g, uint8_t* f, uint8_t* b, uint8_t* m, int32_t x) {
  // Locals, not the caller's objects: the byte stores below may alias anything reached through a pointer.
  PackedReader r = reader;
  const int32_t visible = g.visible;
  uint8_t colours[16];
  std::memcpy(colours, g.colours, sizeof colours);
  int32_t col = 0;
  if (b) {
    for (; col < visible; ++col) {
      const uint32_t value = r.Next();
      const uint8_t colour = colours[value];
      f[col] = value ? colour : f[col];
      b[col] = value ? colour : b[col];
      if constexpr (kMask) m[(x + col) >> 3] |= static_cast<uint8_t>(value ? 0x80 >> ((x + col) & 7) : 0);
    }
  } else {
    for (; col < visible; ++col) {
      const uint32_t value = r.Next();
      f[col] = value ? colours[value] : f[col];
      if constexpr (kMask) m[(x + col) >> 3] |= static_cast<uint8_t>(value ? 0x80 >> ((x + col) & 7) : 0);
    }
  }
  r.Skip(g.width - col);
  reader = r;
}

// Eight bytes, byte k 0xFF where bit 7 - k of the index is set.
constexpr std::array<uint64_t, 256> GlyphBitMasks() {
  std::array<uint64_t, 256> t{};
  for (uint32_t v = 0; v < 256; ++v)
    for (int k = 0; k < 8; ++k)
      if (v & (0x80u >> k)) t[v] |= uint64_t{0xFF} << (8 * k);
  return t;
}
constexpr std::array<uint64_t, 256> kGlyphBitMasks = GlyphBitMasks();

// Eight pixels at p take `colour` (in every byte) where `bits` is set, the
// first pixel the most significant bit.
inline void PaintEight(uint8_t* p, uint32_t bits, uint64_t colour) {
  uint64_t mask = kGlyphBitMasks[bits];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  mask = __builtin_bswap64(mask);
#endif
  uint64_t v;
  std::memcpy(&v, p, 8);
  v = (v & ~mask) | (colour & mask);
  std::memcpy(p, &v, 8);
}

// The 1-bit glyph's pixels from bit `at` on (the first pixel the most
// significant bit of the byte). `readable` bytes from `data` lie in the
// charset: the glyph's own and those after it, whose bits no pixel of the
// glyph takes; past them the bits read as 0.
struct OneBitGlyph {
  const uint8_t* data;
  size_t readable;
  // At least 57 pixels from bit `at`, the first in bit 63.
  uint64_t Window(size_t at) const {
    const size_t i = at >> 3;
    uint64_t w = 0;
    if (readable >= 8 && i <= readable - 8) {
      std::memcpy(&w, data + i, 8);
#if !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
      w = __builtin_bswap64(w);
#endif
    } else {
      for (size_t k = 0; k < 8; ++k)
        w |= static_cast<uint64_t>(i + k < readable ? data[i + k] : 0u) << (56 - 8 * k);
    }
    return w << (at & 7);
  }
};

// DrawPackedRow for one bit per pixel: the row's bits start at bit `at`.
// With `roomy` (the eight bytes from every eighth column up to the row's
// last visible one lie in the buffers) a row is painted eight pixels at a
// time, the last group's bits past the visible columns cleared, so those
// bytes are written back unchanged; otherwise the last group goes pixel by pixel.
template <bool kMask>
inline void DrawOneBitRow(const OneBitGlyph& g, size_t at, int32_t visible, uint8_t colour, uint8_t* f, uint8_t* b,
                          uint8_t* m, int32_t x, bool roomy) {
  const uint64_t spread = 0x0101010101010101ull * colour;
  int32_t col = 0;
  const int32_t whole = roomy ? visible : visible & ~7;
  uint64_t w = 0;
  for (int32_t held = 0; col < whole; col += 8, at += 8, held -= 8, w <<= 8) {
    if (held < 8) {
      w = g.Window(at);
      held = 57;
    }
    uint32_t bits = static_cast<uint32_t>(w >> 56);
    if (visible - col < 8) bits &= 0xFFu << (8 - (visible - col));
    PaintEight(f + col, bits, spread);
    if (b) PaintEight(b + col, bits, spread);
    if constexpr (kMask) {
      const int32_t p = x + col, s = p & 7;
      m[p >> 3] |= static_cast<uint8_t>(bits >> s);
      // The next byte only when a pixel lands in it: it lies in the row's mask bytes then.
      const uint8_t spill = static_cast<uint8_t>(bits << (8 - s));
      if (s && spill) m[(p >> 3) + 1] |= spill;
    }
  }
  if (col >= visible) return;
  w = g.Window(at);
  for (; col < visible; ++col, w <<= 1) {
    const bool set = (w >> 63) != 0;
    f[col] = set ? colour : f[col];
    if (b) b[col] = set ? colour : b[col];
    if constexpr (kMask) m[(x + col) >> 3] |= static_cast<uint8_t>(set ? 0x80 >> ((x + col) & 7) : 0);
  }
}

// A 1-bit glyph of at most 56 columns painted a buffer at a time: `rows`
// rows from `top`, each row's visible pixels in the high bits of its word
// (bits past the visible columns clear), eight pixels at a time. The eight
// bytes from every eighth column up to the last visible one must lie in the
// buffer: those past the visible columns are written back unchanged.
void PaintOneBitGlyph(uint8_t* top, const uint64_t* rowBits, int32_t rows, int32_t visible, uint8_t colour) {
  const uint64_t spread = 0x0101010101010101ull * colour;
  if (visible > 8 && visible <= 16) {
    // Sixteen pixels a row in one vector.
    typedef uint8_t Sixteen __attribute__((vector_size(16)));
    Sixteen fill;
    const uint64_t fillWords[2] = {spread, spread};
    std::memcpy(&fill, fillWords, 16);
    for (int32_t r = 0; r < rows; ++r, top += kScreenWidth) {
      const uint64_t w = rowBits[r];
      uint64_t maskWords[2] = {kGlyphBitMasks[w >> 56], kGlyphBitMasks[(w >> 48) & 0xFF]};
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      maskWords[0] = __builtin_bswap64(maskWords[0]);
      maskWords[1] = __builtin_bswap64(maskWords[1]);
#endif
      Sixteen m, v;
      std::memcpy(&m, maskWords, 16);
      std::memcpy(&v, top, 16);
      v = (v & ~m) | (fill & m);
      std::memcpy(top, &v, 16);
    }
    return;
  }
  for (int32_t r = 0; r < rows; ++r, top += kScreenWidth) {
    uint64_t w = rowBits[r];
    for (int32_t col = 0; col < visible; col += 8, w <<= 8) PaintEight(top + col, static_cast<uint32_t>(w >> 56), spread);
  }
}

// The text mask bits of one such row, from screen column x; `m` is the row's
// mask byte of column 0 and holds the bytes up to the row's last visible column.
void MarkOneBitRow(uint8_t* m, uint64_t w, int32_t visible, int32_t x) {
  for (int32_t col = 0; col < visible; col += 8, w <<= 8) {
    const uint32_t bits = static_cast<uint32_t>(w >> 56);
    const int32_t p = x + col, s = p & 7;
    m[p >> 3] |= static_cast<uint8_t>(bits >> s);
    const uint8_t spill = static_cast<uint8_t>(bits << (8 - s));
    if (s && spill) m[(p >> 3) + 1] |= spill;
  }
}

}  // namespace

// --- charsets ---

void ResetTextState(Engine& e) {
  TextState& t = e.text;
  t = TextState{};
  const int32_t talkColour = EngineVarOr0(e, kVarDefaultTalkColor);
  for (TextSlot& s : t.slots) {
    s = TextSlot{};
    s.defaultX = 2;
    s.defaultY = 5;
    s.defaultRightEdge = kLastColumn;
    s.defaultColour = talkColour;
  }
  t.slots[kSlotTalk].textLeft = -1;
  if (e.index.charsetColors) {
    const int32_t count = e.index.maxima[kMaxCharsets];
    for (int32_t n = 0; n < count; ++n)
      for (int32_t i = 0; i < 16; ++i) SetCharsetColourEntry(e, n, i, e.frame.colorTranslation[0]);
  }
}

void SetCharsetColourEntry(Engine& e, int32_t n, int32_t i, int32_t colour) {
  WriteLE32(ColourEntry(e, n, i), static_cast<uint32_t>(colour));
}

int32_t CharsetColourEntry(Engine& e, int32_t n, int32_t i) {
  return static_cast<int32_t>(ReadLE32(ColourEntry(e, n, i)));
}

void CheckCharset(Engine& e, int32_t n) {
  const CharsetView cs = Charset(e, n);
  Glyph g;
  for (int32_t c = 0; c < 256; ++c) FindGlyph(e, cs, n, static_cast<uint8_t>(c), g);
}

void LoadCharset(Engine& e, int32_t n) {
  CheckCharsetNumber(e, n);
  CheckCharset(e, n);
  const uint8_t* p = GetRawGlobAddr(e, kGlobCharset, n);
  for (int32_t i = 1; i <= 15; ++i)
    SetCharsetColourEntry(e, n, i, e.frame.colorTranslation[p[kCharsetColourMap + i - 1]]);
}

void SetCurrentCharset(Engine& e, int32_t n) {
  CheckCharsetNumber(e, n);
  if (!GetRawGlobAddr(e, kGlobCharset, n))
    LoadCharset(e, n);
  else
    CheckCharset(e, n);
  TextState& t = e.text;
  t.selectedCharset = n;
  t.charset = n;
  for (int32_t i = 0; i < 16; ++i) t.colourMap[i] = CharsetColourEntry(e, n, i);
  WriteVar(e, kVarCurrentCharset, n);
}

void NukeCharset(Engine& e, int32_t n) {
  CheckRange(e, "Nuking illegal charset %d", n, 1, CharsetCount(e) - 1);
  NukeGlob(e, kGlobCharset, n);
}

void SetCharsetColours(Engine& e, const int32_t* colours, int32_t count) {
  TextState& t = e.text;
  const int32_t n = t.selectedCharset;
  CheckRange(e, "Printing with bad charset %d", n, 1, CharsetCount(e) - 1);
  for (int32_t i = 0; i < count && i < 16; ++i) {
    const int32_t c = e.frame.colorTranslation[colours[i] & 0xFF];
    SetCharsetColourEntry(e, n, i, c);
    t.colourMap[i] = c;
  }
}

void UseCharset(Engine& e, int32_t n, int32_t colour) {
  TextState& t = e.text;
  CheckRange(e, "Printing with bad charset %d", n, 1, CharsetCount(e) - 1);
  if (!GetRawGlobAddr(e, kGlobCharset, n)) LoadCharset(e, n);
  t.charset = n;
  t.textColour = colour;
  for (int32_t i = 0; i < 16; ++i) t.colourMap[i] = CharsetColourEntry(e, n, i);
  t.colourMap[1] = colour;
  std::memset(t.translation, e.frame.colorTranslation[0], sizeof t.translation);
  for (int32_t i = 0; i < 4; ++i) t.translation[i] = static_cast<uint8_t>(t.colourMap[i]);
}

int32_t FontHeight(Engine& e) {
  if (e.text.charset < 1 || e.text.charset >= CharsetCount(e)) return 0;
  return Charset(e, e.text.charset).fontHeight;
}

int32_t GlyphAdvanceIn(Engine& e, int32_t n, uint8_t c) {
  if (n < 1 || n >= CharsetCount(e)) return 0;
  const CharsetView cs = Charset(e, n);
  Glyph g;
  return FindGlyph(e, cs, n, c, g) ? g.width + g.xOffset : 0;
}

int32_t GlyphAdvance(Engine& e, uint8_t c) { return GlyphAdvanceIn(e, e.text.charset, c); }

void ResetTextRect(Engine& e) { e.text.rectReset = 1; }

namespace {

// What the glyphs of one run share, found once: the charset, and (when a
// glyph first needs them) each band's buffers, the mask buffer and whether
// all text is hidden. Nothing between the glyphs of a run changes them.
struct GlyphRun {
  int32_t n = 0;
  CharsetView cs;
  BandView bands[3];
  bool haveBand[3] = {};
  Buffer mask;
  bool haveMask = false;
  int32_t hidden = -1;

  const BandView& Band(Engine& e, int32_t band) {
    if (!haveBand[band]) {
      bands[band] = ViewOf(e, band);
      haveBand[band] = true;
    }
    return bands[band];
  }
  const Buffer& Mask(Engine& e) {
    if (!haveMask) {
      mask = BufferGlob(e, kMaskBuffer);
      haveMask = true;
    }
    return mask;
  }
  bool Hidden(Engine& e) {
    if (hidden < 0) hidden = ReadVar(e, kVarHideAllText) != 0 ? 1 : 0;
    return hidden != 0;
  }
};

GlyphRun StartGlyphRun(Engine& e) {
  GlyphRun run;
  run.n = e.text.charset;
  CheckRange(e, "Printing with bad charset %d", run.n, 1, CharsetCount(e) - 1);
  run.cs = Charset(e, run.n);
  return run;
}

void DrawGlyphOfRun(Engine& e, GlyphRun& run, uint8_t c, int32_t alsoBackground) {
  TextState& t = e.text;
  const CharsetView& cs = run.cs;
  Glyph g;
  if (!FindGlyph(e, cs, run.n, c, g)) return;
  t.colourMap[1] = t.textColour;
  if (t.rectReset) {
    t.rectLeft = t.rectTop = t.rectRight = t.rectBottom = 0;
  }
  const int32_t xOffset = t.lineStart ? 0 : g.xOffset;
  int64_t x = int64_t{t.textX} + xOffset;
  const int64_t y = int64_t{t.textY} + g.yOffset;
  if (x + g.width > int64_t{t.rightEdge} + 1 || x < 0) {
    t.textX = ClampToInt32(x + g.width);
    return;
  }
  t.lineStart = 0;
  Widen(t, ClampToInt32(x), ClampToInt32(y));

  const int32_t band = BandAt(e, std::max<int64_t>(y, 0));
  if (band >= 0 && g.width > 0 && g.height > 0) {
    const BandView& v = run.Band(e, band);
    const int64_t row = y - v.top;
    const int64_t lastRow = row + g.height - 1;
    if (v.front.p && lastRow >= 0 && row < v.height) {
      MarkDirtyRect(e, band, ClampToInt32(x), ClampToInt32(x + g.width - 1), ClampToInt32(std::max<int64_t>(row, 0)),
                    ClampToInt32(std::min<int64_t>(lastRow + 1, v.height)), 0);
      if (band == 0) {
        t.textOnScreen = 1;
        t.printScroll = e.screen.bands[0].scrollOffset;
      }
      const bool setMask = band == 0 && !t.printMode;
      const Buffer mask = setMask ? run.Mask(e) : Buffer{};
      uint8_t* back = alsoBackground && v.back.p ? v.back.p + v.origin : nullptr;
      uint8_t* front = v.front.p + v.origin;
      if (cs.bpp != 8) {
        if (!run.Hidden(e)) {
          PackedGlyph pg;
          pg.data = g.data;
          pg.end = g.data + g.dataSize;
          pg.bpp = cs.bpp;
          pg.width = g.width;
          pg.visible = static_cast<int32_t>(std::min<int64_t>(g.width, kScreenWidth - x));
          for (int i = 0; i < 16; ++i) pg.colours[i] = static_cast<uint8_t>(t.colourMap[i]);
          PackedReader reader(pg);
          const OneBitGlyph oneBit{g.data, static_cast<size_t>(cs.p + cs.size - g.data)};
          // The rows on the band.
          const int32_t firstRow = static_cast<int32_t>(std::max<int64_t>(-row, 0));
          const int32_t lastRow = static_cast<int32_t>(std::min<int64_t>(g.height, v.height - row));
          // Whole glyphs a buffer at a time when every row's eight-byte groups lie in the buffers.
          const int64_t reach = (row + lastRow - 1) * kScreenWidth + x + ((pg.visible + 7) & ~7);
          const bool whole = cs.bpp == 1 && g.width <= 56 && pg.visible > 0 && firstRow < lastRow &&
                             v.origin + reach <= v.front.size && (!back || v.origin + reach <= v.back.size);
          if (whole) {
            uint64_t rowBits[256];
            const uint64_t visibleBits = ~uint64_t{0} << (64 - pg.visible);
            const int32_t rows = lastRow - firstRow;
            for (int32_t r = 0; r < rows; ++r)
              rowBits[r] = oneBit.Window(static_cast<size_t>(firstRow + r) * static_cast<size_t>(g.width)) & visibleBits;
            uint8_t* f = front + kScreenWidth * (row + firstRow) + x;
            PaintOneBitGlyph(f, rowBits, rows, pg.visible, pg.colours[1]);
            if (back) PaintOneBitGlyph(back + (f - front), rowBits, rows, pg.visible, pg.colours[1]);
            if (setMask && mask.p) {
              for (int32_t r = 0; r < rows; ++r) {
                const int64_t sr = row + firstRow + r;
                const int64_t at = e.room.planeStarts[0] + int64_t{kMaskPitch} * sr + e.screen.firstStrip;
                if (at >= 0 && at + (x + pg.visible + 7) / 8 <= mask.size)
                  MarkOneBitRow(mask.p + at, rowBits[r], pg.visible, static_cast<int32_t>(x));
              }
            }
          }
          for (int32_t r = 0; r < g.height && !whole; ++r) {
            const int64_t sr = row + r;
            if (sr < 0 || sr >= v.height) {
              reader.Skip(g.width);
              continue;
            }
            uint8_t* f = front + kScreenWidth * sr + x;
            uint8_t* b = back ? back + kScreenWidth * sr + x : nullptr;
            // The row's text mask bytes, when they all lie in the mask buffer.
            uint8_t* m = nullptr;
            if (setMask && mask.p) {
              const int64_t at = e.room.planeStarts[0] + int64_t{kMaskPitch} * sr + e.screen.firstStrip;
              if (at >= 0 && at + (x + pg.visible + 7) / 8 <= mask.size) m = mask.p + at;
            }
            if (cs.bpp == 1) {
              const size_t at = static_cast<size_t>(r) * static_cast<size_t>(g.width);
              const int64_t reach = ((int64_t{pg.visible} + 7) & ~int64_t{7}) + (f - v.front.p);
              const bool roomy = reach <= v.front.size && (!b || reach <= v.back.size);
              if (m)
                DrawOneBitRow<true>(oneBit, at, pg.visible, pg.colours[1], f, b, m, static_cast<int32_t>(x), roomy);
              else
                DrawOneBitRow<false>(oneBit, at, pg.visible, pg.colours[1], f, b, nullptr, 0, roomy);
            } else if (m)
              DrawPackedRow<true>(reader, pg, f, b, m, static_cast<int32_t>(x));
            else if (b)
              DrawPackedRow<false>(reader, pg, f, b, nullptr, 0);
            else
              DrawPackedRow<false>(reader, pg, f, nullptr, nullptr, 0);
          }
        }
      } else {
        const RunLengthData data{g.data, g.dataSize};
        const int32_t xi = ClampToInt32(x), yi = ClampToInt32(row);
        DrawRunLengthRemapped(e, front, data, kScreenWidth, v.height, xi, yi, g.width, g.height, nullptr,
                              t.translation);
        if (back)
          DrawRunLengthRemapped(e, back, data, kScreenWidth, v.height, xi, yi, g.width, g.height, nullptr,
                                t.translation);
        if (setMask && mask.p) {
          const int64_t start = e.room.planeStarts[0] + int64_t{e.screen.firstStrip};
          if (start >= 0 && start + int64_t{kMaskPitch} * v.height <= mask.size)
            DrawRunLengthMask(e, mask.p + start, data, kScreenWidth, v.height, xi, yi, g.width, g.height, nullptr, 2);
        }
      }
    }
  }
  x += g.width;
  t.textX = ClampToInt32(x);
  Widen(t, t.textX, ClampToInt32(y + g.height));
}

}  // namespace

void DrawGlyph(Engine& e, uint8_t c, int32_t alsoBackground) {
  GlyphRun run = StartGlyphRun(e);
  DrawGlyphOfRun(e, run, c, alsoBackground);
}

void DrawGlyphs(Engine& e, const uint8_t* chars, int32_t count, int32_t alsoBackground) {
  if (count <= 0) return;
  GlyphRun run = StartGlyphRun(e);
  for (int32_t i = 0; i < count; ++i) DrawGlyphOfRun(e, run, chars[i], alsoBackground);
}

// --- the box behind talk text ---

namespace {

// Relative luminance of an sRGB colour (0 black .. 1 white).
double Luminance(const uint8_t* rgb) {
  double l = 0;
  const double weight[3] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    const double c = rgb[i] / 255.0;
    l += weight[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return l;
}

// For every palette entry the entry the box shows in its place: for an
// opaque box the darkest entry; for a half-dark box the entry nearest to a
// third of its brightness among those dark enough that text in `textColour`
// stands out against it at a contrast of 4.5 to 1 or more (the darkest entry
// when none is).
std::array<uint8_t, 256> BackingColours(Engine& e, int32_t kind, int32_t textColour) {
  const uint8_t* rgb = e.palette.rgb;
  double lum[256];
  int32_t darkest = 0;
  for (int32_t i = 0; i < 256; ++i) {
    lum[i] = Luminance(rgb + 3 * i);
    if (lum[i] < lum[darkest]) darkest = i;
  }
  std::array<uint8_t, 256> map;
  map.fill(static_cast<uint8_t>(darkest));
  if (kind != 1) return map;
  const double limit = (lum[textColour & 0xFF] + 0.05) / 4.5 - 0.05;
  for (int32_t c = 0; c < 256; ++c) {
    const int32_t want[3] = {rgb[3 * c] / 3, rgb[3 * c + 1] / 3, rgb[3 * c + 2] / 3};
    int64_t best = INT64_MAX;
    for (int32_t i = 0; i < 256; ++i) {
      if (lum[i] > limit) continue;
      int64_t d = 0;
      for (int k = 0; k < 3; ++k) d += int64_t{rgb[3 * i + k] - want[k]} * (rgb[3 * i + k] - want[k]);
      if (d < best) {
        best = d;
        map[c] = static_cast<uint8_t>(i);
      }
    }
  }
  return map;
}

}  // namespace

void DrawTextBacking(Engine& e, const TextBacking* boxes, int32_t count, int32_t kind, int32_t textColour) {
  if (kind != 1 && kind != 2) return;
  const std::array<uint8_t, 256> map = BackingColours(e, kind, textColour);
  const BandView v = ViewOf(e, 0);
  if (!v.front.p) return;
  const Buffer mask = BufferGlob(e, kMaskBuffer);
  for (int32_t n = 0; n < count; ++n) {
    const TextBacking& b = boxes[n];
    const int64_t l = std::max<int64_t>(b.left, 0), r = std::min<int64_t>(b.right, kLastColumn);
    const int64_t top = std::max<int64_t>(int64_t{b.top} - v.top, 0);
    const int64_t bottom = std::min<int64_t>(int64_t{b.bottom} - v.top, int64_t{v.height} - 1);
    if (l > r || top > bottom) continue;
    for (int64_t row = top; row <= bottom; ++row) {
      uint8_t* f = v.front.p + v.origin + int64_t{kScreenWidth} * row;
      for (int64_t x = l; x <= r; ++x) {
        f[x] = map[f[x]];
        // Marked as text: actors pass behind the box as behind the text on it.
        if (uint8_t* m = TextMaskByte(e, mask, row, x)) *m |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
    MarkDirtyRect(e, 0, ClampToInt32(l), ClampToInt32(r), ClampToInt32(top), ClampToInt32(bottom + 1), 0);
    e.text.textOnScreen = 1;
    e.text.printScroll = e.screen.bands[0].scrollOffset;
  }
}

// --- the screen under text ---

void EraseTextArea(Engine& e, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  TextState& t = e.text;
  if (left > right || top > bottom) return;
  int64_t l = left, r = right, tp = std::max(top, 0), b = bottom;
  const int32_t band = BandAt(e, tp);
  if (band < 0) return;
  const BandView v = ViewOf(e, band);
  if (band == 0) {
    const int64_t shift = int64_t{e.screen.bands[0].scrollOffset} - t.printScroll;
    l -= shift;
    r -= shift;
  }
  l = std::max<int64_t>(l, 0);
  r = std::min<int64_t>(r, kLastColumn);
  int64_t rowTop = tp - v.top, rowBottom = std::min<int64_t>(b - v.top, v.height - 1);
  if (l > r || rowTop > rowBottom || !v.front.p) return;
  MarkDirtyRect(e, band, ClampToInt32(l), ClampToInt32(r), ClampToInt32(rowTop), ClampToInt32(rowBottom + 1), 0);
  const size_t width = static_cast<size_t>(r - l + 1);
  if (v.back.p && e.room.currentRoom != 0) {
    for (int64_t row = rowTop; row <= rowBottom; ++row) {
      const int64_t at = v.origin + kScreenWidth * row + l;
      std::memcpy(v.front.p + at, v.back.p + at, width);
    }
    if (band == 0 && t.textOnScreen) {
      const Buffer mask = BufferGlob(e, kMaskBuffer);
      for (int64_t row = rowTop; row <= rowBottom; ++row) {
        uint8_t* first = TextMaskByte(e, mask, row, l);
        uint8_t* last = TextMaskByte(e, mask, row, r);
        if (first && last) std::memset(first, 0, static_cast<size_t>(last - first + 1));
      }
    }
  } else {
    for (int64_t row = rowTop; row <= rowBottom; ++row)
      std::memset(v.front.p + v.origin + kScreenWidth * row + l, t.eraseColour & 0xFF, width);
  }
}

int32_t TextOverlaps(Engine& e, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const TextSlot& s = e.text.slots[kSlotTalk];
  return e.text.textOnScreen && s.textBottom >= top && s.textRight >= left && bottom >= s.textTop &&
                 right >= s.textLeft
             ? 1
             : 0;
}

int32_t MaskHasBits(Engine& e, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t planeStart) {
  const Buffer mask = BufferGlob(e, kMaskBuffer);
  if (!mask.p || left > right || top > bottom) return 0;
  const int64_t firstColumn = std::max<int64_t>(left / 8, 0), lastColumn = std::min<int64_t>(right / 8, kMaskPitch - 1);
  for (int64_t row = std::max(top, 0); row <= bottom; ++row) {
    const int64_t base = int64_t{planeStart} + kMaskPitch * row;
    if (base + firstColumn >= mask.size) break;
    for (int64_t col = firstColumn; col <= lastColumn; ++col) {
      const int64_t at = base + col;
      if (at >= 0 && at < mask.size && mask.p[at] != 0) return 1;
    }
  }
  return 0;
}

void ClearTextMask(Engine& e) {
  const Buffer mask = BufferGlob(e, kMaskBuffer);
  if (!mask.p) return;
  const int64_t start = e.room.planeStarts[0];
  const int64_t size = e.room.planeCount > 1 ? int64_t{e.room.planeStarts[1]} - start : mask.size - start;
  if (start < 0 || size <= 0 || start + size > mask.size) return;
  std::memset(mask.p + start, 0, static_cast<size_t>(size));
}

void ClearCharsetTextBuffer(Engine& e) {
  ClearTextMask(e);
  e.text.textOnScreen = 0;
}

bool TextOnScreen(const Engine& e) { return e.text.textOnScreen != 0; }

bool TalkTextRect(const Engine& e, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  return TalkTextRect(e.text, left, top, right, bottom);
}

bool TalkTextOnScreen(const Engine& e, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  return TalkTextOnScreen(e.text, left, top, right, bottom);
}

// --- drawing primitives ---

void PlotPixel(Engine& e, int32_t x, int32_t y, int32_t value) {
  if (x < 0 || x > kLastColumn) return;
  const int32_t band = BandAt(e, y);
  if (band < 0) return;
  const BandView v = ViewOf(e, band);
  if (!v.front.p) return;
  const int64_t at = v.origin + int64_t{kScreenWidth} * (y - v.top) + x;
  uint8_t* back = v.back.p ? v.back.p : v.front.p;
  if (value == 8192)
    v.front.p[at] = back[at];
  else if (value == 16384)
    back[at] = v.front.p[at];
  else {
    v.front.p[at] = static_cast<uint8_t>(value);
    if (value & 0x8000) back[at] = static_cast<uint8_t>(value);
  }
  MarkDirtyRect(e, band, x, x, y - v.top, y - v.top + 1, 0);
}

int32_t ReadPixel(Engine& e, int32_t fromBackground, int32_t x, int32_t y) {
  if (x < 0 || x > kLastColumn) return -1;
  const int32_t band = BandAt(e, y);
  if (band < 0) return -1;
  const BandView v = ViewOf(e, band);
  const Buffer& b = fromBackground && v.back.p ? v.back : v.front;
  if (!b.p) return -1;
  return b.p[v.origin + int64_t{kScreenWidth} * (y - v.top) + x];
}

void DrawLine(Engine& e, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t step, int32_t kind, int32_t value) {
  // Ends come from scripts: the walk is done in 64 bits and only over the
  // part of the line that can matter (the screen for pixels, 16-bit
  // coordinates for actors and images), so it never takes 2^32 steps.
  const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const int64_t steps = std::max(adx, ady);
  int64_t every = step < 0 ? -int64_t{step} : step;
  if (every == 0) every = 1;
  const int64_t lo = kind == kLineActor || kind == kLineWiz ? -32768 : 0;
  const int64_t hiX = kind == kLineActor || kind == kLineWiz ? 32767 : kLastColumn;
  const int64_t hiY = kind == kLineActor || kind == kLineWiz ? 32767 : 479;
  auto put = [&](int64_t px, int64_t py) {
    if (px < lo || px > hiX || py < lo || py > hiY) return;
    const int32_t x = static_cast<int32_t>(px), y = static_cast<int32_t>(py);
    if (kind == kLineActor)
      PutActor(e, value, x, y, value >= 1 && value < kActors ? e.actors.actors[value].room : 0);
    else if (kind == kLineWiz)
      DrawWizImage(e, value, x, y, 0);
    else
      PlotPixel(e, x, y, value);
  };
  // Point i of the walk: each axis has moved floor(i * |d| / steps) times.
  auto pointAt = [&](int64_t i, int64_t& px, int64_t& py) {
    const auto moved = [&](int64_t d) {
      return static_cast<int64_t>((static_cast<unsigned __int128>(i) * static_cast<uint64_t>(d)) /
                                  static_cast<uint64_t>(steps));
    };
    px = x1 + sx * moved(adx);
    py = y1 + sy * moved(ady);
  };
  put(x1, y1);
  if (steps == 0) return;
  // The moves 1..steps whose point can lie in range: the major axis bounds them.
  int64_t first = 1, last = steps;
  const bool alongX = adx >= ady;
  const int64_t start = alongX ? x1 : y1, dir = alongX ? sx : sy, hi = alongX ? hiX : hiY;
  const int64_t toLo = dir > 0 ? lo - start : start - lo;   // moves to reach lo
  const int64_t toHi = dir > 0 ? hi - start : start - hi;   // moves to reach hi
  const int64_t enter = std::min(toLo, toHi), leave = std::max(toLo, toHi);
  first = std::max<int64_t>(first, enter);
  last = std::min<int64_t>(last, leave);
  for (int64_t i = first; i <= last; ++i) {
    if ((i - 1) % every != 0 && i != steps) continue;
    int64_t px, py;
    pointAt(i, px, py);
    put(px, py);
  }
  if (last < steps) {
    int64_t px, py;
    pointAt(steps, px, py);
    put(px, py);
  }
}

void DrawBox(Engine& e, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
  const int32_t left = std::min(x1, x2), right = std::max(x1, x2);
  int32_t top = std::min(y1, y2);
  const int32_t bottom = std::max(y1, y2);
  if (left > kLastColumn || right < 0 || bottom < 0) return;
  top = std::max(top, 0);
  const int32_t band = BandAt(e, top);
  if (band < 0) return;
  if (value == -1 && band != 0) ReportError(e, "Can only copy background to main window");
  const BandView v = ViewOf(e, band);
  if (!v.front.p) return;
  const int32_t l = std::max(left, 0), r = std::min(right, kLastColumn);
  const int32_t rowTop = top - v.top, rowBottom = std::min(bottom - v.top, v.height - 1);
  if (rowTop > rowBottom) return;
  uint8_t* back = v.back.p ? v.back.p : v.front.p;
  const size_t width = static_cast<size_t>(r - l + 1);
  for (int32_t row = rowTop; row <= rowBottom; ++row) {
    const int64_t at = v.origin + int64_t{kScreenWidth} * row + l;
    if (value == -1 || value == 8192)
      std::memmove(v.front.p + at, back + at, width);
    else if (value == 16384)
      std::memmove(back + at, v.front.p + at, width);
    else {
      std::memset(v.front.p + at, value & 0xFF, width);
      if (value & 0x8000) std::memset(back + at, value & 0xFF, width);
    }
  }
  MarkDirtyRect(e, band, l, r, rowTop, rowBottom + 1, 0);
}

}  // namespace qm
