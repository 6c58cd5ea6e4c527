/*
 * Draws actors' cels. DrawLimbs walks every limb; DrawLimb reads the limb's current AKSQ stream
 * item and either draws one cel or hands a frame of several cels to DrawFrame; DrawCel then picks
 * the routine for the costume's codec. All of them share a CelContext whose ax and ay accumulate
 * cel moves across the limbs of one actor, so each cel is placed after the ones before it. Each
 * routine draws into band 0 of the screen buffer that TargetFor chooses, clips to ClipFor's
 * rectangle and records what it drew through Mark; codecs 1 and 16 also hide pixels under the
 * z-plane and text masks. Results are ORed, so DrawLimbs can tell whether any cel was cut.
 */
#include "actor/cels.h"

#include <algorithm>
#include <cstdlib>

#include "actor/actors.h"
#include "actor/akos.h"
#include "core/engine.h"
#include "core/int32.h"
#include "platform/reports.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "room/runlength.h"
#include "text/text.h"

namespace qm {

namespace {

constexpr int32_t kScreenWidth = 640;

// Builds a permutation of 0..255: 255 at 0, 0 at 128, and for each k in 1..127 the 7-bit reversal
// b of k puts 2k-1 at 128-b and 2k at 128+b. Example: k=1 reverses to 64, so entry 64 is 1 and
// entry 192 is 2. Because each value appears once, a scale s keeps exactly s of any 256
// consecutive positions.
constexpr std::array<uint8_t, 256> BuildThresholds() {
  std::array<uint8_t, 256> t{};
  t[0] = 255;
  t[128] = 0;
  for (int k = 1; k < 128; ++k) {
    int b = 0;
    for (int bit = 0; bit < 7; ++bit)
      if (k & (1 << bit)) b |= 1 << (6 - bit);
    t[128 - b] = static_cast<uint8_t>(2 * k - 1);
    t[128 + b] = static_cast<uint8_t>(2 * k);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kThresholds = BuildThresholds();

// The & 255 maps any position onto the table, negative ones included, so T repeats every 256
// positions.
inline int32_t T(int64_t position) { return kThresholds[static_cast<size_t>(position & 255)]; }

// 64-bit screen rectangles: positions come from scripts and costume data.
struct ScreenBox {
  // Bounds are inclusive; the default right and bottom of -1 make a default box empty.
  int64_t left = 0, top = 0, right = -1, bottom = -1;
  bool Empty() const { return right < left || bottom < top; }
};

ScreenBox Intersect(const ScreenBox& a, const ScreenBox& b) {
  // If either box is empty the result is empty too, since the larger left then exceeds the smaller
  // right (or the same for top and bottom).
  return ScreenBox{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Where one actor's cels go: the band 0 buffer at the scroll offset, the
// masks that hide pixels, and the band's rows.
struct Target {
  uint8_t* pixels = nullptr;  // screen pixel (x, y) at pixels[640 * y + x]
  int32_t height = 0;
  const uint8_t* mask = nullptr;  // the mask buffer
  int64_t maskSize = 0;
  // Added to every mask offset in PlaneUnder.
  int32_t firstStrip = 0;
};

// The actor's clipping rectangle as the cel drawing applies it, always inside the band.
struct ActorClip {
  ScreenBox box;
  bool valid = false;      // the actor's own rectangle is in force
  int32_t rowLimit = 0;    // scaled drawing: rows 0..rowLimit-1
};

ActorClip ClipFor(Engine& e, int32_t actor, int32_t bandHeight) {
  Actor& a = e.actors.actors[actor];
  const ScreenBox screen{0, 0, kScreenWidth - 1, bandHeight - 1};
  ActorClip c;
  c.box = screen;
  c.rowLimit = bandHeight;
  // The actor's rectangle is used only when it has positive width and height and its bottom lies
  // inside the band; otherwise the whole band is the clip.
  if (a.clipLeft < a.clipRight && a.clipTop < a.clipBottom) {
    if (a.clipBottom < bandHeight) {
      c.valid = true;
      // A rectangle from a script may reach past the screen: it is cut to it.
      c.box = Intersect(ScreenBox{a.clipLeft, a.clipTop, a.clipRight, a.clipBottom}, screen);
      c.rowLimit = a.clipBottom;
    } else if (!a.clipWarned) {
      // Reported once for each rectangle, not on every frame.
      a.clipWarned = 1;
      ReportWarning(e, "Actor %d invalid clipping rect (%-3d,%3d,%-3d,%3d)", actor, a.clipLeft, a.clipTop,
                    a.clipRight, a.clipBottom);
    }
  }
  return c;
}

// Marking of a drawn rectangle (inclusive): dirty range and usage, drawn rows, strips.
void Mark(Engine& e, int32_t actor, const ScreenBox& r, int32_t rowLimit, bool cutRows) {
  Actor& a = e.actors.actors[actor];
  const int32_t l = ClampToInt32(r.left), t = ClampToInt32(r.top), rt = ClampToInt32(r.right), b = ClampToInt32(r.bottom);
  // MarkDirtyRect takes exclusive right and bottom, hence the +1; the last argument sets only this
  // actor's bit.
  MarkDirtyRect(e, 0, l, ClampToInt32(r.right + 1), t, ClampToInt32(r.bottom + 1), uint64_t{1} << actor);
  int64_t top = r.top, bottom = r.bottom + 1;
  // Scaled drawing clamps the drawn-row range to 0..rowLimit so that off-screen rows do not widen
  // it; unscaled callers pass boxes already cut to the band.
  if (cutRows) {
    top = std::clamp<int64_t>(top, 0, rowLimit);
    bottom = std::clamp<int64_t>(bottom, 0, rowLimit);
  }
  // drawnTop and drawnBottom only grow here; drawnBottom is exclusive.
  a.drawnTop = std::min(a.drawnTop, ClampToInt32(top));
  a.drawnBottom = std::max(a.drawnBottom, ClampToInt32(bottom));
  MarkActorStrips(e, actor, l, t, rt, b);
}

// The pixel masks under one cel: its z-plane and the text mask, when they
// have any bit set under the cel's rectangle.
struct Masks {
  const uint8_t* plane = nullptr;  // byte of screen (x, y): plane[80 * y + x / 8]
  const uint8_t* text = nullptr;
  bool Any() const { return plane || text; }
  bool Hidden(int64_t x, int64_t y) const {
    // Each mask row is kMaskPitch bytes and the leftmost pixel is the high bit: x = 10 is byte 1,
    // bit 0x20.
    const int64_t at = kMaskPitch * y + (x >> 3);
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    return (plane && (plane[at] & bit)) || (text && (text[at] & bit));
  }
};

const uint8_t* PlaneUnder(Engine& e, const Target& t, int32_t actor, int32_t plane, const ScreenBox& r) {
  if (r.Empty()) return nullptr;
  // Plane p starts at planeStarts[p], shifted by firstStrip bytes.
  const int64_t base = int64_t{e.room.planeStarts[plane]} + t.firstStrip;
  const int64_t first = base + kMaskPitch * r.top + (r.left >> 3);
  const int64_t last = base + kMaskPitch * r.bottom + (r.right >> 3);
  // Only the first and last bytes touched are range-checked; every byte between them lies inside
  // that span.
  if (!t.mask || first < 0 || last >= t.maskSize)
    ReportError(e, "Actor %d: rows %d to %d of mask plane %d lie outside the mask buffer", actor,
                ClampToInt32(r.top), ClampToInt32(r.bottom), plane);
  // Returns the plane's base rather than the rectangle's start, so callers index it with screen
  // coordinates; whole bytes are scanned, so set bits just outside the rectangle in its edge bytes
  // count as well.
  const uint8_t* p = t.mask + base;
  for (int64_t y = r.top; y <= r.bottom; ++y)
    for (int64_t s = r.left >> 3; s <= r.right >> 3; ++s)
      if (p[kMaskPitch * y + s]) return p;
  // No byte is set: the plane is left out and the cel is drawn unmasked there.
  return nullptr;
}

Masks MasksFor(Engine& e, const Target& t, int32_t actor, int32_t plane, const ScreenBox& r) {
  Masks m;
  // Plane 0 is the text mask, so only positive z-planes are looked up as the plane.
  if (plane > 0) m.plane = PlaneUnder(e, t, actor, plane, r);
  int32_t tl, tt, tr, tb;
  // The text mask is used only while talk text is on screen and overlaps the cel's rectangle.
  if (TalkTextOnScreen(e, tl, tt, tr, tb) && !Intersect(r, ScreenBox{tl, tt, tr, tb}).Empty())
    m.text = PlaneUnder(e, t, actor, 0, r);
  return m;
}

// Codec 1 run bytes, decoded a column at a time.
class ColumnRuns {
 public:
  ColumnRuns(Engine& e, const Costume& c, int32_t cel, const uint8_t* p, const uint8_t* end, int32_t colours)
      : e_(e), c_(c), cel_(cel), p_(p), end_(end) {
    // Length bits are 3 for 32 colours, 2 for 64 and 4 otherwise, and the index takes the rest of
    // the byte. Example with 4 bits: byte 0x35 is index 3, length 5.
    shift_ = colours == 32 ? 3 : colours == 64 ? 2 : 4;
    mask_ = (1u << shift_) - 1;
  }
  // The next run: colour index and length.
  void Next(uint32_t& index, int32_t& length) {
    const uint32_t b = Byte();
    index = b >> shift_;
    length = static_cast<int32_t>(b & mask_);
    // A zero length field means the length follows in its own byte.
    if (length == 0) {
      length = static_cast<int32_t>(Byte());
      if (length == 0) length = 256;  // a length byte of 0: the longest run
    }
  }
  // Fills `height` indices of the next column.
  void Column(uint8_t* out, int32_t height) {
    int32_t row = 0;
    while (row < height) {
      // Runs carry over between columns: left_ holds what the last run still owes.
      if (left_ == 0) Next(index_, left_);
      const int32_t n = std::min(left_, height - row);
      std::fill(out + row, out + row + n, static_cast<uint8_t>(index_));
      row += n;
      left_ -= n;
    }
  }

 private:
  uint32_t Byte() {
    if (p_ >= end_)
      ReportError(e_, "costume %d: cel %d data runs past the end of its AKCD block", c_.number, cel_);
    return *p_++;
  }
  Engine& e_;
  const Costume& c_;
  int32_t cel_;
  const uint8_t* p_;
  const uint8_t* end_;
  uint32_t shift_ = 4, mask_ = 15;
  uint32_t index_ = 0;
  int32_t left_ = 0;
};

struct CelData {
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
};

CelData CelDataOf(Engine& e, const Costume& c, int32_t cel) {
  // Each AKOF entry is 6 bytes: this 32-bit offset into AKCD, then the 16-bit AKCI header offset
  // that CelHeaderOf reads.
  const uint32_t offset = CostumeU32(e, c, c.akof, int64_t{6} * cel);
  if (!c.akcd) CostumeFault(e, c, CostumePart{nullptr, 0, ID_AKCD}, "the block is missing");
  if (offset >= static_cast<uint32_t>(c.akcd.size))
    CostumeFault(e, c, c.akcd, Format("cel %d data at %d outside its %d bytes", cel, offset, c.akcd.size));
  // The data runs to the end of the AKCD block: ColumnRuns reports a read past it, while BitStream
  // reads zeros there.
  return CelData{c.akcd.p + offset, c.akcd.p + c.akcd.size};
}

// The screen rectangle of an unscaled cel (codecs 1 and 16): its offsets
// and the moves so far from the actor's point, to the right of it as stored
// or flipped about it; the cel's moves are added for the cels after it.
ScreenBox PlaceCel(const CelHeader& h, CelContext& ctx, int64_t width, int64_t height) {
  // The cel's offset includes the moves of the cels before it; its own move is added afterwards,
  // with the y move subtracted.
  const int64_t dx = int64_t{h.xOffset} + ctx.ax, dy = int64_t{h.yOffset} + ctx.ay;
  ctx.ax += h.xMove;
  ctx.ay -= h.yMove;
  const int64_t top = ctx.y + dy;
  int64_t left, right;
  // Example: x=100, dx=10 and width 20 give columns 110..129 when mirrored and 71..90 otherwise.
  if (ctx.mirror) {
    left = ctx.x + dx;
    right = left + width - 1;
  } else {
    right = ctx.x - dx;
    left = right - width + 1;
  }
  return ScreenBox{left, top, right, top + height - 1};
}

// --- codec 1 ---

int32_t DrawCodec1Unscaled(Engine& e, int32_t actor, int32_t cel, const CelHeader& h, const Costume& c,
                           CelContext& ctx, const Target& t) {
  const ScreenBox cel_ = PlaceCel(h, ctx, h.width, h.height);
  const int64_t left = cel_.left, right = cel_.right, top = cel_.top;
  const ActorClip clip = ClipFor(e, actor, t.height);
  const ScreenBox v = Intersect(cel_, clip.box);
  // An empty or fully clipped cel returns 1, the same as a cut cel.
  if (cel_.Empty() || v.Empty()) return 1;
  const bool cut = v.left != cel_.left || v.right != cel_.right || v.top != cel_.top || v.bottom != cel_.bottom;
  Mark(e, actor, v, t.height, false);
  const Masks m = MasksFor(e, t, actor, ctx.plane, v);
  const CelData d = CelDataOf(e, c, cel);
  ColumnRuns runs(e, c, cel, d.p, d.end, c.akpl.size);
  const uint8_t* map = e.palette.costumeColourMap;
  // Source columns and rows that are visible.
  const int64_t jFirst = ctx.mirror ? v.left - left : right - v.right;
  const int64_t jLast = ctx.mirror ? v.right - left : right - v.left;
  const int64_t rFirst = v.top - top, rLast = v.bottom - top;
  const int32_t height = h.height;
  int64_t col = 0;
  int32_t row = 0;
  // Decoding stops after the last visible column; columns before the first visible one are decoded
  // but not drawn.
  while (col <= jLast) {
    uint32_t index;
    int32_t length;
    runs.Next(index, length);
    // Index 0 is transparent, so its run only moves the position, possibly across several columns.
    // Example: height 10, row 7 and length 25 give total 32, which moves three columns on and
    // lands at row 2.
    if (index == 0) {
      const int64_t total = int64_t{row} + length;
      if (total < height) {
        row = static_cast<int32_t>(total);
      } else {
        col += total / height;
        row = static_cast<int32_t>(total % height);
      }
      continue;
    }
    // Indices go through the costume colour map before they reach the screen.
    const uint8_t colour = map[index];
    // A coloured run is split at column ends, and each piece is clipped to the visible rows.
    while (length > 0 && col <= jLast) {
      const int32_t n = std::min(length, height - row);
      if (col >= jFirst) {
        const int64_t r0 = std::max<int64_t>(row, rFirst), r1 = std::min<int64_t>(row + n - 1, rLast);
        const int64_t x = ctx.mirror ? left + col : right - col;
        if (r0 <= r1) {
          uint8_t* p = t.pixels + kScreenPitch * (top + r0) + x;
          if (!m.Any()) {
            for (int64_t r = r0; r <= r1; ++r, p += kScreenPitch) *p = colour;
          } else {
            // The run's mask bytes, a row of the masks apart, tested against the column's bit.
            const int64_t at = kMaskPitch * (top + r0) + (x >> 3);
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            const uint8_t* plane = m.plane ? m.plane + at : nullptr;
            const uint8_t* text = m.text ? m.text + at : nullptr;
            if (plane && text) {
              for (int64_t r = r0; r <= r1; ++r, p += kScreenPitch, plane += kMaskPitch, text += kMaskPitch)
                if (!((*plane | *text) & bit)) *p = colour;
            } else {
              const uint8_t* only = plane ? plane : text;
              for (int64_t r = r0; r <= r1; ++r, p += kScreenPitch, only += kMaskPitch)
                if (!(*only & bit)) *p = colour;
            }
          }
        }
      }
      row += n;
      length -= n;
      if (row == height) {
        row = 0;
        ++col;
      }
    }
  }
  return cut ? 1 : 2;
}

int32_t DrawCodec1Scaled(Engine& e, int32_t actor, int32_t limb, int32_t cel, const CelHeader& h, const Costume& c,
                         CelContext& ctx, const Target& t) {
  // These bounds keep width and height within the 256-entry arrays below.
  if (h.width <= 0 || h.height <= 0 || h.width >= 256 || h.height >= 256)
    ReportError(e, "Scaled actor %d Layer '%c' Cel %d invalid wid %d or hei %d", actor, 'A' + limb, cel, h.width,
                h.height);
  const int32_t sx = ctx.scaleX, sy = ctx.scaleY;
  const int64_t dx = int64_t{h.xOffset} + ctx.ax;
  ctx.ax += h.xMove;
  // The offset is scaled by counting which of its |dx| positions the threshold table keeps; the
  // sign of dx is then reapplied.
  const int64_t a = std::llabs(dx);
  const int64_t s = dx >= 0 ? 1 : -1;
  // Offsets beyond one turn of the table count whole turns at once.
  auto countKept = [](int64_t start, int64_t n, int64_t step, int32_t scale) {
    int64_t kept = 0;
    for (int64_t k = 0; k < std::min<int64_t>(n, 256); ++k) kept += T(start + step * k) < scale;
    // T repeats every 256 positions, so a full turn keeps the same count each time. Example: n=600
    // counts the first 256 once, multiplies that by 2, then adds the first 88 again.
    if (n > 256) {
      int64_t turn = kept;
      kept = turn * (n / 256);
      for (int64_t k = 0; k < n % 256; ++k) kept += T(start + step * k) < scale;
    }
    return kept;
  };
  int64_t P, step;
  int64_t x0;
  if (ctx.mirror) {
    // Mirrored, the positions walk up from 128 - |dx|; otherwise they walk down from 128 + |dx|.
    // The column test below starts from the same P and step.
    P = 128 - a;
    step = 1;
    x0 = ctx.x + s * countKept(P, a, 1, sx);
  } else {
    P = 128 + a;
    step = -1;
    x0 = ctx.x - s * countKept(P, a, -1, sx);
  }
  const int64_t dy = int64_t{h.yOffset} + ctx.ay;
  ctx.ay -= h.yMove;
  const int64_t b = std::llabs(dy);
  const int64_t Q = 128 - b;
  // Rows always walk up from 128 - |dy|, whatever the mirroring.
  const int64_t y0 = ctx.y + (dy >= 0 ? 1 : -1) * countKept(Q, b, 1, sy);

  bool keepCol[256], keepRow[256];
  int32_t keptCols = 0, keptRows = 0;
  // A column or row is kept when its table entry is below the scale; keptCols and keptRows give
  // the size of the screen rectangle.
  for (int32_t j = 0; j < h.width; ++j) keptCols += keepCol[j] = T(P + step * j) < sx;
  for (int32_t r = 0; r < h.height; ++r) keptRows += keepRow[r] = T(Q + r) < sy;
  // Scaled away entirely: returns 0 without marking anything.
  if (keptCols == 0 || keptRows == 0) return 0;
  const ScreenBox rect = ctx.mirror ? ScreenBox{x0, y0, x0 + keptCols - 1, y0 + keptRows - 1}
                              : ScreenBox{x0 - keptCols + 1, y0, x0, y0 + keptRows - 1};
  const ActorClip clip = ClipFor(e, actor, t.height);
  const int32_t rowLimit = std::clamp(clip.rowLimit, 0, t.height);
  // The rectangle is marked before the off-screen test, with its rows clamped to rowLimit.
  Mark(e, actor, rect, rowLimit, true);
  // Entirely outside the screen or the allowed rows: nothing is drawn.
  if (rect.bottom < 0 || rect.top >= rowLimit || rect.right < 0 || rect.left > kScreenWidth - 1) return 0;

  // The columns to draw and where the first one goes.
  int32_t first = 0, count = h.width;
  int64_t x = x0;
  bool cut = false;
  // The starting edge lies off the screen, so source columns are skipped until their x would reach
  // it. Example: mirrored, x0 = -3 with every column kept gives outside 3, so drawing starts with
  // column 2 at x 0.
  if (ctx.mirror ? x0 < 0 : x0 > kScreenWidth - 1) {
    int64_t xx = x0;
    int32_t outside = 0;
    for (int32_t j = 0; j < h.width && (ctx.mirror ? xx < 0 : xx > kScreenWidth - 1); ++j) {
      ++outside;
      if (keepCol[j]) xx += ctx.mirror ? 1 : -1;
    }
    first = outside - 1;
    x = ctx.mirror ? 0 : kScreenWidth - 1;
    cut = true;
  }
  // excess is how many kept columns would pass the far edge; that many source columns are dropped
  // from the end.
  const int64_t excess = ctx.mirror ? x0 + keptCols - kScreenWidth : keptCols - x0 - 1;
  if (excess > 0) {
    count = static_cast<int32_t>(std::max<int64_t>(h.width - excess, 0));
    cut = true;
  }
  // The columns drawn can reach one past the rectangle: a cut at a screen
  // edge starts them a column further on, and a dropped last column is drawn
  // where the next one would go. What is drawn is marked, so that it is
  // restored when the actor moves.
  if (first < count) {
    int64_t lo = x, hi = x;
    for (int64_t j = first, xx = x; j < count; ++j) {
      lo = std::min(lo, xx);
      hi = std::max(hi, xx);
      if (keepCol[j]) {
        xx += ctx.mirror ? 1 : -1;
        if (xx < 0 || xx > kScreenWidth - 1) break;
      }
    }
    if (lo < rect.left) Mark(e, actor, ScreenBox{lo, rect.top, rect.left - 1, rect.bottom}, rowLimit, true);
    if (hi > rect.right) Mark(e, actor, ScreenBox{rect.right + 1, rect.top, hi, rect.bottom}, rowLimit, true);
  }
  // A cut at a screen edge starts the columns one pixel further in, so the
  // masks are looked up over whole rows.
  const ScreenBox rows = Intersect(ScreenBox{0, rect.top, kScreenWidth - 1, rect.bottom}, ScreenBox{0, 0, kScreenWidth - 1, rowLimit - 1});
  const Masks m = MasksFor(e, t, actor, ctx.plane, rows);
  const CelData d = CelDataOf(e, c, cel);
  ColumnRuns runs(e, c, cel, d.p, d.end, c.akpl.size);
  const uint8_t* map = e.palette.costumeColourMap;
  uint8_t column[256];
  // Runs are sequential, so the skipped columns are still decoded to reach the first drawn one.
  for (int32_t j = 0; j < first; ++j) runs.Column(column, h.height);
  // The kept rows that land on rows 0..rowLimit-1: source row and screen row.
  int32_t rowSource[256], rowScreen[256], rowCount = 0;
  // Only kept rows advance the screen row.
  for (int32_t r = 0, k = 0; r < h.height; ++r) {
    if (!keepRow[r]) continue;
    const int64_t y = y0 + k++;
    if (y < 0 || y >= rowLimit) continue;
    rowSource[rowCount] = r;
    rowScreen[rowCount++] = static_cast<int32_t>(y);
  }
  for (int32_t j = first; j < count; ++j) {
    runs.Column(column, h.height);
    uint8_t* base = t.pixels + x;
    for (int32_t k = 0; k < rowCount; ++k) {
      const uint8_t index = column[rowSource[k]];
      // Index 0 is transparent; other pixels go through the colour map unless a mask hides them.
      if (index != 0 && !(m.Any() && m.Hidden(x, rowScreen[k]))) base[kScreenPitch * rowScreen[k]] = map[index];
    }
    // x advances only after a kept column, so a dropped column is drawn at the same x as the next
    // column, which overwrites it wherever that column is opaque; leaving the screen ends the
    // loop.
    if (keepCol[j]) {
      x += ctx.mirror ? 1 : -1;
      if (x < 0 || x > kScreenWidth - 1) break;
    }
  }
  return cut ? 1 : 2;
}

// --- codec 16 ---

class BitStream {
 public:
  BitStream(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}
  uint32_t Bits(int n) {
    // Bits come out lowest first; at least 9 bits are held before any read, and at least 17 before
    // a read of more than 8 bits.
    if (held_ <= 8) Append();
    if (n > 8 && held_ <= 16) Append();
    const uint32_t v = buf_ & ((1u << n) - 1u);
    buf_ >>= n;
    held_ -= n;
    return v;
  }
  void Append() {
    // Past the end of the cel data the stream reads zero bits.
    buf_ |= static_cast<uint32_t>(p_ < end_ ? *p_ : 0) << held_;
    ++p_;
    held_ += 8;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  uint32_t buf_ = 0;
  int held_ = 0;
};

int32_t DrawCodec16(Engine& e, int32_t actor, int32_t cel, const CelHeader& h, const Costume& c, CelContext& ctx,
                    const Target& t) {
  // Only the low 8 bits of the header's width and height are used, which keeps rows within the
  // 256-byte line buffer.
  const int32_t width = h.width & 0xFF, height = h.height & 0xFF;
  const ScreenBox cel_ = PlaceCel(h, ctx, width, height);
  const int64_t left = cel_.left, top = cel_.top;
  const ActorClip clip = ClipFor(e, actor, t.height);
  const ScreenBox v = Intersect(cel_, clip.box);
  // Unlike codec 1, a fully clipped cel returns 0.
  if (cel_.Empty() || v.Empty()) return 0;
  Mark(e, actor, v, t.height, false);
  const Masks m = MasksFor(e, t, actor, ctx.plane, v);
  const CelData d = CelDataOf(e, c, cel);
  if (d.end - d.p < 4) CostumeFault(e, c, c.akcd, Format("cel %d data shorter than its 4-byte start", cel));
  // Cel data: byte 0 is the colour bit count, byte 1 the first colour, and the bit stream follows.
  const int32_t bits = d.p[0];
  if (bits < 1 || bits > 8) CostumeFault(e, c, c.akcd, Format("cel %d colour bit count %d (1 to 8)", cel, bits));
  uint8_t colour = d.p[1];
  BitStream in(d.p + 2, d.end);
  // Pixels equal to the first byte of the costume palette are transparent.
  const uint8_t transparent = c.akpl.p[0];
  int64_t run = 0;  // pixels still owed by a run; -1: to the end of the cel
  bool firstPixel = true;
  // Each pixel after the first is coded as follows: 0 repeats the colour; 10 reads a new colour of
  // `bits` bits; 11 reads 3 bits k and adds k - 4 (-4..3, wrapping in 8 bits), except that k = 4
  // reads an 8-bit run count instead.
  auto next = [&]() -> uint8_t {
    if (firstPixel) {
      firstPixel = false;
      return colour;
    }
    if (run != 0) {
      if (run > 0) --run;
      return colour;
    }
    if (in.Bits(1)) {
      if (!in.Bits(1)) {
        colour = static_cast<uint8_t>(in.Bits(bits));
      } else {
        const uint32_t k = in.Bits(3);
        if (k != 4) {
          colour = static_cast<uint8_t>(colour + k - 4);
        } else {
          const uint32_t count = in.Bits(8);
          // Example: a count of 5 gives this pixel plus 4 more in the same colour; a count of 0 or
          // 1 repeats it to the end of the cel.
          run = count <= 1 ? -1 : count - 1;
        }
      }
    }
    return colour;
  };
  uint8_t line[256];
  // Rows above the visible area are still decoded so the stream stays in step; rows below it are
  // never read.
  for (int64_t r = 0; r < height && top + r <= v.bottom; ++r) {
    // The line is stored in screen order, reversed when not mirrored, so line[x - left] is the
    // pixel at x.
    for (int32_t i = 0; i < width; ++i) line[ctx.mirror ? i : width - 1 - i] = next();
    const int64_t y = top + r;
    if (y < v.top) continue;
    uint8_t* p = t.pixels + kScreenPitch * y;
    for (int64_t x = v.left; x <= v.right; ++x) {
      const uint8_t px = line[x - left];
      if (px != transparent && !(m.Any() && m.Hidden(x, y))) p[x] = px;
    }
  }
  return 2;
}

// --- codec 32 ---

int32_t DrawCodec32(Engine& e, int32_t actor, int32_t cel, const CelHeader& h, const Costume& c, CelContext& ctx,
                    const Target& t) {
  // Codec 32 cels extend right from x + dx whatever ctx.mirror is.
  const int64_t dx = int64_t{h.xOffset} + ctx.ax, dy = int64_t{h.yOffset} + ctx.ay;
  ctx.ax += h.xMove;
  ctx.ay -= h.yMove;
  const int64_t left = ctx.x + dx, top = ctx.y + dy;
  const ScreenBox cel_{left, top, left + h.width - 1, top + h.height - 1};
  const ActorClip clip = ClipFor(e, actor, t.height);
  const ScreenBox v = Intersect(cel_, clip.box);
  if (cel_.Empty() || v.Empty()) return 0;
  Mark(e, actor, v, t.height, false);
  const CelData d = CelDataOf(e, c, cel);
  const Rect target{ClampToInt32(v.left), ClampToInt32(v.top), ClampToInt32(v.right), ClampToInt32(v.bottom)};
  // source is the same visible area in the cel's own coordinates.
  const Rect source{ClampToInt32(v.left - left), ClampToInt32(v.top - top), ClampToInt32(v.right - left), ClampToInt32(v.bottom - top)};
  DrawRunLengthRect(e, t.pixels, kScreenPitch, target, RunLengthData{d.p, static_cast<size_t>(d.end - d.p)}, source);
  return 2;
}

Target TargetFor(Engine& e, const CelContext& ctx) {
  const VirtualScreen& b0 = e.screen.bands[0];
  // toBackground selects buffer 5, otherwise buffer 1; either one is addressed from band 0's
  // scroll offset.
  const int32_t buffer = ctx.toBackground ? 5 : 1;
  uint8_t* p = GetRawGlobAddr(e, kGlobBuffer, buffer);
  const int64_t size = p ? GetGlobHeapSize(e, kGlobBuffer, buffer) : 0;
  // The buffer must hold the scroll offset plus height rows of kScreenPitch bytes.
  if (!p || b0.scrollOffset < 0 || b0.scrollOffset + int64_t{kScreenPitch} * b0.height > size)
    ReportError(e, "Actors drawn into screen buffer %d, which does not hold band 0's %d rows", buffer, b0.height);
  Target t;
  t.pixels = p + b0.scrollOffset;
  t.height = b0.height;
  t.mask = GetRawGlobAddr(e, kGlobBuffer, kMaskBuffer);
  // A missing mask buffer gives size 0, which PlaneUnder reports when a mask is needed.
  t.maskSize = t.mask ? GetGlobHeapSize(e, kGlobBuffer, kMaskBuffer) : 0;
  t.firstStrip = e.screen.firstStrip;
  return t;
}

// The frame of several cels at `at` (the count byte); with conditions, the
// indices at `conditions` (count of them `conditionCount`).
int32_t DrawFrame(Engine& e, int32_t actor, int32_t limb, const Costume& c, CelContext& ctx, int64_t at,
                  int32_t moveX, int32_t moveY, int64_t conditions, int32_t conditionCount) {
  // Frame layout in AKSQ: a count byte, then for each cel a signed x and y offset followed by a
  // stream item of len bytes.
  const int32_t n = static_cast<int32_t>(CostumeU8(e, c, c.aksq, at));
  int64_t q = at + 1;
  int32_t result = 0;
  const Actor& a = e.actors.actors[actor];
  for (int32_t k = 0; k < n; ++k) {
    const int32_t x = CostumeS16(e, c, c.aksq, q), y = CostumeS16(e, c, c.aksq, q + 2);
    int32_t len;
    const int32_t item = StreamItem(e, c, q + 4, len);
    q += 4 + len;
    // A two-byte item uses its low 12 bits as the cel number.
    const int32_t cel = len == 1 ? item : item & 0xFFF;
    // Only the first conditionCount cels have a condition; later cels are always drawn.
    if (conditions >= 0 && k < conditionCount) {
      if (!c.akct) ReportError(e, "Actor %d Missing support table", actor);
      const uint32_t index = CostumeU8(e, c, c.aksq, conditions + k);
      const uint32_t word =
          CostumeU32(e, c, c.akct, int64_t{a.anim.support[limb]} + 4 * int64_t{index});
      const uint32_t w = word & 0x3FFFFFFF;
      const uint32_t have = static_cast<uint32_t>(a.conditions);
      bool pass;
      // The top two bits choose the test on the low 30 bits: 1 needs every bit set in the actor's
      // conditions, 2 needs none set, and 0 or 3 need any one, with a zero word always passing.
      // Example: 0x40000003 passes only when bits 0 and 1 are both set.
      switch (word >> 30) {
        case 1: pass = (have & w) == w; break;
        case 2: pass = (have & w) == 0; break;
        default: pass = word == 0 || (have & w) != 0; break;
      }
      if (!pass) continue;
    }
    CelHeader h = CelHeaderOf(e, c, cel);
    h.xOffset = x;
    h.yOffset = y;
    // The frame's move is carried by its last cel only, so it is applied only when that cel passes
    // its condition.
    h.xMove = k == n - 1 ? moveX : 0;
    h.yMove = k == n - 1 ? moveY : 0;
    result |= DrawCel(e, actor, limb, cel, h, c, ctx);
  }
  return result;
}

}  // namespace

const std::array<uint8_t, 256>& ScaleThresholds() { return kThresholds; }

CelHeader CelHeaderOf(Engine& e, const Costume& c, int32_t cel) {
  // Offset +4 of the AKOF entry locates the header in AKCI; width and height are unsigned, while
  // the offsets and moves are signed.
  const int64_t at = CostumeU16(e, c, c.akof, int64_t{6} * cel + 4);
  CelHeader h;
  h.width = static_cast<int32_t>(CostumeU16(e, c, c.akci, at));
  h.height = static_cast<int32_t>(CostumeU16(e, c, c.akci, at + 2));
  h.xOffset = CostumeS16(e, c, c.akci, at + 4);
  h.yOffset = CostumeS16(e, c, c.akci, at + 6);
  h.xMove = CostumeS16(e, c, c.akci, at + 8);
  h.yMove = CostumeS16(e, c, c.akci, at + 10);
  return h;
}

int32_t DrawCel(Engine& e, int32_t actor, int32_t limb, int32_t cel, const CelHeader& header, const Costume& c,
                CelContext& ctx) {
  const Target t = TargetFor(e, ctx);
  switch (c.codec) {
    case 1:
      // A scale of 255 in both directions is drawn unscaled.
      if (ctx.scaleX == 255 && ctx.scaleY == 255) return DrawCodec1Unscaled(e, actor, cel, header, c, ctx, t);
      return DrawCodec1Scaled(e, actor, limb, cel, header, c, ctx, t);
    case 16:
      return DrawCodec16(e, actor, cel, header, c, ctx, t);
    case 32:
      return DrawCodec32(e, actor, cel, header, c, ctx, t);
    default:
      ReportError(e, "UNDEFINED compression type 0x%04x?", c.codec);
  }
}

int32_t DrawLimb(Engine& e, int32_t actor, int32_t limb, const Costume& c, CelContext& ctx) {
  const AnimState& s = e.actors.actors[actor].anim;
  // Commands 0 and 8, and limbs whose bit is set in hiddenLimbs, draw nothing.
  if (s.command[limb] == 0 || s.command[limb] == 8 || (s.hiddenLimbs & (1u << limb))) return 0;
  const int64_t p = s.current[limb];
  int32_t len;
  const int32_t item = StreamItem(e, c, p, len);
  // The codec is checked before any item is drawn.
  if (c.codec != 1 && c.codec != 16 && c.codec != 32) ReportError(e, "UNDEFINED compression type 0x%04x?", c.codec);
  switch (item) {
    // Frame items: C020 is a plain frame; C025 has moves at +2 and +4 before the frame; C021 has a
    // condition count at +3 and indices from +4; C022 is the same as C021 with moves before the
    // frame.
    case 0xC020:
      return DrawFrame(e, actor, limb, c, ctx, p + 2, 0, 0, -1, 0);
    case 0xC025:
      return DrawFrame(e, actor, limb, c, ctx, p + 6, CostumeS16(e, c, c.aksq, p + 2), CostumeS16(e, c, c.aksq, p + 4),
                       -1, 0);
    case 0xC021:
    case 0xC022: {
      const int32_t n = static_cast<int32_t>(CostumeU8(e, c, c.aksq, p + 3));
      const int64_t body = p + 4 + n;
      if (item == 0xC021) return DrawFrame(e, actor, limb, c, ctx, body, 0, 0, p + 4, n);
      return DrawFrame(e, actor, limb, c, ctx, body + 4, CostumeS16(e, c, c.aksq, body),
                       CostumeS16(e, c, c.aksq, body + 2), p + 4, n);
    }
    default:
      break;
  }
  // Other control items draw nothing; any item below 0xC000 is a single cel.
  if (item >= 0xC000) return 0;
  const int32_t cel = len == 1 ? item : item & 0xFFF;
  // In codec 32 costumes, a single-cel item draws nothing.
  if (c.codec == 32) {
    ReportWarning(e, "TRLE can't be in old costumes (limb %d,offset = 0x%08x)", limb, static_cast<int32_t>(p));
    return 0;
  }
  return DrawCel(e, actor, limb, cel, CelHeaderOf(e, c, cel), c, ctx);
}

void DrawLimbs(Engine& e, int32_t actor, const Costume& c, CelContext& ctx) {
  Actor& a = e.actors.actors[actor];
  // Moves accumulate from zero for each actor, across all of its limbs.
  ctx.ax = ctx.ay = 0;
  // Mirroring comes from a nonzero direction or bit 0 of the costume flags, and flip inverts it;
  // it is set even for hidden actors.
  ctx.mirror = (a.direction != 0 || (c.flags & 1)) ? 1 : 0;
  if (a.flip) ctx.mirror ^= 1;
  if (a.hidden) return;
  int32_t any = 0;
  for (int32_t limb = 0; limb < kLimbs; ++limb) any |= DrawLimb(e, actor, limb, c, ctx);
  // Bit 0 of any result means that some cel was cut, so the actor is flagged for redraw and
  // restore.
  if (any & 1) a.needsRedraw = a.needsRestore = 1;
}

}  // namespace qm
