// Settings ("kzgames.ini"), the command line and the data file names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/settings_state.h"

namespace qm {

struct Engine;

// A key of the game's section with the value the engine uses when it is absent.
struct SettingKey {
  const char* name;
  int32_t fallback;
};

// The keys the engine reads as numbers from the game's section.
namespace keys {
inline constexpr SettingKey HeapSize{"HeapSize", -1};
inline constexpr SettingKey PCount{"PCount", 0};
inline constexpr SettingKey NoVoice{"NoVoice", 0};
inline constexpr SettingKey HideAllText{"HideAllText", 0};
inline constexpr SettingKey MouseOverride{"MouseOverride", 0};
inline constexpr SettingKey AllwaysRunGame{"AllwaysRunGame", 0};
inline constexpr SettingKey MainWindowZoom{"MainWindowZoom", 1};
inline constexpr SettingKey MainWindowStyle{"MainWindowStyle", 1};
inline constexpr SettingKey PauseWhenInactive{"PauseWhenInactive", 1};
inline constexpr SettingKey ScaleFilter{"ScaleFilter", 0};
inline constexpr SettingKey WindowX{"WindowX", 0};
inline constexpr SettingKey WindowY{"WindowY", 0};
inline constexpr SettingKey WindowWidth{"WindowWidth", 0};
inline constexpr SettingKey WindowHeight{"WindowHeight", 0};
inline constexpr SettingKey QuickStep{"QuickStep", 0};
inline constexpr SettingKey QuickSave{"QuickSave", 0};
inline constexpr SettingKey UseCFindBlockCode{"UseCFindBlockCode", 0};
inline constexpr SettingKey CheckMemoryAccess{"CheckMemoryAccess", 0};
inline constexpr SettingKey ValidateHeap{"validateHeap", 0};
inline constexpr SettingKey LoadGlobWarning{"LoadGlobWarning", 0};
inline constexpr SettingKey ShowGlobLoads{"ShowGlobLoads", 0};
inline constexpr SettingKey StopOnGlobLoads{"StopOnGlobLoads", 0};
inline constexpr SettingKey LastSoundCardOption{"LastSoundCardOption", -1};
}  // namespace keys

inline constexpr const char* kMachineSection = "MyComputer";
inline constexpr const char* kIniFileName = "kzgames.ini";
inline constexpr int kIniReadLimit = 1023;

// What the window and the boxes say where the game names itself nowhere.
inline constexpr const char* kDefaultGameTitle = "Quillmoor";

// --- the command line and the names derived from it ---
void ParseCommandLine(Engine& e, const std::vector<std::string>& args);
int32_t InitSettings(Engine& e);
void ReadDataFileNames(Engine& e);
// The game's ".inf" file as the player names it (a host path: read it with PathOrigin::Host).
std::string GameInfFile(Engine& e);
// Reads the game's name from its ".inf" file into `gameTitle`. It may run
// before InitSettings (the window and the first boxes are named before the
// platform starts): it derives the file names as InitSettings does, without
// its message box.
void ReadGameTitle(Engine& e);
// The game's name, or kDefaultGameTitle when it names none.
std::string GameTitle(const Engine& e);
// The settings file: --ini, else $XDG_CONFIG_HOME/quillmoor/kzgames.ini.
const std::string& IniPath(Engine& e);

// --- ini access. An absent file means the settings file, an absent section the game's ---
// Returns nullopt for "no text": the result is empty and no default was given.
// A file is a game path unless `origin` says the player wrote it (the ".inf" file's name).
std::optional<std::string> IniGetString(Engine& e, const std::optional<std::string>& file,
                                        const std::optional<std::string>& section, const std::string& key,
                                        const std::optional<std::string>& fallback,
                                        PathOrigin origin = PathOrigin::Game);
int32_t IniPutString(Engine& e, const std::optional<std::string>& file, const std::optional<std::string>& section,
                     const std::string& key, const std::optional<std::string>& value);
int32_t IniGetNumber(Engine& e, const std::optional<std::string>& file, const std::optional<std::string>& section,
                     const std::string& key, int32_t fallback);
int32_t IniPutNumber(Engine& e, const std::optional<std::string>& file, const std::optional<std::string>& section,
                     const std::string& key, int32_t value);
int32_t IniHasKey(Engine& e, const std::string& key);

std::string GetSetting(Engine& e, const std::string& key, const std::string& fallback);
void PutSetting(Engine& e, const std::string& key, const std::string& value);
int32_t GetSettingNumber(Engine& e, const std::string& key, int32_t fallback);
int32_t GetSettingNumber(Engine& e, const SettingKey& key);
void PutSettingNumber(Engine& e, const std::string& key, int32_t value);

// Whether a key of the game's section names one of the player's files or
// folders: the data files, the drives, the texts file, the dump file
// ("KZFile", "Drive<letter>Path", "INFFile", "MixerDumpFilename", ...), in any case.
bool IsPlayerPathSetting(std::string_view key);
// Whether the game's data may write `key` = `value` into the settings file:
// not a key that names one of the player's paths (compared as the file's
// reader will take it, blanks around it trimmed), nor one that would not
// stand on one line of its own, nor a value holding a line break.
bool GameMayWriteSetting(std::string_view key, const std::optional<std::string>& value);
// A write to the game's section that the game's data asks for (a script, an
// option of the game's ".inf" file): the key as the reader will take it.
// Refused as GameMayWriteSetting says: nothing is written and variable 8 is
// 1. Returns 1 when written.
int32_t PutSettingForGame(Engine& e, std::string_view key, const std::optional<std::string>& value);

// [MyComputer] helpers.
int32_t GetMachineNumber(Engine& e, const std::string& key, int32_t fallback);
void PutMachineString(Engine& e, const std::string& key, const std::string& value);
void PutMachineNumber(Engine& e, const std::string& key, int32_t value);
// A fatal error's trace and message as "LastErrorPath" and "LastErrorString".
void RecordLastError(Engine& e, const std::string& trace, const std::string& message);

// Maps a path that the game's data or scripts name (see platform/paths.h).
std::string MapGamePath(Engine& e, const std::string& path);
// Maps a path that the player gave in the settings or on the command line.
std::string MapHostPath(Engine& e, const std::string& path);

}  // namespace qm
