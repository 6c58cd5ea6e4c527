/*
 * Reads Wiz images from image globs and draws them. It finds an AWIZ block's sub-blocks, checks
 * the header and that every row fits, then decodes the run-length rows into band 0's front or
 * background buffer, z-plane 1 of the mask buffer, a private buffer or the printer, or warps them
 * into a polygon. Draws issued while a full redraw is pending are queued and flushed later. Remap
 * tables kept in an image's RMAP block are rebuilt when the palette stamp changes. Capture encodes
 * a rectangle of the front buffer into a new image glob, sizing it with a counting pass before
 * writing.
 */
#include "image/wiz.h"

#include <algorithm>
#include <cstring>

#include "core/engine.h"
#include "image/polygon.h"
#include "platform/files.h"
#include "platform/printing.h"
#include "platform/reports.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "room/palette.h"
#include "room/runlength.h"

namespace qm {

namespace {

constexpr int32_t kCompressionRunLength = 1;
constexpr int32_t kMaxWizSide = 32767;
constexpr int32_t kWizHeaderBytes = 12;
constexpr int32_t kRgbsBytes = 768;
// A 4-byte palette stamp, then one table byte for each of the 256 colours.
constexpr int32_t kRmapBytes = 4 + 256;
// Only colours 10 to 245 are remapped or chosen; table entries outside this range are left as they
// are.
constexpr int32_t kRemapFirst = 10, kRemapLast = 245;
constexpr int32_t kRemapStampAt = 8;     // in the "RMAP" block: the stamp, then the table
constexpr int32_t kRemapTableAt = 12;
// These limits keep a run count inside its code byte: k << 1 | 1 fits 127, (k - 1) << 2 fits 64.
// Pending pixels are flushed at 128.
constexpr int32_t kMaxTransparentRun = 127;
constexpr int32_t kMaxColourRun = 64;
constexpr int32_t kMaxPendingRun = 128;
// A captured image: "AWIZ" header, "WIZH" with its 12 bytes, "WIZD" header.
constexpr int32_t kCaptureOverhead = 8 + 20 + 8;

const char* ImagesName(Engine& e) { return GlobTypeName(e, kGlobImages); }

// An image glob read and checked: its blocks lie inside the glob, the header
// is sound and the rows promised lie inside "WIZD".
struct WizView {
  uint8_t* awiz = nullptr;
  int64_t size = 0;
  int32_t width = 0, height = 0;
  uint8_t* wizh = nullptr;
  uint8_t* wizd = nullptr;
  uint8_t* rgbs = nullptr;
  uint8_t* rmap = nullptr;
  uint8_t* spot = nullptr;
  // Valid only once ReadImage has found "WIZD" and checked its rows; the 8-byte block header is
  // skipped.
  RunLengthData rows() const { return {wizd + 8, static_cast<size_t>(BlockSize(wizd) - 8)}; }
};

// The glob's blocks, found by identifier in any order (the first of each).
WizView ReadBlocks(Engine& e, int32_t image) {
  uint8_t* p = GetGlobAddr(e, kGlobImages, image);
  if (!p) ReportError(e, "%s %d missing", ImagesName(e), image);
  const int64_t heap = GetGlobHeapSize(e, kGlobImages, image);
  // Fewer than 8 bytes cannot hold a block header.
  if (heap < 8 || BlockId(p) != ID_AWIZ)
    ReportError(e, "%s %d is not an AWIZ block", ImagesName(e), image);
  const int64_t size = BlockSize(p);
  if (size < 8 || size > heap)
    ReportError(e, "%s %d: its AWIZ block of %d bytes runs past the end of its glob (%d bytes)", ImagesName(e), image,
                static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)), static_cast<int32_t>(heap));
  WizView v;
  v.awiz = p;
  v.size = size;
  // Walks the sub-blocks from offset 8. Each must be at least 8 bytes and fit in the rest of AWIZ,
  // which also guarantees progress; a tail shorter than a header is ignored.
  for (int64_t at = 8; at + 8 <= size;) {
    uint8_t* b = p + at;
    const int64_t n = BlockSize(b);
    if (n < 8 || n > size - at)
      ReportError(e, "%s %d: block '%s' of %d bytes runs past the end of its AWIZ block (%d bytes)", ImagesName(e),
                  image, blockIdText(e, BlockId(b)), static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)),
                  static_cast<int32_t>(size));
    uint8_t** slot = nullptr;
    switch (BlockId(b)) {
      case ID_WIZH: slot = &v.wizh; break;
      case ID_WIZD: slot = &v.wizd; break;
      case ID_RGBS: slot = &v.rgbs; break;
      case ID_RMAP: slot = &v.rmap; break;
      case ID_SPOT: slot = &v.spot; break;
      default: break;
    }
    // Unknown ids are skipped, and a repeated id keeps its first block.
    if (slot && !*slot) *slot = b;
    at += n;
  }
  return v;
}

