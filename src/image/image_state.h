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

struct ImageState {
  PolygonSlot polygons[kPolygonSlots];
};

}  // namespace qm
