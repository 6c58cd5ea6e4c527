// The game manifest: GAMEDIR/game.toml names the maxima, the rooms with
// their names, every file-backed resource with where its bytes come from,
// the initial objects and the arrays made at start-up. docs/quillkit.md
// describes the format.
#pragma once

#include <filesystem>

#include "packer/game_builder.h"

namespace qm {

inline constexpr const char* kManifestName = "game.toml";

// Reads the manifest and every file it names. Throws PackError whose text
// names the manifest, the key and the file at fault.
GameBuilder LoadManifest(const std::filesystem::path& gameDir);

// LoadManifest, then GameBuilder::Build; a build error is prefixed with the manifest's path.
GameFiles PackGame(const std::filesystem::path& gameDir);

}  // namespace qm
