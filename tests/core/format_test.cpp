/*
 * Checks Format, the engine's printf-style formatter. Integer conversions take 32-bit values
 * whether or not an l is given, and flags, widths and precisions behave as in printf. A conversion
 * with no argument left prints "?" instead of reading past the arguments.
 */
#include <gtest/gtest.h>

#include "core/format.h"

namespace qm {
namespace {

// 0x1FFFFFFFF has its low 32 bits all set, so it prints as -1.
TEST(Format, ConversionsTakeThirtyTwoBitValues) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {Format("[%d,%d] ", 12, -1), "[12,-1] "},
      {Format("%03d", 7), "007"},
      {Format("%ld", int64_t{0x1FFFFFFFF}), "-1"},  // only the low 32 bits count
      {Format("0x%08lx", 0x1234), "0x00001234"},
      {Format("%08x", -1), "ffffffff"},
      {Format("%-5d|", 42), "42   |"},
      {Format("%5s|%c", "ab", 'Z'), "   ab|Z"},
      {Format(".KZ%1.1s", "37"), ".KZ3"},
      {Format("100%%"), "100%"},
      {Format("Drive %c buffering speed: %d\r\n", 'D', 5), "Drive D buffering speed: 5\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, MissingArgumentsAreNeverRead) {
  // The format string is built at run time and has four conversions for three arguments, so the
  // last %d prints "?".
  EXPECT_EQ(Format(std::string("Timer %d out of range(%d)") + " (min %d, max %d)", 9, 1, 7),
            "Timer 9 out of range(1) (min 7, max ?)");
  EXPECT_EQ(Format("%s and %s", "one"), "one and ?");
}

}  // namespace
}  // namespace qm
