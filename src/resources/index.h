// The index file, the master tables, the room files and glob loading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resources/index_format.h"
#include "resources/index_state.h"

namespace qm {

struct Engine;

inline constexpr int32_t kObjectRowSize = 56;
inline constexpr int32_t kLoadAttempts = 5;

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
