// The block searches on an arbitrary glob: every identifier the input names is
// searched for on both channels, descending into what is found.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "resources/blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  if (size < 8) return 0;
  // A glob holds one whole block: its header size is its size.
  std::vector<uint8_t> glob(data, data + size);
  WriteBE32(glob.data() + 4, static_cast<uint32_t>(size));
  static auto e = fuzz::MakeEngine(fuzz::ScratchFolder() + "/GAME.KZ0");
  try {
    const uint8_t* root = glob.data();
    for (size_t k = 8; k + 4 <= size && k < 64; k += 4) {
      const uint32_t id = ReadLE32(root + k);
      for (const uint8_t* b = findBlock(*e, id, root); b; b = findBlock(*e, id, nullptr)) {
        if (const uint8_t* inner = findInnerBlock(*e, id, b)) findInnerBlock(*e, ReadLE32(inner), nullptr);
        findWrappedBlock(*e, b, 0);
      }
    }
    findWrappedBlock(*e, root, 1);
  } catch (const FatalError&) {
  }
  return 0;
}
