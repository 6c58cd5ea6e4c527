/*
 * Makes the game's mouse cursor from an image through two one-bit planes, AND (clear) and XOR
 * (white in mono form), plus a grid of palette indices. BuildPicture turns these into a 32-bit
 * CursorPicture for the platform layer. SetCursorImage initialises the layer when needed and
 * builds the planes in temporaries, copying them into the layer only when the platform accepts the
 * picture. SetCursorShown rebuilds a colour cursor when the palette has changed since it was made.
 * ApplyWindowCursor chooses the window's shape and calls the platform only when that shape
 * changes.
 */
#include "image/cursor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/engine.h"
#include "image/wiz.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "platform/reports.h"

namespace qm {

namespace {

constexpr const char* kInitFailed = "PC_InitCursorSubSystem():fnPCRSRWIN_InitCreateCursor failed";
// Alpha set with no colour bits, so used alone it is opaque black.
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Bytes per plane row, with width rounded up to whole bytes: width 32 gives 4, width 10 gives 2.
int32_t PlaneStride(const CursorLayer& c) { return (c.width + 7) / 8; }
int32_t PlaneBytes(const CursorLayer& c) { return c.height * PlaneStride(c); }

// Most significant bit first: x 0 is bit 7 of the row's first byte, and x 9 is bit 6 of its
// second.
bool Bit(const uint8_t* plane, int32_t stride, int32_t x, int32_t y) {
  return (plane[y * stride + x / 8] >> (7 - x % 8)) & 1;
}
void SetBit(uint8_t* plane, int32_t stride, int32_t x, int32_t y, bool on) {
  const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
  uint8_t& b = plane[y * stride + x / 8];
  b = on ? static_cast<uint8_t>(b | bit) : static_cast<uint8_t>(b & ~bit);
}

// The cursor's picture from its indices (transparent pixels already 0) and
// the planes: clear where the AND bit is set, else the palette's colour
// (colour form) or black and white by the XOR bit.
CursorPicture BuildPicture(Engine& e, const uint8_t* indices, const uint8_t* andPlane, const uint8_t* xorPlane,
                           int32_t hotX, int32_t hotY, bool colour) {
  const CursorLayer& c = e.image.cursor;
  const int32_t w = c.width, h = c.height, stride = PlaneStride(c);
  CursorPicture picture;
  picture.width = w;
  picture.height = h;
  picture.hotX = hotX;
  picture.hotY = hotY;
  picture.pixels.resize(static_cast<size_t>(w) * h);
  const uint8_t* rgb = e.video.palette;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t& out = picture.pixels[static_cast<size_t>(y) * w + x];
      if (Bit(andPlane, stride, x, y)) {
        out = 0;
      } else if (colour) {
        const uint8_t i = indices[static_cast<size_t>(y) * w + x];
        // The palette holds three bytes per index; the colour is packed as 0xAARRGGBB with full
        // alpha.
        out = kOpaque | uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
      } else {
        out = Bit(xorPlane, stride, x, y) ? kWhite : kOpaque;
      }
    }
  }
  return picture;
}

}  // namespace

// A second call frees the old planes first. Plane sizes come from the dimensions of a fresh
// CursorLayer.
int32_t PC_InitCursorSubSystem(Engine& e) {
  CursorLayer& c = e.image.cursor;
  if (c.initialised) ShutdownCursorSubSystem(e);
  c = CursorLayer{};
  c.xorPlane = static_cast<uint8_t*>(PM_alloc(e, PlaneBytes(c), "Color cursor bitmap"));
  c.andPlane = static_cast<uint8_t*>(PM_alloc(e, PlaneBytes(c), "Mono cursor bitmap"));
  if (!c.xorPlane || !c.andPlane) ReportError(e, "%s", kInitFailed);
  std::memset(c.xorPlane, 0x00, static_cast<size_t>(PlaneBytes(c)));
  // All AND bits set and all XOR bits clear: a fully clear cursor.
  std::memset(c.andPlane, 0xFF, static_cast<size_t>(PlaneBytes(c)));
  c.initialised = 1;
  return 1;
}

void ShutdownCursorSubSystem(Engine& e) {
  CursorLayer& c = e.image.cursor;
  if (c.xorPlane) PM_free(e, c.xorPlane);
  if (c.andPlane) PM_free(e, c.andPlane);
  c = CursorLayer{};
}

