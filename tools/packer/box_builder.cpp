/*
 * Checks the shape of walk-box quadrilaterals, finds boxes that touch along an edge, and works out
 * each box pair's next hop with a breadth-first search. It then writes the BOXD, BOXM and SCAL
 * blocks. Boxes are numbered from 1, and index 0 is a reserved box that is never entered.
 * BuildBoxBlocks calls these in order for each set: the box list, then the given or computed
 * matrix.
 */
#include "packer/box_builder.h"

#include <algorithm>
#include <deque>

#include "resources/blocks.h"

namespace qm {

namespace {

// The z component of (a-o)×(b-o), computed in 64 bits so that 32-bit coordinates cannot overflow.
// It is zero when the points are collinear, and its sign gives the turn's direction.
int64_t Cross(BoxPoint o, BoxPoint a, BoxPoint b) {
  return (int64_t{a.x} - o.x) * (int64_t{b.y} - o.y) - (int64_t{a.y} - o.y) * (int64_t{b.x} - o.x);
}

// Two sorted ranges share a stretch: they overlap, and not only at an end,
// unless one of them is a single point.
bool Share(int aLow, int aHigh, int bLow, int bHigh) {
  if (aLow > bHigh || bLow > aHigh) return false;
  // A single point inside the other range counts, so [5,5] shares with [0,5].
  if (aLow == aHigh || bLow == bHigh) return true;
  // Ranges that only touch end to end, such as [0,3] and [3,6], share nothing, while [0,3] and
  // [2,6] do.
  return aHigh != bLow && aLow != bHigh;
}

}  // namespace

BoxShape CheckBoxShape(const WalkBoxParts& box) {
  const auto& c = box.corners;
  // Two pairs of equal adjacent corners reduce the box to a line.
  if ((c[0] == c[1] && c[2] == c[3]) || (c[0] == c[3] && c[1] == c[2])) return BoxShape::Line;
  if (Cross(c[0], c[1], c[2]) == 0 && Cross(c[0], c[1], c[3]) == 0 && Cross(c[0], c[2], c[3]) == 0 &&
      Cross(c[1], c[2], c[3]) == 0)
    return BoxShape::NoArea;
  // The distinct corners in order; every turn must go the same way.
  std::vector<BoxPoint> p;
  // Repeated corners are dropped, so (0,0),(0,0),(4,0),(4,4) becomes a three-point triangle whose
  // turns are still tested.
  for (const BoxPoint& q : c)
    if (p.empty() || !(p.back() == q)) p.push_back(q);
  if (p.size() > 1 && p.front() == p.back()) p.pop_back();
  bool left = false, right = false;
  for (size_t i = 0; i < p.size(); ++i) {
    const int64_t turn = Cross(p[i], p[(i + 1) % p.size()], p[(i + 2) % p.size()]);
    left = left || turn < 0;
    right = right || turn > 0;
  }
  // Edges that cross, or a dent, give turns both ways; four corners turning
  // one way make a convex quadrilateral.
  if (left && right) return BoxShape::NotConvex;
  // Turns all one way give Convex, and turns all the other way give Reversed, meaning the corners
  // run in the opposite order.
  return right ? BoxShape::Convex : BoxShape::Reversed;
}

// Only axis-parallel edges count here: both vertical at the same x with overlapping y ranges, or
// both horizontal at the same y with overlapping x ranges.
bool BoxesShareEdge(const WalkBoxParts& a, const WalkBoxParts& b) {
  for (int i = 0; i < 4; ++i) {
    const BoxPoint a1 = a.corners[i], a2 = a.corners[(i + 1) % 4];
    for (int j = 0; j < 4; ++j) {
      const BoxPoint b1 = b.corners[j], b2 = b.corners[(j + 1) % 4];
      if (a1.x == a2.x && b1.x == b2.x && a1.x == b1.x &&
          Share(std::min(a1.y, a2.y), std::max(a1.y, a2.y), std::min(b1.y, b2.y), std::max(b1.y, b2.y)))
        return true;
      if (a1.y == a2.y && b1.y == b2.y && a1.y == b1.y &&
          Share(std::min(a1.x, a2.x), std::max(a1.x, a2.x), std::min(b1.x, b2.x), std::max(b1.x, b2.x)))
        return true;
    }
  }
  return false;
}

bool BoxesShareSlantedEdge(const WalkBoxParts& a, const WalkBoxParts& b) {
  for (int i = 0; i < 4; ++i) {
    const BoxPoint a1 = a.corners[i], a2 = a.corners[(i + 1) % 4];
    // Slanted edges must match exactly, corner for corner, in either direction.
    if (a1.x == a2.x || a1.y == a2.y) continue;
    for (int j = 0; j < 4; ++j) {
      const BoxPoint b1 = b.corners[j], b2 = b.corners[(j + 1) % 4];
      if ((a1 == b1 && a2 == b2) || (a1 == b2 && a2 == b1)) return true;
    }
  }
  return false;
}

BoxMatrix ComputeBoxMatrix(const std::vector<WalkBoxParts>& boxes) {
  const int n = static_cast<int>(boxes.size());
  // The lists are 1-based, and they are filled in rising box order, which the tie-break below
  // relies on.
  std::vector<std::vector<int>> neighbours(n + 1);
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b)
      if (a != b && BoxesShareEdge(boxes[a - 1], boxes[b - 1])) neighbours[a].push_back(b);
  // A zero entry means there is no path.
  BoxMatrix next(n + 1, std::vector<int>(n + 1, 0));
  for (int to = 1; to <= n; ++to) {
    // Hops from every box to `to`, found outward from `to`.
    std::vector<int> hops(n + 1, -1);
    // Sharing an edge is symmetric, so hops counted outward from `to` equal the hops needed to
    // reach it.
    hops[to] = 0;
    std::deque<int> queue{to};
    while (!queue.empty()) {
      const int b = queue.front();
      queue.pop_front();
      for (int k : neighbours[b])
        if (hops[k] < 0) {
          hops[k] = hops[b] + 1;
          queue.push_back(k);
        }
    }
    next[to][to] = to;
    for (int from = 1; from <= n; ++from) {
      if (from == to || hops[from] < 0) continue;
      for (int k : neighbours[from])  // in rising order: the lowest box of equal paths
        if (hops[k] == hops[from] - 1) {
          // In a chain 1-2-3 with to=3, the hops are 2, 1 and 0, so next[1][3]=2 and next[2][3]=3.
          next[from][to] = k;
          break;
        }
    }
  }
  return next;
}

