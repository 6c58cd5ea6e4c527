// The tagged allocator's table of live blocks and its limits.
#pragma once

#include <cstdint>

namespace qm {

inline constexpr int kMemoryBlocks = 512;

inline constexpr int32_t kAllocLimitStart = 4194304;

struct MemoryBlock {
  int32_t inUse = 0;
  uint8_t* block = nullptr;
  uint8_t* data = nullptr;
  uint8_t* last = nullptr;
  int32_t size = 0;
  const char* tag = nullptr;
};

struct MemoryState {
  MemoryBlock blocks[kMemoryBlocks];
  int32_t allocLimit = kAllocLimitStart;  // bytes that may still be handed out
  int32_t allocLimitStart = kAllocLimitStart;
  int32_t checkLevel = 0;
  bool globScanEnabled = false;  // set once the engine's fixed tables exist
};

}  // namespace qm