void SetCursorImage(Engine& e, int32_t image, int32_t transparent, int32_t form) {
  CursorLayer& c = e.image.cursor;
  if (!c.initialised) PC_InitCursorSubSystem(e);
  int32_t hotX = 0, hotY = 0;
  GetWizHotspot(e, image, hotX, hotY);
  // Keeps the hotspot within 0..kCursorSize.
  hotX = std::clamp(hotX, 0, kCursorSize);
  hotY = std::clamp(hotY, 0, kCursorSize);
  std::vector<uint8_t> pixels;
  int32_t width = 0, height = 0;
  if (DecodeWizImage(e, image, pixels, width, height)) {
    // The image on a grid of the cursor's size, clipped or padded with the transparent colour.
    const int32_t w = c.width, h = c.height, stride = PlaneStride(c);
    // For example, a 40×20 image on a 32×32 grid loses columns 32–39, and rows 20–31 stay
    // transparent.
    std::vector<uint8_t> grid(static_cast<size_t>(w) * h, static_cast<uint8_t>(transparent));
    for (int32_t y = 0; y < std::min(h, height); ++y)
      std::memcpy(&grid[static_cast<size_t>(y) * w], &pixels[static_cast<size_t>(y) * width],
                  static_cast<size_t>(std::min(w, width)));
    const bool colour = form == 1 && c.colourCursors;
    // The planes are the layer's only once the cursor is made.
    std::vector<uint8_t> andPlane(static_cast<size_t>(PlaneBytes(c))), xorPlane(andPlane.size());
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t& p = grid[static_cast<size_t>(y) * w + x];
        const bool clear = p == static_cast<uint8_t>(transparent);
        SetBit(andPlane.data(), stride, x, y, clear);
        // The XOR bit is set only in mono form and only for a non-zero index, so index 0 shows
        // black. Clear pixels' indices become 0.
        SetBit(xorPlane.data(), stride, x, y, !clear && !colour && p != 0);
        if (clear) p = 0;
      }
    }
    const CursorPicture picture = BuildPicture(e, grid.data(), andPlane.data(), xorPlane.data(), hotX, hotY, colour);
    // When the platform refuses the picture, the layer keeps its old planes and cursor.
    if (e.platform->MakeGameCursor(picture)) {
      c.haveGameCursor = 1;
      std::memcpy(c.andPlane, andPlane.data(), andPlane.size());
      std::memcpy(c.xorPlane, xorPlane.data(), xorPlane.size());
      std::memcpy(c.indices, grid.data(), sizeof c.indices);
      c.hotX = hotX;
      c.hotY = hotY;
      c.colour = colour;
      // Snapshot of the palette the colour cursor was made with, compared by SetCursorShown.
      std::memcpy(c.madeWith, e.video.palette, sizeof c.madeWith);
      // -1 matches no shape, so ApplyWindowCursor sets the window cursor even if its shape is
      // still Game.
      c.appliedShape = -1;  // the new cursor is set again
    } else {
      DebugPrint(e, "The cursor of image %d could not be made: the old one stays\n", image);
    }
  }
  if (c.haveGameCursor) ApplyWindowCursor(e);
}

void SetCursorShown(Engine& e, int32_t shown) {
  CursorLayer& c = e.image.cursor;
  c.shown = shown;
  // A colour cursor shows its pixels through the palette shown, as the screen does.
  if (c.haveGameCursor && c.colour && std::memcmp(c.madeWith, e.video.palette, sizeof c.madeWith) != 0) {
    std::memcpy(c.madeWith, e.video.palette, sizeof c.madeWith);
    const CursorPicture picture = BuildPicture(e, c.indices, c.andPlane, c.xorPlane, c.hotX, c.hotY, true);
    if (e.platform->MakeGameCursor(picture)) c.appliedShape = -1;
  }
  ApplyWindowCursor(e);
}

void ApplyWindowCursor(Engine& e) {
  CursorLayer& c = e.image.cursor;
  int x = 0, y = 0;
  CursorShape shape = CursorShape::Arrow;
  // Outside the client area the arrow is always used. Inside it: blank when hidden, the game's
  // cursor once made, else the arrow.
  if (!e.platform->PointerOutsideClient(x, y))
    shape = !c.shown ? CursorShape::Blank : c.haveGameCursor ? CursorShape::Game : CursorShape::Arrow;
  // Skips the platform call when the shape is already applied.
  if (static_cast<int32_t>(shape) == c.appliedShape) return;
  c.appliedShape = static_cast<int32_t>(shape);
  e.platform->SetWindowCursor(shape);
}

}  // namespace qm
