// The glob heap: one arena of memory tiled by a table of segments. Blocks
// are tagged with their owner's resource and moved to close gaps when an
// allocation does not fit; every move rewrites the owner's pointer variable.
#pragma once

#include <cstdint>

#include "resources/heap_state.h"

namespace qm {

struct Engine;

inline constexpr int32_t kSegmentFree = 12345;
inline constexpr int32_t kSegmentUsed = 54321;

int32_t InitHeap(Engine& e, int32_t size, int32_t granularity);
void FreeHeap(Engine& e);
uint8_t* AllocateHeapBlock(Engine& e, int32_t size, uint32_t tag, uint8_t** owner);
void FreeHeapBlock(Engine& e, const uint8_t* block);
void CompactHeap(Engine& e, int32_t needed);
void CompactWholeHeap(Engine& e);
int32_t GetLargestFree(Engine& e);
int32_t GetTotalFree(Engine& e);
int32_t GetHeapBlockSize(Engine& e, const uint8_t* block);
int32_t ListHeapTags(Engine& e, uint32_t* out, int32_t capacity, const uint32_t* values, int32_t n, uint32_t mask);

}  // namespace qm
