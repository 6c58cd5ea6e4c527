/*
 * Reads walk boxes out of the boxes globs. Glob 2 holds the box list: the count at byte 8, then
 * 20-byte records from byte 10. Glob 1 holds the box matrix of next-hop ranges. Every record
 * access goes through ReadBoxList, which checks the count against the glob's size, and the
 * geometric helpers work on the corner points taken from those records. SelectBoxSet refills both
 * globs from one of the room's box sets, and every later lookup then sees that set.
 */
#include "room/boxes.h"

#include <algorithm>
#include <cstdlib>

#include "core/engine.h"
#include "platform/memory.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "core/vars.h"

namespace qm {

namespace {

constexpr int32_t kBoxList = 2;
constexpr int32_t kBoxMatrix = 1;

// Signed little-endian 16-bit read; the corner coordinates are stored this way.
int16_t S16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// The box list's records and their count, checked against the glob.
struct BoxList {
  const uint8_t* records = nullptr;
  int32_t count = 0;
};

BoxList ReadBoxList(Engine& e) {
  BoxList l;
  const uint8_t* p = GetRawGlobAddr(e, kGlobBoxes, kBoxList);
  // No glob, or one shorter than the 10-byte header, gives count 0 and null records, which every
  // caller treats as "no list".
  if (!p) return l;
  const int64_t size = GetGlobHeapSize(e, kGlobBoxes, kBoxList);
  if (size < 10) return l;
  l.count = p[8];  // only the low byte of the count is used
  // How many whole records fit after the header: a 70-byte glob has room for (70 - 10) / 20 = 3.
  const int64_t room = (size - 10) / kBoxRecordSize;
  if (l.count > room)
    ReportError(e, "Room %d: the box list holds %d boxes but has room for %d", e.room.currentRoom, l.count,
                static_cast<int32_t>(room));
  l.records = p + 10;
  return l;
}

const uint8_t* BoxRecord(Engine& e, int32_t box) {
  const BoxList l = ReadBoxList(e);
  // With no list there is no record and no range check: each caller falls back to its own default.
  if (!l.count) return nullptr;
  CheckRange(e, "illegal box %d", box, 0, l.count - 1);
  return l.records + static_cast<size_t>(box) * kBoxRecordSize;
}

}  // namespace

int32_t BoxCount(Engine& e) { return ReadBoxList(e).count; }

void CheckBox(Engine& e, int32_t box) { BoxRecord(e, box); }

BoxCorners GetBoxCorners(Engine& e, int32_t box) {
  const uint8_t* r = BoxRecord(e, box);
  // Without a list every box is the whole 640 x 480 screen, its corners clockwise from the upper
  // left.
  if (!r) return BoxCorners{{0, 0}, {640, 0}, {640, 480}, {0, 480}};
  // Record bytes 0-15 are the corners ul, ur, lr and ll as signed 16-bit x,y pairs; byte 16 is the
  // mask, 17 the flags and 18-19 the scale.
  return BoxCorners{{S16(r), S16(r + 2)}, {S16(r + 4), S16(r + 6)}, {S16(r + 8), S16(r + 10)},
                    {S16(r + 12), S16(r + 14)}};
}

int32_t GetBoxMask(Engine& e, int32_t box) {
  const uint8_t* r = BoxRecord(e, box);
  return r ? r[16] : 0;
}

int32_t GetBoxFlags(Engine& e, int32_t box) {
  const uint8_t* r = BoxRecord(e, box);
  return r ? r[17] : 0;
}

int32_t GetBoxScale(Engine& e, int32_t box) {
  const uint8_t* r = BoxRecord(e, box);
  // Unsigned little-endian 16 bits from bytes 18-19; 255 when there is no list.
  return r ? (r[18] | (r[19] << 8)) : 255;
}

void SetBoxFlags(Engine& e, int32_t box, int32_t flags) {
  // Writes into the boxes glob itself, so the change lasts until SelectBoxSet copies a box set in
  // again.
  if (const uint8_t* r = BoxRecord(e, box)) const_cast<uint8_t*>(r)[17] = static_cast<uint8_t>(flags);
}

int32_t SquaredDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int64_t dx = std::llabs(int64_t{x2} - x1), dy = std::llabs(int64_t{y2} - y1);
  // Either axis at 256 or more returns at once without multiplying. For example, (0,0) to (3,4)
  // gives 25, while (0,0) to (200,200) gives 80000, which is cut to 65535.
  if (dx >= 256 || dy >= 256) return 65535;
  return static_cast<int32_t>(std::min<int64_t>(dx * dx + dy * dy, 65535));
}

