// The capture format: parts of the screen saved to byte arrays as packets of
// repeated or copied pixels, and drawn back into the screen buffers.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

// Encodes one row of `n` >= 1 pixels as packets; writes them to `out` unless
// it is null. Returns the number of bytes.
int32_t EncodeCaptureRow(const uint8_t* row, int32_t n, uint8_t* out);
// Band 0's background pixels of the inclusive screen rectangle as a new byte
// array in variable 0; returns its handle. A rectangle outside band 0 is fatal.
int32_t CaptureScreenToArray(Engine& e, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Draws a captured array into the rectangle of band 0's front and background
// buffers and marks it dirty. A missing array draws nothing; drawing stops
// where the packets end. A rectangle outside band 0 is fatal.
void DrawCapturedArray(Engine& e, int32_t handle, int32_t left, int32_t top, int32_t right, int32_t bottom);

}  // namespace qm
