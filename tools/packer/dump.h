// The readable block tree of any game file: the index file, the data file,
// a per-room file or a save file. Takes outside data: every size is checked
// against its container, nothing is read out of bounds and nesting is capped.
#pragma once

#include <cstdint>
#include <ostream>
#include <optional>
#include <span>
#include <string>

#include "packer/save_dump.h"

namespace qm {

// Finds the file's key (0, or kDataFileKey when the bytes are stored XORed
// with it), prints the key and then the blocks with indentation, offset and
// size, descending into containers. An index file also gets its contents
// decoded: room names, maxima, directories, area starts, objects and arrays.
// A save game's snapshot is shown item by item, split by the game's maxima
// when they are given (see packer/save_dump.h).
// Returns false when anything in the file is malformed; the output says what.
// Bytes as a quoted string: printable ASCII as it is, quotes and backslashes
// escaped, every other byte as \xNN.
std::string Quoted(const uint8_t* p, size_t n);

bool DumpGameFile(std::span<const uint8_t> file, std::ostream& out, const std::optional<Maxima>& gameMaxima = {});

}  // namespace qm