WizView ReadHeader(Engine& e, int32_t image) {
  WizView v = ReadBlocks(e, image);
  if (!v.wizh) ReportError(e, "%s %d missing header", ImagesName(e), image);
  if (BlockSize(v.wizh) - 8 < kWizHeaderBytes)
    ReportError(e, "%s %d: its WIZH block holds %d bytes, needs %d", ImagesName(e), image,
                static_cast<int32_t>(BlockSize(v.wizh)) - 8, kWizHeaderBytes);
  // The WIZH payload holds the type, width and height at offsets 8, 12 and 16.
  const int32_t type = static_cast<int32_t>(ReadLE32(v.wizh + 8));
  v.width = static_cast<int32_t>(ReadLE32(v.wizh + 12));
  v.height = static_cast<int32_t>(ReadLE32(v.wizh + 16));
  if (type != kCompressionRunLength)
    ReportError(e, "%s %d has invalid compression type %d", ImagesName(e), image, type);
  // With each side at most 32767, width x height stays below 2^31.
  if (v.width < 1 || v.width > kMaxWizSide || v.height < 1 || v.height > kMaxWizSide)
    ReportError(e, "%s %d has a size of %d x %d (1 to %d each)", ImagesName(e), image, v.width, v.height,
                kMaxWizSide);
  return v;
}

// The whole image, ready to draw: every promised row lies inside "WIZD".
WizView ReadImage(Engine& e, int32_t image) {
  WizView v = ReadHeader(e, image);
  if (!v.wizd) ReportError(e, "%s %d missing data block", ImagesName(e), image);
  const RunLengthData d = v.rows();
  size_t at = 0;
  // Each row is a 2-byte little-endian byte count followed by its codes. For example, two rows of
  // 3 and 0 bytes need 2 + 3 + 2 + 0 = 7 bytes. Since each count is checked before `at` advances,
  // `at` never passes d.size and the unsigned subtractions cannot wrap.
  for (int32_t row = 0; row < v.height; ++row) {
    if (d.size - at < 2)
      ReportError(e, "%s %d: its WIZD block holds %d rows, the header promises %d", ImagesName(e), image, row,
                  v.height);
    const size_t count = d.p[at] | (d.p[at + 1] << 8);
    if (count > d.size - at - 2)
      ReportError(e, "%s %d: row %d (%d bytes) runs past the end of its WIZD block", ImagesName(e), image, row,
                  static_cast<int32_t>(count));
    at += 2 + count;
  }
  return v;
}

void LoadWizPalette(Engine& e, int32_t image, const WizView& v) {
  if (!v.rgbs) ReportError(e, "%s %d missing palette block", ImagesName(e), image);
  if (BlockSize(v.rgbs) - 8 < kRgbsBytes)
    ReportError(e, "%s %d: its RGBS block holds %d bytes, needs %d", ImagesName(e), image,
                static_cast<int32_t>(BlockSize(v.rgbs)) - 8, kRgbsBytes);
  // 768 bytes are 256 RGB triples.
  LoadColors(e, v.rgbs + 8, kRgbsBytes, 256);
}

// The remap table, rebuilt in the glob when the palette changed since it was made.
const uint8_t* WizRemapTable(Engine& e, int32_t image, const WizView& v) {
  if (!v.rmap) ReportError(e, "%s %d is missing a remap palette block", ImagesName(e), image);
  if (BlockSize(v.rmap) - 8 < kRmapBytes)
    ReportError(e, "%s %d: its RMAP block holds %d bytes, needs %d", ImagesName(e), image,
                static_cast<int32_t>(BlockSize(v.rmap)) - 8, kRmapBytes);
  // The colours the table is made from must be there, whether or not it is made now.
  if (!v.rgbs) ReportError(e, "%s %d missing palette block", ImagesName(e), image);
  if (BlockSize(v.rgbs) - 8 < kRgbsBytes)
    ReportError(e, "%s %d: its RGBS block holds %d bytes, needs %d", ImagesName(e), image,
                static_cast<int32_t>(BlockSize(v.rgbs)) - 8, kRgbsBytes);
  const int32_t stamp = GetPaletteStamp(e);
  // The table is rebuilt in place in the glob and stamped with the palette it was made from, so
  // later draws under the same palette reuse it.
  if (static_cast<int32_t>(ReadLE32(v.rmap + kRemapStampAt)) != stamp) {
    WriteLE32(v.rmap + kRemapStampAt, static_cast<uint32_t>(stamp));
    BuildWizRemapTable(e.palette.rgb, v.rgbs + 8, v.rmap + kRemapTableAt);
  }
  return v.rmap + kRemapTableAt;
}

