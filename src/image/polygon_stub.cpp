/*
 * Answers every polygon warp with 0 and draws nothing.
 */
#include "image/polygon_stub.h"

namespace qm {

int32_t WarpWizIntoPolygon(Engine&, int32_t, int32_t, int32_t) { return 0; }

}  // namespace qm
