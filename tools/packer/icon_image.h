// A game's icon: a PNG file of any colour type read as straight RGBA, scaled
// to the sizes the desktop asks for, and written back as RGBA PNG files.
//
// The icon comes from the game's author: a broken file is a PackError naming
// it, never a crash, and nothing is allocated for the pixels before the
// header's size has passed the limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "packer/block_writer.h"

namespace qm {

// Four bytes a pixel (red, green, blue, alpha, not premultiplied), rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// The largest icon read, either way.
inline constexpr int kMaxIconSide = 4096;

// Reads a PNG (any colour type, gamma put right to sRGB) as RGBA; messages start with `name`.
RgbaImage DecodeRgbaPng(std::span<const uint8_t> png, const std::string& name, int maxSide = kMaxIconSide);
RgbaImage LoadRgbaPng(const std::filesystem::path& path, int maxSide = kMaxIconSide);

// The picture scaled to width x height with a cubic filter (Mitchell's) over
// premultiplied colours, through pixman's separable convolution: each pixel of
// a smaller picture is a weighted mean of the source pixels around it, so
// small sizes keep the picture's colours without the aliasing of a
// nearest-pixel pick, and see-through pixels lend it no colour.
RgbaImage ScaleRgba(const RgbaImage& image, int width, int height);

// The picture as an 8-bit RGBA PNG file.
Bytes EncodeRgbaPng(const RgbaImage& image);

}  // namespace qm
