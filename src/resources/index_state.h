// The index's state: the maxima, the master tables, the room files open.
#pragma once

#include <cstdint>
#include <vector>

#include "resources/index_format.h"

namespace qm {

inline constexpr int kRoomFilePairs = 5;
inline constexpr int32_t kFirstLocalScript = 200;

struct RoomFilePair {
  int32_t room = -1;
  int32_t handle = -1;
};

// An array that the index asks for at start-up ("AARY"): made by the game's
// start-up once the directories are read.
struct IndexArray {
  int32_t variable, bound1, bound2, kind;
};

struct IndexState {
  int32_t maxima[kMaxCount] = {};
  bool maximaRead = false;
  uint8_t* objectState = nullptr;   // "MasterObjectStateList"
  uint8_t* objectOwner = nullptr;   // "MasterObjectOwnerList"
  uint8_t* objectRoom = nullptr;    // "MasterObjectRoomList"
  int32_t* inventoryObjects = nullptr;  // "InventoryObjectNumber"
  int32_t* arrayLocalScript = nullptr;  // "ArrayLocalScriptNumber"
  uint8_t* objects = nullptr;       // "Objects": room object rows
  int32_t* newNameObjects = nullptr;    // "NewNameObjectsNum"
  int32_t* lflOffsets = nullptr;    // "MasterLFLOffsets"
  uint8_t* charsetColors = nullptr; // "CharsetColorArray"
  uint32_t* objectClass = nullptr;  // "MasterObjectClassList"
  int32_t firstLocalScript = kFirstLocalScript;
  RoomFilePair roomFiles[kRoomFilePairs];
  int32_t mainHandle = -1;
  int32_t currentAreaStart = 0;
  int32_t loadsFromDisk = 0;   // globs read from the data files so far
  int32_t loadGlobWarning = -1;  // the "LoadGlobWarning" setting, read on first use
  int64_t dataFileSize = -1;   // size of the data file, known once it is open
  std::vector<IndexArray> startupArrays;  // from the last ReadIndexDirectories
};

}  // namespace qm
