// A picture of one colour with a grey ramp for its palette (entry i is i, i, i).
#pragma once

#include <cstddef>
#include <cstdint>

#include "packer/png_image.h"

namespace qm::test {

inline Image FlatGreyImage(int width, int height, uint8_t colour) {
  Image p;
  p.width = width;
  p.height = height;
  p.pixels.assign(static_cast<size_t>(width) * height, colour);
  for (int i = 0; i < 256; ++i) p.palette[3 * i] = p.palette[3 * i + 1] = p.palette[3 * i + 2] = static_cast<uint8_t>(i);
  return p;
}

}  // namespace qm::test
