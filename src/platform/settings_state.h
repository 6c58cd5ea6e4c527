// What the settings, the command line and the data file names give the
// engine: the program's and the game's names, the data files, the mapped
// folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace qm {

inline constexpr int kDataFileCount = 6;  // .KZ0 to .KZ5

struct SettingsState {
  std::vector<std::string> args;  // program path first
  std::string programPath;
  std::string programFolder;      // with its trailing '/'
  std::string programFileName;    // without folder and extension
  std::string gameName;
  std::string filePrefix;
  std::string dataFiles[kDataFileCount];
  std::string helpFile;
  std::string looseRoomPath, talkiePath, musicPath;
  int32_t showGlobLoads = 0;
  int32_t stopOnGlobLoads = 0;
  bool debugMode = false;
  int32_t bootParameter = 0;
  // A bare room name on the command line is resolved once the room names are loaded.
  std::optional<std::string> bootRoomName;
  std::string iniPath;            // the settings file
  int32_t writes = 0;             // writes to the settings file so far
  PathMap paths;
  // The game's name as the player sees it, in the window's title, the boxes'
  // captions and the printed pages: [GameOptions] GameName of the game's
  // ".inf" file; empty when the game names none.
  std::string gameTitle;
};

}  // namespace qm
