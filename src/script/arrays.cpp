/*
 * Keeps script arrays as globs of kGlobArray: five little-endian 32-bit header words (type, low
 * and high column, low and high row) followed by the elements in row-major order. Variables hold a
 * handle, which is the glob number with kArrayTag set. Each checked access re-reads the header and
 * checks it against the glob's size, and element access checks the bounds. An owner table ties
 * arrays to a script slot or to -1, so FreeSlotArrays can drop them. Variable 0 is cleared
 * whenever the array it holds is freed another way. String arrays, text formatting and string
 * globs use the same layout.
 */
#include "script/arrays.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/random.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "resources/globs.h"
#include "script/interpreter.h"
#include "core/vars.h"
#include "text/language.h"

namespace qm {

namespace {

// The most data bytes an array glob can carry.
constexpr int64_t kMaxArrayData = kMaxGlobSize - kArrayHeaderSize;

// Bytes per element of a stored type; 0 for any other type.
int32_t ElementSize(int32_t type) {
  // Bits and nibbles give 0 here; StoredType turns them into bytes before a size is needed.
  switch (type) {
    case kArrayBytes:
    case kArrayChars:
      return 1;
    case kArrayInt16:
      return 2;
    case kArrayInt32:
      return 4;
    default:
      return 0;
  }
}

uint32_t NumberOf(int32_t handle) {
  // The handle's low bits give the glob number, and Tagged requires every bit of kArrayTag. Glob 0
  // is never an array, so InRange accepts 1..count-1.
  return static_cast<uint32_t>(handle) & static_cast<uint32_t>(kArrayNumberMask);
}
bool Tagged(int32_t handle) {
  return (static_cast<uint32_t>(handle) & static_cast<uint32_t>(kArrayTag)) == static_cast<uint32_t>(kArrayTag);
}
bool InRange(Engine& e, uint32_t n) { return n >= 1 && n < static_cast<uint32_t>(GlobCount(e, kGlobArray)); }

// The owner table entry of an array number (null without the table).
int32_t* Owner(Engine& e, uint32_t n) {
  // Numbers at or above the table's maximum have no owner entry; callers skip the null result.
  if (!e.index.arrayLocalScript || n >= static_cast<uint32_t>(e.index.maxima[kMaxArrays])) return nullptr;
  return &e.index.arrayLocalScript[n];
}

// Data bytes of rows x columns elements, or -1 when above the glob limit
// (each side is at least 1, so each alone must fit before the product is taken).
int64_t DataBytes(int64_t rows, int64_t columns, int32_t elementSize) {
  if (rows > kMaxArrayData || columns > kMaxArrayData) return -1;
  // For example, dim[0..1][0..9] of int16 gives 2 × 10 × 2 = 40 bytes.
  const int64_t bytes = rows * columns * elementSize;
  return bytes > kMaxArrayData ? -1 : bytes;
}

void CheckDimBounds(Engine& e, int32_t lowRow, int32_t highRow, int32_t lowColumn, int32_t highColumn) {
  // Lower bounds cannot be negative and the high bound cannot be below the low one, so [0..-1] is
  // rejected and every array has at least one element.
  if (lowRow < 0 || highRow < lowRow || lowColumn < 0 || highColumn < lowColumn)
    ReportError(e, "Array dim[%d...%d][%d...%d] out of bounds", lowRow, highRow, lowColumn, highColumn);
}

int32_t StoredType(Engine& e, int32_t type) {
  // Bits and nibbles are stored one per byte.
  if (type == kArrayBits || type == kArrayNibbles) type = kArrayBytes;
  if (!ElementSize(type)) ReportError(e, "Illegal array type %d", type);
  return type;
}

// The data size of new bounds, fatal above the glob limit.
int32_t SizeFor(Engine& e, int32_t type, int32_t lowRow, int32_t highRow, int32_t lowColumn, int32_t highColumn) {
  const int64_t bytes = DataBytes(static_cast<int64_t>(highRow) - lowRow + 1,
                                  static_cast<int64_t>(highColumn) - lowColumn + 1, ElementSize(type));
  if (bytes < 0)
    ReportError(e, "Array dim[%d...%d][%d...%d] too large (more than %d data bytes)", lowRow, highRow, lowColumn,
                highColumn, static_cast<int32_t>(kMaxArrayData));
  return static_cast<int32_t>(bytes);
}

// A resident array with its header checked against its glob.
struct Array {
  uint32_t number = 0;
  uint8_t* glob = nullptr;
  ArrayHeader h;
  int32_t columns = 0, rows = 0;
  int32_t elementSize = 0;
  int32_t dataBytes = 0;

