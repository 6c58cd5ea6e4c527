// The array and string opcodes: element access, dimensions, owners, the
// shuffled pick, list and format assignment, and the string operations.
#include <algorithm>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/int32.h"
#include "platform/memory.h"
#include "room/objects.h"
#include "script/arrays.h"
#include "script/handlers.h"
#include "script/interpreter.h"
#include "text/text.h"

namespace qm {

namespace {

// The element type of a dimension sub-opcode, 0 for any other value.
int32_t DimType(uint8_t sub) {
  // Sub-opcodes 2..7 map to bits, nibbles, bytes, int16, int32 and chars. The 0 for anything else
  // lets callers report an illegal type.
  switch (sub) {
    case 2: return kArrayBits;
    case 3: return kArrayNibbles;
    case 4: return kArrayBytes;
    case 5: return kArrayInt16;
    case 6: return kArrayInt32;
    case 7: return kArrayChars;
    default: return 0;
  }
}

// True when the value held in the variable names an array glob that exists.
bool HoldsArray(Engine& e, uint32_t var) { return ArrayData(e, ReadVar(e, var)) != nullptr; }

// The text of the string array whose handle is popped. The text is a copy:
// building the result in variable 0 may free the operand's array or move it.
std::string PopText(Engine& e) {
  std::string text;
  if (!ArrayText(e, Pop(e), text)) ReportError(e, "Reference to zeroed array pointer");
  return text;
}

int32_t Length(const std::string& s) { return static_cast<int32_t>(s.size()); }

// A new string array in variable 0 holding `text`, with `highColumn` as its highest column.
void PushNewString(Engine& e, const std::string& text, int64_t highColumn) {
  // highColumn is the highest index, so the zero-filled array has highColumn + 1 characters, and
  // text that does not fit is cut. Callers pass the length plus 1 or 2, so at least one zero
  // follows the text and ArrayText stops there. For example, "abc" with highColumn 5 gives "abc"
  // followed by three zeros.
  const int32_t handle = DimArray(e, kVarTempArray, kArrayChars, 0, 0, 0, WrapToInt32(highColumn));
  int32_t bytes = 0;
  uint8_t* p = ArrayData(e, handle, &bytes);
  const size_t n = std::min(text.size(), static_cast<size_t>(bytes));
  if (p && n) QM_COPY(e, p, text.data(), n);
  Push(e, handle);
}

void FormatCommand(Engine& e, uint32_t var) {
  int32_t list[31];
  const int32_t n = PopList(e, list, 31);
  // The stack holds the format string, then one value, then the list. The single value popped
  // after the list becomes the first value used.
  std::vector<int32_t> values{Pop(e)};
  values.insert(values.end(), list, list + n);
  std::string format;
  PopString(e, format, 1024);
  NewStringArray(e, var, FormatText(e, format, values));
}

// Sub-opcode 208: w1..wn, n, start; elements start..start+n-1 of row 0.
void AssignCommand(Engine& e, uint32_t var) {
  const int32_t start = Pop(e);
  const int32_t n = Pop(e);
  // n is checked against the stack depth before anything is popped. The values are then popped
  // into place from the end, so the last one pushed lands at values[n-1].
  if (n < 0 || n > e.script.sp) ReportError(e, "Array assignment of %d values with %d on the stack", n, e.script.sp);
  std::vector<int32_t> values(static_cast<size_t>(n));
  for (int32_t k = n - 1; k >= 0; --k) values[static_cast<size_t>(k)] = Pop(e);
  // Without an array, one of int32 is made with columns 0..start+n-1. For example, pushing 7, 8,
  // 9, n 3 and start 10 makes columns 0..12 and writes 7, 8 and 9 to 10, 11 and 12.
  if (!HoldsArray(e, var)) DimArray(e, var, kArrayInt32, 0, 0, 0, WrapToInt32(static_cast<int64_t>(n) + start - 1));
  for (int32_t k = 0; k < n; ++k) WriteArray(e, var, 0, WrapToInt32(static_cast<int64_t>(start) + k), values[static_cast<size_t>(k)]);
}

// Sub-opcode 212: row, list; the list fills the row from column 0.
void AssignRowCommand(Engine& e, uint32_t var) {
  int32_t list[128];
  const int32_t n = PopList(e, list, 128);
  const int32_t row = Pop(e);
  if (!HoldsArray(e, var)) ReportError(e, "Must DIM a two dimentional array before assigning");
  // The values fill columns 0..n-1 of the row; WriteArray reports any column or row outside the
  // existing bounds.
  for (int32_t k = 0; k < n; ++k) WriteArray(e, var, row, k, list[k]);
}

// The decimal number at the start of the text (spaces, a sign, digits); wraps in 32 bits.
int32_t ParseNumber(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  // Digits build up in unsigned arithmetic, so overflow wraps modulo 2^32 instead of being
  // undefined. For example, "  -12x" gives -12, "" gives 0, and "4294967297" gives 1.
  uint32_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10u + static_cast<uint32_t>(s[i] - '0');
  return static_cast<int32_t>(negative ? 0u - v : v);
}

int32_t CharWidth(Engine& e, const std::string& s, int64_t i) {
  // The byte is read unsigned, so characters above 127 get their own glyphs. Callers keep i inside
  // the string.
  return GlyphAdvanceIn(e, e.text.selectedCharset, static_cast<uint8_t>(s[static_cast<size_t>(i)]));
}

}  // namespace

// --- elements ---

void OpReadArray(Engine& e) {
  const uint32_t var = FetchVarNumber(e);
  const int32_t column = Pop(e);
  Push(e, ReadArray(e, var, 0, column));
}

void OpReadArray2d(Engine& e) {
  const uint32_t var = FetchVarNumber(e);
  const int32_t column = Pop(e);
  const int32_t row = Pop(e);
  Push(e, ReadArray(e, var, row, column));
}

void OpWriteArray(Engine& e) {
  const uint32_t var = FetchVarNumber(e);
  // The value is pushed last, so it comes off first, then the column, and for 2-D writes then the
  // row.
  const int32_t value = Pop(e);
  const int32_t column = Pop(e);
  WriteArray(e, var, 0, column, value);
}

void OpWriteArray2d(Engine& e) {
  const uint32_t var = FetchVarNumber(e);
  const int32_t value = Pop(e);
  const int32_t column = Pop(e);
  const int32_t row = Pop(e);
  WriteArray(e, var, row, column, value);
}

void OpIncArray(Engine& e) {
  const uint32_t var = FetchVarNumber(e);
  const int32_t column = Pop(e);
  // The sum is taken in 64 bits and wrapped to 32, so the largest int32 plus 1 does not overflow
  // in C++.
  WriteArray(e, var, 0, column, WrapToInt32(static_cast<int64_t>(ReadArray(e, var, 0, column)) + 1));
}

void OpDecArray(Engine& e) {
  const uint32_t var = FetchVarNumber(e);
  const int32_t column = Pop(e);
  WriteArray(e, var, 0, column, WrapToInt32(static_cast<int64_t>(ReadArray(e, var, 0, column)) - 1));
}

// --- dimensions and owners ---

void OpDimArray(Engine& e) {
  const uint8_t sub = FetchByte(e);
  const uint32_t var = FetchVarNumber(e);
  // Sub-opcode 204 frees the variable's array instead of making one. The other sub-opcodes make a
  // one-row array with columns 0..highColumn.
  if (sub == 204) {
    FreeArray(e, var);
    return;
  }
  const int32_t type = DimType(sub);
  if (!type) ReportError(e, "Illegal dim type");
  const int32_t highColumn = Pop(e);
  DimArray(e, var, type, 0, 0, 0, highColumn);
}

void OpDimArray2d(Engine& e) {
  const uint8_t sub = FetchByte(e);
  const uint32_t var = FetchVarNumber(e);
  const int32_t type = DimType(sub);
  if (!type) ReportError(e, "Illegal dim type");
  const int32_t highColumn = Pop(e);
  const int32_t highRow = Pop(e);
  DimArray(e, var, type, 0, highRow, 0, highColumn);
}

void OpRedimArray(Engine& e) {
  const uint8_t sub = FetchByte(e);
  const uint32_t var = FetchVarNumber(e);
  int32_t type = 0;
  // Only byte, int16 and int32 are accepted here. RedimArray keeps the data in place, so the new
  // bounds must need the same number of bytes. For example, int32 [0..0][0..9] (40 bytes) can
  // become int16 [0..1][0..9].
  switch (sub) {
    case 4: type = kArrayBytes; break;
    case 5: type = kArrayInt16; break;
    case 6: type = kArrayInt32; break;
    default: ReportError(e, "Illegal redim type");
  }
  const int32_t highColumn = Pop(e);
  const int32_t highRow = Pop(e);
  RedimArray(e, var, 0, highRow, 0, highColumn, type);
}

void OpArrayDimInfo(Engine& e) {
  const uint8_t sub = FetchByte(e);
  const uint32_t var = FetchVarNumber(e);
  if (sub < 1 || sub > 3) IllegalSubopcode(e, sub);
  const ArrayHeader h = VarArrayBounds(e, var);
  // Sub-opcode 2 gives the row count, and 1 or 3 the column count. For example, dim[0..4][0..9]
  // gives 5 for sub-opcode 2 and 10 for the others.
  Push(e, sub == 2 ? h.highRow - h.lowRow + 1 : h.highColumn - h.lowColumn + 1);
}

void OpFreeArrayCount(Engine& e) { Push(e, FreeArrayCount(e)); }

// Owner -1 ties the array to the room, and the current slot ties it to the running script;
// FreeSlotArrays frees arrays by these owners.
void OpMakeArrayRoomLocal(Engine& e) { SetArrayOwner(e, Pop(e), -1); }

void OpMakeArrayLocal(Engine& e) { SetArrayOwner(e, Pop(e), e.script.currentSlot); }

void OpShuffleArray(Engine& e) {
  const uint32_t var = FetchVarNumber(e);
  const int32_t last = Pop(e);
  const int32_t first = Pop(e);
  ShuffleArray(e, var, first, last);
}

// The deck: element 0 is the position of the next card, elements 1..n the cards.
void OpPickVarRandom(Engine& e) {
  const uint32_t var = FetchVarNumber(e);
  int32_t items[100];
  const int32_t n = PopList(e, items, 100);
  if (!HoldsArray(e, var)) {
    // A new deck has columns 0..n and holds the n popped cards in 1..n, shuffled. Element 0 is set
    // to 2 and card 1 is dealt at once.
    const int32_t handle = DimArray(e, var, kArrayInt32, 0, 0, 0, n);
    // If the variable number has its 0x8000 bit set, the new deck gets owner -1, as
    // make-array-room-local would give it; its 0x4000 bit gives it the current script's slot.
    if (var & 0x8000)
      SetArrayOwner(e, handle, -1);
    else if (var & 0x4000)
      SetArrayOwner(e, handle, e.script.currentSlot);
    for (int32_t k = 0; k < n; ++k) WriteArray(e, var, 0, k + 1, items[k]);
    ShuffleArray(e, var, 1, n);
    WriteArray(e, var, 0, 0, 2);
    Push(e, ReadArray(e, var, 0, 1));
    return;
  }
  const int32_t next = ReadArray(e, var, 0, 0);
  const int32_t last = VarArrayBounds(e, var).highColumn;
  // While the next position is still within the columns, that card is dealt and the position moves
  // on by one.
  if (next <= last) {
    WriteArray(e, var, 0, 0, next + 1);
    Push(e, ReadArray(e, var, 0, next));
    return;
  }
  // The deck is dealt: shuffle it, and never deal the last card twice in a row.
  const int32_t previous = ReadArray(e, var, 0, next - 1);
  ShuffleArray(e, var, 1, last);
  // The swap needs at least three cards (last ≥ 3); with two cards a repeat can happen. For
  // example, if the old deck ended on 7 and the shuffle puts 7 first, 7 moves to position 2.
  if (ReadArray(e, var, 0, 1) == previous && last >= 3) {
    const int32_t second = ReadArray(e, var, 0, 2);
    WriteArray(e, var, 0, 2, previous);
    WriteArray(e, var, 0, 1, second);
  }
  WriteArray(e, var, 0, 0, 2);
  Push(e, ReadArray(e, var, 0, 1));
}

void OpFindAllObjects(Engine& e) {
  const int32_t room = Pop(e);
  if (room != e.room.currentRoom) ReportError(e, "find-all-objects in current-room only");
  // The buffer is sized by the index's maximum number of room objects, and the count that comes
  // back is clamped to it.
  const int32_t capacity = std::max(0, e.index.maxima[kMaxRoomObjects]);
  std::vector<int32_t> objects(static_cast<size_t>(capacity));
  const int32_t n = std::clamp(ObjectsInRoom(e, objects.data(), capacity), 0, capacity);
  WriteVar(e, kVarTempArray, 0);
  const int32_t handle = DimArray(e, kVarTempArray, kArrayInt32, 0, 0, 0, n);
  // Element 0 holds the count and elements 1..n the objects. For example, three objects give [3,
  // a, b, c].
  WriteArray(e, kVarTempArray, 0, 0, n);
  for (int32_t k = 0; k < n; ++k) WriteArray(e, kVarTempArray, 0, k + 1, objects[static_cast<size_t>(k)]);
  Push(e, handle);
}

void OpArrayCommand(Engine& e) {
  const uint8_t sub = FetchByte(e);
  const uint32_t var = FetchVarNumber(e);
  switch (sub) {
    case 7: {
      std::string text;
      PopString(e, text, 1024);
      NewStringArray(e, var, text);
      break;
    }
    case 194:
      FormatCommand(e, var);
      break;
    case 206:
    case 207:
      ReportError(e, "array copy and cat not working yet");
    case 208:
      AssignCommand(e, var);
      break;
    case 212:
      AssignRowCommand(e, var);
      break;
    default:
      break;
  }
}

// --- strings ---

void OpCopyString(Engine& e) {
  const std::string s = PopText(e);
  // A high column of length + 2 gives length + 3 bytes, so at least two zeros follow the text.
  PushNewString(e, s, static_cast<int64_t>(s.size()) + 2);
}

void OpConcatStrings(Engine& e) {
  const std::string b = PopText(e);
  const std::string a = PopText(e);
  // A high column of the total length + 1 leaves two zero bytes after the joined text.
  PushNewString(e, a + b, static_cast<int64_t>(a.size()) + static_cast<int64_t>(b.size()) + 1);
}

void OpSubstring(Engine& e) {
  int64_t last = Pop(e);
  int64_t first = Pop(e);
  const std::string s = PopText(e);
  // A last of -1 means the whole string. Otherwise the bounds are clamped, and first > last gives
  // an empty string. For example, "hello" with first 1 and last 3 gives "ell".
  if (last == -1) {
    first = 0;
    last = Length(s) - 1;
  }
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, Length(s) - 1);
  const std::string part = first <= last ? s.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1)) : "";
  PushNewString(e, part, static_cast<int64_t>(part.size()) + 2);
}

