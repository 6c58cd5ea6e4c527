// The index file, the master tables, the room files and glob loading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resources/index_format.h"

namespace qm {

struct Engine;

inline constexpr int kRoomFilePairs = 5;
inline constexpr int32_t kFirstLocalScript = 200;
inline constexpr int32_t kObjectRowSize = 56;
inline constexpr int32_t kLoadAttempts = 5;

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

void ReadIndexMaxima(Engine& e);
void ReadIndexDirectories(Engine& e);
// Reads the room-name list into temp glob 7 when the index starts with "RNAM".
void LoadRoomNames(Engine& e);
int32_t OpenRoomFile(Engine& e, int32_t room, int32_t& handle);
int32_t OpenRoom(Engine& e, int32_t room);
// The glob number of a room: the room itself, or for a negative room -k entry
// k of the room alias table (0 when the entry is empty). Fatal below -126.
int32_t RoomGlobNumber(Engine& e, int32_t room);
// Loads a file-backed glob if it is not resident; a negative room or room
// image number goes through the alias table first.
void LoadGlob(Engine& e, int32_t type, int32_t n);
int32_t ReadGlob(Engine& e, int32_t type, int32_t n);
// The size of a glob whose directory gives none, read from its room area.
int32_t ReadGlobSizeFromData(Engine& e, int32_t type, int32_t n);
// Whether the per-room file mode is in force.
bool PerRoomMode(Engine& e);

// The room-name list (temp glob 7).
std::string RoomName(Engine& e, int32_t room);
int32_t RoomNumberByName(Engine& e, const std::string& name);

}  // namespace qm
