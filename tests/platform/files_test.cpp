/*
 * Exercises the engine's numbered file handles. PF_Open hands out handles 1 to 15 from the slots
 * in e.files, and every other PF_ call takes such a handle, with -1 standing for no file. The
 * fixture writes real files into a temporary game folder, so opens go to disk. Reads XOR bytes
 * with the low byte of the key given at open. A short read raises a failure flag that only a new
 * open clears, e.files.lastTouched records the handle used most recently, and a bad handle ends in
 * a fatal error whose text test::FatalMessage captures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/files.h"
#include "support/test_engine.h"

namespace qm {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  // Writes `bytes` into the game folder and opens it with `key`.
  int32_t OpenWith(const std::string& name, const std::string& bytes, int32_t key = 0) {
    te.dir.write(name, bytes);
    return PF_Open(e, name, "rb", key);
  }

  // te is declared before e because e is bound from *te, and members are built in declaration
  // order.
  test::TestEngine te;
  Engine& e = *te;
};

TEST_F(FilesTest, HandlesRunFromOneToFifteenAndTheLowestFreeIsReused) {
  te.dir.write("f", "x");
  // Slot 0 is never handed out, so fifteen opens fill handles 1 to 15 and the sixteenth is refused
  // with -1.
  for (int32_t want = 1; want <= 15; ++want) ASSERT_EQ(PF_Open(e, "f", "rb", 0), want);
  EXPECT_EQ(PF_Open(e, "f", "rb", 0), -1);
  EXPECT_EQ(e.files.lastTouched, 15);  // a refused open touches nothing
  EXPECT_FALSE(e.files.slots[0].inUse);

  // A successful close also returns -1; the next open then takes 7, the one slot freed.
  EXPECT_EQ(PF_Close(e, 7), -1);
  EXPECT_EQ(PF_Open(e, "f", "rb", 0), 7);
}

TEST_F(FilesTest, ModeLetters) {
  te.dir.write("data", "abc");
  // 'r' wins over 'w': "rw" reads the existing file and leaves it whole.
  const int32_t h = PF_Open(e, "data", "rw", 0);
  ASSERT_EQ(h, 1);
  char buf[3];
  EXPECT_EQ(PF_Read(e, h, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  PF_Close(e, h);
  EXPECT_EQ(te.dir.read("data"), "abc");

  // Neither letter, or a missing file to read: refused, and the slot stays free.
  EXPECT_EQ(PF_Open(e, "data", "b", 0), -1);
  EXPECT_EQ(PF_Open(e, "data", "", 0), -1);
  EXPECT_EQ(PF_Open(e, "missing", "rb", 0), -1);
  // After three refused opens, handle 1 is still free, so a refusal holds no slot.
  EXPECT_FALSE(e.files.slots[1].inUse);

  // 'w' creates or truncates; "f" and "b" change nothing.
  const int32_t w = PF_Open(e, "data", "wbf", 0);
  ASSERT_EQ(w, 1);
  PF_Close(e, w);
  // Reading the disk after the close shows the file truncated to nothing.
  EXPECT_EQ(te.dir.read("data"), "");
}

TEST_F(FilesTest, CheckedOperationsRefuseHandlesThatAreNotOpen) {
  const int32_t h = OpenWith("f", "abc");
  // The first close succeeds; closing the same handle again is fatal and names the handle.
  EXPECT_EQ(PF_Close(e, h), -1);
  EXPECT_EQ(test::FatalMessage([&] { PF_Close(e, h); }), "[0,-1] Invalid file handle 1");

  char b[4];
  // 3 was never opened, 0 and 16 lie outside 1..15, and -2 is negative but not the no-file -1;
  // each gets the same message.
  EXPECT_EQ(test::FatalMessage([&] { PF_Read(e, 3, b, 1); }), "[0,-1] Invalid file handle 3");
  EXPECT_EQ(test::FatalMessage([&] { PF_Tell(e, 0); }), "[0,-1] Invalid file handle 0");
  EXPECT_EQ(test::FatalMessage([&] { PF_Seek(e, 16, 0, 0); }), "[0,-1] Invalid file handle 16");
  EXPECT_EQ(test::FatalMessage([&] { PF_WriteByte(e, -2, 1); }), "[0,-1] Invalid file handle -2");
  // A read of nothing is not checked at all.
  EXPECT_EQ(PF_Read(e, 9, b, 0), 0);
  // A negative count is treated like zero and is not checked either.
  EXPECT_EQ(PF_Read(e, 9, b, -5), 0);
}

TEST_F(FilesTest, ReadErrorNamesThePath) {
  // The file is open for writing only, so reading it fails; the message quotes the path as passed
  // to PF_Open, not the full path.
  const int32_t h = PF_Open(e, "out.bin", "wb", 0);
  char b[4];
  EXPECT_EQ(test::FatalMessage([&] { PF_Read(e, h, b, 4); }), "[0,-1] Error (9) reading file 'out.bin'");
}

TEST_F(FilesTest, ShortReadSetsTheStickyFlagAndKeysEveryRequestedByte) {
  const int32_t h = OpenWith("f", "\x01\x02\x03\x04", 0x15A);  // only the low byte is the key
  EXPECT_EQ(PF_Failed(e, h), 0);
  uint8_t buf[10];
  std::memset(buf, 0x11, sizeof buf);
  EXPECT_EQ(PF_Read(e, h, buf, 10), 4);
  EXPECT_EQ(PF_Failed(e, h), 1);
  // The key's low byte 0x5A is XORed in: 0x01 becomes 0x5B. The six bytes past the end keep the
  // 0x11 fill and are still keyed, 0x11 ^ 0x5A = 0x4B.
  const uint8_t want[10] = {0x5B, 0x58, 0x59, 0x5E, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B};
  EXPECT_EQ(0, std::memcmp(buf, want, 10));

  // The flag stays up through later full reads and clears only with a new open.
  PF_Seek(e, h, 0, 0);
  EXPECT_EQ(PF_Read(e, h, buf, 2), 2);
  EXPECT_EQ(PF_Failed(e, h), 1);
  PF_Close(e, h);
  const int32_t again = PF_Open(e, "f", "rb", 0);
  // Reopening reuses the freed handle, and the flag starts down.
  EXPECT_EQ(again, h);
  EXPECT_EQ(PF_Failed(e, again), 0);
}

TEST_F(FilesTest, NoFileHandleIsAcceptedEverywhere) {
  // lastTouched is set by hand, so the last checks show that no call with -1 changed it.
  e.files.lastTouched = 4;
  char s[8] = "junk";
  uint8_t b[4];
  EXPECT_EQ(PF_Close(e, -1), -1);
  // For no file, the failure and end tests report 1, and PrimeAt reports 1 only for position 0.
  EXPECT_EQ(PF_Failed(e, -1), 1);
  EXPECT_EQ(PF_AtEnd(e, -1), 1);
  EXPECT_EQ(PF_Size(e, -1), 0);
  EXPECT_EQ(PF_Tell(e, -1), 0);
  EXPECT_EQ(PF_Seek(e, -1, 10, 0), 0);
  EXPECT_EQ(PF_Read(e, -1, b, 4), 0);
  EXPECT_EQ(PF_Write(e, -1, b, 4), 0);
  // Every reader returns 0, and ReadString empties the buffer to "" even though it held "junk".
  EXPECT_EQ(PF_ReadByte(e, -1), 0u);
  EXPECT_EQ(PF_ReadWordLE(e, -1), 0u);
  EXPECT_EQ(PF_ReadLongLE(e, -1), 0u);
  EXPECT_EQ(PF_ReadLongBE(e, -1), 0u);
  EXPECT_STREQ(PF_ReadString(e, -1, s, 4), "");
  EXPECT_EQ(PF_PrimeAt(e, -1, 0), 1);
  EXPECT_EQ(PF_PrimeAt(e, -1, 5), 0);
  PF_WriteByte(e, -1, 1);
  PF_WriteWordLE(e, -1, 1);
  PF_WriteLongLE(e, -1, 1);
  PF_WriteLongBE(e, -1, 1);
  EXPECT_EQ(e.files.lastTouched, 4);
  EXPECT_EQ(PF_IsLastTouched(e, -1), 0);
}

TEST_F(FilesTest, ByteOrderReaders) {
  // The 11 bytes split into one byte 0xAB, the little-endian word 34 12, the big-endian long 00 00
  // 01 00 = 256, and "ABCD".
  const int32_t h = OpenWith("f", std::string("\xAB\x34\x12\x00\x00\x01\x00" "ABCD", 11));
  EXPECT_EQ(PF_ReadByte(e, h), 0xABu);
  EXPECT_EQ(PF_ReadWordLE(e, h), 0x1234u);
  EXPECT_EQ(PF_ReadLongBE(e, h), 256u);
  EXPECT_EQ(PF_ReadLongLE(e, h), 0x44434241u);  // a block identifier in file order
  EXPECT_EQ(PF_Failed(e, h), 0);

  // A byte the end of the file withholds reads as the key byte.
  const int32_t k = OpenWith("g", "\x10", 0x5A);
  // 0x10 ^ 0x5A = 0x4A gives the low byte, and the missing second byte supplies the high byte
  // 0x5A.
  EXPECT_EQ(PF_ReadWordLE(e, k), 0x5A4Au);
  EXPECT_EQ(PF_Failed(e, k), 1);
}

TEST_F(FilesTest, WritersStoreBytesUnkeyed) {
  // The key 0x5A is given, but writes ignore it; the byte writer keeps only the low byte of 0x1FF.
  const int32_t h = PF_Open(e, "out", "wb", 0x5A);
  PF_WriteByte(e, h, 0x1FF);
  PF_WriteWordLE(e, h, 0x1234);
  PF_WriteLongLE(e, h, 0x11223344);
  PF_WriteLongBE(e, h, 0x11223344);
  EXPECT_EQ(PF_Write(e, h, "abc", 3), 3);
  EXPECT_EQ(PF_Failed(e, h), 0);
  PF_Close(e, h);
  EXPECT_EQ(te.dir.read("out"), std::string("\xFF\x34\x12\x44\x33\x22\x11\x11\x22\x33\x44" "abc", 14));
}

TEST_F(FilesTest, ReadStringStopsAtTheMaximumOrAZero) {
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  const int32_t h = OpenWith("s", "abcdef");
  // Four characters reach the maximum with no zero to consume, so the position stops at 4.
  EXPECT_STREQ(PF_ReadString(e, h, buf, 4), "abcd");
  EXPECT_EQ(PF_Tell(e, h), 4);

  const int32_t z = OpenWith("z", std::string("ab\0cd", 5));
  EXPECT_STREQ(PF_ReadString(e, z, buf, 10), "ab");
  EXPECT_EQ(PF_Tell(e, z), 3);  // the zero is consumed
}

TEST_F(FilesTest, SizeEndTestAndPrimeKeepThePosition) {
  const int32_t h = OpenWith("f", "0123456789");
  // Whence 0 counts from the start, 1 from the current position and 2 from the end, as the
  // positions returned below show.
  ASSERT_EQ(PF_Seek(e, h, 3, 0), 3);
  EXPECT_EQ(PF_Size(e, h), 10);
  EXPECT_EQ(PF_Tell(e, h), 3);
  EXPECT_EQ(PF_AtEnd(e, h), 0);
  EXPECT_EQ(PF_Tell(e, h), 3);
  // PrimeAt moves to the given position and returns 1, so the next read yields '7'.
  EXPECT_EQ(PF_PrimeAt(e, h, 7), 1);
  EXPECT_EQ(PF_Tell(e, h), 7);
  EXPECT_EQ(PF_ReadByte(e, h), static_cast<uint32_t>('7'));
  // A position that cannot be reached is refused and the position stays.
  EXPECT_EQ(PF_PrimeAt(e, h, -1), 0);
  EXPECT_EQ(PF_Tell(e, h), 8);
  // A seek before the start is refused with -1.
  EXPECT_EQ(PF_Seek(e, h, -100, 1), -1);
  EXPECT_EQ(PF_Seek(e, h, -2, 2), 8);
  EXPECT_EQ(PF_Seek(e, h, 0, 2), 10);
  EXPECT_EQ(PF_AtEnd(e, h), 1);
}

TEST_F(FilesTest, LastTouchedFollowsEveryUseButCloseAndFailed) {
  const int32_t a = OpenWith("a", "aaaa");
  const int32_t b = OpenWith("b", "bbbb");
  // An open counts as a touch, so b stays last touched until a is read.
  EXPECT_EQ(PF_IsLastTouched(e, b), 1);
  EXPECT_EQ(PF_IsLastTouched(e, a), 0);
  PF_ReadByte(e, a);
  EXPECT_EQ(PF_IsLastTouched(e, a), 1);
  PF_Failed(e, b);
  PF_Close(e, b);
  // Failed and Close on b leave a as the last touched handle.
  EXPECT_EQ(PF_IsLastTouched(e, a), 1);

  const int32_t c = OpenWith("c", "cccc");
  struct {
    const char* what;
    std::function<void()> use;
  } uses[] = {
      {"size", [&] { PF_Size(e, a); }},     {"end test", [&] { PF_AtEnd(e, a); }},
      {"seek", [&] { PF_Seek(e, a, 0, 0); }}, {"tell", [&] { PF_Tell(e, a); }},
      {"prime", [&] { PF_PrimeAt(e, a, 1); }}, {"read long", [&] { PF_ReadLongBE(e, a); }},
  };
  for (auto& u : uses) {
    // Touching c first means each check fails unless the use itself touched a.
    PF_Tell(e, c);
    u.use();
    EXPECT_EQ(PF_IsLastTouched(e, a), 1) << u.what;
  }
}

}  // namespace
}  // namespace qm
