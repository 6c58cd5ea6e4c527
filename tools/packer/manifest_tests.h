// The game's own tests: the [[tests]] entries of GAMEDIR/game.toml, each a
// replay (an input file, which may check itself with expect lines) played
// headless for a number of frames. `quillkit test` runs them; the packer
// leaves them out of the game.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm {

struct ManifestTest {
  std::string name;                   // `name`, or the input file as the manifest gives it
  std::filesystem::path input;        // `input`, from the game's folder
  std::string inputAsGiven;
  int64_t frames = 0;                 // `frames`: 1..
  std::optional<uint32_t> seed;       // `seed`
  // `settings`: key = value lines for the game's section of a fresh settings file.
  std::vector<std::pair<std::string, std::string>> settings;
  // `continues`: the index of an earlier test whose settings and saves this
  // one takes over, run after it (a game saved by one and loaded by the next).
  std::optional<size_t> continues;
  // `save`: a saved game, from the game's folder, that the run loads first,
  // once the game shows its first room (as its own load would).
  std::filesystem::path save;
  std::string saveAsGiven;
  // `language`: the language of the game's translations the run shows ("de"); empty: its own texts.
  std::string language;
};

// GAMEDIR/game.toml as a table. Throws PackError naming the file (and the
// line of a syntax error).
toml::table ParseManifestFile(const std::filesystem::path& gameDir);

// Reads the [[tests]] entries. Throws PackError naming the manifest, the
// line and the key at fault ("game.toml:40: tests[0].frames: ...").
std::vector<ManifestTest> ReadManifestTests(const std::filesystem::path& gameDir);

}  // namespace qm
