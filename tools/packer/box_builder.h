// Walk boxes for a room: the box list ("BOXD"), the box matrix ("BOXM") and
// the scale slots ("SCAL") from their parts. docs/formats.md gives the
// layouts, docs/quillkit.md the manifest keys.
//
//   BoxSetParts set;
//   WalkBoxParts floor;
//   floor.corners = {{{40, 300}, {600, 300}, {620, 470}, {20, 470}}};
//   set.boxes.push_back(floor);             // box 1; box 0 is written unused
//   Bytes boxd = BoxListBlock(set.boxes);
//   Bytes boxm = BoxMatrixBlock(ComputeBoxMatrix(set.boxes));
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packer/block_writer.h"

namespace qm {

struct BoxPoint {
  int x = 0, y = 0;
  bool operator==(const BoxPoint&) const = default;
};

// The box count is a byte and counts the unused box 0.
inline constexpr int kMaxWalkBoxes = 254;
inline constexpr int kScaleSlots = 4;
// A box scale with this bit names a scale slot: the low bits are the slot - 1.
inline constexpr uint16_t kBoxScaleSlotBit = 0x8000;
inline constexpr uint16_t BoxScaleForSlot(int slot) { return static_cast<uint16_t>(kBoxScaleSlotBit | (slot - 1)); }

// Box flags.
inline constexpr uint8_t kWalkBoxMirrorX = 1 << 3;
inline constexpr uint8_t kWalkBoxMirrorY = 1 << 4;
inline constexpr uint8_t kWalkBoxOpenToAll = 1 << 5;
inline constexpr uint8_t kWalkBoxLocked = 1 << 7;

struct WalkBoxParts {
  // Upper-left, upper-right, lower-right, lower-left: clockwise on the screen.
  std::array<BoxPoint, 4> corners{};
  uint8_t zplane = 0;    // the z-plane an actor in the box stands behind (0: none)
  uint8_t flags = 0;     // facing lock in bits 0-2, then the flags above
  uint16_t scale = 255;  // a fixed scale 0..255, or BoxScaleForSlot(slot)
};

// next[from][to] for boxes 1..n (row and column 0 unused): the box to enter
// from `from` to reach `to`, 0 when `to` cannot be reached.
using BoxMatrix = std::vector<std::vector<int>>;

struct BoxSetParts {
  std::vector<WalkBoxParts> boxes;  // boxes 1, 2, ...
  std::optional<BoxMatrix> matrix;  // computed from the shared edges when absent
};

// A scale slot: the straight line through (row1, scale1) and (row2, scale2),
// cut to 1..255, gives the scale of each screen row 0..479.
struct ScaleSlotParts {
  int row1 = 0, scale1 = 0, row2 = 0, scale2 = 0;
};
using ScaleSlots = std::array<std::optional<ScaleSlotParts>, kScaleSlots>;

enum class BoxShape : uint8_t {
  Convex,     // a convex quadrilateral (or triangle) with its corners in order
  Line,       // two pairs of equal corners: actors walk along the line
  NoArea,     // all corners on one line, but not in the form of a line box
  Reversed,   // convex, but the corners go round the other way
  NotConvex,  // not convex, or its edges cross
};
BoxShape CheckBoxShape(const WalkBoxParts& box);

// Whether an actor can cross between the two boxes: an edge of each, both
// vertical at the same x or both horizontal at the same y, sharing a
// stretch (edges that only touch at an end do not count, unless one of them
// is a single point) — the only crossing the engine finds.
bool BoxesShareEdge(const WalkBoxParts& a, const WalkBoxParts& b);
// Whether the two boxes have a slanted edge in common (same end points),
// which actors cannot cross.
bool BoxesShareSlantedEdge(const WalkBoxParts& a, const WalkBoxParts& b);

// The fewest hops between boxes that share an edge; of several first hops
// the lowest box.
BoxMatrix ComputeBoxMatrix(const std::vector<WalkBoxParts>& boxes);

// "BOXD": the count (boxes + 1), an unused box 0, then the boxes.
Bytes BoxListBlock(const std::vector<WalkBoxParts>& boxes);
// "BOXM": a leading 255, then for box 0, 1, ... its (first, last, next)
// entries, each list ended by 255. Box 0's list is empty.
Bytes BoxMatrixBlock(const BoxMatrix& next);
// "SCAL": four 8-byte slots (scale1, row1, scale2, row2), zeros for a slot not given.
Bytes ScaleSlotsBlock(const ScaleSlots& slots);

// The blocks of a room's box sets in order (each "BOXD" then "BOXM") and,
// when a slot is given, "SCAL". Throws PackError for a set of more than
// kMaxWalkBoxes boxes or a matrix of the wrong size.
std::vector<Bytes> BuildBoxBlocks(const std::vector<BoxSetParts>& sets, const ScaleSlots& slots);

}  // namespace qm
