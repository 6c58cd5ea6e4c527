// The tagged allocator for all memory outside the glob heap (and the heap's
// arena itself): a table of live blocks with the caller's tag, guard words
// around each block, a soft limit, and the access checker behind every
// checked fill and copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/memory_state.h"

namespace qm {

struct Engine;

inline constexpr uint32_t kGuardWord = 0x44525554;  // the bytes "TURD"

int32_t PM_InitMemory(Engine& e);
void* PM_alloc(Engine& e, int32_t size, const char* tag);
void* PM_calloc(Engine& e, int32_t count, int32_t size, const char* tag);
void PM_free(Engine& e, void* data);
void PM_FreeAll(Engine& e);
int32_t PM_CheckAccess(Engine& e, const void* address, int32_t length, const char* file, int32_t line,
                       int32_t globScan);

// The glob part of the access check: a range that starts inside a resident
// glob must end inside it (the glob manager provides it).
void CheckGlobAccess(Engine& e, uintptr_t first, uintptr_t end, const char* file, int32_t line);

// Checked fill and copy: with the check level above 0 the ranges are first
// submitted to the access checker with the caller's file and line.
void CheckedFill(Engine& e, void* dst, int value, size_t n, const char* file, int line);
void CheckedCopy(Engine& e, void* dst, const void* src, size_t n, const char* file, int line);
#define QM_FILL(e, dst, value, n) ::qm::CheckedFill((e), (dst), (value), (n), __FILE_NAME__, __LINE__)
#define QM_COPY(e, dst, src, n) ::qm::CheckedCopy((e), (dst), (src), (n), __FILE_NAME__, __LINE__)

}  // namespace qm
