// Where a resource's bytes come from. Each entry of a resource table in the
// manifest names exactly one source key (`file = "rooms/1.rmda"`); the source
// of that key turns the value into the resource's whole block. New encoders
// (assembly, pictures, sounds, fonts) are new rows of kSources.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <toml++/toml.h>

#include "packer/assembler.h"
#include "packer/block_writer.h"
#include "packer/quill.h"
#include "packer/room_image.h"
#include "packer/wiz_source.h"
#include "resources/index_format.h"

namespace qm {

struct FontCharsetRecipe;  // packer/charset_source.h

struct SourceContext {
  std::filesystem::path gameDir;
  const GlobTypeInfo& type;
  const toml::table& entry;  // the whole manifest entry, for options
  // "game.toml:12: rooms[0].file" style prefix for messages.
  std::string where;
  // Filled by the script source: what the script's code uses, and (for a
  // Quill source) each line's file.
  AssemblyInfo* assembly = nullptr;
  std::vector<std::string>* lineFiles = nullptr;
  std::vector<QuillLocal>* locals = nullptr;  // the names of its local places
  // The game's names and globals, for a Quill source.
  QuillGame* quill = nullptr;
  // What a source has to say without failing (a picture's colour reduction).
  std::vector<std::string>* notes = nullptr;
  // Filled by the font source: how its charset was made, to make it again
  // with the letters of a translation.
  FontCharsetRecipe* font = nullptr;
};

// Makes the block from the key's value; throws PackError with a message
// that names the file or value at fault (the caller adds `where`).
using SourceFn = Bytes (*)(const SourceContext& ctx, const toml::node& value);

struct SourceInfo {
  const char* key;
  SourceFn make;
  // Further keys of the entry that the source reads; allowed only beside it.
  std::span<const std::string_view> options = {};
};

// The path of a file named relative to the game folder (a non-empty string).
std::filesystem::path GameFilePath(const SourceContext& ctx, const toml::node& value);

// A raw block file, relative to the game folder: the whole block with its header.
Bytes RawBlockFile(const SourceContext& ctx, const toml::node& value);

// A script written in assembly (docs/assembly.md) or in Quill
// (docs/language.md, a `.quill` file), relative to the game folder: the code
// wrapped as a global script's "SCRP" block.
// Only [[scripts]] take it; a room built from its parts assembles its own
// code (packer/room_source.h).
Bytes AssemblySource(const SourceContext& ctx, const toml::node& value);

// A room picture, a PNG file relative to the game folder: the room image's
// "RMIM" block (packer/room_image.h). Only [[room_images]] take it. Options:
// `zplanes`, up to three PNG masks of the picture's size; `codec`, one strip
// code for every strip; `bitmap = true`, the whole picture as "BMAP".
Bytes RoomPictureSource(const SourceContext& ctx, const toml::node& value);

// The picture and its options as the picture source reads them; a room built
// from its parts reads its picture the same way.
RoomPicture LoadRoomPicture(const SourceContext& ctx, const toml::node& value);
inline constexpr std::string_view kRoomPictureOptions[] = {"zplanes", "codec", "bitmap"};

// Charsets (packer/charset_source.h): `font = "DejaVu Sans"` (a font file or
// a fontconfig name) with `size` (pixels), `bits` (1, 2 or 4) and `colors`;
// `glyph_sheet = "fonts/sheet.png"` with `cell = [w, h]`, `first`, `bits`, `colors`.
Bytes FontCharsetSource(const SourceContext& ctx, const toml::node& value);
Bytes SheetCharsetSource(const SourceContext& ctx, const toml::node& value);
inline constexpr std::string_view kFontOptions[] = {"size", "bits", "colors", "font_height"};
inline constexpr std::string_view kSheetOptions[] = {"cell", "first", "bits", "colors", "font_height"};
// A sound from an audio file (WAV, FLAC, Ogg), relative to the game folder
// (packer/sound_source.h). Only [[sounds]] take it. Options: `priority`
// (0..255), `lipsync` (a mouth-shape track from the loudness), `talk` (speech).
Bytes AudioSoundSource(const SourceContext& ctx, const toml::node& value);
inline constexpr std::string_view kAudioSoundOptions[] = {"priority", "lipsync", "talk"};

inline constexpr SourceInfo kSources[] = {
    {"file", RawBlockFile},
    {"source", AssemblySource},
    {"picture", RoomPictureSource, kRoomPictureOptions},
    {"font", FontCharsetSource, kFontOptions},
    {"glyph_sheet", SheetCharsetSource, kSheetOptions},
    {"audio", AudioSoundSource, kAudioSoundOptions},
    {"wiz", WizImageSource, kWizOptions},
    {"cursor", CursorImageSource, kWizOptions},
};

}  // namespace qm
