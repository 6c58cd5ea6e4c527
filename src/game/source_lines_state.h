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

// A local place (l0..l24) as the source names it: the code of its unit
// keeps NAME there on lines `from` to `to` of the source file.
struct SourceLocalName {
  int32_t slot = 0;
  std::string name;
  std::string file;        // the source file's path (as the packer writes it), or
  int32_t fileNumber = 0;  // its number in the map read (index into SourceLinesState::files, from 1)
  int32_t from = 0, to = 0;
};

struct SourceLinesState {
  std::vector<std::string> files;  // the source files named by the map
  std::map<std::pair<SourceUnitKind, int32_t>, std::vector<SourceLine>> units;  // offsets ascending
  std::map<std::pair<SourceUnitKind, int32_t>, std::vector<SourceLocalName>> locals;  // each unit's local names
  NameMap names;  // the game's identity and the names of its numbers (core/name_map.h)
};

}  // namespace qm