  uint8_t* data() const { return glob + kArrayHeaderSize; }
  // The element's address, null when (row, column) is outside the bounds.
  uint8_t* at(int32_t row, int32_t column) const {
    if (row < h.lowRow || row > h.highRow || column < h.lowColumn || column > h.highColumn) return nullptr;
    // The row-major index is (row − lowRow) × columns + (column − lowColumn). For example, in
    // int32 dim[0..2][0..9], (1, 3) is index 13, which is 52 bytes into the data.
    const int64_t index = (static_cast<int64_t>(row) - h.lowRow) * columns + (static_cast<int64_t>(column) - h.lowColumn);
    return data() + index * elementSize;
  }
};

Array Checked(Engine& e, uint32_t n, uint8_t* glob) {
  Array a;
  a.number = n;
  a.glob = glob;
  const int32_t size = GetGlobHeapSize(e, kGlobArray, static_cast<int32_t>(n));
  // The glob must hold a full header; its type must have an element size, its bounds must be
  // ordered, and the data must fit in what follows the header. A glob larger than the data passes.
  if (size < kArrayHeaderSize) ReportError(e, "Array %d is damaged: its glob holds %d bytes", n, size);
  a.h.type = static_cast<int32_t>(ReadLE32(glob));
  a.h.lowColumn = static_cast<int32_t>(ReadLE32(glob + 4));
  a.h.highColumn = static_cast<int32_t>(ReadLE32(glob + 8));
  a.h.lowRow = static_cast<int32_t>(ReadLE32(glob + 12));
  a.h.highRow = static_cast<int32_t>(ReadLE32(glob + 16));
  a.elementSize = ElementSize(a.h.type);
  const ArrayHeader& h = a.h;
  const bool ordered = h.lowRow >= 0 && h.highRow >= h.lowRow && h.lowColumn >= 0 && h.highColumn >= h.lowColumn;
  const int64_t rows = static_cast<int64_t>(h.highRow) - h.lowRow + 1;
  const int64_t columns = static_cast<int64_t>(h.highColumn) - h.lowColumn + 1;
  const int64_t bytes = ordered && a.elementSize ? DataBytes(rows, columns, a.elementSize) : -1;
  if (bytes < 0 || bytes > size - kArrayHeaderSize)
    ReportError(e, "Array %d is damaged: type %d dim[%d...%d][%d...%d] does not fit its %d bytes", n, h.type,
                h.lowRow, h.highRow, h.lowColumn, h.highColumn, size);
  a.rows = static_cast<int32_t>(rows);
  a.columns = static_cast<int32_t>(columns);
  a.dataBytes = static_cast<int32_t>(bytes);
  return a;
}

// The array a handle names, false when it does not exist.
bool Find(Engine& e, int32_t handle, Array& out) {
  // Unlike Resolve, this gives false for number 0, numbers out of range and globs that are not
  // there, without a report. It does not check the tag.
  const uint32_t n = NumberOf(handle);
  if (!InRange(e, n)) return false;
  uint8_t* glob = GetGlobAddr(e, kGlobArray, static_cast<int32_t>(n));
  if (!glob) return false;
  out = Checked(e, n, glob);
  return true;
}

// The array held by variable `var`; `op` names the operation in messages (1 read, 2 write, 3 redim).
Array Resolve(Engine& e, uint32_t var, int32_t op, int32_t& handle) {
  handle = ReadVar(e, var);
  const uint32_t n = NumberOf(handle);
  if (n == 0) {
    // Number 0 is always reported; a redim's message omits the variable.
    if (op == 3) ReportError(e, "Reference to zeroed array pointer");
    ReportError(e, "Reference to zeroed array pointer %d", var);
  }
  if (!InRange(e, n)) ReportError(e, "Illegal array pointer (%d,%d,%d)", op, var, handle);
  uint8_t* glob = GetGlobAddr(e, kGlobArray, static_cast<int32_t>(n));
  if (!glob) ReportError(e, "Missing array (%d,%d,%d) reference", n, var, op);
  return Checked(e, n, glob);
}

int32_t Load(const uint8_t* p, int32_t type) {
  // int16 is sign-extended and int32 is taken as it is. Bytes and chars read as 0..255.
  switch (type) {
    case kArrayInt16:
      return ReadLE16s(p);
    case kArrayInt32:
      return static_cast<int32_t>(ReadLE32(p));
    default:
      return *p;
  }
}

void Store(uint8_t* p, int32_t type, int32_t value) {
  switch (type) {
    case kArrayInt16:
      // Values are cut to the element width: 300 stored as a byte becomes 44, and 70000 as an
      // int16 becomes 4464.
      WriteLE16(p, static_cast<uint32_t>(value));
      break;
    case kArrayInt32:
      WriteLE32(p, static_cast<uint32_t>(value));
      break;
    default:
      *p = static_cast<uint8_t>(value);
  }
}

void WriteHeader(uint8_t* glob, const ArrayHeader& h) {
  WriteLE32(glob, static_cast<uint32_t>(h.type));
  WriteLE32(glob + 4, static_cast<uint32_t>(h.lowColumn));
  WriteLE32(glob + 8, static_cast<uint32_t>(h.highColumn));
  WriteLE32(glob + 12, static_cast<uint32_t>(h.lowRow));
  WriteLE32(glob + 16, static_cast<uint32_t>(h.highRow));
}

}  // namespace

int32_t DimArray(Engine& e, uint32_t var, int32_t type, int32_t lowRow, int32_t highRow, int32_t lowColumn,
                 int32_t highColumn) {
  CheckDimBounds(e, lowRow, highRow, lowColumn, highColumn);
  type = StoredType(e, type);
  const int32_t bytes = SizeFor(e, type, lowRow, highRow, lowColumn, highColumn);
  // The variable's old array is freed first, so its number can be reused. The lowest number from 1
  // with no glob is then taken; if 1 and 2 are in use and 3 is free, the handle is 3 with
  // kArrayTag. The handle goes into the variable before the glob is allocated.
  FreeArray(e, var);
  const int32_t count = GlobCount(e, kGlobArray);
  int32_t n = 1;
  while (n < count && GetRawGlobAddr(e, kGlobArray, n)) ++n;
  if (n >= count) ReportError(e, "Out of array pointers");
  const int32_t handle = n | kArrayTag;
  WriteVar(e, var, handle);
  uint8_t* glob = AllocateGlob(e, kGlobArray, n, kArrayHeaderSize + bytes);
  QM_FILL(e, glob, 0, static_cast<size_t>(kArrayHeaderSize + bytes));
  WriteHeader(glob, ArrayHeader{type, lowColumn, highColumn, lowRow, highRow});
  // A new array belongs to nobody, whatever an earlier glob of its number did.
  if (int32_t* owner = Owner(e, static_cast<uint32_t>(n))) *owner = 0;
  return handle;
}

void RedimArray(Engine& e, uint32_t var, int32_t lowRow, int32_t highRow, int32_t lowColumn, int32_t highColumn,
                int32_t type) {
  int32_t handle = 0;
  const Array a = Resolve(e, var, 3, handle);
  CheckDimBounds(e, lowRow, highRow, lowColumn, highColumn);
  type = StoredType(e, type);
  const int64_t bytes = DataBytes(static_cast<int64_t>(highRow) - lowRow + 1,
                                  static_cast<int64_t>(highColumn) - lowColumn + 1, ElementSize(type));
  // Only the header is rewritten and the data stays in place, so the new bounds must need exactly
  // the same number of bytes. An oversize request is reported as "more than" the limit.
  if (bytes != a.dataBytes) {
    const std::string text = bytes < 0 ? "more than " + std::to_string(kMaxArrayData) : std::to_string(bytes);
    ReportError(e, "array %d redim mismatch from %d to %s", a.number, a.dataBytes, text);
  }
  WriteHeader(a.glob, ArrayHeader{type, lowColumn, highColumn, lowRow, highRow});
}

namespace {

// Variable 0 holds the last array an instruction made, and the next one frees
// it. Once that array is gone some other way (freed through another variable,
// or with its script or room), variable 0 lets go of it too: its number may be
// taken by a new array, which that next instruction would otherwise free.
void ForgetTempArray(Engine& e, uint32_t n) {
  const int32_t temp = ReadVar(e, kVarTempArray);
  if (temp != 0 && Tagged(temp) && NumberOf(temp) == n) WriteVar(e, kVarTempArray, 0);
}

}  // namespace

void FreeArray(Engine& e, uint32_t var) {
  const int32_t value = ReadVar(e, var);
  // A value of 0 has nothing to free. A value that is untagged or out of range is reported. A
  // tagged value with number 0 only clears the variable.
  if (value != 0) {
    const uint32_t n = NumberOf(value);
    if (!Tagged(value) || (n != 0 && !InRange(e, n))) ReportError(e, "Illegal array pointer (4,%d,%d)", var, value);
    if (n != 0) {
      NukeGlob(e, kGlobArray, static_cast<int32_t>(n));
      // The owner entry is cleared so a later array with the same number starts out unowned.
      if (int32_t* owner = Owner(e, n)) *owner = 0;
      if (var != kVarTempArray) ForgetTempArray(e, n);
    }
  }
  WriteVar(e, var, 0);
}

void SetArrayOwner(Engine& e, int32_t handle, int32_t owner) {
  // A handle of 0 is ignored. Any other handle must be tagged, in range and covered by the owner
  // table.
  if (handle == 0) return;
  const uint32_t n = NumberOf(handle);
  int32_t* entry = Tagged(handle) && InRange(e, n) ? Owner(e, n) : nullptr;
  if (!entry) ReportError(e, "Illegal array pointer (5,%d)", handle);
  *entry = owner;
}

int32_t ReadArray(Engine& e, uint32_t var, int32_t row, int32_t column) {
  int32_t handle = 0;
  const Array a = Resolve(e, var, 1, handle);
  const uint8_t* p = a.at(row, column);
  if (!p)
    ReportError(e, "Array %d[%d][%d] out of bounds, dim[%d...%d][%d...%d]", a.number, row, column, a.h.lowRow,
                a.h.highRow, a.h.lowColumn, a.h.highColumn);
  return Load(p, a.h.type);
}

void WriteArray(Engine& e, uint32_t var, int32_t row, int32_t column, int32_t value) {
  int32_t handle = 0;
  const Array a = Resolve(e, var, 2, handle);
  uint8_t* p = a.at(row, column);
  // The message names the handle, where ReadArray names the glob number.
  if (!p)
    ReportError(e, "Array %d[%d][%d] out of bounds, dim[%d...%d][%d...%d]", handle, row, column, a.h.lowRow,
                a.h.highRow, a.h.lowColumn, a.h.highColumn);
  Store(p, a.h.type, value);
}

namespace {

// The element (0, column) of the array `handle` names, when the glob is
// resident with nothing in the way and its header is sound; else null.
uint8_t* QuickElement(Engine& e, int32_t handle, int32_t column, int32_t& type) {
  // Unlike Resolve, this never reports anything: a glob that is missing or not resident, or a
  // header that is unsound or outside its glob, gives null, and ReadArrayQuick or WriteArrayQuick
  // return false so the caller can take the checked path.
  const uint32_t n = NumberOf(handle);
  if (n == 0) return nullptr;
  int32_t size = 0;
  uint8_t* glob = GetResidentGlobAddr(e, kGlobArray, static_cast<int32_t>(n), size);
  if (!glob || size < kArrayHeaderSize) return nullptr;
  type = static_cast<int32_t>(ReadLE32(glob));
  const int32_t lowColumn = static_cast<int32_t>(ReadLE32(glob + 4));
  const int32_t highColumn = static_cast<int32_t>(ReadLE32(glob + 8));
  const int32_t lowRow = static_cast<int32_t>(ReadLE32(glob + 12));
  const int32_t highRow = static_cast<int32_t>(ReadLE32(glob + 16));
  const int32_t elementSize = ElementSize(type);
  // Row 0 exists only when the rows start at 0 (the lowest row is never negative).
  if (lowRow != 0 || highRow < 0 || lowColumn < 0 || highColumn < lowColumn || !elementSize) return nullptr;
  const int64_t columns = static_cast<int64_t>(highColumn) - lowColumn + 1;
  const int64_t bytes = DataBytes(static_cast<int64_t>(highRow) + 1, columns, elementSize);
  if (bytes < 0 || bytes > size - kArrayHeaderSize || column < lowColumn || column > highColumn) return nullptr;
  return glob + kArrayHeaderSize + (static_cast<int64_t>(column) - lowColumn) * elementSize;
}

}  // namespace

bool ReadArrayQuick(Engine& e, int32_t handle, int32_t column, int32_t& value) {
  int32_t type = 0;
  const uint8_t* p = QuickElement(e, handle, column, type);
  if (!p) return false;
  value = Load(p, type);
  return true;
}

bool WriteArrayQuick(Engine& e, int32_t handle, int32_t column, int32_t value) {
  int32_t type = 0;
  uint8_t* p = QuickElement(e, handle, column, type);
  if (!p) return false;
  Store(p, type, value);
  return true;
}

uint8_t* ArrayData(Engine& e, int32_t handle, int32_t* bytes) {
  Array a;
  if (!Find(e, handle, a)) {
    // When there is no array, the byte count is set to 0 and the result is null.
    if (bytes) *bytes = 0;
    return nullptr;
  }
  if (bytes) *bytes = a.dataBytes;
  return a.data();
}

bool ArrayBounds(Engine& e, int32_t handle, ArrayHeader& out) {
  Array a;
  if (!Find(e, handle, a)) return false;
  out = a.h;
  return true;
}

ArrayHeader VarArrayBounds(Engine& e, uint32_t var) {
  int32_t handle = 0;
  return Resolve(e, var, 1, handle).h;
}

bool ArrayText(Engine& e, int32_t handle, std::string& out) {
  out.clear();
  Array a;
  if (!Find(e, handle, a)) return false;
  // Only the first row is read, one element at a time. Elements are cut to a byte, and the first
  // zero ends the text.
  for (int32_t c = 0; c < a.columns; ++c) {
    const uint8_t ch = static_cast<uint8_t>(Load(a.data() + static_cast<int64_t>(c) * a.elementSize, a.h.type));
    if (ch == 0) break;
    out.push_back(static_cast<char>(ch));
  }
  return true;
}

int32_t NewStringArray(Engine& e, uint32_t var, const std::string& text) {
  const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), kMaxGlobSize));
  // A high column equal to the length gives length + 1 zero-filled characters, so the text is
  // always followed by a zero.
  const int32_t handle = DimArray(e, var, kArrayChars, 0, 0, 0, length);
  uint8_t* p = ArrayData(e, handle);
  if (p && length > 0) QM_COPY(e, p, text.data(), static_cast<size_t>(length));
  return handle;
}

