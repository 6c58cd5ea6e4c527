// PNG files for the fuzz targets: a mutated file gets its chunks' checksums
// back, so that the reader looks past them into the chunks themselves.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qm::fuzz {

// The file with each whole chunk's checksum rewritten to match its type and data.
inline std::vector<uint8_t> WithChunkChecksums(std::span<const uint8_t> png) {
  std::vector<uint8_t> out(png.begin(), png.end());
  for (size_t at = 8; at + 12 <= out.size();) {
    const size_t length = (size_t{out[at]} << 24) | (size_t{out[at + 1]} << 16) | (size_t{out[at + 2]} << 8) |
                          out[at + 3];
    if (length > out.size() - at - 12) break;
    const uint32_t crc = static_cast<uint32_t>(::crc32(0, &out[at + 4], static_cast<uInt>(length + 4)));
    for (int k = 0; k < 4; ++k) out[at + 8 + length + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    at += 12 + length;
  }
  return out;
}

}  // namespace qm::fuzz
