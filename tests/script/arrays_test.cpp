/*
 * Tests the script engine's arrays through the bytecode interpreter and through the direct C++
 * calls. Each test assembles opcodes with Script, runs them as a global script through
 * ArrayTest::Run, and then inspects variables, glob sizes and array headers. DimArray, WriteArray
 * and ReadArray set up or check state directly. Fatal turns a FatalError into its message and
 * resets the scheduler, so the next run starts clean. Array globs here carry a 20-byte header
 * before their elements, and a handle is an array number tagged with kArrayTag.
 */
#include "script/arrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "script/interpreter.h"
#include "script/opcodes.h"
#include "support/game_fixture.h"
#include "text/charset_fixture.h"
#include "text/text.h"

namespace qm {
namespace {

constexpr int32_t kScript = 3;  // the scratch script the tests run

// Script code by opcode name.
struct Script {
  // The assembled bytecode, in the order the builders append it; Run appends end-script and copies
  // it after the 8-byte script header.
  Bytes b;
  Script& op(const char* name) {
    // An unknown name fails the test but still emits a byte 0, so the operand bytes that follow
    // keep their offsets.
    const OpcodeInfo* info = OpcodeByName(name);
    EXPECT_TRUE(info) << name;
    b.push_back(info ? info->number : 0);
    return *this;
  }
  Script& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // Writes the low 16 bits little-endian: 300 becomes the bytes 0x2C, 0x01, and any higher bits
  // are dropped.
  Script& u16(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Script& push(int32_t v) {
    op("push-dword");
    // The value goes out low byte first; the cast to unsigned makes the shifts well defined for
    // negative values, so -1 gives four 0xFF bytes.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  Script& pushVar(uint32_t var) { return op("push-var").u16(var); }
  // Pushes each item and then the count, so the count ends on top of the stack: {1, 2, 3} pushes
  // 1, 2, 3 and then 3.
  Script& list(std::initializer_list<int32_t> items) {
    for (int32_t v : items) push(v);
    return push(static_cast<int32_t>(items.size()));
  }
  // A literal on the string stack, then -1 naming it.
  Script& text(const std::string& s) {
    op("push-string");
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return push(-1);
  }
  // Opcode, one sub-opcode byte and a 16-bit variable number: four bytes in all, which DimInfo
  // relies on when it checks the pc.
  Script& sub(const char* name, uint8_t sub, uint32_t var) { return op(name).u8(sub).u16(var); }
};

// Each test gets a fresh engine with a small loaded game; count holds how many array globs it has,
// used to exhaust the numbers and to check free-array-count.
struct ArrayTest : ::testing::Test {
  test::TestEngine t{0};
  Engine& e = *t;
  int32_t count = 0;

  void SetUp() override {
    // Charset 1: every capital letter one row of 8 pixels, for the string widths.
    std::map<int, test::GlyphPicture> glyphs;
    // With 8 pixels per letter, three letters of CASTLE measure 24 and the whole word 48 in
    // StringOpcodes.
    for (int c = 'A'; c <= 'Z'; ++c) glyphs[c] = {0, 0, {"11111111"}, {}};
    GameBuilder g = test::SmallGame();
    g.SetMax(kMaxCharsets, 2).AddGlob(kGlobCharset, 1, test::MakeCharset(1, 8, {}, glyphs), 1);
    test::LoadGame(t, g);
    count = GlobCount(e, kGlobArray);
    // A fixed seed keeps the shuffles and deals reproducible from test to test.
    e.script.randomSeed = 1;
  }
  void TearDown() override { FreeHeap(e); }

  // Runs the code as a global script (ended by end-script) and returns what it left on the stack.
  std::vector<int32_t> Run(Script code) {
    code.op("end-script");
    // The glob is the 8-byte header plus the code: a 5-byte program with end-script makes a
    // 13-byte glob, and that total goes big-endian into bytes 4 to 7.
    const int32_t size = 8 + static_cast<int32_t>(code.b.size());
    uint8_t* p = AllocateGlob(e, kGlobScript, kScript, size);
    p[0] = 'S', p[1] = 'C', p[2] = 'R', p[3] = 'P';
    WriteBE32(p + 4, static_cast<uint32_t>(size));
    std::copy(code.b.begin(), code.b.end(), p + 8);
    // The stack is emptied before and after the run, so the returned vector holds only what this
    // code left.
    e.script.sp = 0;
    // The results are read right after this call, so the script has run to its end-script by the
    // time it returns.
    StartGlobalScript(e, kScript, 0, 0, nullptr);
    std::vector<int32_t> out(e.script.stack, e.script.stack + e.script.sp);
    e.script.sp = 0;
    return out;
  }
  int32_t Run1(const Script& code) {
    const std::vector<int32_t> out = Run(code);
    // Fails the test unless exactly one value was left; on an empty stack it returns 0 so the
    // caller can go on.
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? 0 : out.back();
  }
  // The message of the fatal error that `fn` raises, "" when none; the scheduler is reset after it.
  template <class F>
  std::string Fatal(F&& fn) {
    try {
      fn();
    } catch (const FatalError&) {
      // The message is copied first, then the scheduler and stack are reset so a script cut off by
      // the error does not carry into the next Run.
      const std::string text = e.errors.errorText;
      ResetScriptState(e);
      e.script.sp = 0;
      return text;
    }
    // No error gives the empty string, which the tests compare against with EXPECT_NE.
    return {};
  }
  std::string RunFatal(const Script& code) {
    return Fatal([&] { Run(code); });
  }
  std::string Text(int32_t handle) {
    std::string s;
    // ArrayText clears s on failure, so a handle that is not readable fails the test and yields an
    // empty string.
    EXPECT_TRUE(ArrayText(e, handle, s));
    return s;
  }
  // Strips the tag bits, leaving the number used for glob lookups and for arrayLocalScript.
  int32_t Number(int32_t handle) { return handle & kArrayNumberMask; }
  // Raw address of the glob, header included, so tests can read element bytes from offset 20 or
  // damage the header.
  uint8_t* Glob(int32_t handle) { return GetRawGlobAddr(e, kGlobArray, Number(handle)); }
  int32_t Var(uint32_t n) { return ReadVar(e, n); }
};

// Ten elements (columns 0..9) plus the 20-byte header: sub-opcodes 2, 3, 4 and 7 give 1-byte
// elements, 5 gives 2-byte ones and 6 gives 4-byte ones.
TEST_F(ArrayTest, DimSubopcodesGiveTypesAndSizes) {
  struct Case {
    uint8_t sub;
    int32_t type, bytes;
  } cases[] = {{2, 3, 10}, {3, 3, 10}, {4, 3, 10}, {5, 5, 20}, {6, 6, 40}, {7, 4, 10}};
  for (const Case& c : cases) {
    Run(Script().push(9).sub("dim-array", c.sub, 60));
    const int32_t h = Var(60);
    EXPECT_EQ(h & kArrayTag, kArrayTag) << int(c.sub);
    // The handle is only the tag plus the number; no other bits are set.
    EXPECT_EQ(h & ~kArrayTag, Number(h));
    EXPECT_GE(Number(h), 1);
    EXPECT_EQ(GetGlobHeapSize(e, kGlobArray, Number(h)), 20 + c.bytes) << int(c.sub);
    ArrayHeader a;
    ASSERT_TRUE(ArrayBounds(e, h, a));
    EXPECT_EQ(a.type, c.type);
    EXPECT_EQ(a.highColumn, 9);
    EXPECT_EQ(a.highRow, 0);
  }
  EXPECT_EQ(RunFatal(Script().push(9).sub("dim-array", 8, 60)), "Illegal dim type");
  EXPECT_EQ(RunFatal(Script().push(1).push(9).sub("dim-array-2d", 204, 60)), "Illegal dim type");
  // Sub-opcode 204 of dim-array pops no size and leaves variable 60 at 0, while the same
  // sub-opcode on dim-array-2d is refused.
  Run(Script().sub("dim-array", 204, 60));
  EXPECT_EQ(Var(60), 0);
}

// Dimming variable 60 again frees its old array before allocating, so the same number comes back
// and the free count is unchanged; the new glob is 20 + 4 one-byte elements = 24.
TEST_F(ArrayTest, RedimensionFreesTheOldArrayFirst) {
  const int32_t first = DimArray(e, 60, 6, 0, 0, 0, 3);
  const int32_t freeBefore = FreeArrayCount(e);
  EXPECT_EQ(DimArray(e, 60, 3, 0, 0, 0, 3), first);  // the number is reused at once
  EXPECT_EQ(FreeArrayCount(e), freeBefore);
  EXPECT_EQ(GetGlobHeapSize(e, kGlobArray, Number(first)), 24);
  // The free-array-count opcode agrees, giving count - 2 while variable 60 holds one array.
  EXPECT_EQ(Run1(Script().op("free-array-count")), count - 2);
}

TEST_F(ArrayTest, ElementsAreStoredRowByRow) {
  // Rows 0..1 by columns 0..2 of 4-byte elements: 6 elements, 24 data bytes.
  const int32_t h = DimArray(e, 60, 6, 0, 1, 0, 2);
  EXPECT_EQ(GetGlobHeapSize(e, kGlobArray, Number(h)), 20 + 24);
  // Pushes row 1, column 2 and the value; element (1, 2) is index 1 * 3 + 2 = 5, so its
  // little-endian bytes start at 20 + 5 * 4.
  Run(Script().push(1).push(2).push(0x11223344).op("write-array-2d").u16(60));
  EXPECT_EQ(ReadLE32(Glob(h) + 20 + 5 * 4), 0x11223344u);
  EXPECT_EQ(Run1(Script().push(1).push(2).op("read-array-2d").u16(60)), 0x11223344);

  struct Case {
    int32_t type, written, read;
  } cases[] = {{3, -1, 255}, {4, 0x141, 0x41}, {5, 0x18000, -32768}, {5, 0x7FFF, 0x7FFF}, {6, INT_MIN, INT_MIN}};
  for (const Case& c : cases) {
    // Each DimArray replaces the array in variable 61, so the loop ends with the type 6 array that
    // the inc and dec opcodes below use.
    DimArray(e, 61, c.type, 0, 0, 0, 1);
    WriteArray(e, 61, 0, 1, c.written);
    EXPECT_EQ(ReadArray(e, 61, 0, 1), c.read) << c.type << " " << c.written;
    EXPECT_EQ(ReadArray(e, 61, 0, 0), 0);
  }
  // inc-array and dec-array each pop a column and leave nothing: column 1 goes from INT_MIN to
  // INT_MIN + 1, and column 0 from 0 to -1.
  EXPECT_EQ(Run(Script().push(1).op("inc-array").u16(61).push(0).op("dec-array").u16(61)).size(), 0u);
  EXPECT_EQ(ReadArray(e, 61, 0, 1), INT_MIN + 1);
  EXPECT_EQ(ReadArray(e, 61, 0, 0), -1);
}

TEST_F(ArrayTest, RedimKeepsTheBytesWhenTheSizeAgrees) {
  const int32_t h = DimArray(e, 60, 6, 0, 1, 0, 2);
  for (int32_t i = 0; i < 6; ++i) WriteArray(e, 60, i / 3, i % 3, 100 + i);
  // Rows 0..2 by columns 0..1 is still 6 int32 elements, 24 bytes, so the values 100..105 stay in
  // order, now two per row.
  Run(Script().push(2).push(1).sub("redim-array", 6, 60));
  ArrayHeader a;
  ASSERT_TRUE(ArrayBounds(e, h, a));
  EXPECT_EQ(a.highRow, 2);
  EXPECT_EQ(a.highColumn, 1);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(ReadArray(e, 60, i / 2, i % 2), 100 + i);
  // 3 by 3 elements of 4 bytes is 36, not 24, so the bytes cannot be kept and the redim is fatal.
  EXPECT_EQ(RunFatal(Script().push(2).push(2).sub("redim-array", 6, 60)),
            "array " + std::to_string(Number(h)) + " redim mismatch from 24 to 36");
  EXPECT_EQ(RunFatal(Script().push(2).push(2).sub("redim-array", 7, 60)), "Illegal redim type");
  // Variable 61 was never dimmed.
  EXPECT_EQ(RunFatal(Script().push(0).push(0).sub("redim-array", 4, 61)), "Reference to zeroed array pointer");
  // 24 bytes as bytes: 4 rows of 6.
  Run(Script().push(3).push(5).sub("redim-array", 4, 60));
  // The first byte of the little-endian int 100 reads back as 100 once the elements are bytes.
  EXPECT_EQ(ReadArray(e, 60, 0, 0), 100);
}

// Each size is checked by its true value, so a product that wraps to 0, or to a size that would
// match, is still refused.
TEST_F(ArrayTest, SizesThatWrapIn32BitsAreRefused) {
  // 32 bits x 2^30 columns is 2^32 bytes: 0 when wrapped.
  EXPECT_EQ(Fatal([&] { DimArray(e, 60, 6, 0, 0, 0, 0x3FFFFFFF); }),
            "Array dim[0...0][0...1073741823] too large (more than 3999980 data bytes)");
  EXPECT_EQ(Fatal([&] { DimArray(e, 60, 3, 0, 0x7FFFFFFE, 0, 0x7FFFFFFE); }),
            "Array dim[0...2147483646][0...2147483646] too large (more than 3999980 data bytes)");
  // The largest glob passes the size check (and then needs more heap than the test has).
  EXPECT_EQ(Fatal([&] { DimArray(e, 60, 3, 0, 0, 0, 3999979); }).rfind("OUT OF MEMORY", 0), 0u);
  // One more column is one byte over the limit.
  EXPECT_EQ(Fatal([&] { DimArray(e, 60, 3, 0, 0, 0, 3999980); }),
            "Array dim[0...0][0...3999980] too large (more than 3999980 data bytes)");
  // A 4-byte array redimensioned to 2^30 + 1 columns: 4 bytes once wrapped.
  const int32_t h = DimArray(e, 61, 6, 0, 0, 0, 0);
  // The wrapped size equals the old one, yet the message reports the true size as more than the
  // limit, so no match is made.
  EXPECT_EQ(Fatal([&] { RedimArray(e, 61, 0, 0, 0, 0x40000000, 6); }),
            "array " + std::to_string(Number(h)) + " redim mismatch from 4 to more than 3999980");
  // High bounds below the low bounds are refused as out of bounds.
  EXPECT_EQ(Fatal([&] { RedimArray(e, 61, 0, -2, 0, -2, 6); }), "Array dim[0...-2][0...-2] out of bounds");
}

TEST_F(ArrayTest, FatalErrors) {
  const int32_t h = DimArray(e, 60, 3, 0, 0, 0, 2);
  const std::string n = std::to_string(Number(h));
  // Variable 62 is tagged with no glob, 63 has a number beyond the table, and 64 is untagged. The
  // first number in each message names the call: 1 for reads, 2 for writes, 4 for dim and free, 5
  // for owners.
  e.vars.globals[62] = kArrayTag | 5;  // no glob 5
  e.vars.globals[63] = kArrayTag | 100;  // beyond the array numbers
  e.vars.globals[64] = 5;
  struct Case {
    std::function<void()> fn;
    std::string message;
  } cases[] = {
      {[&] { ReadArray(e, 61, 0, 0); }, "Reference to zeroed array pointer 61"},
      {[&] { WriteArray(e, 61, 0, 0, 1); }, "Reference to zeroed array pointer 61"},
      {[&] { ReadArray(e, 60, 0, 3); }, "Array " + n + "[0][3] out of bounds, dim[0...0][0...2]"},
      {[&] { ReadArray(e, 60, -1, 0); }, "Array " + n + "[-1][0] out of bounds, dim[0...0][0...2]"},
      {[&] { WriteArray(e, 60, 1, 0, 1); }, "Array " + std::to_string(h) + "[1][0] out of bounds, dim[0...0][0...2]"},
      {[&] { ReadArray(e, 62, 0, 0); }, "Missing array (5,62,1) reference"},
      {[&] { WriteArray(e, 62, 0, 0, 1); }, "Missing array (5,62,2) reference"},
      {[&] { ReadArray(e, 63, 0, 0); }, "Illegal array pointer (1,63," + std::to_string(kArrayTag | 100) + ")"},
      {[&] { WriteArray(e, 63, 0, 0, 0); }, "Illegal array pointer (2,63," + std::to_string(kArrayTag | 100) + ")"},
      {[&] { DimArray(e, 64, 3, 0, 0, 0, 1); }, "Illegal array pointer (4,64,5)"},
      {[&] { FreeArray(e, 63); }, "Illegal array pointer (4,63," + std::to_string(kArrayTag | 100) + ")"},
      {[&] { DimArray(e, 61, 3, 0, 0, 0, -1); }, "Array dim[0...0][0...-1] out of bounds"},
      {[&] { DimArray(e, 61, 3, 1, 0, 0, 1); }, "Array dim[1...0][0...1] out of bounds"},
      {[&] { DimArray(e, 61, 7, 0, 0, 0, 1); }, "Illegal array type 7"},
      {[&] { SetArrayOwner(e, 123, 1); }, "Illegal array pointer (5,123)"},
      {[&] { SetArrayOwner(e, kArrayTag, 1); }, "Illegal array pointer (5," + std::to_string(kArrayTag) + ")"},
      {[&] { SetArrayOwner(e, kArrayTag | 100, 1); }, "Illegal array pointer (5," + std::to_string(kArrayTag | 100) + ")"},
      {[&] { SetArrayOwner(e, -1, 1); }, "Illegal array pointer (5,-1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fatal(c.fn), c.message);
  // Handle 0 is no array, so SetArrayOwner does nothing, raises no error, and h keeps no owner.
  SetArrayOwner(e, 0, 1);  // nothing
  EXPECT_EQ(e.index.arrayLocalScript[Number(h)], 0);
  // Every number taken.
  EXPECT_EQ(Fatal([&] {
              // Each pass dims into variable 0 and then clears it, so the next DimArray frees
              // nothing; with variable 60 already holding one array, the numbers run out before
              // the loop ends.
              for (int32_t i = 0; i < count; ++i) {
                DimArray(e, 0, 3, 0, 0, 0, 0);
                WriteVar(e, 0, 0);  // keeps it
              }
            }),
            "Out of array pointers");
}

TEST_F(ArrayTest, DimInfo) {
  // Rows 0..2 by columns 0..3 of 2-byte elements; the three sub-opcodes report 4, 3 and 4.
  DimArray(e, 60, 5, 0, 2, 0, 3);
  EXPECT_EQ(Run(Script().sub("array-dim-info", 1, 60).sub("array-dim-info", 2, 60).sub("array-dim-info", 3, 60)),
            (std::vector<int32_t>{4, 3, 4}));
  // An unknown sub-opcode still takes its variable number.
  EXPECT_EQ(RunFatal(Script().sub("array-dim-info", 9, 60)), "Illegal subopcode 99,9");
  // The pc stops just past the 4-byte instruction after the 8-byte header, showing the variable
  // operand was read before the error.
  EXPECT_EQ(e.script.pc, 8 + 4);
  EXPECT_EQ(RunFatal(Script().sub("array-dim-info", 1, 61)), "Reference to zeroed array pointer 61");
}

// Each case dims a fresh 4-element byte array and overwrites one 32-bit header field; every access
// path must then fail, and reads must report the array as damaged.
TEST_F(ArrayTest, DamagedHeadersAreFatalOnAccess) {
  struct Case {
    int offset;
    int32_t value;
  } cases[] = {{8, 1000}, {16, 1}, {0, 9}, {0, 6}, {12, -1}, {4, 4}, {8, INT_MAX}};
  for (const Case& c : cases) {
    const int32_t h = DimArray(e, 60, 3, 0, 0, 0, 3);  // 4 bytes
    WriteLE32(Glob(h) + c.offset, static_cast<uint32_t>(c.value));
    const std::string message = Fatal([&] { ReadArray(e, 60, 0, 0); });
    EXPECT_EQ(message.rfind("Array " + std::to_string(Number(h)) + " is damaged", 0), 0u) << c.offset << ": " << message;
    EXPECT_NE(Fatal([&] { WriteArray(e, 60, 0, 0, 1); }), "");
    EXPECT_NE(Fatal([&] { ArrayData(e, h); }), "");
    std::string s;
    EXPECT_NE(Fatal([&] { ArrayText(e, h, s); }), "");
    EXPECT_NE(Fatal([&] { ShuffleArray(e, 60, 0, 3); }), "");
  }
}

TEST_F(ArrayTest, StringOpcodes) {
  // Six letters plus a terminating 0 make 7 data bytes.
  const int32_t castle = NewStringArray(e, 50, "CASTLE");
  EXPECT_EQ(GetGlobHeapSize(e, kGlobArray, Number(castle)), 20 + 7);
  auto s = [] { return Script().pushVar(50); };
  struct Sub {
    int32_t first, last;
    std::string text;
  } subs[] = {{1, 3, "AST"}, {0, -1, "CASTLE"}, {3, -1, "CASTLE"}, {4, 100, "LE"}, {-3, 1, "CA"}, {4, 2, ""}, {9, 12, ""}};
  for (const Sub& c : subs) {
    const int32_t h = Run1(s().push(c.first).push(c.last).op("substring"));
    EXPECT_EQ(Text(h), c.text) << c.first << ".." << c.last;
    // Each result is also left in variable 0.
    EXPECT_EQ(h, Var(0));
    ArrayHeader a;
    ASSERT_TRUE(ArrayBounds(e, h, a));
    // The result array is two columns longer than its text, so AST gets a high column of 5.
    EXPECT_EQ(a.highColumn, static_cast<int32_t>(c.text.size()) + 2);
  }
  struct Find {
    int32_t first, last, ch, index;
  } finds[] = {{0, 5, 'T', 3},  {5, 0, 'T', 3},   {0, 5, 'X', -1}, {-4, -1, 'E', 5}, {0, 100, 'E', 5},
               {100, 0, 'C', 0}, {2, 2, 'S', 2},  {2, 2, 'A', -1}, {4, 0, 'A', 1},   {0, -1, 0, 6}};
  for (const Find& c : finds)
    EXPECT_EQ(Run1(s().push(c.first).push(c.last).push(c.ch).op("find-in-string")), c.index)
        << c.first << ".." << c.last << " " << c.ch;
  // string-width measures with the current charset, so charset 1 is selected first.
  SetCurrentCharset(e, 1);
  struct Width {
    int32_t first, last, width;
  } widths[] = {{1, 3, 24}, {0, -1, 48}, {0, 0xFFFF, 48}, {-5, 100, 48}, {4, 2, 0}};
  for (const Width& c : widths) EXPECT_EQ(Run1(s().push(c.first).push(c.last).op("string-width")), c.width);
  struct Fit {
    int32_t first, width, index;
  } fits[] = {{0, 20, 2}, {0, 1000, 6}, {4, 8, 4}, {-2, 9, 1}, {50, 1, 6}};
  for (const Fit& c : fits) EXPECT_EQ(Run1(s().push(c.first).push(c.width).op("string-fit-width")), c.index);
  EXPECT_EQ(Run1(s().op("string-length")), 6);

  const int32_t copy = Run1(s().op("copy-string"));
  EXPECT_EQ(Text(copy), "CASTLE");
  ArrayHeader a;
  ASSERT_TRUE(ArrayBounds(e, copy, a));
  // copy-string allocates two columns beyond the text, while concat-strings below allocates one:
  // 10 letters, high column 11.
  EXPECT_EQ(a.highColumn, 8);
  NewStringArray(e, 51, "GATE");
  const int32_t both = Run1(s().pushVar(51).op("concat-strings"));
  EXPECT_EQ(Text(both), "CASTLEGATE");
  ASSERT_TRUE(ArrayBounds(e, both, a));
  EXPECT_EQ(a.highColumn, 11);
  // A zero handle on the stack is rejected like a zeroed variable.
  EXPECT_EQ(RunFatal(Script().push(0).op("copy-string")), "Reference to zeroed array pointer");
}

TEST_F(ArrayTest, CompareAndNumbers) {
  struct Case {
    std::string a, b;
    int32_t result;
  } cases[] = {{"ABC", "ABD", -1}, {"ABC", "ABC", 0}, {"\xE9", "A", 1}, {"AB", "ABC", -1}, {"", "", 0}};
  for (const Case& c : cases) {
    NewStringArray(e, 50, c.a);
    NewStringArray(e, 51, c.b);
    EXPECT_EQ(Run1(Script().pushVar(50).pushVar(51).op("compare-strings")), c.result) << c.a << " " << c.b;
  }
  struct Number {
    std::string text;
    int32_t value;
  } numbers[] = {{"-42x", -42}, {"  17", 17}, {"abc", 0}, {"+5", 5}, {"4294967297", 1}};
  for (const Number& c : numbers) {
    NewStringArray(e, 50, c.text);
    EXPECT_EQ(Run1(Script().pushVar(50).op("array-to-number")), c.value) << c.text;
  }
}

// The result is built in variable 0, which may hold the operands themselves.
TEST_F(ArrayTest, OperandsInVariableZeroSurviveTheResult) {
  NewStringArray(e, 0, "CASTLE");
  // Each result replaces variable 0 while its operand came from there; concat then reads AST twice
  // from the same array.
  EXPECT_EQ(Text(Run1(Script().pushVar(0).op("copy-string"))), "CASTLE");
  EXPECT_EQ(Text(Run1(Script().pushVar(0).push(1).push(3).op("substring"))), "AST");
  EXPECT_EQ(Text(Run1(Script().pushVar(0).pushVar(0).op("concat-strings"))), "ASTAST");
  // Other arrays fill the heap around it, so the new glob lands elsewhere.
  for (int v = 60; v < 63; ++v) NewStringArray(e, static_cast<uint32_t>(v), std::string(100, 'x'));
  // With the heap crowded, the concatenation still sees ASTAST intact in variable 0.
  EXPECT_EQ(Text(Run1(Script().pushVar(0).pushVar(60).op("concat-strings"))), "ASTAST" + std::string(100, 'x'));
}

TEST_F(ArrayTest, ArrayCommandStringsAndFormat) {
  // Sub-opcode 7 turns the literal on the string stack into a type 4 byte array whose high column
  // is the text length, 5 for HELLO.
  Run(Script().text("HELLO").sub("array-command", 7, 60));
  EXPECT_EQ(Text(Var(60)), "HELLO");
  ArrayHeader a;
  ASSERT_TRUE(ArrayBounds(e, Var(60), a));
  EXPECT_EQ(a.type, 4);
  EXPECT_EQ(a.highColumn, 5);

  const int32_t xy = NewStringArray(e, 61, "XY");
  const int32_t abc = DimArray(e, 62, 4, 0, 0, 0, 2);  // "ABC" with no 0
  for (int i = 0; i < 3; ++i) WriteArray(e, 62, 0, i, 'A' + i);
  struct Case {
    std::string format;
    int32_t value;
    std::vector<int32_t> items;
    std::string text;
  } cases[] = {
      {"A%dB%sC", 7, {xy}, "A7BXYC"},
      {"%d,%d,%d|%s|", -3, {}, "-3,0,0||"},  // more placeholders than values
      {"%s.%s", 0, {abc}, "(NULLSTR).ABC"},
      {"100%% %x %", 1, {2}, "100%% %x %"},
  };
  // %d takes the value once and then 0s. %s takes the handles in order, shows a 0 handle as
  // (NULLSTR) and reads an array with no terminating 0 to its end. %% and unknown or trailing %
  // are copied as they are.
  for (const Case& c : cases) {
    // The format, the %d value, the %s handles and their count are pushed in that order before
    // sub-opcode 194 writes the result to variable 63.
    Script code = Script().text(c.format).push(c.value);
    for (int32_t v : c.items) code.push(v);
    code.push(static_cast<int32_t>(c.items.size())).sub("array-command", 194, 63);
    Run(code);
    EXPECT_EQ(Text(Var(63)), c.text) << c.format;
  }
  EXPECT_EQ(RunFatal(Script().sub("array-command", 206, 60)), "array copy and cat not working yet");
  EXPECT_EQ(RunFatal(Script().sub("array-command", 207, 60)), "array copy and cat not working yet");
  // Any other sub-opcode, such as 99, does nothing and leaves the stack empty.
  EXPECT_TRUE(Run(Script().sub("array-command", 99, 60)).empty());
}

TEST_F(ArrayTest, ArrayCommandAssign) {
  // w1..w3, n = 3, start = 2: a new int32 array up to column 4.
  Run(Script().push(7).push(8).push(9).push(3).push(2).sub("array-command", 208, 60));
  ArrayHeader a;
  ASSERT_TRUE(ArrayBounds(e, Var(60), a));
  EXPECT_EQ(a.type, 6);
  // The new array spans columns 0 to start + n - 1 = 4; the columns before start stay 0.
  EXPECT_EQ(a.highColumn, 4);
  std::vector<int32_t> got;
  for (int i = 0; i <= 4; ++i) got.push_back(ReadArray(e, 60, 0, i));
  EXPECT_EQ(got, (std::vector<int32_t>{0, 0, 7, 8, 9}));
  // Into an existing array.
  Run(Script().push(5).push(1).push(0).sub("array-command", 208, 60));
  EXPECT_EQ(ReadArray(e, 60, 0, 0), 5);
  // A negative count, or one larger than what is on the stack, is refused; only the single value 1
  // sits below the count here.
  EXPECT_EQ(RunFatal(Script().push(1).push(-1).push(0).sub("array-command", 208, 60)),
            "Array assignment of -1 values with 1 on the stack");
  EXPECT_EQ(RunFatal(Script().push(1).push(2).push(0).sub("array-command", 208, 60)),
            "Array assignment of 2 values with 1 on the stack");

  // Sub-opcode 212 takes a row and then a list, and needs an array already dimmed into variable
  // 61.
  EXPECT_EQ(RunFatal(Script().push(1).list({1, 2}).sub("array-command", 212, 61)),
            "Must DIM a two dimentional array before assigning");
  DimArray(e, 61, 5, 0, 1, 0, 2);
  // Writes 4, 5 and 6 into row 1, columns 0..2, leaving row 0 untouched; four values overflow the
  // three columns and are fatal.
  Run(Script().push(1).list({4, 5, 6}).sub("array-command", 212, 61));
  EXPECT_EQ(ReadArray(e, 61, 1, 0), 4);
  EXPECT_EQ(ReadArray(e, 61, 1, 2), 6);
  EXPECT_EQ(ReadArray(e, 61, 0, 2), 0);
  EXPECT_NE(RunFatal(Script().push(1).list({4, 5, 6, 7}).sub("array-command", 212, 61)), "");
}

// For several seeds, each group of three deals is a permutation of 1..3, and the first card of a
// group never repeats the last card of the group before.
TEST_F(ArrayTest, PickVarRandomDealsEveryCardBeforeARepeat) {
  for (uint32_t seed : {1u, 2u, 77u, 12345u}) {
    e.script.randomSeed = seed;
    // Clearing variable 70 makes each seed start without a deck.
    WriteVar(e, 70, 0);
    std::vector<int32_t> dealt;
    for (int i = 0; i < 30; ++i) {
      dealt.push_back(Run1(Script().list({1, 2, 3}).op("pick-var-random").u16(70)));
      // The shuffles draw the deck's element numbers 1..3 into variable 5.
      ASSERT_GE(Var(kVarLastRandom), 1) << "seed " << seed << " deal " << i;
      ASSERT_LE(Var(kVarLastRandom), 3) << "seed " << seed << " deal " << i;
    }
    for (size_t round = 0; round < dealt.size(); round += 3) {
      std::vector<int32_t> hand(dealt.begin() + static_cast<long>(round), dealt.begin() + static_cast<long>(round) + 3);
      std::sort(hand.begin(), hand.end());
      EXPECT_EQ(hand, (std::vector<int32_t>{1, 2, 3})) << "seed " << seed << " round " << round;
      if (round > 0) {
        EXPECT_NE(dealt[round], dealt[round - 1]) << "seed " << seed << " round " << round;
      }
    }
  }
  // A deck kept in a local variable lives as long as its script.
  const int32_t before = FreeArrayCount(e);
  // pop drops the dealt card; once the script ends the deck is freed, so the free count returns to
  // where it was.
  Run(Script().list({1, 2}).op("pick-var-random").u16(0x4003).op("pop"));
  EXPECT_EQ(FreeArrayCount(e), before);
}

TEST_F(ArrayTest, OwnersFreeArraysWithTheirScriptOrRoom) {
  // make-array-local ties the array to the running script, so it is freed when the script ends;
  // variable 70 keeps the handle, but no data is found and the owner entry is cleared.
  Run(Script().push(3).sub("dim-array", 6, 70).pushVar(70).op("make-array-local"));
  const int32_t h = Var(70);
  EXPECT_NE(h, 0);  // the stale handle stays
  EXPECT_EQ(ArrayData(e, h), nullptr);
  EXPECT_EQ(e.index.arrayLocalScript[Number(h)], 0);

  // make-array-room-local sets owner -1. FreeSlotArrays frees only arrays of the slot it is given,
  // so 0 leaves this one and -1 frees it.
  Run(Script().push(3).sub("dim-array", 6, 71).pushVar(71).op("make-array-room-local"));
  const int32_t r = Var(71);
  EXPECT_EQ(e.index.arrayLocalScript[Number(r)], -1);
  FreeSlotArrays(e, 0);
  EXPECT_NE(ArrayData(e, r), nullptr);
  FreeSlotArrays(e, -1);
  EXPECT_EQ(ArrayData(e, r), nullptr);
  EXPECT_EQ(e.index.arrayLocalScript[Number(r)], 0);

  // A number taken again starts with no owner.
  const int32_t g = DimArray(e, 72, 3, 0, 0, 0, 0);
  SetArrayOwner(e, g, 5);
  NukeGlob(e, kGlobArray, Number(g));
  EXPECT_EQ(DimArray(e, 73, 3, 0, 0, 0, 0), g);
  EXPECT_EQ(e.index.arrayLocalScript[Number(g)], 0);
  // FreeArray clears the variable as well as freeing the glob.
  FreeArray(e, 73);
  EXPECT_EQ(Var(73), 0);
  EXPECT_EQ(ArrayData(e, g), nullptr);
}

// Variable 0 keeps the last array an instruction made until the next one
// frees it. When that array went another way first, its number may belong to a
// new array by then, which must survive the next temporary.
TEST_F(ArrayTest, ATemporaryFreedElsewhereIsNotFreedAgainUnderItsNewOwner) {
  // The temporary in variable 0 is freed either with its owning slot or through variable 70.
  // Either way variable 0 is cleared, so the next temporary does not free the array that has since
  // taken the same number.
  for (const bool byScript : {false, true}) {
    SCOPED_TRACE(byScript ? "freed with its script" : "freed through another variable");
    const int32_t temp = DimArray(e, 0, 4, 0, 0, 0, 3);
    WriteVar(e, 70, temp);
    if (byScript) {
      SetArrayOwner(e, temp, 5);
      FreeSlotArrays(e, 5);
    } else {
      FreeArray(e, 70);
    }
    EXPECT_EQ(Var(0), 0);
    const int32_t kept = DimArray(e, 71, 4, 0, 0, 0, 3);
    ASSERT_EQ(Number(kept), Number(temp));  // the same number, taken again
    const int32_t next = DimArray(e, 0, 4, 0, 0, 0, 3);  // the next temporary
    EXPECT_NE(ArrayData(e, kept), nullptr);
    EXPECT_NE(Number(next), Number(kept));  // a number of its own, not the kept array's
    FreeArray(e, 71);
    FreeArray(e, 0);
  }
}

TEST_F(ArrayTest, ShuffleKeepsTheElements) {
  // Ten 2-byte values; shuffling columns 2..8 leaves columns 0, 1 and 9 alone. With seed 1 the
  // order changes, and sorting shows no value was lost.
  DimArray(e, 60, 5, 0, 0, 0, 9);
  for (int i = 0; i < 10; ++i) WriteArray(e, 60, 0, i, i);
  Run(Script().push(2).push(8).op("shuffle-array").u16(60));
  std::vector<int32_t> got;
  for (int i = 0; i < 10; ++i) got.push_back(ReadArray(e, 60, 0, i));
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 1);
  EXPECT_EQ(got[9], 9);
  EXPECT_NE(got, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Variable 5 holds the last element number drawn: one of 2..8.
  EXPECT_GE(Var(kVarLastRandom), 2);
  EXPECT_LE(Var(kVarLastRandom), 8);
  // A span beyond the array fails at once instead of swapping for ever.
  const int32_t n = Number(Var(60));
  // INT_MAX as the last column is checked against the bounds before any swap.
  EXPECT_EQ(Fatal([&] { ShuffleArray(e, 60, 0, INT_MAX); }),
            "Array " + std::to_string(kArrayTag | n) + "[0][2147483647] out of bounds, dim[0...0][0...9]");
  ShuffleArray(e, 60, 5, 5);  // no swaps
  // First after last means nothing to do, so the missing array of variable 61 is never looked up.
  ShuffleArray(e, 61, 5, 4);  // none, and no array needed
}

TEST_F(ArrayTest, FindAllObjectsInTheCurrentRoomOnly) {
  // With current room 1, asking for room 2 is refused, and room 1 gives an int32 array in variable
  // 0 whose first element is 0 here.
  e.room.currentRoom = 1;
  EXPECT_EQ(RunFatal(Script().push(2).op("find-all-objects")), "find-all-objects in current-room only");
  const int32_t h = Run1(Script().push(1).op("find-all-objects"));
  EXPECT_EQ(h, Var(0));
  ArrayHeader a;
  ASSERT_TRUE(ArrayBounds(e, h, a));
  EXPECT_EQ(a.type, 6);
  EXPECT_EQ(ReadArray(e, 0, 0, 0), 0);
}

TEST_F(ArrayTest, QueriesOnArraysThatDoNotExist) {
  std::string s = "x";
  // Zero, a bare tag, numbers with no glob or beyond the table, and untagged values: each gives no
  // data and false, and ArrayText clears its output.
  for (int32_t h : {0, kArrayTag, kArrayTag | 7, kArrayTag | 100, -1, 12345}) {
    EXPECT_EQ(ArrayData(e, h), nullptr) << h;
    EXPECT_FALSE(ArrayText(e, h, s)) << h;
    EXPECT_EQ(s, "");
  }
}

// Arrays declared in the game index are dimmed into their variables at load time with low bounds
// 0; the fourth argument 1 gives type 3 and 2 gives type 6.
TEST(ArrayIndexTest, GlobalArraysFromTheIndex) {
  test::TestEngine t{0};
  GameBuilder g = test::SmallGame();
  g.AddArray(80, 2, 5, 1).AddArray(81, 3, 4, 2);
  test::LoadGame(t, g);
  Engine& e = *t;
  struct Case {
    uint32_t var;
    int32_t type, highRow, highColumn;
  } cases[] = {{80, 3, 2, 5}, {81, 6, 3, 4}};
  for (const Case& c : cases) {
    ArrayHeader a;
    ASSERT_TRUE(ArrayBounds(e, ReadVar(e, c.var), a));
    EXPECT_EQ(a.type, c.type);
    EXPECT_EQ(a.lowRow, 0);
    EXPECT_EQ(a.highRow, c.highRow);
    EXPECT_EQ(a.lowColumn, 0);
    EXPECT_EQ(a.highColumn, c.highColumn);
  }
  // No fixture here, so the test frees the heap itself.
  FreeHeap(e);
}

}  // namespace
}  // namespace qm