Point ClosestPointOnSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py) {
  // The products are formed in 128 bits (a far point times a long slanted
  // edge passes 64); the results are cut to 32 bits.
  using Wide = __int128;
  const Wide dx = Wide{x2} - x1, dy = Wide{y2} - y1;
  // A zero-length segment is its own nearest point.
  if (dx == 0 && dy == 0) return {x1, y1};
  const auto Abs = [](Wide v) { return v < 0 ? -v : v; };
  Wide cx, cy;
  // Vertical and horizontal edges take the point's other coordinate directly. For example, the
  // edge (0,0)-(10,0) and the point (4,7) give (4,0).
  if (x1 == x2) {
    cx = x1;
    cy = py;
  } else if (y1 == y2) {
    cx = px;
    cy = y1;
  } else if (Abs(dy) < Abs(dx)) {
    // For an edge closer to horizontal, x is solved first from the projection and y follows from
    // the slope; the other branch swaps the roles of x and y. Each division truncates toward zero.
    const Wide a = x1 * dy / dx;
    cx = (px * dx / dy + py - y1 + a) * dy * dx / (dx * dx + dy * dy);
    cy = cx * dy / dx - a + y1;
  } else {
    const Wide a = y1 * dx / dy;
    cy = (py * dy / dx + px - x1 + a) * dx * dy / (dx * dx + dy * dy);
    cx = cy * dx / dy - a + x1;
  }
  // Clamping to the ends tests the coordinate along the edge's longer axis, and x when the two are
  // equal. For example, the point (15,3) on the edge (0,0)-(10,0) projects to x 15 > 10 and
  // returns (10,0).
  if (Abs(dx) < Abs(dy)) {
    if (dy > 0 ? cy < y1 : cy > y1) return {x1, y1};
    if (dy > 0 ? cy > y2 : cy < y2) return {x2, y2};
  } else {
    if (dx > 0 ? cx < x1 : cx > x1) return {x1, y1};
    if (dx > 0 ? cx > x2 : cx < x2) return {x2, y2};
  }
  // Cut to 32 bits through uint32_t, so the narrowing wraps instead of being left to the signed
  // conversion.
  return {static_cast<int32_t>(static_cast<uint32_t>(cx)), static_cast<int32_t>(static_cast<uint32_t>(cy))};
}

uint64_t ClosestPointOnBox(Engine& e, int32_t box, int32_t x, int32_t y, Point& nearest) {
  const BoxCorners c = GetBoxCorners(e, box);
  const Point edges[4][2] = {{c.ul, c.ur}, {c.ur, c.lr}, {c.lr, c.ll}, {c.ll, c.ul}};
  uint64_t best = UINT64_MAX;
  // Edges ul-ur, ur-lr, lr-ll and ll-ul are tried in that order. Only a strictly smaller distance
  // replaces `nearest`, so on a tie the earlier edge wins.
  for (const auto& edge : edges) {
    const Point p = ClosestPointOnSegment(edge[0].x, edge[0].y, edge[1].x, edge[1].y, x, y);
    // Not limited: far points must still find their nearest edge. Each
    // difference is below 2^32, so the sum of squares fits 64 unsigned bits.
    const uint64_t dx = static_cast<uint64_t>(std::llabs(int64_t{p.x} - x));
    const uint64_t dy = static_cast<uint64_t>(std::llabs(int64_t{p.y} - y));
    const uint64_t d = dx * dx + dy * dy;
    if (d < best) {
      best = d;
      nearest = p;
    }
  }
  return best;
}

int32_t IsPointInBox(Engine& e, int32_t box, int32_t x, int32_t y) {
  // Box 0 and an empty list never hold a point.
  if (box == 0 || BoxCount(e) == 0) return 0;
  const BoxCorners c = GetBoxCorners(e, box);
  const Point pts[4] = {c.ul, c.ur, c.lr, c.ll};
  const auto allOneSide = [&](auto coord, int32_t v) {
    bool below = true, above = true;
    for (const Point& p : pts) {
      below = below && coord(p) < v;
      above = above && coord(p) > v;
    }
    return below || above;
  };
  // Quick rejection: the point is outside when all four corners lie strictly to one side of x, or
  // strictly above or below y.
  if (allOneSide([](const Point& p) { return p.x; }, x) || allOneSide([](const Point& p) { return p.y; }, y))
    return 0;
  const auto same = [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; };
  // A box collapsed to a line (ul = ur and lr = ll, or ul = ll and ur = lr) has ul and lr as its
  // ends in both cases. It holds the points within squared distance 4, about two pixels, of that
  // line.
  if ((same(c.ul, c.ur) && same(c.lr, c.ll)) || (same(c.ul, c.ll) && same(c.ur, c.lr))) {
    const Point p = ClosestPointOnSegment(c.ul.x, c.ul.y, c.lr.x, c.lr.y, x, y);
    return SquaredDistance(x, y, p.x, p.y) <= 4 ? 1 : 0;
  }
  const int64_t X = x, Y = y;
  // Otherwise the point must be on the inner side of each edge, with corners taken clockwise on
  // screen (y growing downward). Each cross product is formed in 64 bits, and a point on an edge
  // counts as inside. For example, in the box (0,0),(10,0),(10,10),(0,10) the point (5,5) gives 50
  // >= 0 on the top edge.
  if ((int64_t{c.ur.x} - c.ul.x) * (Y - c.ul.y) < (X - c.ul.x) * (int64_t{c.ur.y} - c.ul.y)) return 0;
  if ((int64_t{c.lr.x} - c.ur.x) * (Y - c.ur.y) < (X - c.ur.x) * (int64_t{c.lr.y} - c.ur.y)) return 0;
  if ((int64_t{c.ll.x} - c.lr.x) * (Y - c.lr.y) >= (X - c.lr.x) * (int64_t{c.ll.y} - c.lr.y) &&
      (Y - c.ll.y) * (int64_t{c.ul.x} - c.ll.x) >= (X - c.ll.x) * (int64_t{c.ul.y} - c.ll.y))
    return 1;
  return 0;
}

