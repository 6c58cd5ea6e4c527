// The state of images and polygons: the polygon table that objects are
// hit-tested against and that images are warped into. Saved whole in save
// games, slot by slot, field by field.
#pragma once

#include <cstdint>

namespace qm {

inline constexpr int kPolygonSlots = 200;
inline constexpr int kPolygonPoints = 5;  // the four corners, then the first again

struct PolygonPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// A four-cornered outline in screen pixels. Free while `id` is 0.
struct PolygonSlot {
  PolygonPoint points[kPolygonPoints];
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // bounding box, inclusive
  int32_t id = 0;
  int32_t pointCount = 0;
  int32_t roomLocal = 0;  // 1: deleted when the room is left
};

// Wiz images: the draws that wait for the end of the room redraw.
inline constexpr int kWizQueueSize = 255;  // the next append is fatal

struct WizDraw {
  int32_t image = 0;
  int32_t x = 0;  // with flag 0x40, the polygon id
  int32_t y = 0;
  int32_t flags = 0;
};

// The cursor layer: the planes a cursor image is turned into, and what the
// window shows. The platform holds the cursors themselves.
inline constexpr int32_t kCursorSize = 32;  // the system's cursor width and height

struct CursorLayer {
  int32_t initialised = 0;
  int32_t width = kCursorSize, height = kCursorSize;
  uint8_t* xorPlane = nullptr;  // height x ((width + 7) / 8) bytes, "Color cursor bitmap"
  uint8_t* andPlane = nullptr;  // the same size, "Mono cursor bitmap"
  int32_t colourCursors = 1;    // form 1 is made in colour
  int32_t haveGameCursor = 0;   // a game cursor was made
  int32_t shown = 0;            // the cursor-shown flag
  int32_t appliedShape = -1;    // the window cursor last set (a CursorShape), -1: none yet
  // The game cursor's pixels in palette indices and its form: a colour cursor
  // is made again whenever the palette shown differs from the one it was made with.
  uint8_t indices[kCursorSize * kCursorSize] = {};
  int32_t hotX = 0, hotY = 0;
  int32_t colour = 0;
  uint8_t madeWith[768] = {};
};

struct ImageState {
  PolygonSlot polygons[kPolygonSlots];
  WizDraw wizQueue[kWizQueueSize];
  int32_t wizQueueLength = 0;
  CursorLayer cursor;
};

}  // namespace qm
