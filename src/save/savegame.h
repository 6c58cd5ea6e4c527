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
// it. Returns false (state untouched) with the reason in `why` otherwise; a
// save of another game, of a newer version, or of an older version that
// cannot go on in this one also gets a message for the player in
// `tellPlayer`. A save of another version of the game is carried over by
// name (save/save_versions.h).
bool LoadSaveImage(Engine& e, std::span<const uint8_t> file, int32_t slot, std::string& why,
                   std::string* tellPlayer = nullptr);
// 1 on success, 0 when the file cannot be read or is not a valid save of this
// game; a save that the game refuses for its version shows the player why
// in a box captioned kSavedGameCaption.
int32_t LoadGame(Engine& e, int32_t slot, const char* name);
inline constexpr const char* kSavedGameCaption = "Saved Game";

// What the file of a saved game says of its version, for the game's save
// screen: `version` gets the version of the game that made it (empty when it
// names none); the result is -1 when there is no such saved game, 0 when it
// is of this version (or names none), 1 when it is of an older version,
// which a load carries over by name, 2 when it is of another game or of a
// newer version, which a load refuses.
int32_t InspectSaveFile(Engine& e, const std::string& name, std::string& version);

// After a successful load, once the loaded game's variables are set: what a
// load of another version left to do (the end scripts of the cutscenes it
// ended, then the game's on_load_older script with the save's version).
void RunAfterLoad(Engine& e);

}  // namespace qm