void ShuffleArray(Engine& e, uint32_t var, int32_t first, int32_t last) {
  const int64_t span = static_cast<int64_t>(last) - first;
  // The shuffle makes 2 × (last − first) − 1 swaps, each between two elements drawn from
  // first..last (NextRandom modulo span + 1). For example, 1..4 gives 7 swaps. When last ≤ first
  // nothing happens, and the array is not even looked up.
  const int64_t swaps = 2 * span - 1;
  if (swaps < 1) return;
  int32_t handle = 0;
  const Array a = Resolve(e, var, 2, handle);
  // Both ends inside row 0 (so the swaps stay inside the array and their number is bounded by its size).
  for (const int32_t column : {first, last})
    if (!a.at(0, column))
      ReportError(e, "Array %d[%d][%d] out of bounds, dim[%d...%d][%d...%d]", handle, 0, column, a.h.lowRow,
                  a.h.highRow, a.h.lowColumn, a.h.highColumn);
  // Nothing below allocates, so the glob stays where it is.
  auto draw = [&] {
    // Each draw is an element number, stored in variable 5 too.
    const int32_t i = static_cast<int32_t>(first + static_cast<int64_t>(NextRandom(e) % (span + 1)));
    WriteVar(e, kVarLastRandom, i);
    return a.at(0, i);
  };
  uint8_t tmp[4];
  for (int64_t k = 0; k < swaps; ++k) {
    uint8_t* p = draw();
    uint8_t* q = draw();
    std::copy(p, p + a.elementSize, tmp);
    std::copy(q, q + a.elementSize, p);
    std::copy(tmp, tmp + a.elementSize, q);
  }
}

