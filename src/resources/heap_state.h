// The glob heap's arena and its table of segments.
#pragma once

#include <cstdint>

namespace qm {

inline constexpr int kHeapSegments = 1024;

struct HeapSegment {
  uint8_t* address = nullptr;
  uint8_t** owner = nullptr;
  uint32_t tag = 0;
  int32_t size = 0;
  int32_t state = 0;
};

struct HeapState {
  uint8_t* arena = nullptr;
  int32_t arenaSize = 0;
  int32_t granularity = 1;
  HeapSegment segments[kHeapSegments];
  int32_t count = 0;
  int64_t moves = 0;  // blocks moved by compaction, for statistics
};

}  // namespace qm
