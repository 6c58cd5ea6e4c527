// Save games: the whole game state in one file (layout in save/save_layout.h).
//
// Saving builds the file in memory and writes it under a temporary name in
// the save's folder, flushed and closed, then renamed over the old save: a
// save that fails leaves the old file as it was and no temporary behind.
// Loading reads the whole file, checks every identifier, size, count and
// index, and builds the new state aside; only a file that passes every
// check is applied. A missing, foreign or damaged file changes nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qm {

struct Engine;

// The game path of a save: the given name (one without a drive letter or a
// leading slash is taken from the save folder, drive C), or
// "<game name>.<slot as 3 digits>" in the save folder.
std::string SaveFileName(Engine& e, int32_t slot, const std::string& name);

// The file's bytes for the current state (sound ages are set as a save sets them).
std::vector<uint8_t> BuildSaveImage(Engine& e);
// 1 on success, 0 when the file cannot be written (the old save stays).
int32_t SaveGame(Engine& e, int32_t slot, const char* name);

// Checks a save image against the running game and, when it passes, applies
// it. Returns false (state untouched) with the reason in `why` otherwise.
bool LoadSaveImage(Engine& e, std::span<const uint8_t> file, int32_t slot, std::string& why);
// 1 on success, 0 when the file cannot be read or is not a valid save of this game.
int32_t LoadGame(Engine& e, int32_t slot, const char* name);

}  // namespace qm