void OpCompareStrings(Engine& e) {
  const std::string b = PopText(e);
  const std::string a = PopText(e);
  const int c = a.compare(b);  // char_traits<char> compares as unsigned bytes
  // The comparison is reduced to -1, 0 or 1.
  Push(e, c < 0 ? -1 : c > 0 ? 1 : 0);
}

void OpStringLength(Engine& e) { Push(e, Length(PopText(e))); }

void OpStringWidth(Engine& e) {
  int64_t last = Pop(e);
  int64_t first = Pop(e);
  const std::string s = PopText(e);
  // Any last value whose low 16 bits are all set, such as -1 or 0xFFFF, means the whole string.
  // The width is the sum of glyph advances from first to last inclusive.
  if ((last & 0xFFFF) == 0xFFFF) {
    first = 0;
    last = Length(s) - 1;
  }
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, Length(s) - 1);
  int64_t width = 0;
  for (int64_t i = first; i <= last; ++i) width += CharWidth(e, s, i);
  Push(e, WrapToInt32(width));
}

void OpStringFitWidth(Engine& e) {
  const int32_t width = Pop(e);
  const int32_t first = Pop(e);
  const std::string s = PopText(e);
  int64_t sum = 0;
  // This returns the first index at which the running width, counted from first, reaches the
  // limit, or the length if it never does. For example, with glyphs 5 wide, first 0 and width 12,
  // the sums are 5, 10 and 15, so the result is 2.
  for (int32_t i = std::clamp(first, 0, Length(s)); i < Length(s); ++i) {
    sum += CharWidth(e, s, i);
    if (sum >= width) {
      Push(e, i);
      return;
    }
  }
  Push(e, Length(s));
}

// Index `length` is the text's terminating 0.
void OpFindInString(Engine& e) {
  const int32_t ch = Pop(e);
  const int32_t last = Pop(e);
  const int32_t first = Pop(e);
  const std::string s = PopText(e);
  const int32_t length = Length(s);
  const int32_t from = std::clamp(first, 0, length);
  // A negative last searches up to and including the terminator. The search runs backwards when
  // first is past last: "abc" from 2 to 0 for 'a' checks 2, 1 and 0 and gives 0. A ch of 0 finds
  // the terminator at index length.
  const int32_t to = last < 0 ? length : std::min(last, length);
  auto at = [&](int32_t i) { return i < length ? static_cast<int32_t>(static_cast<uint8_t>(s[static_cast<size_t>(i)])) : 0; };
  const int32_t step = from < to ? 1 : -1;
  for (int32_t i = from;; i += step) {
    if (at(i) == ch) {
      Push(e, i);
      return;
    }
    if (i == to) break;
  }
  Push(e, -1);
}

void OpArrayToNumber(Engine& e) { Push(e, ParseNumber(PopText(e))); }

}  // namespace qm