int32_t FindBoxAt(Engine& e, int32_t x, int32_t y) {
  const int32_t count = BoxCount(e);
  // Box 0 is never tested; where boxes overlap, the lowest number wins.
  for (int32_t b = 1; b < count; ++b)
    if (IsPointInBox(e, b, x, y)) return b;
  return -1;
}

int32_t BoxNearWindow(Engine& e, int32_t box, int32_t x, int32_t y, int32_t d) {
  // Only the bounding comparisons are made, so a box that straddles a corner of the square counts
  // as near even when its area misses the square.
  if (d == 0) return 1;
  const BoxCorners c = GetBoxCorners(e, box);
  const Point pts[4] = {c.ul, c.ur, c.lr, c.ll};
  // Formed in 64 bits so that x +- d and y +- d cannot overflow. For example, d 10 at (100,100)
  // gives the square 90..110 on both axes.
  const int64_t left = int64_t{x} - d, right = int64_t{x} + d, top = int64_t{y} - d, bottom = int64_t{y} + d;
  const auto all = [&](auto pred) { return std::all_of(std::begin(pts), std::end(pts), pred); };
  if (all([&](const Point& p) { return p.x < left; }) || all([&](const Point& p) { return p.x > right; }) ||
      all([&](const Point& p) { return p.y < top; }) || all([&](const Point& p) { return p.y > bottom; }))
    return 0;
  return 1;
}

// Matrix layout: after the 8-byte header, one list per box from box 0. Each list is a run of
// 3-byte entries (low, high, next) ended by a 255. The last entry in `from`'s list with low <= to
// <= high wins. For example, the list "2 5 3, 6 9 4, 255" with `to` 7 gives 4.
int32_t GetNextBox(Engine& e, int32_t from, int32_t to) {
  const int32_t count = BoxCount(e);
  if (count == 0) return 0;
  CheckBox(e, from);
  if (from == to) return to;
  const uint8_t* p = GetRawGlobAddr(e, kGlobBoxes, kBoxMatrix);
  if (!p) return 0;
  const int64_t size = GetGlobHeapSize(e, kGlobBoxes, kBoxMatrix);
  int64_t pos = 8;
  // A single 255 right after the header is skipped before box 0's list.
  if (pos < size && p[pos] == 255) ++pos;
  // Skip the lists of the boxes before `from`; each ends with a 255.
  for (int32_t b = 0; b < from; ++b) {
    while (pos < size && p[pos] != 255) pos += 3;
    // Running off the glob before `from`'s list is reached means no entry: 0.
    if (pos >= size) return 0;
    ++pos;
  }
  int32_t next = 0;
  for (; pos < size && p[pos] != 255; pos += 3) {
    // A last entry cut short by the glob's end is ignored.
    if (pos + 3 > size) break;
    if (p[pos] <= to && to <= p[pos + 1]) next = p[pos + 2];
  }
  return next;
}

void SelectBoxSet(Engine& e, int32_t n) {
  const int32_t room = e.room.roomResource;
  struct Kind {
    uint32_t id;
    int32_t glob;
  };
  // For BOXD into box-list glob 2 and BOXM into matrix glob 1: the n-th block of that id in the
  // room glob is found, because each findBlock call with nullptr goes on to the next one. An n
  // below 1, or fewer than n blocks, is reported.
  for (const Kind k : {Kind{ID_BOXD, kBoxList}, Kind{ID_BOXM, kBoxMatrix}}) {
    const uint8_t* base = GetGlobAddr(e, kGlobRoom, room);
    const uint8_t* block = base ? findBlock(e, k.id, base) : nullptr;
    for (int32_t i = 1; block && i < n; ++i) block = findBlock(e, k.id, nullptr);
    if (!block || n < 1) ReportError(e, "Can't find boxes for set %d\n", n);
    // Only the offset is kept across AllocateGlob, and the room's address is taken again for the
    // copy. The whole block is copied, its 8-byte header included, which is why the box list's
    // count sits at byte 8.
    const int32_t offset = static_cast<int32_t>(block - base);
    const int32_t size = static_cast<int32_t>(BlockSize(block));
    AllocateGlob(e, kGlobBoxes, k.glob, size);
    // The room glob is stuck to the boxes glob only for the length of the copy.
    StickGlobPair(e, kGlobBoxes, k.glob, kGlobRoom, room);
    QM_COPY(e, GetGlobAddr(e, kGlobBoxes, k.glob), GetGlobAddr(e, kGlobRoom, room) + offset,
            static_cast<size_t>(size));
    UnstickGlobPair(e, kGlobBoxes, k.glob, kGlobRoom, room);
  }
}

}  // namespace qm
