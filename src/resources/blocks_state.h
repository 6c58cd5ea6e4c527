// The block searches' channels.
#pragma once

#include <cstdint>

namespace qm {

// Search channels: 1 ordinary searches, 2 searches inside a block found on channel 1.
struct BlockChannel {
  const uint8_t* last = nullptr;
  const uint8_t* end = nullptr;
};

struct BlockState {
  BlockChannel channels[3];
  char idText[16] = {};
  int32_t useCFindBlockCode = 0;
};

}  // namespace qm
