// Strip encoders for the packer: the inverse of room/strip_codecs.h. Pixels
// are given in rows order, 8 per row (a whole picture: width per row). What
// an encoder returns starts with the code byte and decodes to exactly the
// given pixels; for a transparent codec that holds once the destination is
// filled with the transparent colour beforehand (pixels equal to it are holes
// that the decoder skips).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "packer/block_writer.h"

namespace qm {

// A strip (8 x height pixels) with the codec of `code` (any code that
// StripCodecFor knows). nullopt when the codec cannot represent the pixels,
// such as a new colour wider than the codec's colour bits, or when the code
// has no codec. Throws PackError when pixels does not hold 8 x height bytes.
std::optional<Bytes> EncodeStrip(uint8_t code, std::span<const uint8_t> pixels, int height);

// The shortest encoding among the applicable codecs. With a transparent
// colour that some pixel holds, only the transparent codecs apply (the
// decoder must then be given the same colour); otherwise the opaque ones.
Bytes EncodeStripSmallest(std::span<const uint8_t> pixels, int height,
                          std::optional<uint8_t> transparentColour = std::nullopt);

// A z-plane (or "TMSK") strip: one mask byte per row. No code byte.
Bytes EncodeZPlaneStrip(std::span<const uint8_t> rows);

// A whole "BMAP" picture (width x height pixels) with the delta codec;
// `code` is 134..138 or 144..148. nullopt as for EncodeStrip.
std::optional<Bytes> EncodeDeltaPicture(uint8_t code, std::span<const uint8_t> pixels, int width, int height);

}  // namespace qm