void FreeSlotArrays(Engine& e, int32_t owner) {
  // Owner 0 marks an array with no owner and is never freed here; without the owner table there is
  // nothing to scan.
  if (owner == 0 || !e.index.arrayLocalScript) return;
  const int32_t count = std::min(GlobCount(e, kGlobArray), e.index.maxima[kMaxArrays]);
  // Only numbers below both the glob count and the table size are scanned. Each array freed has
  // its owner cleared and is let go by variable 0.
  for (int32_t n = 1; n < count; ++n) {
    int32_t& entry = e.index.arrayLocalScript[n];
    if (entry != owner) continue;
    NukeGlob(e, kGlobArray, n);
    entry = 0;
    ForgetTempArray(e, static_cast<uint32_t>(n));
  }
}

int32_t FreeArrayCount(Engine& e) {
  // Counts numbers 1..count-1 that have no glob allocated, which are the numbers DimArray could
  // still take.
  int32_t free = 0;
  for (int32_t n = 1; n < GlobCount(e, kGlobArray); ++n)
    if (!GetRawGlobAddr(e, kGlobArray, n)) ++free;
  return free;
}

void DefineGlobalArray(Engine& e, int32_t variable, int32_t kind, int32_t bound1, int32_t bound2) {
  // The global array has rows 0..bound1 and columns 0..bound2.
  DimArray(e, static_cast<uint32_t>(variable), kind, 0, bound1, 0, bound2);
}