// Draws the rows into a width x height buffer filled with colour 5 first.
bool DecodeInto(Engine& e, int32_t image, const WizView& v, const uint8_t* table, std::vector<uint8_t>& pixels) {
  const int64_t count = int64_t{v.width} * v.height;
  // The kWizMaxPrivatePixels cap and an allocation failure both end in a warning and false, never
  // a fatal error.
  if (count > kWizMaxPrivatePixels) {
    ReportWarning(e, "Not enough memory to print");
    return false;
  }
  try {
    pixels.assign(static_cast<size_t>(count), kWizTransparent);
  } catch (const std::bad_alloc&) {
    ReportWarning(e, "Not enough memory to print");
    return false;
  }
  // A private buffer's rows are its width apart.
  if (table)
    DrawRunLengthRemapped(e, pixels.data(), v.rows(), v.width, v.height, 0, 0, v.width, v.height, nullptr, table);
  else
    DrawRunLengthImage(e, pixels.data(), v.rows(), v.width, v.height, 0, 0, v.width, v.height, nullptr);
  return true;
}

struct ScreenTarget {
  uint8_t* p = nullptr;  // screen pixel (0, 0) of the band's visible part
  int32_t height = 0;
};

// Band 0's front (buffer 1) or background (buffer 5) at its scroll offset,
// checked to hold the band's rows.
ScreenTarget ColourTarget(Engine& e, int32_t image, bool front) {
  const VirtualScreen& vs = e.screen.bands[0];
  // A band without two buffers draws to buffer 1 even without kWizFront.
  const int32_t n = front || !vs.twoBuffers ? 1 : 5;
  uint8_t* p = GetRawGlobAddr(e, kGlobBuffer, n);
  // A missing buffer or an empty band gives a null target, and the caller draws nothing.
  if (!p || vs.height <= 0) return {};
  const int64_t size = GetGlobHeapSize(e, kGlobBuffer, n);
  const int64_t need = int64_t{vs.scrollOffset} + int64_t{kScreenPitch} * vs.height;
  if (vs.scrollOffset < 0 || need > size)
    ReportError(e, "%s %d: the screen rows of buffer %d lie outside it", ImagesName(e), image, n);
  return {p + vs.scrollOffset, vs.height};
}

// Z-plane 1 of the mask buffer from the first visible strip; none when the
// room has no z-planes.
ScreenTarget PlaneTarget(Engine& e, int32_t image) {
  const VirtualScreen& vs = e.screen.bands[0];
  // With fewer than two planes there is no z-plane 1.
  if (e.room.planeCount < 2 || vs.height <= 0) return {};
  uint8_t* p = GetRawGlobAddr(e, kGlobBuffer, kMaskBuffer);
  if (!p) return {};
  const int64_t size = GetGlobHeapSize(e, kGlobBuffer, kMaskBuffer);
  // Plane 1's start, shifted by the first visible strip; rows are kMaskPitch apart.
  const int64_t start = int64_t{e.room.planeStarts[1]} + e.screen.firstStrip;
  if (start < 0 || start + int64_t{kMaskPitch} * vs.height > size)
    ReportError(e, "%s %d: z-plane 1 lies outside the mask buffer", ImagesName(e), image);
  return {p + start, vs.height};
}

