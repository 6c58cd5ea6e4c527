// The game as players get it: the [release] table of GAMEDIR/game.toml
// (docs/quillkit.md, Releasing a game). `quillkit release` makes the Debian
// package, the portable folder and the web zip from it; the packer writes
// the game's name and its window icon beside the packed game.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "packer/block_writer.h"
#include "packer/icon_image.h"
#include "packer/manifest_tests.h"

namespace qm {

// A picture for the stores, taken by playing one of the game's own tests.
struct ReleaseScreenshot {
  std::string test;     // the [[tests]] entry's name
  size_t testIndex = 0; // its place among the game's tests
  int64_t frame = 0;    // taken after this frame
  std::string caption;
};

struct ReleaseData {
  std::string id;       // reverse-DNS, "org.example.KeepersLamp"
  std::string name;     // UTF-8
  std::string version;  // digits first: "1.0.2"
  std::string summary;  // one line, no full stop at its end
  std::vector<std::string> description;  // paragraphs, each on one line
  std::string licence;  // an SPDX expression
  std::string developer;
  std::string email;
  std::string homepage;  // empty: none
  std::filesystem::path icon;
  RgbaImage iconImage;  // square, at least kMinReleaseIconSide pixels
  std::string nameInCodePage;  // the name as the game's texts hold it (Latin-1)
  std::string categories = "Game;AdventureGame;";
  // The content rating's OARS words, attribute and value; `rated` when the
  // table is given (an empty one says the game has none of it).
  std::vector<std::pair<std::string, std::string>> contentRating;
  bool rated = false;
  std::vector<ReleaseScreenshot> screenshots;
};

// The sizes of the desktop's icon theme that the release makes (those up to the icon's own).
inline constexpr int kReleaseIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
// The smallest icon an author gives.
inline constexpr int kMinReleaseIconSide = 256;
// The window's icon, written beside the packed game.
inline constexpr int kWindowIconSide = 256;

// Reads the [release] table of the manifest `file` in `gameDir`, checking
// every key and reading the icon; `tests` (the game's [[tests]]) are what
// the screenshots may name. Throws PackError naming the manifest, the line and
// the key at fault ("game.toml:80: release.id: ...").
ReleaseData ParseReleaseTable(const toml::node& node, const std::filesystem::path& file,
                              const std::filesystem::path& gameDir, const std::vector<ManifestTest>& tests);

// The [release] table of GAMEDIR/game.toml, nothing when it has none.
std::optional<ReleaseData> ReadReleaseData(const std::filesystem::path& gameDir);

// The Debian package's name: the id in small letters, '_' as '-'.
std::string DebianPackageName(const ReleaseData& r);
// The command that starts the game: the id's last part in small letters, '_' as '-'.
std::string LauncherName(const ReleaseData& r);

}  // namespace qm
