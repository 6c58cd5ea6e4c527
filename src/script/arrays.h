// Arrays: one- or two-dimensional blocks of bytes, 16-bit or 32-bit
// integers held as "array" globs and named by tagged handles; strings are
// arrays of characters ended by a 0 element.
//
// An array glob is a header of five little-endian int32 (element type,
// lowest and highest column, lowest and highest row) followed by the
// elements row by row. A handle is the array number OR kArrayTag; the
// number is the handle AND kArrayNumberMask and runs from 1 to the number of
// array globs minus 1. Every access checks the header against the glob's
// size, so a damaged header (a restored game, a stray write) is a fatal
// error and never an access outside the glob.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct Engine;

inline constexpr int32_t kArrayTag = 0x33539000;
inline constexpr int32_t kArrayNumberMask = static_cast<int32_t>(0xCCAC6FFF);
inline constexpr int32_t kArrayHeaderSize = 20;

// Element types as stored (1 and 2 may be asked for and are stored as 3).
enum ArrayType : int32_t { kArrayBits = 1, kArrayNibbles = 2, kArrayBytes = 3, kArrayChars = 4, kArrayInt16 = 5, kArrayInt32 = 6 };

struct ArrayHeader {
  int32_t type = 0;
  int32_t lowColumn = 0, highColumn = 0;
  int32_t lowRow = 0, highRow = 0;
};

// Creates an array in variable `var` (freeing what it held) and returns its handle.
int32_t DimArray(Engine& e, uint32_t var, int32_t type, int32_t lowRow, int32_t highRow, int32_t lowColumn,
                 int32_t highColumn);
// New bounds and type for the array in `var` over the same data bytes.
void RedimArray(Engine& e, uint32_t var, int32_t lowRow, int32_t highRow, int32_t lowColumn, int32_t highColumn,
                int32_t type);
void FreeArray(Engine& e, uint32_t var);
// A string in the array layout (the header, then the characters and a 0) as glob (type, n): actor and object names.
void StoreStringGlob(Engine& e, int32_t type, int32_t n, const std::string& text);
// Owner 0: kept until freed; a slot number: freed when that slot's script ends; -1: freed when the room is left.
void SetArrayOwner(Engine& e, int32_t handle, int32_t owner);
int32_t ReadArray(Engine& e, uint32_t var, int32_t row, int32_t column);
void WriteArray(Engine& e, uint32_t var, int32_t row, int32_t column, int32_t value);
// ReadArray and WriteArray of row 0 for the interpreter's common case, given
// the handle the variable holds: a resident array and an element inside its
// bounds. They do what ReadArray and WriteArray do and return true, or return
// false when the full path must run (and report), having done nothing it would not do.
bool ReadArrayQuick(Engine& e, int32_t handle, int32_t column, int32_t& value);
bool WriteArrayQuick(Engine& e, int32_t handle, int32_t column, int32_t value);

// The queries below take a bare handle; an array "does not exist" when its
// number is 0 or outside the array numbers, or its glob is missing.
//
// The elements of an array, or null when it does not exist; `bytes` gets
// their size (element size x rows x columns, never more than the glob holds).
uint8_t* ArrayData(Engine& e, int32_t handle, int32_t* bytes = nullptr);
// The header of an array; false when it does not exist.
bool ArrayBounds(Engine& e, int32_t handle, ArrayHeader& out);
// The header of the array held by variable `var`, with ReadArray's checks (fatal when there is none).
ArrayHeader VarArrayBounds(Engine& e, uint32_t var);
// The text of a string array: the low 8 bits of the elements of its first
// row up to the first 0 (or the row's end); false when the array does not exist.
bool ArrayText(Engine& e, int32_t handle, std::string& out);
// DimArray(var, 4, 0, 0, 0, length) holding the text and its 0; returns the handle.
int32_t NewStringArray(Engine& e, uint32_t var, const std::string& text);

void ShuffleArray(Engine& e, uint32_t var, int32_t first, int32_t last);
// Frees every array whose owner is `owner` (0 does nothing).
void FreeSlotArrays(Engine& e, int32_t owner);
// How many array numbers have no glob.
int32_t FreeArrayCount(Engine& e);
// Defines a global array named in the index file: rows 0..bound1, columns 0..bound2.
void DefineGlobalArray(Engine& e, int32_t variable, int32_t kind, int32_t bound1, int32_t bound2);

// Message formatting: "%d" inserts the next value as signed decimal, "%s" the text of the string
// array whose handle is the next value ("(NULLSTR)" when none); a value that is not there prints
// as 0 ("%d") or nothing ("%s"); any other character is copied.
// With `translated`, each string put in is shown in the language chosen (text/language.h).
std::string FormatText(Engine& e, const std::string& format, const std::vector<int32_t>& values,
                       bool translated = false);

}  // namespace qm