Bytes BoxListBlock(const std::vector<WalkBoxParts>& boxes) {
  if (boxes.size() > static_cast<size_t>(kMaxWalkBoxes))
    throw PackError(std::to_string(boxes.size()) + " boxes; a box set holds at most " +
                    std::to_string(kMaxWalkBoxes) + " (the count, with the unused box 0, is a byte)");
  BlockWriter w;
  // The stored count includes box 0.
  w.Begin(ID_BOXD).U16(static_cast<uint32_t>(boxes.size() + 1));
  // Box 0 is never entered; an actor that stands in no box takes its full scale.
  for (int i = 0; i < 8; ++i) w.U16(0);
  w.U8(0).U8(0).U16(255);
  for (const WalkBoxParts& b : boxes) {
    for (const BoxPoint& c : b.corners)
      w.U16(static_cast<uint16_t>(static_cast<int16_t>(c.x))).U16(static_cast<uint16_t>(static_cast<int16_t>(c.y)));
    w.U8(b.zplane).U8(b.flags).U16(b.scale);
  }
  w.End();
  return w.Take();
}

Bytes BoxMatrixBlock(const BoxMatrix& next) {
  const int n = next.empty() ? 0 : static_cast<int>(next.size()) - 1;
  if (n > kMaxWalkBoxes) throw PackError("a box matrix of more than " + std::to_string(kMaxWalkBoxes) + " boxes");
  BlockWriter w;
  // The leading 255 is written always: without it an empty list for box 0
  // (a lone 255) would be taken for it.
  w.Begin(ID_BOXM).U8(255);
  w.U8(255);  // box 0: no entries
  for (int from = 1; from <= n; ++from) {
    if (next[from].size() != static_cast<size_t>(n + 1)) throw PackError("the box matrix is not square");
    // Each row is written as triples (first to, last to, hop) for runs of consecutive `to` boxes
    // that share a hop, and it ends with 255. Example: with n=5 and row 1 holding hops 2,2,2,5 for
    // boxes 2 to 5, the output is 2,4,2 then 5,5,5 then 255.
    int first = 0, last = 0, hop = 0;
    const auto flush = [&] {
      // A hop of 0 means no run is open.
      if (hop) w.U8(static_cast<uint32_t>(first)).U8(static_cast<uint32_t>(last)).U8(static_cast<uint32_t>(hop));
      hop = 0;
    };
    for (int to = 1; to <= n; ++to) {
      if (to == from) {  // never looked up: it joins the run around it
        if (hop) last = to;
        continue;
      }
      const int v = next[from][to];
      if (v && v == hop && last == to - 1) {
        last = to;
        continue;
      }
      flush();
      // An unreachable box ends the run and starts none, so it leaves a gap in the row.
      if (v) {
        first = last = to;
        hop = v;
      }
    }
    flush();
    w.U8(255);
  }
  w.End();
  return w.Take();
}

Bytes ScaleSlotsBlock(const ScaleSlots& slots) {
  BlockWriter w;
  w.Begin(ID_SCAL);
  // An empty slot writes four zeros, so each later slot keeps its position.
  for (const auto& s : slots) {
    if (s)
      w.U16(static_cast<uint32_t>(s->scale1)).U16(static_cast<uint32_t>(s->row1)).U16(static_cast<uint32_t>(s->scale2))
          .U16(static_cast<uint32_t>(s->row2));
    else
      w.U16(0).U16(0).U16(0).U16(0);
  }
  w.End();
  return w.Take();
}

std::vector<Bytes> BuildBoxBlocks(const std::vector<BoxSetParts>& sets, const ScaleSlots& slots) {
  std::vector<Bytes> out;
  for (const BoxSetParts& set : sets) {
    out.push_back(BoxListBlock(set.boxes));
    // A matrix passed in must have one row for each box plus row 0.
    if (set.matrix && set.matrix->size() != set.boxes.size() + 1)
      throw PackError("the box matrix is for " + std::to_string(static_cast<int>(set.matrix->size()) - 1) +
                      " boxes, the set has " + std::to_string(set.boxes.size()));
    out.push_back(BoxMatrixBlock(set.matrix ? *set.matrix : ComputeBoxMatrix(set.boxes)));
  }
  // The SCAL block is written only when at least one slot is set.
  if (std::any_of(slots.begin(), slots.end(), [](const auto& s) { return s.has_value(); }))
    out.push_back(ScaleSlotsBlock(slots));
  return out;
}

}  // namespace qm
