// Costume cel encoders: one function from pixels to bytes per cel codec, the
// inverse of the engine's cel decoders. Pixels are given row by row, width x
// height; a cel is at most kMaxCelSide pixels on each side for codecs 1 and
// 16 (the engine reads their sizes as bytes when it scales or decodes them).
//
//   Bytes a = EncodeCelColumns(indices, w, h, 32);    // codec 1
//   Bytes b = EncodeCelBits(colours, w, h);            // codec 16
//   Bytes c = EncodeCelRows(colours, w, h, clear);     // codec 32
#pragma once

#include <cstdint>
#include <span>

#include "packer/block_writer.h"

namespace qm {

inline constexpr int kMaxCelSide = 255;

// Codec 1, column run-length: `indices` are costume colour indices (0 is
// transparent) below `colourCount`, which is 16, 32 or 64 and sets the split
// of each run byte (index in the high 4, 5 or 6 bits, length in the rest; a
// length of 0 takes the length from the next byte). Runs go down each column
// from the left column on and continue into the next column.
Bytes EncodeCelColumns(std::span<const uint8_t> indices, int width, int height, int colourCount);

// Codec 16, the bit stream codec: `colours` are engine colours (the cel's
// transparent colour among them, as the costume's first colour list entry).
// A byte of colour bits n (the fewest that hold every colour), the first
// colour, then codes least significant bit first: 0 keeps the colour; 1 0
// and n bits a new colour; 1 1 and 3 bits v adds v - 4, or with v = 4 an
// 8-bit count m of further pixels in the colour (2..255, never past the end of
// a row). Two zero bytes follow for the decoder's read-ahead.
Bytes EncodeCelBits(std::span<const uint8_t> colours, int width, int height);

// Codec 32: the transparent run-length rows (packer/runlength_encoder.h) of
// engine colours; pixels equal to `transparent` are left out.
Bytes EncodeCelRows(std::span<const uint8_t> colours, int width, int height, uint8_t transparent);

}  // namespace qm
