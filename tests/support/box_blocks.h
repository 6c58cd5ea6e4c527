// Walk box blocks for tests: "BOXD" (the count, then 20-byte records) and
// "BOXM" (an optional leading 255, then per box a list of (first, last,
// next) entries ended by 255).
#pragma once

#include <array>
#include <initializer_list>

#include "packer/block_writer.h"
#include "resources/blocks.h"

namespace qm::test {

struct Box {
  int32_t ulx, uly, urx, ury, lrx, lry, llx, lly;
  int32_t mask = 0, flags = 0, scale = 255;
};

inline Bytes BoxList(std::initializer_list<Box> boxes, int32_t count = -1) {
  BlockWriter w;
  w.U16(static_cast<uint32_t>(count < 0 ? static_cast<int32_t>(boxes.size()) : count));
  for (const Box& b : boxes) {
    for (int32_t v : {b.ulx, b.uly, b.urx, b.ury, b.lrx, b.lry, b.llx, b.lly}) w.U16(static_cast<uint32_t>(v));
    w.U8(static_cast<uint32_t>(b.mask)).U8(static_cast<uint32_t>(b.flags)).U16(static_cast<uint32_t>(b.scale));
  }
  return MakeBlock(ID_BOXD, w.Take());
}

inline Bytes BoxMatrix(std::initializer_list<std::initializer_list<std::array<int, 3>>> lists, bool leading255) {
  Bytes b;
  if (leading255) b.push_back(255);
  for (const auto& list : lists) {
    for (const auto& entry : list)
      for (int v : entry) b.push_back(static_cast<uint8_t>(v));
    b.push_back(255);
  }
  return MakeBlock(ID_BOXM, b);
}

}  // namespace qm::test
