// Reading globs back out of a packed game on arbitrary files, as
// `quillkit disasm --game` and `quillkit render` find them: every glob a
// directory lists, and a few it does not, must come back as a whole block or
// as a PackError, never as a read outside the files.
//
// Input: the index file's length (2 bytes, little-endian), the index file,
// then the data file; both unkeyed here and written with the game files' key.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "packer/game_reader.h"
#include "resources/index_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  if (size < 2) return 0;
  const size_t indexSize = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
  const std::string folder = fuzz::ScratchFolder();
  fuzz::WriteFile(folder + "/GAME.KZ0", data + 2, indexSize, kDataFileKey);
  fuzz::WriteFile(folder + "/GAME.KZ1", data + 2 + indexSize, size - 2 - indexSize, kDataFileKey);
  const std::string index = folder + "/GAME.KZ0";
  for (const GlobTypeInfo& t : kGlobTypes) {
    if (t.directoryId == 0) continue;
    std::vector<int32_t> numbers;
    try {
      numbers = PackedGlobNumbers(index, t.type);
    } catch (const PackError&) {
    }
    // Each read takes both files again: a few numbers are enough.
    if (numbers.size() > 8) numbers.resize(8);
    numbers.insert(numbers.end(), {0, 1, -1, 65535});
    for (const int32_t n : numbers) {
      try {
        const Bytes block = ReadPackedGlob(index, t.type, n);
        if (block.size() < 8) std::abort();
      } catch (const PackError&) {
      }
    }
  }
  return 0;
}
