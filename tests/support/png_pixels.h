// Reads a PNG file as 8-bit RGB triples, as the screenshots are compared.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qm::test {

// Empty when the file cannot be read.
inline std::vector<uint8_t> ReadPngRgb(const std::string& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return out;
}

}  // namespace qm::test
