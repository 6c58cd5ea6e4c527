// The layout of the index and data files, shared by the engine's reader and
// the packer's writer.
//
// Index file (every byte XORed with kDataFileKey): exactly 12 top-level
// blocks, "RNAM" first.
//   RNAM  records: room number (u16), name, 0; ended by a room number 0
//   MAXS  sixteen u16 maxima (MaxIndex below)
//   DIRx  directory of one glob type: count (u16); count x u8 room;
//         count x i32 offset in the room's area (-1: not in the data);
//         count x i32 size (-1: read it from the data)
//   DLFL  u16 count (unused); one i32 area start per room (rooms from MAXS)
//   DOBJ  u16 count (unused); per object: state u8 ...; owner u8 ...; room u8 ...; class bits u32 ...
//   AARY  records of four u16 (variable, first bound, second bound, kind); ended by a u16 0
// Data file (same key): "DATA" holding one "AREA" block per room; a room's
// area start is the offset of its AREA block's payload, and each glob of the
// room is a child of that AREA at its directory offset.
#pragma once

#include <cstdint>

#include "resources/blocks.h"

namespace qm {

// The one key byte of the index and data files.
inline constexpr uint8_t kDataFileKey = 0x69;
inline constexpr int kIndexBlockCount = 12;
// Bytes per entry of a directory (room u8, offset i32, size i32) and per object of "DOBJ"
// (state u8, owner u8, room u8, class bits u32).
inline constexpr int kDirectoryEntrySize = 9;
inline constexpr int kObjectRecordSize = 7;

enum MaxIndex : int {
  kMaxGlobalVars = 0,
  kMaxUnused1 = 1,
  kMaxRoomLocalVars = 2,
  kMaxRoomObjects = 3,
  kMaxArrays = 4,
  kMaxSkipped5 = 5,
  kMaxSkipped6 = 6,
  kMaxFlobjects = 7,
  kMaxInventory = 8,
  kMaxRooms = 9,
  kMaxScripts = 10,
  kMaxSounds = 11,
  kMaxCharsets = 12,
  kMaxCostumes = 13,
  kMaxObjects = 14,
  kMaxImages = 15,
  kMaxCount = 16,
};

// Glob types.
enum GlobType : int32_t {
  kGlobRoom = 1,
  kGlobScript = 2,
  kGlobCostume = 3,
  kGlobSound = 4,
  kGlobInventory = 5,
  kGlobCharset = 6,
  kGlobArray = 7,
  kGlobActorName = 9,
  kGlobBuffer = 10,
  kGlobScaleTable = 11,
  kGlobTemp = 12,
  kGlobFlobject = 13,
  kGlobBoxes = 14,
  kGlobNewName = 16,
  kGlobSpoolBuffer = 17,
  kGlobRoomImage = 18,
  kGlobImages = 19,
  kGlobTypeCount = 20,
};

// The glob types: one row each, the single source for the manager, the index
// reader and the tools. `maxIndex` names the MAXS entry that gives the count
// (-1: the fixed count).
struct GlobTypeInfo {
  int32_t type;
  const char* name;
  uint32_t id;
  int32_t maxIndex;
  int32_t fixedCount;
  bool fileBacked;
  bool keepWhileInUse;
  bool purgedByScore;
  uint32_t directoryId;  // 0 for types without a directory
};

inline constexpr GlobTypeInfo kGlobTypes[] = {
    {kGlobCostume, "costume", ID_AKOS, kMaxCostumes, 0, true, false, true, ID_DIRC},
    {kGlobRoom, "room", ID_RMDA, kMaxRooms, 0, true, false, true, ID_DIRR},
    {kGlobRoomImage, "room image", ID_RMIM, kMaxRooms, 0, true, false, true, ID_DIRI},
    {kGlobSound, "sound", ID_SOUN, kMaxSounds, 0, true, true, true, ID_DIRN},
    {kGlobScript, "script", ID_SCRP, kMaxScripts, 0, true, false, true, ID_DIRS},
    {kGlobCharset, "charset", ID_CHAR, kMaxCharsets, 0, true, false, false, ID_DIRF},
    {kGlobImages, "images", ID_AWIZ, kMaxImages, 0, true, false, true, ID_DIRM},
    {kGlobInventory, "inventory", ID_NONE, kMaxInventory, 0, false, false, false, 0},
    {kGlobArray, "array", ID_NONE, kMaxArrays, 0, false, false, false, 0},
    {kGlobFlobject, "flobject", ID_NONE, kMaxFlobjects, 0, false, false, false, 0},
    {kGlobTemp, "temp", ID_NONE, -1, 10, false, false, false, 0},
    {kGlobScaleTable, "scale table", ID_NONE, -1, 5, false, false, false, 0},
    {kGlobActorName, "actor name", ID_NONE, -1, 62, false, false, false, 0},
    {kGlobBuffer, "buffer", ID_NONE, -1, 10, false, false, false, 0},
    {kGlobBoxes, "boxes", ID_NONE, -1, 10, false, false, false, 0},
    {kGlobNewName, "new name", ID_NONE, -1, 10, false, false, false, 0},
    {kGlobSpoolBuffer, "spool buffer", ID_NONE, -1, 5, false, false, false, 0},  // numbers 1..4, channel + 1
};

inline const GlobTypeInfo* GlobTypeByDirectory(uint32_t directoryId) {
  for (const GlobTypeInfo& t : kGlobTypes)
    if (t.directoryId == directoryId) return &t;
  return nullptr;
}

inline const GlobTypeInfo* GlobTypeInfoFor(int32_t type) {
  for (const GlobTypeInfo& t : kGlobTypes)
    if (t.type == type) return &t;
  return nullptr;
}

}  // namespace qm
