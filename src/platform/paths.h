// Maps the paths the game speaks of to host paths.
//
// Game data, scripts and the settings write Windows paths ("c:\qsave.sg1",
// "D:\DATA\"). Backslashes become slashes; a drive letter maps to a folder
// (drive C to the game's save folder, every other drive to the game's folder,
// each changeable in the settings); a relative path is taken from the game's
// folder; a file that does not exist with the exact case is found without
// regard to case. A path that comes from the game never leaves the folder it
// is mapped into: a ".." that would climb out of it makes the path refused,
// and the open fails as for a missing file. Nor do symbolic links lead it
// out: game paths are opened below their folder (platform/beneath.h), and a
// name whose links resolve outside it is missing too. A host path that the
// player writes (command line, settings) is used as it stands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm {

enum class PathOrigin {
  Host,  // written by the player: absolute host paths are used as they stand
  Game,  // from game data or scripts: confined to the mapped folder
};

struct PathMap {
  std::string gameFolder;        // absolute, ends in '/'
  std::string driveFolders[26];  // absolute, end in '/'; empty: the default of the drive
  std::string saveFolder;        // drive C's default
};

// The folder a drive letter maps to (ends in '/').
std::string DriveFolder(const PathMap& map, char drive);

// The host path for `path`, or an empty string when the path is refused.
// Each existing component is matched without regard to case when the exact
// name does not exist.
std::string MapPath(const PathMap& map, std::string_view path, PathOrigin origin);

// A game path as the folder it is mapped into and the path below that folder.
struct PathBeneath {
  std::string folder;  // absolute, ends in '/'
  std::string rest;    // '/' between names, no "." or ".."; empty for the folder itself
};

// Maps a game path (as MapPath with PathOrigin::Game) into its folder and the
// rest below it; false when the path is refused.
bool MapBeneath(const PathMap& map, std::string_view path, PathBeneath& out);

// The names of a path between its slashes (empty names left out).
std::vector<std::string_view> PathComponents(std::string_view p);

// Whether a relative path from game data stays inside the folder it is
// taken from: no ".." climbs above its start (backslashes count as slashes).
bool StaysInside(std::string_view relative);

// Splits "dir/name.ext" into folder (with its trailing '/'), stem and extension (with its dot).
void SplitPath(std::string_view path, std::string& folder, std::string& stem, std::string& ext);

}  // namespace qm