void DrawOnScreen(Engine& e, int32_t image, const WizView& v, int32_t x, int32_t y, int32_t flags) {
  // Either z flag draws into the mask instead of colour; kWizSetZ wins when both are set.
  if (flags & (kWizSetZ | kWizClearZ)) {
    const ScreenTarget t = PlaneTarget(e, image);
    if (t.p)
      DrawRunLengthMask(e, t.p, v.rows(), kScreenPitch, t.height, x, y, v.width, v.height, nullptr,
                        (flags & kWizSetZ) ? 2 : 1);
  } else {
    // The remap table is fetched, and possibly rebuilt, before the target is checked.
    const uint8_t* table = (flags & kWizRemap) ? WizRemapTable(e, image, v) : nullptr;
    const ScreenTarget t = ColourTarget(e, image, (flags & kWizFront) != 0);
    if (!t.p) return;
    if (table)
      DrawRunLengthRemapped(e, t.p, v.rows(), kScreenPitch, t.height, x, y, v.width, v.height, nullptr, table);
    else
      DrawRunLengthImage(e, t.p, v.rows(), kScreenPitch, t.height, x, y, v.width, v.height, nullptr);
  }
  // What the draw covered, on the screen.
  const int32_t bandHeight = e.screen.bands[0].height;
  // Clips to the screen. For example, x = -10 with width 30 gives left 0 and right 19; a draw
  // fully off screen marks nothing.
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + v.width - 1, kScreenPitch - 1);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + v.height - 1, int64_t{bandHeight} - 1);
  if (right < left || bottom < top) return;
  const auto l = static_cast<int32_t>(left), t = static_cast<int32_t>(top), r = static_cast<int32_t>(right),
             b = static_cast<int32_t>(bottom);
  // Front or mark-only draws are marked dirty; background draws are restored to the screen over
  // the clipped box.
  if (flags & (kWizMarkOnly | kWizFront))
    MarkDirtyRect(e, 0, l, r, t, b + 1, 0);
  else
    RestoreBackgroundRect(e, l, t, r, b);
}

// The draw itself; `pixels` receives the picture of flag 0x20.
bool Draw(Engine& e, int32_t image, int32_t x, int32_t y, int32_t flags, std::vector<uint8_t>* pixels,
          int32_t* width, int32_t* height) {
  // With this flag x is the polygon id and y is unused. The warp's result is dropped, and false is
  // returned.
  if (flags & kWizPolygon) {
    WarpWizIntoPolygon(e, image, x, flags);
    return false;
  }
  const WizView v = ReadImage(e, image);
  // The palette is loaded before any draw mode, including print and private.
  if (flags & kWizLoadPalette) LoadWizPalette(e, image, v);
  if (flags & (kWizPrint | kWizPrivate)) {
    const uint8_t* table = (flags & kWizRemap) ? WizRemapTable(e, image, v) : nullptr;
    std::vector<uint8_t> own;
    // Decodes into the caller's vector when one is given, otherwise into a local one.
    std::vector<uint8_t>& out = pixels ? *pixels : own;
    if (!DecodeInto(e, image, v, table, out)) return false;
    if (width) *width = v.width;
    if (height) *height = v.height;
    // A printed image is not handed back; only a private decode returns true.
    if (flags & kWizPrint) {
      PrintImage(e, out.data(), e.palette.rgb, v.width, v.height);
      return false;
    }
    return true;
  }
  DrawOnScreen(e, image, v, x, y, flags);
  return false;
}

}  // namespace

void DrawWizImage(Engine& e, int32_t image, int32_t x, int32_t y, int32_t flags) {
  Draw(e, image, x, y, flags, nullptr, nullptr, nullptr);
}

// kWizPrivate alone: no remap and no palette load. True only when the pixels and size were filled.
bool DecodeWizImage(Engine& e, int32_t image, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height) {
  return Draw(e, image, 0, 0, kWizPrivate, &pixels, &width, &height);
}

void DrawOrQueueWizImage(Engine& e, int32_t image, int32_t x, int32_t y, int32_t flags) {
  // While a full redraw is pending, the draw waits in the queue, so the redraw does not cover it.
  if (FullRedrawPending(e))
    QueueWizImage(e, image, x, y, flags);
  else
    DrawWizImage(e, image, x, y, flags);
}

void QueueWizImage(Engine& e, int32_t image, int32_t x, int32_t y, int32_t flags) {
  ImageState& s = e.image;
  // A negative length, corrupted state, is also fatal.
  if (s.wizQueueLength < 0 || s.wizQueueLength >= kWizQueueSize)
    ReportError(e, "Wiz buffer overflow max %d draw-images", kWizQueueSize);
  s.wizQueue[s.wizQueueLength++] = {image, x, y, flags};
}

