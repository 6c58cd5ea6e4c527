// The tools' names for the sixteen maxima of "MAXS" (manifest keys and dump
// labels) and the value each takes when a game does not give it.
#pragma once

#include <cstdint>

#include "resources/index_format.h"

namespace qm {

struct MaxInfo {
  MaxIndex index;
  const char* key;
  // The value when a game gives none. Counts of file-backed glob types, rooms
  // and objects are instead one more than the highest number the game uses.
  uint16_t fallback;
};

inline constexpr MaxInfo kMaxInfo[kMaxCount] = {
    {kMaxGlobalVars, "global_vars", 200},
    {kMaxUnused1, "unused_1", 0},
    {kMaxRoomLocalVars, "room_local_vars", 65},
    {kMaxRoomObjects, "room_objects", 64},
    {kMaxArrays, "arrays", 64},
    {kMaxSkipped5, "skipped_5", 0},
    {kMaxSkipped6, "skipped_6", 0},
    {kMaxFlobjects, "flobjects", 16},
    {kMaxInventory, "inventory", 32},
    {kMaxRooms, "rooms", 0},
    {kMaxScripts, "scripts", 0},
    {kMaxSounds, "sounds", 0},
    {kMaxCharsets, "charsets", 0},
    {kMaxCostumes, "costumes", 0},
    {kMaxObjects, "objects", 0},
    {kMaxImages, "images", 0},
};

constexpr bool MaxInfoInOrder() {
  for (int i = 0; i < kMaxCount; ++i)
    if (kMaxInfo[i].index != i) return false;
  return true;
}
static_assert(MaxInfoInOrder(), "kMaxInfo rows follow MaxIndex");

}  // namespace qm
