/*
 * Decoding an image always fails with an empty zero-size picture. A queued draw is made at once
 * only when it carries the polygon-warp flag; any other queued draw does nothing.
 */
#include "image/wiz_stub.h"

#include "image/polygon.h"

namespace qm {

bool DecodeWizImage(Engine&, int32_t, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height) {
  pixels.clear();
  width = height = 0;
  return false;
}

void QueueWizImage(Engine& e, int32_t image, int32_t x, int32_t, int32_t flags) {
  if (flags & kWarpIntoPolygonFlag) WarpWizIntoPolygon(e, image, x, flags);
}

}  // namespace qm
