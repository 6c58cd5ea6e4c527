// Costumes from their parts in the manifest: a `[[costumes]]` entry with
// `cels` (PNG frames, one file a cel or cells of a sprite sheet, each with
// its hot spot) and `chores` (the animation of each chore and direction in
// words, one text a limb). docs/quillkit.md, Costumes, describes the keys
// and the animation words.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <toml++/toml.h>

#include "packer/block_writer.h"
#include "packer/costume_builder.h"

namespace qm {

// True when a `[[costumes]]` entry builds its costume from parts.
bool IsCostumeFromParts(const toml::table& entry);

// The "AKOS" block of the entry at `path` ("costumes[0]") of `manifest`.
// Errors are PackErrors that start "MANIFEST:LINE: PATH.KEY: ", then name
// the file, the word or the cel at fault.
Bytes LoadCostumeFromParts(const std::filesystem::path& gameDir, const std::filesystem::path& manifest,
                           const toml::table& entry, const std::string& path);

// An animation text error: what is wrong and the line of the text it is on
// (0 for the first line).
struct AnimTextError : PackError {
  AnimTextError(int textLine, const std::string& what) : PackError(what), line(textLine) {}
  int line;
};

// One limb's animation text (see the docs) with the costume's cels by name.
// The result's `where` is left for the caller.
LimbAnim ParseLimbAnim(std::string_view text, const std::map<std::string, int, std::less<>>& cels);

// Whether a cel name can be written in animation texts: letters, digits and
// '_' (not first a digit), and not one of the animation words.
bool UsableCelName(std::string_view name);

}  // namespace qm
