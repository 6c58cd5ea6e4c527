// A room's tables once its globs are loaded: the object rows, the mask
// buffer, the scale tables and the local scripts' places. Changing rooms is
// world/room_change.h.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

void SetUpRoomObjects(Engine& e);
void MakeMaskBuffer(Engine& e);
// Scale table glob `slot` (1..4) for the line through (y1, s1) and (y2, s2).
void BuildScaleTable(Engine& e, int32_t slot, int32_t s1, int32_t y1, int32_t s2, int32_t y2);
// The offset of local script `script` (200..255) in the room glob, 0 when the room has none.
int32_t LocalScriptOffset(Engine& e, int32_t script);

}  // namespace qm
