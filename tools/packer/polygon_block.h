// A room's polygons ("POLD"): the four-cornered areas that the engine adds to
// its polygon table, as room polygons, when the room is entered. An object
// whose number is a polygon's id is clicked inside the polygon; scripts also
// warp images into polygons by id.
//
// "POLD": a count, then for each polygon 40 bytes: its id, its point count
// (always 4) and its four corners x1, y1 .. x4, y4; all little-endian 32-bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "packer/block_writer.h"

namespace qm {

inline constexpr int kMaxRoomPolygons = 200;  // the engine's polygon table

struct PolygonCorner {
  int32_t x = 0, y = 0;
};

struct RoomPolygonParts {
  int32_t id = 0;  // 1 or more: 0 marks a free slot of the engine's table
  std::array<PolygonCorner, 4> corners;
};

// The "POLD" block of the polygons, in order.
Bytes PolygonListBlock(std::span<const RoomPolygonParts> polygons);

// A "POLD" block in words for `quillkit dump`: the count, then one line a
// polygon. Every read is checked against the block.
struct PolygonBlockText {
  std::vector<std::string> lines;  // one line each, no indentation
  std::string problem;             // what is malformed, empty when nothing
  size_t problemAt = 0;            // its offset in the block
};
// `block` is the whole block with its header.
PolygonBlockText DescribePolygonBlock(std::span<const uint8_t> block);

}  // namespace qm
