// Stand-ins for the Wiz image calls that the polygon warp and its opcode
// make, until the Wiz image module is in: no image decodes, and a queued
// draw is made at once.
#pragma once

#include <cstdint>
#include <vector>

namespace qm {

struct Engine;

// Decodes image `image` into a new width x height buffer pre-filled with
// colour 5 (transparent pixels keep 5); false when it cannot be decoded.
bool DecodeWizImage(Engine& e, int32_t image, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height);

// Appends a draw to the Wiz draw queue, flushed after the room redraw.
void QueueWizImage(Engine& e, int32_t image, int32_t x, int32_t y, int32_t flags);

}  // namespace qm
