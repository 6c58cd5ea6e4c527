/*
 * Keeps the engine's table of four-cornered outlines and draws images onto them. Adding a polygon
 * fills the lowest free slot with its four corners, a closing copy of the first and an inclusive
 * bounding box. Hit tests check that box first and then the outline rule in PointInPolygon. Room
 * polygons come from POLD records and are flagged for freeing together. A warp decodes a Wiz
 * image, walks each polygon edge against the matching image edge into one span per scanline, then
 * steps across each span, copying source pixels into band 0's buffer.
 */
#include "image/polygon.h"

#include <climits>
#include <new>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "image/wiz.h"
#include "platform/files.h"
#include "platform/reports.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "room/drawing.h"

namespace qm {

namespace {

constexpr int32_t kPolygonCorners = 4;
constexpr int64_t kPoldRecordBytes = 40;  // id, point count, four (x, y) pairs
// Steps are kept scaled by 65536 and shifted right by 16 to get whole pixels; for example, a step
// of 2.5 pixels is held as 163840.
constexpr int64_t kFixedOne = 65536;      // 16.16 fixed point

// A cheap inclusive box test, so the outline test runs only for points inside the box.
bool Holds(const PolygonSlot& s, int32_t x, int32_t y) {
  return x >= s.left && x <= s.right && y >= s.top && y <= s.bottom;
}

// A used slot's points: always the four corners and the closing point. A
// slot that says otherwise (a damaged saved table) is refused before its
// count indexes the points.
int32_t PointCount(Engine& e, const PolygonSlot& s) {
  if (s.pointCount != kPolygonPoints)
    ReportError(e, "Invalid point count (min %d, max %d)", kPolygonPoints, kPolygonPoints);
  return s.pointCount;
}

// Because of the short-circuit, PointCount, and with it the check on the slot's point count, runs
// only for points inside the box.
bool SlotHolds(Engine& e, const PolygonSlot& s, int32_t x, int32_t y) {
  return Holds(s, x, y) && PointInPolygon(s.points, PointCount(e, s), x, y);
}

// One scanline of the warp: where the outline crosses it and which source
// pixels lie there.
struct Span {
  // Extreme starting values let the first crossing set both ends; a row that no edge reaches keeps
  // leftX > rightX and is skipped when drawing.
  int32_t leftX = INT_MAX, rightX = INT_MIN;
  int64_t leftU = 0, leftV = 0, rightU = 0, rightV = 0;
};

// Walks one edge of the polygon, (x1, y1) to (x2, y2), with its edge of the
// source image, (u1, v1) to (u2, v2), one scanline a step in 16.16 fixed
// point, widening each scanline's span. The steps divide by the scanline
// count n + 1, so the walk ends a step short of the far corner.
void WalkEdge(std::vector<Span>& spans, int32_t minY, PolygonPoint a, PolygonPoint b, int64_t u1, int64_t v1,
              int64_t u2, int64_t v2) {
  // n is the row distance, and the loop visits all n + 1 rows from a.y to b.y inclusive. For
  // example, for a = (0, 0) and b = (8, 3): n = 3, xStep = 8 * 65536 / 4 (2.0 pixels), so x on
  // rows 0 to 3 is 0, 2, 4, 6, and row 3 gets 6, not 8.
  const int64_t n = a.y <= b.y ? int64_t{b.y} - a.y : int64_t{a.y} - b.y;
  const int64_t dy = b.y >= a.y ? 1 : -1;
  // The 64-bit products keep a coordinate difference times 65536 from overflowing.
  const int64_t xStep = (int64_t{b.x} - a.x) * kFixedOne / (n + 1);
  const int64_t uStep = (u2 - u1) * kFixedOne / (n + 1);
  const int64_t vStep = (v2 - v1) * kFixedOne / (n + 1);
  int64_t x = int64_t{a.x} * kFixedOne, u = u1 * kFixedOne, v = v1 * kFixedOne;
  int64_t y = a.y;
  for (int64_t k = 0; k <= n; ++k, y += dy) {
    Span& s = spans[static_cast<size_t>(y - minY)];
    const int64_t X = x >> 16;
    // Each row keeps its leftmost and rightmost crossing together with the source position found
    // there; an equal X met later does not replace it.
    if (X < s.leftX) {
      s.leftX = static_cast<int32_t>(X);
      s.leftU = u >> 16;
      s.leftV = v >> 16;
    }
    if (X > s.rightX) {
      s.rightX = static_cast<int32_t>(X);
      s.rightU = u >> 16;
      s.rightV = v >> 16;
    }
    x += xStep;
    u += uStep;
    v += vStep;
  }
}

}  // namespace

// Slots are scanned from 0, so the lowest free slot is taken. It is reset whole, so no stale field
// survives from an earlier polygon.
void AddPolygon(Engine& e, int32_t id, int32_t roomLocal, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                int32_t y3, int32_t x4, int32_t y4) {
  for (PolygonSlot& s : e.image.polygons) {
    if (s.id != 0) continue;
    s = PolygonSlot{};
    s.points[0] = {x1, y1};
    s.points[1] = {x2, y2};
    s.points[2] = {x3, y3};
    s.points[3] = {x4, y4};
    s.points[4] = s.points[0];
    s.pointCount = kPolygonPoints;
    s.left = s.top = 10000;
    s.right = s.bottom = -10000;
    // The closing point repeats corner 0, so it never changes the box.
    for (const PolygonPoint& p : s.points) {
      if (p.x < s.left) s.left = p.x;
      if (p.x > s.right) s.right = p.x;
      if (p.y < s.top) s.top = p.y;
      if (p.y > s.bottom) s.bottom = p.y;
    }
    // The id is what marks the slot used; adding id 0 leaves the slot looking free, and the next
    // add takes it again.
    s.id = id;
    s.roomLocal = roomLocal;
    return;
  }
  ReportError(e, "Out of polygon slots, max = %d", kPolygonSlots);
}

// The range is inclusive; with fromId > toId nothing is freed.
void DeletePolygons(Engine& e, int32_t fromId, int32_t toId) {
  for (PolygonSlot& s : e.image.polygons)
    if (s.id >= fromId && s.id <= toId) s = PolygonSlot{};
}

// Frees every slot with a nonzero roomLocal, whether it came from POLD or from a script.
void DeleteRoomPolygons(Engine& e) {
  for (PolygonSlot& s : e.image.polygons)
    if (s.roomLocal != 0) s = PolygonSlot{};
}

void ClearPolygons(Engine& e) {
  for (PolygonSlot& s : e.image.polygons) s = PolygonSlot{};
}

// BlockSize counts the 8-byte header, so the payload is a 4-byte count followed by 40-byte
// records.
void AddRoomPolygons(Engine& e, const uint8_t* pold) {
  const int64_t payload = int64_t{BlockSize(pold)} - 8;
  if (payload < 4)
    ReportError(e, "POLD block of %d bytes has no room for its polygon count", static_cast<int32_t>(payload + 8));
  const int32_t count = static_cast<int32_t>(ReadLE32(pold + 8));
  if (count <= 0) return;
  // For example, 3 polygons need 4 + 120 = 124 payload bytes, so a block of 132 bytes. The product
  // is 64-bit because kPoldRecordBytes is.
  if (4 + count * kPoldRecordBytes > payload)
    ReportError(e, "POLD block of %d bytes is too small for its %d polygons (%d bytes each after the count)",
                static_cast<int32_t>(payload + 8), count, static_cast<int32_t>(kPoldRecordBytes));
  for (int32_t i = 0; i < count; ++i) {
    // 12 bytes skip the block header and the count.
    const uint8_t* r = pold + 12 + i * kPoldRecordBytes;
    auto field = [r](int k) { return static_cast<int32_t>(ReadLE32(r + 4 * k)); };
    if (field(1) != kPolygonCorners) ReportError(e, "Illegal polygon with %d points", field(1));
    // Field 0 is the id and fields 2 to 9 are the x, y pairs; the 1 marks the polygon as
    // room-local.
    AddPolygon(e, field(0), 1, field(2), field(3), field(4), field(5), field(6), field(7), field(8), field(9));
  }
}

// Where polygons overlap, the lowest slot wins.
int32_t FindPolygonAt(Engine& e, int32_t x, int32_t y) {
  for (const PolygonSlot& s : e.image.polygons)
    if (s.id != 0 && SlotHolds(e, s, x, y)) return s.id;
  return 0;
}

// Free slots hold id 0, so 0 is refused rather than matched.
int32_t PolygonExists(const Engine& e, int32_t id) {
  if (id == 0) return 0;
  for (const PolygonSlot& s : e.image.polygons)
    if (s.id == id) return 1;
  return 0;
}

int32_t IsPointInPolygonId(Engine& e, int32_t id, int32_t x, int32_t y) {
  if (id == 0) return 0;
  for (const PolygonSlot& s : e.image.polygons)
    if (s.id == id && SlotHolds(e, s, x, y)) return 1;
  return 0;
}

int32_t PointInPolygon(const PolygonPoint* points, int32_t count, int32_t x, int32_t y) {
  if (count <= 0) return 0;
  // The crossing test: products of two coordinate differences need 66 bits.
  bool inside = false;
  // Starting from the last point tests the edge back to the first. With a slot's closing point
  // this edge has zero length, and it never counts as a crossing.
  PolygonPoint prev = points[count - 1];
  bool prevAbove = prev.y >= y;
  for (int32_t i = 0; i < count; ++i) {
    const PolygonPoint p = points[i];
    const bool above = p.y >= y;
    if (above != prevAbove) {
      // Only edges whose ends lie on opposite sides of row y are tested. The two products compare
      // the point with the crossing without dividing, and `above` (the edge's direction) decides
      // which result toggles.
      const __int128 lhs = static_cast<__int128>(int64_t{prev.x} - p.x) * (int64_t{p.y} - y);
      const __int128 rhs = static_cast<__int128>(int64_t{prev.y} - p.y) * (int64_t{p.x} - x);
      if ((lhs >= rhs) == above) inside = !inside;
    }
    prev = p;
    prevAbove = above;
  }
  if (inside) return 1;
  // Points on a horizontal or vertical edge are inside.
  for (int32_t i = 0; i < count; ++i) {
    const PolygonPoint a = points[i];
    const PolygonPoint b = points[(i + 1) % count];
    // For example, the edge (2, 5)–(8, 5) admits the point (4, 5) even when the crossing rule left
    // it outside.
    if (a.y == y && b.y == y) {
      if ((x >= a.x && x <= b.x) || (x >= b.x && x <= a.x)) return 1;
    } else if (a.x == x && b.x == x) {
      if ((y >= a.y && y <= b.y) || (y >= b.y && y <= a.y)) return 1;
    }
  }
  return 0;
}

// Takes the first slot with the id; id 0 never matches.
int32_t WarpWizIntoPolygon(Engine& e, int32_t image, int32_t polygonId, int32_t flags) {
  const PolygonSlot* polygon = nullptr;
  for (const PolygonSlot& s : e.image.polygons)
    if (s.id != 0 && s.id == polygonId) {
      polygon = &s;
      break;
    }
  if (!polygon) ReportError(e, "Polygon %d not defined", polygonId);
  // Refuses a damaged point count before the corners are used.
  PointCount(e, *polygon);
  const PolygonSlot slot = *polygon;
  std::vector<uint8_t> pixels;
  int32_t width = 0, height = 0;
  // A failed decode, such as an image too large for a private buffer, returns 0 and draws nothing.
  if (!DecodeWizImage(e, image, pixels, width, height)) return 0;
  if (width < 1 || height < 1 || static_cast<int64_t>(pixels.size()) < int64_t{width} * height) return 0;
  return WarpPixelsIntoPolygon(e, pixels.data(), width, height, slot, flags);
}

int32_t WarpPixelsIntoPolygon(Engine& e, const uint8_t* pixels, int32_t width, int32_t height,
                              const PolygonSlot& polygon, int32_t flags) {
  if (width < 1 || height < 1) return 0;
  const VirtualScreen& band = e.screen.bands[0];
  const int32_t buffer = (flags & kWizFront) ? 1 : 5;
  uint8_t* base = GetRawGlobAddr(e, kGlobBuffer, buffer);
  if (!base) ReportError(e, "Missing drawing buffer?");
  const int64_t rows = band.height;
  // The band's rows, kScreenPitch bytes apart from scrollOffset, must all lie inside the chosen
  // buffer glob.
  if (band.scrollOffset < 0 || band.scrollOffset + kScreenPitch * rows > GetGlobHeapSize(e, kGlobBuffer, buffer))
    ReportError(e, "Screen buffer %d does not hold band 0's %d rows", buffer, band.height);
  uint8_t* target = base + band.scrollOffset;

  // The box must lie in the buffer, and so must the corners it was made from.
  bool inside = polygon.left >= 0 && polygon.top >= 0 && polygon.right < kScreenPitch && polygon.bottom < rows;
  // The span ends are interpolated between corner coordinates, so keeping the corners inside keeps
  // every write inside the buffer.
  for (int32_t i = 0; i < kPolygonCorners; ++i) {
    const PolygonPoint p = polygon.points[i];
    inside = inside && p.x >= 0 && p.y >= 0 && p.x < kScreenPitch && p.y < rows;
  }
  if (!inside) ReportError(e, "Invalid coords polygon %d", polygon.id);

  const PolygonPoint* c = polygon.points;
  int32_t minY = c[0].y, maxY = c[0].y;
  for (int32_t i = 1; i < kPolygonCorners; ++i) {
    if (c[i].y < minY) minY = c[i].y;
    if (c[i].y > maxY) maxY = c[i].y;
  }
  std::vector<Span> spans;
  // A failed allocation warns and returns 0; it is not fatal.
  try {
    spans.resize(static_cast<size_t>(maxY - minY + 1));
  } catch (const std::bad_alloc&) {
    ReportWarning(e, "Unable to warp bitmap\n");
    return 0;
  }
  // Corners 1 to 4 take the source image's corners clockwise from its top left.
  const int64_t w = int64_t{width} - 1, h = int64_t{height} - 1;
  // Maps c0 to (0, 0), c1 to (w, 0), c2 to (w, h) and c3 to (0, h).
  WalkEdge(spans, minY, c[0], c[1], 0, 0, w, 0);
  WalkEdge(spans, minY, c[1], c[2], w, 0, w, h);
  WalkEdge(spans, minY, c[2], c[3], w, h, 0, h);
  WalkEdge(spans, minY, c[3], c[0], 0, h, 0, 0);

  for (int32_t y = minY; y <= maxY; ++y) {
    const Span& s = spans[static_cast<size_t>(y - minY)];
    if (s.leftX > s.rightX) continue;
    // Both ends lie on the image's outline, and every step stays between them.
    if (s.leftU < 0 || s.leftU > w || s.rightU < 0 || s.rightU > w || s.leftV < 0 || s.leftV > h || s.rightV < 0 ||
        s.rightV > h)
      ReportError(e, "Warp of polygon %d left its image on row %d", polygon.id, y);
    const int64_t length = int64_t{s.rightX} - s.leftX + 1;
    // As in WalkEdge, dividing by the span length stops one step short of the right end. For
    // example, leftU 0, rightU 9 and length 10 give uStep 58982, so the last pixel reads u =
    // 530838 >> 16 = 8.
    const int64_t uStep = (s.rightU - s.leftU) * kFixedOne / length;
    const int64_t vStep = (s.rightV - s.leftV) * kFixedOne / length;
    int64_t u = s.leftU * kFixedOne, v = s.leftV * kFixedOne;
    uint8_t* dst = target + int64_t{kScreenPitch} * y + s.leftX;
    for (int64_t i = 0; i < length; ++i) {
      dst[i] = pixels[(u >> 16) + (v >> 16) * int64_t{width}];
      u += uStep;
      v += vStep;
    }
  }

  // Front-buffer writes are marked dirty, with an exclusive bottom of bottom + 1; background
  // writes are restored over the box.
  if (flags & kWizFront)
    MarkDirtyRect(e, 0, polygon.left, polygon.right, polygon.top, polygon.bottom + 1, 0);
  else
    RestoreBackgroundRect(e, polygon.left, polygon.top, polygon.right, polygon.bottom);
  return 1;
}

}  // namespace qm
