// The starter game `quillkit new DIR` writes: a room made from a picture, a
// hero who walks where the player clicks, a line of text in a charset made
// from DejaVu Sans and a sound, its scripts in Quill. Its pictures and its
// sound are drawn here, so that it needs nothing but quillkit. The chest's
// two pictures are there for the tutorial of docs/language.md, which grows
// the game into a small puzzle.
#pragma once

#include <filesystem>

namespace qm {

// Writes the game into `dir`, which must not exist or be empty. Throws
// PackError when it cannot.
void WriteStarterGame(const std::filesystem::path& dir);

// The same room made with the adventure kit: the kit's scripts copied into
// `dir`/kit, the panel painted along the room's foot, a key that goes into
// the inventory bar and opens the chest, and a test that says so.
void WriteKitStarterGame(const std::filesystem::path& dir);

}  // namespace qm
