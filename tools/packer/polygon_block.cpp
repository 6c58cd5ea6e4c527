/*
 * Builds the "POLD" block from room polygons and turns such a block back into readable lines for a
 * dump. DescribePolygonBlock bounds-checks every read against the block. It stops at the first
 * record that does not fit and reports its offset within the whole block.
 */
#include "packer/polygon_block.h"

#include "resources/blocks.h"

namespace qm {

namespace {

// The block header in front of the payload, which is skipped unread.
constexpr size_t kHeader = 8;
// Per record: a 4-byte id, a 4-byte point count, and four corners of 8 bytes each.
constexpr size_t kRecord = 40;

// Reads a little-endian signed 32-bit value from four bytes.
int32_t S32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

Bytes PolygonListBlock(std::span<const RoomPolygonParts> polygons) {
  BlockWriter w;
  w.Begin(ID_POLD).U32(static_cast<uint32_t>(polygons.size()));
  for (const RoomPolygonParts& p : polygons) {
    // Every polygon is written with a point count of 4, followed by exactly its four corners.
    w.I32(p.id).I32(4);
    for (const PolygonCorner& c : p.corners) w.I32(c.x).I32(c.y);
  }
  return w.End().Take();
}

PolygonBlockText DescribePolygonBlock(std::span<const uint8_t> block) {
  PolygonBlockText out;
  // A block too short for its own header gives no lines and no problem.
  if (block.size() < kHeader) return out;
  const std::span<const uint8_t> p = block.subspan(kHeader);
  if (p.size() < 4) {
    out.problem = "polygon count cut short";
    out.problemAt = kHeader;
    return out;
  }
  const int32_t count = S32(p.data());
  if (count <= 0) {
    out.lines.push_back("count " + std::to_string(count) + ": no polygons");
    return out;
  }
  out.lines.push_back(std::to_string(count) + (count == 1 ? " polygon" : " polygons") + " (room polygons)");
  for (int64_t i = 0; i < count; ++i) {
    // Record i starts after the 4-byte count, so with a count of 2 the records sit at 4 and 44,
    // and the payload needs 84 bytes.
    const size_t at = 4 + static_cast<size_t>(i) * kRecord;
    if (at + kRecord > p.size()) {
      out.problem = "polygon " + std::to_string(i) + " cut short (the count promises " + std::to_string(count) +
                    " of 40 bytes)";
      out.problemAt = kHeader + at;
      return out;
    }
    const uint8_t* r = p.data() + at;
    std::string text = "polygon " + std::to_string(i) + ": id " + std::to_string(S32(r)) + ";";
    const int32_t points = S32(r + 4);
    // A point count other than 4 is flagged, but the record's four fixed corner slots are still
    // shown.
    if (points != 4) text += " " + std::to_string(points) + " points (the engine takes only 4);";
    for (int k = 0; k < 4; ++k) text += " " + std::to_string(S32(r + 8 + 8 * k)) + "," + std::to_string(S32(r + 12 + 8 * k));
    out.lines.push_back(text);
  }
  const size_t used = 4 + static_cast<size_t>(count) * kRecord;
  if (used < p.size()) out.lines.push_back(std::to_string(p.size() - used) + " bytes after the polygons");
  return out;
}

}  // namespace qm
