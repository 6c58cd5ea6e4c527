// The map from script code to the source lines it was made from, and the
// game's name map, read from the optional "<prefix>.lines" file that
// quillkit writes beside a game.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/name_map.h"

namespace qm {

// Which code a unit of the map covers: a global script glob, a room glob
// (its entry, exit and local scripts and its objects' verbs), or an object's
// own code block wherever the object is (offsets from its "OBCD").
enum class SourceUnitKind : uint8_t { Script, Room, Object };

struct SourceLine {
  uint32_t offset = 0;  // first byte of the instruction in the unit
  int32_t file = 0;     // index into SourceLinesState::files
  int32_t line = 0;
};

struct SourceLinesState {
  std::vector<std::string> files;  // the source files named by the map
  std::map<std::pair<SourceUnitKind, int32_t>, std::vector<SourceLine>> units;  // offsets ascending
  NameMap names;  // the game's identity and the names of its numbers (core/name_map.h)
};

}  // namespace qm
