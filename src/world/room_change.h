// Room changes: leaving the old room (its exit code and the scripts hooked
// around it, its scripts stopped and their arrays freed), loading the new one
// and its per-room tables, and entering it (the actor placed, the scripts
// hooked around the entry code and the entry code run).
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

void StartRoom(Engine& e, int32_t room, int32_t actor, int32_t object);
void SetUpRoom(Engine& e);
void RunExitCode(Engine& e);
void RunEntryCode(Engine& e);
void StopRoomScripts(Engine& e);

}  // namespace qm