void FlushWizQueue(Engine& e) {
  ImageState& s = e.image;
  // Clamping keeps a bad length from reading past the array.
  const int32_t n = std::clamp(s.wizQueueLength, 0, kWizQueueSize);
  // Emptied first: a draw that fails leaves no queue behind it.
  s.wizQueueLength = 0;
  // Works from a copy, so the queue can take new appends while these draws run.
  WizDraw pending[kWizQueueSize];
  std::copy(s.wizQueue, s.wizQueue + n, pending);
  for (int32_t i = 0; i < n; ++i) DrawWizImage(e, pending[i].image, pending[i].x, pending[i].y, pending[i].flags);
}

void ClearWizQueue(Engine& e) { e.image.wizQueueLength = 0; }

int32_t GetWizWidth(Engine& e, int32_t image) { return ReadHeader(e, image).width; }
int32_t GetWizHeight(Engine& e, int32_t image) { return ReadHeader(e, image).height; }

void GetWizHotspot(Engine& e, int32_t image, int32_t& x, int32_t& y) {
  const WizView v = ReadBlocks(e, image);
  // Without a SPOT block the hotspot is (0, 0).
  x = y = 0;
  if (!v.spot) return;
  if (BlockSize(v.spot) - 8 < 8)
    ReportError(e, "%s %d: its SPOT block holds %d bytes, needs 8", ImagesName(e), image,
                static_cast<int32_t>(BlockSize(v.spot)) - 8);
  x = static_cast<int32_t>(ReadLE32(v.spot + 8));
  y = static_cast<int32_t>(ReadLE32(v.spot + 12));
}

void BuildWizRemapTable(const uint8_t* palette, const uint8_t* source, uint8_t* table) {
  // For each source colour the nearest palette colour by squared RGB distance is chosen. Because
  // of `<=`, ties go to the higher index: source (100, 0, 0) against entries 20 = (98, 0, 0) and
  // 30 = (102, 0, 0), both at distance 4, picks 30. The largest distance, 3 x 255², fits int32.
  for (int32_t i = kRemapFirst; i <= kRemapLast; ++i) {
    const int32_t r = source[3 * i], g = source[3 * i + 1], b = source[3 * i + 2];
    int32_t best = kRemapFirst;
    int32_t bestDistance = INT32_MAX;
    for (int32_t j = kRemapFirst; j <= kRemapLast; ++j) {
      const int32_t dr = palette[3 * j] - r, dg = palette[3 * j + 1] - g, db = palette[3 * j + 2] - b;
      const int32_t d = dr * dr + dg * dg + db * db;
      if (d <= bestDistance) {
        bestDistance = d;
        best = j;
      }
    }
    table[i] = static_cast<uint8_t>(best);
  }
}

// --- capture ---

namespace {

// Writes runs as codes and counts their bytes.
struct CodeWriter {
  // A null `out` only counts bytes, which the sizing pass in CaptureWizImage relies on.
  uint8_t* out;
  int32_t bytes = 0;
  void Put(uint8_t b) {
    if (out) out[bytes] = b;
    ++bytes;
  }
  void Literal(const uint8_t* p, int32_t n) {
    while (n > 0) {
      const int32_t k = std::min(n, kMaxColourRun);
      // A literal code has its low bits 00, then k raw bytes. For example, 70 pixels become code
      // 252 with 64 bytes, then code 20 with 6.
      Put(static_cast<uint8_t>((k - 1) << 2));
      for (int32_t i = 0; i < k; ++i) Put(p[i]);
      p += k;
      n -= k;
    }
  }
  void Run(uint8_t colour, int32_t n) {
    const int32_t most = colour == kWizTransparent ? kMaxTransparentRun : kMaxColourRun;
    while (n > 0) {
      const int32_t k = std::min(n, most);
      if (colour == kWizTransparent) {
        // A transparent run is one byte with its low bit 1. For example, 200 pixels give 255 (127)
        // and 147 (73).
        Put(static_cast<uint8_t>(k << 1 | 1));
      } else {
        // A colour run has its low bits 10 and is followed by the colour.
        Put(static_cast<uint8_t>((k - 1) << 2 | 2));
        Put(colour);
      }
      n -= k;
    }
  }
};

}  // namespace

