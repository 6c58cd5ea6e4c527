// Engine tables: zero-filled allocations headed by "RMEM" and their size.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

inline constexpr uint32_t kTableTag = 0x4D454D52;  // "RMEM"

void* AllocateTable(Engine& e, int32_t size, const char* name);
int32_t TableSize(Engine& e, const void* table);
void ClearTable(Engine& e, void* table);
void FreeTable(Engine& e, void* table);

}  // namespace qm
