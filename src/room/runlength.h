// The transparent run-length code and its decoders.
//
// An image is rows from top to bottom; each row is a 16-bit little-endian
// byte count and that many code bytes (a count of 0 draws nothing). For a
// code byte k: k & 1 = 1 is a transparent run of k >> 1 pixels; k & 3 = 2 a
// repeat run of (k >> 2) + 1 pixels of the colour in the next byte; k & 3 = 0
// a literal run of (k >> 2) + 1 pixels from the next bytes (in the auxiliary
// code: a copy run from the background buffer, with no data bytes). The next
// row always starts right after this row's byte count, whatever its codes
// consumed.
//
// A colour target is the first visible byte of a buffer whose rows are clip
// width bytes apart; a mask target is a one-bit plane (most significant bit
// leftmost) whose rows are clip width / 8 bytes apart, so only the whole
// bytes of a row are drawn. The caller guarantees that clip width x clip
// height pixels lie inside the target.
//
// The data are outside input: decoders never read past `size`. A row byte
// count, a skipped row or a code that would reach past the end stops the
// decoding there; a code that would reach past its row's byte count ends that
// row. Nothing here allocates or reports errors, except the memory access
// checks at check level 10 and above.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm {

struct Engine;
struct Rect;

struct RunLengthData {
  const uint8_t* p = nullptr;
  size_t size = 0;
};

// Plain draw at (x, y), width by height, clipped to clip width x clip height
// and to `clip` when given (null: no further clipping).
void DrawRunLengthImage(Engine& e, uint8_t* target, RunLengthData data, int32_t clipWidth, int32_t clipHeight,
                        int32_t x, int32_t y, int32_t width, int32_t height, const Rect* clip);
// Every drawn colour v becomes table[v] (256 entries).
void DrawRunLengthRemapped(Engine& e, uint8_t* target, RunLengthData data, int32_t clipWidth, int32_t clipHeight,
                           int32_t x, int32_t y, int32_t width, int32_t height, const Rect* clip,
                           const uint8_t* table);
// Mode 2 sets and mode 1 clears the bit of every opaque pixel; other modes change nothing.
void DrawRunLengthMask(Engine& e, uint8_t* target, RunLengthData data, int32_t clipWidth, int32_t clipHeight,
                       int32_t x, int32_t y, int32_t width, int32_t height, const Rect* clip, int32_t mode);
// Plain draw with rectangles already clipped by the caller: the source
// rectangle's rows and columns go to the target from the target rectangle's
// left and top (its right and bottom are not used); rows are pitch bytes apart.
void DrawRunLengthRect(Engine& e, uint8_t* target, int32_t pitch, const Rect& targetRect, RunLengthData data,
                       const Rect& sourceRect);
// The auxiliary code: copy runs take the background's byte at the same
// position (background rows are clip width bytes apart, like the front's).
void DrawAuxImage(Engine& e, uint8_t* front, const uint8_t* background, RunLengthData data, int32_t clipWidth,
                  int32_t clipHeight, int32_t x, int32_t y, int32_t width, int32_t height, const Rect* clip);

}  // namespace qm
