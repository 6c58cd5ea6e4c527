// Room changes: leaving the old room, loading the new one, its per-room
// tables, and its exit and entry code.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

void StartRoom(Engine& e, int32_t room, int32_t actor, int32_t object);
void SetUpRoom(Engine& e);
void SetUpRoomObjects(Engine& e);
void MakeMaskBuffer(Engine& e);
void RunExitCode(Engine& e);
void RunEntryCode(Engine& e);
void StopRoomScripts(Engine& e);
// Scale table glob `slot` (1..4) for the line through (y1, s1) and (y2, s2).
void BuildScaleTable(Engine& e, int32_t slot, int32_t s1, int32_t y1, int32_t s2, int32_t y2);
// The offset of local script `script` (200..255) in the room glob, 0 when the room has none.
int32_t LocalScriptOffset(Engine& e, int32_t script);

}  // namespace qm
