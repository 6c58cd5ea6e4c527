// The transparent run-length code, written (the engine's decoders are
// room/runlength.h): rows from top to bottom, each a 16-bit little-endian
// byte count and its codes. Used for bitmap object images, costume cels of
// codec 32 and auxiliary frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "packer/block_writer.h"

namespace qm {

// Pixels of `width` x `height`, rows top to bottom. Pixels equal to
// `transparent` (when given) are left out; with `copy` (auxiliary code), the
// pixels equal to it become copy runs, which take the background's pixel.
// A row with nothing opaque has byte count 0. Throws PackError when pixels
// does not hold width x height bytes or a row needs more than 65535 bytes.
Bytes EncodeRunLengthRows(std::span<const uint8_t> pixels, int width, int height,
                          std::optional<uint8_t> transparent, std::optional<uint8_t> copy = std::nullopt);

}  // namespace qm
