// Stands in for the polygon warp until the polygon layer is joined in.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

// Warps image `image` into the polygon with id `polygonId`; returns 0.
int32_t WarpWizIntoPolygon(Engine& e, int32_t image, int32_t polygonId, int32_t flags);

}  // namespace qm
