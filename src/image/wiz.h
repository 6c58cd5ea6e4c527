// Wiz images: pictures of the type "images", one "AWIZ" block holding a
// header ("WIZH": compression type 1, width, height), the rows in the
// transparent run-length code ("WIZD"), and optionally 256 colours
// ("RGBS"), a colour remap table with the palette stamp it was made for
// ("RMAP") and a hot spot ("SPOT").
//
// Scripts draw them into the screen buffers (at once, or queued until the
// room redraw has finished), into a buffer of their own, or as a shape into
// z-plane 1; they warp them into polygons and capture a part of the screen
// as a new image.
//
// Images come from game files: their blocks must lie inside the glob and the
// rows inside "WIZD", or the draw is a fatal error naming "images N".
#pragma once

#include <cstdint>
#include <vector>

namespace qm {

struct Engine;

// Draw flags, bits of one integer.
enum WizFlag : int32_t {
  kWizLoadPalette = 0x01,  // load the image's colours into the palette first
  kWizRemap = 0x02,        // draw through the image's remap table
  kWizPrint = 0x04,        // print the image instead of drawing it
  kWizMarkOnly = 0x08,     // background drawn, the rectangle only marked dirty
  kWizFront = 0x10,        // drawn into the front buffer, the rectangle marked dirty
  kWizPrivate = 0x20,      // drawn into a buffer of its own, filled with colour 5 first
  kWizPolygon = 0x40,      // warped into a polygon: x is the polygon's id
  kWizSetZ = 0x80,         // the opaque pixels set their bits in z-plane 1
  kWizClearZ = 0x100,      // the opaque pixels clear their bits in z-plane 1
};

// The colour of the pixels an image leaves transparent in a buffer of its own.
inline constexpr uint8_t kWizTransparent = 5;
// The largest buffer of its own an image is drawn into (pixels); a larger
// image is treated as an allocation that failed.
inline constexpr int64_t kWizMaxPrivatePixels = int64_t{1} << 24;

// Draws image `image` at (x, y) with `flags`. With flag 0x40 the image is
// warped into the polygon whose id is x. With 0x20 the picture goes into a
// buffer of its own and is dropped (use DecodeWizImage to keep it).
void DrawWizImage(Engine& e, int32_t image, int32_t x, int32_t y, int32_t flags);
// Decodes image `image` into a new width x height buffer pre-filled with
// colour 5 (transparent pixels keep 5), as draw flag 0x20 does. False (with
// the warning "Not enough memory to print") when the buffer cannot be had;
// bad image data is fatal.
bool DecodeWizImage(Engine& e, int32_t image, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height);

// The draw of opcode 206: queued while the frame's full room redraw is
// pending, else made at once.
void DrawOrQueueWizImage(Engine& e, int32_t image, int32_t x, int32_t y, int32_t flags);
// Appends a draw; the 256th waiting draw is the fatal "Wiz buffer overflow max 255 draw-images".
void QueueWizImage(Engine& e, int32_t image, int32_t x, int32_t y, int32_t flags);
// Makes every queued draw in order, then empties the queue.
void FlushWizQueue(Engine& e);
// Drops every queued draw (a room change).
void ClearWizQueue(Engine& e);

int32_t GetWizWidth(Engine& e, int32_t image);
int32_t GetWizHeight(Engine& e, int32_t image);
// The "SPOT" pair, or (0, 0) when the image has none.
void GetWizHotspot(Engine& e, int32_t image, int32_t& x, int32_t& y);

// Encodes the inclusive rectangle of the front buffer as image `image` (a new
// glob, marked modified so that save games hold it). A reversed rectangle is
// swapped; the rectangle is clipped to the screen, and one wholly off it is
// the fatal "Build wiz incorrect size (l,t,r,b)".
void CaptureWizImage(Engine& e, int32_t image, int32_t left, int32_t top, int32_t right, int32_t bottom);

// One row of `n` >= 1 pixels in the run-length code of captured images
// (colour 5 transparent), without its byte count; written to `out` unless it
// is null. Returns the number of bytes.
int32_t EncodeWizRow(const uint8_t* row, int32_t n, uint8_t* out);

// The remap rule: for each source colour 10..245 of `source` (768 bytes), the
// engine colour 10..245 of `palette` nearest to it (least squared distance,
// the highest on a tie); entries 0..9 and 246..255 of `table` are kept.
void BuildWizRemapTable(const uint8_t* palette, const uint8_t* source, uint8_t* table);

}  // namespace qm
