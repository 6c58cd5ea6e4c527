/*
 * Hands out zero-filled blocks from PM_alloc, each preceded by eight header bytes: kTableTag, then
 * the size as a little-endian 32-bit word. Callers hold only the address past that header. The
 * other three functions step back eight bytes and check the tag first, so a pointer that did not
 * come from AllocateTable is reported instead of being used.
 */
#include "resources/tables.h"

#include "core/engine.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace qm {

namespace {

uint8_t* Header(Engine& e, const void* table) {
  uint8_t* h = table ? const_cast<uint8_t*>(static_cast<const uint8_t*>(table)) - 8 : nullptr;
  if (!h || ReadLE32(h) != kTableTag) ReportError(e, "RMEM_sizeof pointer mis-match");
  return h;
}

}  // namespace

void* AllocateTable(Engine& e, int32_t size, const char* name) {
  // A negative size, or one above INT32_MAX - 24, skips the allocation and takes the out-of-memory
  // report, so size + 8 cannot overflow.
  auto* p = static_cast<uint8_t*>(size >= 0 && size <= INT32_MAX - 24 ? PM_alloc(e, size + 8, name) : nullptr);
  if (!p) ReportError(e, "Out of memory for array alloc of size %d", size);
  WriteLE32(p, kTableTag);
  WriteLE32(p + 4, static_cast<uint32_t>(size));
  if (size > 0) QM_FILL(e, p + 8, 0, static_cast<size_t>(size));
  return p + 8;
}

int32_t TableSize(Engine& e, const void* table) { return static_cast<int32_t>(ReadLE32(Header(e, table) + 4)); }

void ClearTable(Engine& e, void* table) {
  const int32_t size = TableSize(e, table);
  if (size > 0) QM_FILL(e, table, 0, static_cast<size_t>(size));
}

void FreeTable(Engine& e, void* table) {
  if (table) PM_free(e, Header(e, table));
}

}  // namespace qm
