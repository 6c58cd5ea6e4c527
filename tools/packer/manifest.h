// The game manifest: GAMEDIR/game.toml names the maxima, the rooms with
// their names, every file-backed resource with where its bytes come from,
// the initial objects and the arrays made at start-up. docs/quillkit.md
// describes the format.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "packer/game_builder.h"
#include "packer/quill.h"

namespace qm {

inline constexpr const char* kManifestName = "game.toml";

struct PackOptions {
  // With each colour-reduction warning, one line a colour that changed.
  bool listColours = false;
  // When set, gets the texts every Quill script shows (for translators).
  std::vector<struct QuillText>* texts = nullptr;
  // Compiles the translations of po/ into the languages file.
  bool languages = true;
};

// What the packer says without stopping: each warning names the manifest,
// its line and key, and the file ("game.toml:12: rooms[0].picture: ...").
using PackWarnings = std::vector<std::string>;

// Reads the manifest and every file it names. Throws PackError whose text
// names the manifest, the key and the file at fault; warnings are added to
// `warnings` when given.
GameBuilder LoadManifest(const std::filesystem::path& gameDir, PackWarnings* warnings = nullptr,
                         const PackOptions& options = {});

// The game's name for its files and its settings section: the folder's name
// in capitals. A game's identity when its manifest gives none.
std::string GameNameOf(const std::filesystem::path& gameDir);

// A file of the game's Quill code and the room whose code it is (0: a global script).
struct QuillProjectFile {
  std::filesystem::path path;
  int32_t room = 0;
};

// What the tools that read a game's Quill (the language server) need of its
// manifest, without packing it: the names every script knows, the game's
// globals and room variables numbered, and every Quill file its scripts and
// rooms name. Throws PackError as LoadManifest does for the manifest itself.
struct QuillProject {
  std::unique_ptr<TalkieIndex> talkie;  // the game's talkie lines, which `game` points to
  QuillGame game;
  std::vector<QuillProjectFile> files;
};
QuillProject LoadQuillProject(const std::filesystem::path& gameDir);

// LoadManifest, then GameBuilder::Build; a build error is prefixed with the manifest's path.
GameFiles PackGame(const std::filesystem::path& gameDir, PackWarnings* warnings = nullptr,
                   const PackOptions& options = {});

}  // namespace qm
