#include "resources/heap.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/engine.h"
#include "core/sound_calls.h"
#include "platform/memory.h"

namespace qm {

namespace {

// The heap's own moves and fills are checked only at the highest check level, without the glob scan.
void CheckRange(Engine& e, const void* p, int64_t n, int line) {
  if (e.memory.checkLevel > 9 && n > 0) PM_CheckAccess(e, p, static_cast<int32_t>(n), "Newheapm", line, 0);
}

void RemoveSegment(Engine& e, int32_t i) {
  HeapState& h = e.heap;
  CheckRange(e, &h.segments[i], static_cast<int64_t>(h.count - i) * sizeof(HeapSegment), __LINE__);
  std::memmove(&h.segments[i], &h.segments[i + 1], static_cast<size_t>(h.count - i - 1) * sizeof(HeapSegment));
  --h.count;
  h.segments[h.count] = HeapSegment{};
}

void InsertSegment(Engine& e, int32_t i, const HeapSegment& s) {
  HeapState& h = e.heap;
  CheckRange(e, &h.segments[i], static_cast<int64_t>(h.count - i + 1) * sizeof(HeapSegment), __LINE__);
  std::memmove(&h.segments[i + 1], &h.segments[i], static_cast<size_t>(h.count - i) * sizeof(HeapSegment));
  h.segments[i] = s;
  ++h.count;
}

// The last free segment (highest in memory) that holds `size` bytes, or -1.
int32_t ChooseSegment(const HeapState& h, int32_t size) {
  for (int32_t i = h.count - 1; i >= 0; --i)
    if (h.segments[i].state == kSegmentFree && h.segments[i].size >= size) return i;
  return -1;
}

}  // namespace

int32_t InitHeap(Engine& e, int32_t size, int32_t granularity) {
  HeapState& h = e.heap;
  for (HeapSegment& s : h.segments) s = HeapSegment{};
  h.count = 0;
  if (size <= 0) return 0;
  h.arena = static_cast<uint8_t*>(PM_alloc(e, size, "InitHeap"));
  if (!h.arena) return 0;
  h.arenaSize = size;
  h.granularity = granularity < 1 ? 1 : granularity;
  h.segments[0] = HeapSegment{h.arena, nullptr, 0, size, kSegmentFree};
  h.count = 1;
  return 1;
}

void FreeHeap(Engine& e) {
  HeapState& h = e.heap;
  if (h.arena) PM_free(e, h.arena);
  h.arena = nullptr;
  h.arenaSize = 0;
  for (HeapSegment& s : h.segments) s = HeapSegment{};
  h.count = 0;
}

int32_t GetLargestFree(Engine& e) {
  int32_t best = 0;
  for (int32_t i = 0; i < e.heap.count; ++i)
    if (e.heap.segments[i].state == kSegmentFree && e.heap.segments[i].size > best) best = e.heap.segments[i].size;
  return best;
}

int32_t GetTotalFree(Engine& e) {
  int64_t total = 0;
  for (int32_t i = 0; i < e.heap.count; ++i)
    if (e.heap.segments[i].state == kSegmentFree) total += e.heap.segments[i].size;
  return static_cast<int32_t>(total);
}

namespace {

// The segment that starts at `block`, or -1. Segments tile the arena in
// address order, so a binary search finds it.
int32_t FindSegment(const HeapState& h, const uint8_t* block) {
  int32_t lo = 0, hi = h.count - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const uint8_t* a = h.segments[mid].address;
    if (a == block) return mid;
    if (std::less<const uint8_t*>()(a, block)) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return -1;
}

}  // namespace

int32_t GetHeapBlockSize(Engine& e, const uint8_t* block) {
  const int32_t i = FindSegment(e.heap, block);
  return i < 0 ? -1 : e.heap.segments[i].size;
}

uint8_t* AllocateHeapBlock(Engine& e, int32_t size, uint32_t tag, uint8_t** owner) {
  HeapState& h = e.heap;
  if (size < 0 || !h.arena) return nullptr;
  const int32_t g = h.granularity;
  if (g > 1) {
    const int64_t rounded = (static_cast<int64_t>(size) + g - 1) / g * g;
    if (rounded > INT32_MAX) return nullptr;
    size = static_cast<int32_t>(rounded);
  }
  if (GetTotalFree(e) < size) return nullptr;
  int32_t i = ChooseSegment(h, size);
  if (i < 0) {
    CompactHeap(e, size);
    i = ChooseSegment(h, size);
    if (i < 0) return nullptr;
  }
  HeapSegment& s = h.segments[i];
  s.state = kSegmentUsed;
  s.tag = tag;
  s.owner = owner;
  const int32_t rest = s.size - size;
  if (rest > 0 && rest >= g && h.count < kHeapSegments) {
    s.size = size;
    InsertSegment(e, i + 1, HeapSegment{s.address + size, nullptr, 0, rest, kSegmentFree});
  }
  return h.segments[i].address;
}

void FreeHeapBlock(Engine& e, const uint8_t* block) {
  HeapState& h = e.heap;
  const int32_t i = FindSegment(h, block);
  if (i < 0) return;
  h.segments[i].state = kSegmentFree;
  h.segments[i].tag = 0;
  h.segments[i].owner = nullptr;
  for (;;) {
    int32_t k = 0;
    while (k + 1 < h.count && !(h.segments[k].state == kSegmentFree && h.segments[k + 1].state == kSegmentFree)) ++k;
    if (k + 1 >= h.count) break;
    h.segments[k].size += h.segments[k + 1].size;
    RemoveSegment(e, k + 1);
  }
}

void CompactHeap(Engine& e, int32_t needed) {
  HeapState& h = e.heap;
  ServiceMixer(e);
  const int32_t n = h.count;
  if (n == 0 || GetLargestFree(e) >= needed) return;
  // Slides each run of in-use blocks down over the free space gathered below
  // it, from the bottom of the arena up, and stops as soon as one free segment
  // holds `needed` bytes. The table is rebuilt in one pass: `w` is where the
  // next kept segment goes (never past `r`, the next one read).
  // aheadMax[k]: the largest free segment among segments k.. not yet reached.
  int32_t aheadMax[kHeapSegments + 1];
  aheadMax[n] = 0;
  for (int32_t k = n - 1; k >= 0; --k) {
    const HeapSegment& s = h.segments[k];
    aheadMax[k] = s.state == kSegmentFree && s.size > aheadMax[k + 1] ? s.size : aheadMax[k + 1];
  }
  int32_t behindMax = 0;  // the largest free segment left behind the sweep
  int32_t w = 0, r = 0;
  bool stopped = false;
  while (r < n && !stopped) {
    if (h.segments[r].state != kSegmentFree || r + 1 == n || h.segments[r + 1].state != kSegmentUsed) {
      // A block, or a free segment with no block after it: it stays.
      if (h.segments[r].state == kSegmentFree && h.segments[r].size > behindMax) behindMax = h.segments[r].size;
      h.segments[w++] = h.segments[r++];
      continue;
    }
    HeapSegment gap = h.segments[r++];
    for (;;) {
      // `gap` is free and a run of blocks starts at r.
      if (std::max(std::max(behindMax, gap.size), aheadMax[r]) >= needed) {
        stopped = true;
        break;
      }
      int32_t j = r;
      int64_t runBytes = 0;
      while (j < n && h.segments[j].state == kSegmentUsed) runBytes += h.segments[j++].size;
      uint8_t* p = gap.address;
      CheckRange(e, p, runBytes, __LINE__);
      CheckRange(e, h.segments[r].address, runBytes, __LINE__);
      std::memmove(p, h.segments[r].address, static_cast<size_t>(runBytes));
      for (; r < j; ++r) {
        HeapSegment moved = h.segments[r];
        moved.address = p;
        if (moved.owner) *moved.owner = p;
        p += moved.size;
        ++h.moves;
        h.segments[w++] = moved;
      }
      if (j == n) {
        // The run reached the end of the table: the gap goes after it.
        gap = HeapSegment{p, nullptr, 0, gap.size, kSegmentFree};
        break;
      }
      // The free segment after the run takes in the gap.
      HeapSegment merged = h.segments[r++];
      merged.address = p;
      merged.size += gap.size;
      gap = merged;
      if (r == n || h.segments[r].state != kSegmentUsed) break;
    }
    if (gap.size > behindMax) behindMax = gap.size;
    h.segments[w++] = gap;
  }
  while (r < n) h.segments[w++] = h.segments[r++];
  for (int32_t k = w; k < n; ++k) h.segments[k] = HeapSegment{};
  h.count = w;
}

void CompactWholeHeap(Engine& e) { CompactHeap(e, GetTotalFree(e)); }

int32_t ListHeapTags(Engine& e, uint32_t* out, int32_t capacity, const uint32_t* values, int32_t n, uint32_t mask) {
  int32_t written = 0;
  for (int32_t i = 0; i < e.heap.count && written < capacity; ++i) {
    const HeapSegment& s = e.heap.segments[i];
    if (s.state != kSegmentUsed) continue;
    bool match = values == nullptr;
    for (int32_t k = 0; !match && k < n; ++k) match = (s.tag & mask) == values[k];
    if (match) out[written++] = s.tag;
  }
  return written;
}

}  // namespace qm