// "%d" and "%s" take the values in order; a value that is not there reads as 0 ("%d") or nothing ("%s").
std::string FormatText(Engine& e, const std::string& format, const std::vector<int32_t>& values, bool translated) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    const char k = i + 1 < format.size() ? format[i + 1] : 0;
    // A '%' not followed by 'd' or 's' is copied as it is, and so is a '%' at the very end.
    if (c != '%' || (k != 'd' && k != 's')) {
      out += c;
      continue;
    }
    ++i;
    const bool present = next < values.size();
    const int32_t v = present ? values[next++] : 0;
    if (k == 'd') {
      out += std::to_string(v);
    } else if (present) {
      std::string text;
      // For example, "%d of %s" with values 3 and a handle whose text is "ten" gives "3 of ten". A
      // handle that names no array gives "(NULLSTR)"; a translated call passes the text through
      // TranslateText.
      out += ArrayText(e, v, text) ? (translated ? TranslateText(e, text) : text) : std::string("(NULLSTR)");
    }
  }
  return out;
}

void StoreStringGlob(Engine& e, int32_t type, int32_t n, const std::string& text) {
  const int32_t size = kArrayHeaderSize + static_cast<int32_t>(text.size()) + 1;
  uint8_t* p = AllocateGlob(e, type, n, size);
  QM_FILL(e, p, 0, static_cast<size_t>(size));
  // The glob has the array header's layout: the words that WriteHeader uses for type and high
  // column get 4 and the text length, and the other header words stay zero. The text follows, with
  // one zero byte after it.
  WriteLE32(p, 4);
  WriteLE32(p + 8, static_cast<uint32_t>(text.size()));
  if (!text.empty()) QM_COPY(e, p + kArrayHeaderSize, text.data(), text.size());
}

}  // namespace qm