int32_t EncodeWizRow(const uint8_t* row, int32_t n, uint8_t* out) {
  CodeWriter w{out};
  // An empty or fully transparent row encodes to nothing; its row holds only the count.
  if (n < 1 || std::all_of(row, row + n, [](uint8_t v) { return v == kWizTransparent; })) return 0;
  // The pending pixels are row[start .. i - 1].
  int32_t start = 0;
  // The row starts in run mode when its first pixel is transparent or repeated.
  bool run = row[0] == kWizTransparent || (n > 1 && row[0] == row[1]);
  for (int32_t i = 1; i < n; ++i) {
    const uint8_t p = row[i];
    const int32_t pending = i - start;
    if (run) {
      // A run ends on a different pixel or at 128 pending. The next stretch starts as a run only
      // if it is transparent; a repeated colour is found one step later by the pending == 1 case.
      if (p != row[i - 1] || pending >= kMaxPendingRun) {
        w.Run(row[start], pending);
        start = i;
        run = p == kWizTransparent;
      }
    } else if (p == kWizTransparent) {
      w.Literal(row + start, pending);
      start = i;
      run = true;
    } else if (pending >= kMaxPendingRun) {
      w.Literal(row + start, pending);
      start = i;
    } else if (p == row[i - 1] && (pending == 1 || (pending >= 2 && row[i - 2] == p))) {
      // A second equal pixel at the start of the pending ones, or a third in a row.
      const int32_t runStart = pending == 1 ? start : i - 2;
      w.Literal(row + start, runStart - start);
      start = runStart;
      run = true;
    }
  }
  // Flushes what is still pending.
  if (run)
    w.Run(row[start], n - start);
  else
    w.Literal(row + start, n - start);
  return w.bytes;
}

void CaptureWizImage(Engine& e, int32_t image, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // The request as given, for the error message.
  const int32_t given[4] = {left, top, right, bottom};
  // Either corner order works, and the rectangle is then clipped to band 0.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const VirtualScreen& vs = e.screen.bands[0];
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, kScreenPitch - 1);
  bottom = std::min(bottom, vs.height - 1);
  if (right < left || bottom < top)
    ReportError(e, "Build wiz incorrect size (%d,%d,%d,%d)", given[0], given[1], given[2], given[3]);
  const int32_t width = right - left + 1, height = bottom - top + 1;

  const auto frontRows = [&]() {
    const ScreenTarget t = ColourTarget(e, image, true);
    if (!t.p) ReportError(e, "Build wiz: the front buffer is missing");
    return t.p + int64_t{kScreenPitch} * top + left;
  };
  // First only counting, then writing; the two must agree.
  int64_t total = 0;
  const uint8_t* src = frontRows();
  // Each row costs its 2-byte count plus its codes.
  for (int32_t y = 0; y < height; ++y) total += 2 + EncodeWizRow(src + int64_t{kScreenPitch} * y, width, nullptr);
  if (total + kCaptureOverhead > kMaxGlobSize)
    ReportError(e, "Build wiz: %d bytes of rows are too many", static_cast<int32_t>(total));
  const auto bytes = static_cast<int32_t>(total);
  uint8_t* g = AllocateGlob(e, kGlobImages, image, kCaptureOverhead + bytes);
  src = frontRows();  // the allocation may have moved the buffers
  // The identifier is written little-endian and the size big-endian.
  const auto header = [](uint8_t* at, uint32_t id, int32_t size) {
    WriteLE32(at, id);
    WriteBE32(at + 4, static_cast<uint32_t>(size));
  };
  // Layout: AWIZ at 0, WIZH at 8 with type, width and height at 16, 20 and 24, WIZD at 28, and
  // rows from 36.
  header(g, ID_AWIZ, kCaptureOverhead + bytes);
  header(g + 8, ID_WIZH, 20);
  WriteLE32(g + 16, kCompressionRunLength);
  WriteLE32(g + 20, static_cast<uint32_t>(width));
  WriteLE32(g + 24, static_cast<uint32_t>(height));
  header(g + 28, ID_WIZD, 8 + bytes);
  uint8_t* out = g + kCaptureOverhead;
  // A row's codes never take more than two bytes a pixel.
  std::vector<uint8_t> row(2 * static_cast<size_t>(width) + 2);
  int64_t written = 0;
  for (int32_t y = 0; y < height; ++y) {
    const int32_t n = EncodeWizRow(src + int64_t{kScreenPitch} * y, width, row.data());
    // Each row is checked against the counting pass before it is written, so nothing lands past
    // the glob.
    if (written + 2 + n > total) ReportError(e, "WIZ size mismatch!");
    WriteLE16(out + written, static_cast<uint32_t>(n));
    std::memcpy(out + written + 2, row.data(), static_cast<size_t>(n));
    written += 2 + n;
  }
  if (written != total) ReportError(e, "WIZ size mismatch!");
  // Marks the image glob as modified.
  GLOBMODIFIED(e, kGlobImages, image);
}

}  // namespace qm
