/*
 * Provides the qm drawing entry points for run-length data, remapped and masked variants, a
 * rectangle form and an auxiliary image. Every body is empty, so each call returns at once and
 * leaves the destination buffer unchanged.
 */
#include "actor/runlength.h"

namespace qm {

// Not decoded yet: these draw nothing.
void DrawRunLengthImage(Engine&, uint8_t*, RunLengthData, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                        const Rect*) {}
void DrawRunLengthRemapped(Engine&, uint8_t*, RunLengthData, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                           const Rect*, const uint8_t*) {}
void DrawRunLengthMask(Engine&, uint8_t*, RunLengthData, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       const Rect*, int32_t) {}
void DrawRunLengthRect(Engine&, uint8_t*, int32_t, const Rect&, RunLengthData, const Rect&) {}
void DrawAuxImage(Engine&, uint8_t*, const uint8_t*, RunLengthData, int32_t, int32_t, int32_t, int32_t, int32_t,
                  int32_t, const Rect*) {}

}  // namespace qm
