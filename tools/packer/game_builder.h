// Builds a game's index file and data file from its parts: the sixteen
// maxima, room names, the file-backed globs with the room whose area holds
// each, the initial object table and the arrays made at start-up. The layout
// is the one of resources/index_format.h. Used by quillkit and by tests:
//
//   GameBuilder g;
//   g.SetMax(kMaxRooms, 3).SetRoomName(1, "first")
//    .AddGlob(kGlobRoom, 1, MakeContainer(ID_RMDA, {MakeBlock(ID_RMHD, ...)}))
//    .AddGlob(kGlobScript, 1, MakeBlock(ID_SCRP, code), 1);
//   GameFiles files = g.Build();   // or g.Write(folder, "GAME")
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "packer/block_writer.h"
#include "packer/voice_files.h"
#include "resources/index_format.h"

namespace qm {

// Throws PackError unless `block` is one whole block of the type: its
// identifier is the type's and its header size is its length.
void CheckGlobBlock(const GlobTypeInfo& info, std::span<const uint8_t> block);

// The two files as stored: every byte XORed with kDataFileKey.
struct GameFiles {
  Bytes index;  // NAME.KZ0
  Bytes data;   // NAME.KZ1
  Bytes talkie; // NAME.KZ2, not keyed; empty: the game has no talkie lines
  Bytes music;  // NAME.KZ4, not keyed; empty: the game has no spooled sounds
  Bytes inf;    // NAME.inf, the dialog texts as the author wrote them; empty: the game has none
  std::string lines;  // NAME.lines, the scripts' source lines; empty: none
  Bytes icon;   // NAME.png, the window's icon (an RGBA PNG); empty: the game has none
  Bytes languages;  // NAME.lng, the translations (docs/formats.md); empty: the game has none
};

// Writes FOLDER/NAME.KZ0 and FOLDER/NAME.KZ1 (and .KZ2, .KZ4, .inf, .lines, .png when the game has them), creating the folder.
void WriteGameFiles(const GameFiles& files, const std::filesystem::path& folder, const std::string& name);

class GameBuilder {
 public:
  // A maximum not set here takes its default (packer/maxima.h).
  GameBuilder& SetMax(MaxIndex which, uint16_t value);
  // The value written to "MAXS": the one set, else the default.
  uint16_t Max(MaxIndex which) const;
  // The block of a file-backed glob added, or null.
  const Bytes* GlobBlock(int32_t type, int32_t number) const;

  GameBuilder& SetRoomName(int32_t room, std::string name);

  // A glob of a file-backed type: `block` is one whole block whose identifier
  // is the type's and whose header size is its length. `room` is the room
  // whose area holds it; for rooms and room images it is the number itself
  // and may be left 0.
  GameBuilder& AddGlob(int32_t type, int32_t number, Bytes block, int32_t room = 0);
  // The same without any check of the bytes, and with the directory size
  // given (-1: the engine reads it from the data): for fixtures of broken games.
  GameBuilder& AddRawGlob(int32_t type, int32_t number, Bytes bytes, int32_t room, int32_t directorySize);

  // A talkie line: one whole sound block ("TALK" or "DIGI"); returns where it lies in the talkie file.
  TalkieLine AddTalkieLine(std::span<const uint8_t> soundBlock);
  // A spooled sound streamed from the music file: its "DIGI" block. Its number must be at or above
  // the sound count (the maximum "sounds").
  GameBuilder& AddSpooledSound(int32_t sound, Bytes digiBlock);

  // The game's ".inf" file, its dialog texts: written beside the game unchanged.
  GameBuilder& SetInfFile(Bytes text);
  // The map from the scripts' code to their source lines (NAME.lines).
  GameBuilder& SetSourceLines(std::string text);
  // The game's window icon, an RGBA PNG written beside the game as NAME.png.
  GameBuilder& SetIcon(Bytes iconPng);
  // The game's translations, written beside it as NAME.lng.
  GameBuilder& SetLanguages(Bytes file);
  const Bytes& Languages() const { return languages_; }

  GameBuilder& SetObject(int32_t number, uint8_t state, uint8_t owner, uint8_t room, uint32_t classBits);
  GameBuilder& AddArray(uint16_t variable, uint16_t bound1, uint16_t bound2, uint16_t kind);

  // Both files, keyed. Throws PackError when the parts do not fit the maxima.
  GameFiles Build() const;
  // Writes FOLDER/NAME.KZ0 and FOLDER/NAME.KZ1, creating the folder.
  void Write(const std::filesystem::path& folder, const std::string& name) const;

 private:
  struct Glob {
    Bytes bytes;
    int32_t room = 0;
    int32_t directorySize = 0;
  };
  struct Object {
    uint8_t state = 0, owner = 0, room = 0;
    uint32_t classBits = 0;
  };
  struct Array {
    uint16_t variable, bound1, bound2, kind;
  };

  using Maxima = std::array<uint16_t, kMaxCount>;
  void CheckFits(const Maxima& max) const;

  std::optional<uint16_t> maxima_[kMaxCount];
  std::map<int32_t, std::string> roomNames_;
  std::map<std::pair<int32_t, int32_t>, Glob> globs_;  // (type, number)
  std::map<int32_t, Object> objects_;
  std::vector<Array> arrays_;
  TalkieFileWriter talkie_;
  std::map<int32_t, Bytes> spooled_;  // sound -> "DIGI" block
  Bytes inf_;
  std::string lines_;
  Bytes icon_;
  Bytes languages_;
};

}  // namespace qm
