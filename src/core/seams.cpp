/*
 * Gives fixed answers to heap, index and glob calls: most do nothing, counts come back as one or
 * zero, and only ReadIndexMaxima allocates anything.
 */
#include "core/seams.h"

#include "core/engine.h"
#include "resources/tables.h"

namespace qm {

void CheckGlobAccess(Engine&, uintptr_t, uintptr_t, const char*, int32_t) {}

namespace seam {

void ReadIndexMaxima(Engine& e) {
  // Until the index is read, a game has the variables of a small game.
  e.vars.globalCount = 256;
  // Sizes are in bytes, so 256 four-byte globals take 1024.
  e.vars.globals = static_cast<int32_t*>(AllocateTable(e, e.vars.globalCount * 4, "TorvoVariables"));
  // 65 slots cover indices 0 to kRoomLocalMax (64) inclusive, which is the range ReadVar checks.
  e.vars.roomLocalCount = 65;
  e.vars.roomLocals = static_cast<int32_t*>(AllocateTable(e, e.vars.roomLocalCount * 4, "RoomLocalVariables"));
}
void LoadRoomNames(Engine&) {}
void ReadIndexDirectories(Engine&) {}
int32_t InitHeap(Engine&, int64_t) { return 1; }
void FreeHeap(Engine&) {}
void ReleaseDiscardableGlobs(Engine&) {}
void ResetMemoryGlobs(Engine&) {}
void AllocateMessageBuffer(Engine&) {}
int32_t GlobCount(Engine&, int32_t) { return 1; }
int32_t GlobsLoadedFromDisk(Engine&) { return 0; }
// Callers see an empty list: a size of 0 and no data.
const uint8_t* RoomNameList(Engine&, int32_t& size) {
  size = 0;
  return nullptr;
}

}  // namespace seam
}  // namespace qm
