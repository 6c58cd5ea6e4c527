// Reading globs back out of a packed game (NAME.KZ0 and NAME.KZ1 side by
// side), for tools: the disassembler takes scripts from games this way.
// Takes outside data: every offset and size is checked against its file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "packer/block_writer.h"

namespace qm {

// The data file beside an index file: the last character of the name, '0',
// becomes '1' (GAME.KZ0 -> GAME.KZ1). Throws PackError for other names.
std::filesystem::path DataFileOf(const std::filesystem::path& indexFile);

// The numbers of the globs of `type` that the index file's directory lists
// as kept in the data file, in ascending order.
std::vector<int32_t> PackedGlobNumbers(const std::filesystem::path& indexFile, int32_t type);

// The whole block of glob `number` of `type` (for scripts, "SCRP" and the
// code), read from the data file beside the index file. Throws PackError
// naming the file and what is wrong.
Bytes ReadPackedGlob(const std::filesystem::path& indexFile, int32_t type, int32_t number);

}  // namespace qm
