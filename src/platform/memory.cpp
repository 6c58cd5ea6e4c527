/*
 * Hands out heap blocks through a fixed table of slots and checks memory ranges against that
 * table. PM_alloc takes the first free slot, wraps the caller's bytes in a guard word and the size
 * on each side, and charges the size to the soft limit. PM_free and PM_FreeAll compare the two
 * sides and give the size back. The checked fill and copy send their ranges to PM_CheckAccess,
 * which grows stricter with the check level.
 */
#include "platform/memory.h"

#include <cstdlib>

#include "core/engine.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/reports.h"

namespace qm {

namespace {

void WarnLimit(Engine& e) {
  ReportWarning(e, "_pmHeapAllocLimit went negitive (%d from %d)!", e.memory.allocLimit, e.memory.allocLimitStart);
}

// The layout is guard, size, the caller's bytes, size, guard, four bytes each, so a mismatch means
// a write past either end. The box is shown but the block is freed anyway, and the size is
// returned to the limit in unsigned arithmetic.
void ReleaseEntry(Engine& e, MemoryBlock& b) {
  const uint32_t headGuard = ReadLE32(b.block);
  const uint32_t headSize = ReadLE32(b.block + 4);
  const uint32_t tailSize = ReadLE32(b.data + b.size);
  const uint32_t tailGuard = ReadLE32(b.data + b.size + 4);
  if (headGuard != tailGuard || headSize != tailSize)
    ShowMessageBox(e, "PM_free():Allocation %p failed integrity check! (%s)", static_cast<const void*>(b.data),
                   b.tag ? b.tag : "");
  std::free(b.block);
  b.block = nullptr;
  b.inUse = 0;
  e.memory.allocLimit = static_cast<int32_t>(static_cast<uint32_t>(e.memory.allocLimit) + static_cast<uint32_t>(b.size));
}

}  // namespace

int32_t PM_InitMemory(Engine& e) {
  for (MemoryBlock& b : e.memory.blocks) b = MemoryBlock{};
  return 1;
}

void* PM_alloc(Engine& e, int32_t size, const char* tag) {
  // A negative size, or one that the 16 guard bytes would carry past 32 bits, is refused.
  if (size < 0 || size > INT32_MAX - 16) return nullptr;
  // Slots are taken first free from the start; with every slot in use the call fails just as a
  // failed malloc does.
  MemoryBlock* b = nullptr;
  for (MemoryBlock& c : e.memory.blocks) {
    if (!c.inUse) {
      b = &c;
      break;
    }
  }
  if (!b) return nullptr;
  b->inUse = 1;
  b->tag = tag;
  auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + 16));
  if (!block) {
    b->inUse = 0;
    return nullptr;
  }
  const int32_t before = e.memory.allocLimit;
  // The limit may go below zero and keep falling without signed overflow: with 100 left, a request
  // for 150 gives -50 and warns, and a following request for 10 gives -60 with no new warning.
  e.memory.allocLimit = static_cast<int32_t>(static_cast<uint32_t>(before) - static_cast<uint32_t>(size));
  b->block = block;
  b->data = block + 8;
  // For a size of 0, last lies one byte before data, so PM_CheckAccess finds no address inside
  // such a block.
  b->last = b->data + size - 1;
  b->size = size;
  WriteLE32(block, kGuardWord);
  WriteLE32(block + 4, static_cast<uint32_t>(size));
  WriteLE32(b->data + size, static_cast<uint32_t>(size));
  WriteLE32(b->data + size + 4, kGuardWord);
  // The soft limit warns once per crossing below zero, not on every call while
  // the count stays there: one box per allocation would bury the player.
  if (before >= 0 && e.memory.allocLimit < 0) WarnLimit(e);
  return b->data;
}

void* PM_calloc(Engine& e, int32_t count, int32_t size, const char* tag) {
  // The product is taken in 64 bits, so 70000 by 70000 is refused here rather than wrapping to a
  // small int32_t.
  const int64_t total = static_cast<int64_t>(count) * static_cast<int64_t>(size);
  if (count < 0 || size < 0 || total > INT32_MAX - 16) return nullptr;
  void* p = PM_alloc(e, static_cast<int32_t>(total), tag);
  if (!p) return nullptr;
  if (total > 0) QM_FILL(e, p, 0, static_cast<size_t>(total));
  return p;
}

// A null pointer, or one that no live slot holds, only raises a box: nothing is freed and the
// limit stays as it was.
void PM_free(Engine& e, void* data) {
  MemoryBlock* b = nullptr;
  if (data) {
    for (MemoryBlock& c : e.memory.blocks) {
      if (c.inUse && c.data == data) {
        b = &c;
        break;
      }
    }
  }
  if (!b) {
    ShowMessageBox(e, "PM_free():Unable to find %p in list!", static_cast<const void*>(data));
    return;
  }
  ReleaseEntry(e, *b);
}

void PM_FreeAll(Engine& e) {
  for (MemoryBlock& b : e.memory.blocks)
    if (b.inUse) ReleaseEntry(e, b);
}

int32_t PM_CheckAccess(Engine& e, const void* address, int32_t length, const char* file, int32_t line,
                       int32_t globScan) {
  // Level 1 reports a null address or a length below 1, level 2 adds the table check, and level 3
  // adds the glob check when the caller asks for it and the fixed tables exist. The result is 1 in
  // every case.
  const int32_t level = e.memory.checkLevel;
  if (level < 1) return 1;
  if (!address) ReportError(e, "%s line %d NULL pointer passed!", file, line);
  if (length < 1) ReportError(e, "%s line %d invalid length %d passed!", file, line, length);
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  const uintptr_t end = a + static_cast<uintptr_t>(length) - 1;
  if (level < 2) return 1;
  for (const MemoryBlock& b : e.memory.blocks) {
    if (!b.inUse) continue;
    const uintptr_t first = reinterpret_cast<uintptr_t>(b.data);
    const uintptr_t last = reinterpret_cast<uintptr_t>(b.last);
    // Only the first live block that contains the start is checked. With 10 bytes at A, 4 bytes
    // read from A+8 end at A+11, which is 2 bytes past A+9.
    if (first <= a && a <= last) {
      if (end > last) ReportError(e, "%s line %d access would overindex pointer by %d bytes", file, line, end - last);
      break;
    }
  }
  if (level < 3 || !e.memory.globScanEnabled || !globScan) return 1;
  CheckGlobAccess(e, a, end, file, line);
  return 1;
}

void CheckedFill(Engine& e, void* dst, int value, size_t n, const char* file, int line) {
  if (e.memory.checkLevel > 0) PM_CheckAccess(e, dst, static_cast<int32_t>(n), file, line, 1);
  if (n) std::memset(dst, value, n);
}

void CheckedCopy(Engine& e, void* dst, const void* src, size_t n, const char* file, int line) {
  if (e.memory.checkLevel > 0) {
    PM_CheckAccess(e, dst, static_cast<int32_t>(n), file, line, 1);
    PM_CheckAccess(e, src, static_cast<int32_t>(n), file, line, 1);
  }
  // memmove, so the two ranges may overlap.
  if (n) std::memmove(dst, src, n);
}

}  // namespace qm
