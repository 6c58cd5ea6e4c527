// Reading the files an author gives the packer: sources, pictures, game files.
#pragma once

#include <cstdint>
#include <filesystem>

#include "packer/block_writer.h"

namespace qm {

// Sizes and offsets in game files are 32-bit signed.
inline constexpr uintmax_t kMaxFileSize = 0x7FFFFFFF;

// The bytes of a regular file of at most `maxSize` bytes. A missing file, a
// folder or device, a larger file and a failed read are PackErrors that
// start with the path ("PATH: no such file", "PATH: larger than 64 MiB").
Bytes ReadWholeFile(const std::filesystem::path& path, uintmax_t maxSize = kMaxFileSize);

}  // namespace qm
