// Arrays: one- or two-dimensional blocks of bytes, 16-bit or 32-bit
// integers held as "array" globs and named by tagged handles; strings are
// arrays of characters ended by a 0 element.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

struct Engine;

inline constexpr int32_t kArrayTag = 0x33539000;
inline constexpr int32_t kArrayNumberMask = static_cast<int32_t>(0xCCAC6FFF);
inline constexpr int32_t kArrayHeaderSize = 20;

int32_t DimArray(Engine& e, uint32_t var, int32_t type, int32_t lowRow, int32_t highRow, int32_t lowColumn,
                 int32_t highColumn);
void RedimArray(Engine& e, uint32_t var, int32_t lowRow, int32_t highRow, int32_t lowColumn, int32_t highColumn,
                int32_t type);
void FreeArray(Engine& e, uint32_t var);
void SetArrayOwner(Engine& e, int32_t handle, int32_t owner);
int32_t ReadArray(Engine& e, uint32_t var, int32_t row, int32_t column);
void WriteArray(Engine& e, uint32_t var, int32_t row, int32_t column, int32_t value);
// The elements of an array, or null when its glob does not exist; `bytes` gets their size.
uint8_t* ArrayData(Engine& e, int32_t handle, int32_t* bytes = nullptr);
int32_t NewStringArray(Engine& e, uint32_t var, const std::string& text);
// The text of a string array (up to its first 0 element); false when the array does not exist.
bool ArrayText(Engine& e, int32_t handle, std::string& out);
void ShuffleArray(Engine& e, uint32_t var, int32_t first, int32_t last);
void FreeSlotArrays(Engine& e, int32_t owner);
// Defines a global array named in the index file.
void DefineGlobalArray(Engine& e, int32_t variable, int32_t kind, int32_t bound1, int32_t bound2);

}  // namespace qm
