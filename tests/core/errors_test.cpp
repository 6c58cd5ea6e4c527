/*
 * Checks how the engine reports errors and warnings. A fatal report's text is prefixed with
 * "[room,script]" and kept in e.errors.errorText. It is also written, with the trace of pushed
 * context codes, into the [MyComputer] section of kzgames.ini. A warning goes to stderr and its
 * box and leaves that file alone. The trace holds at most kErrorTraceSize codes, and ErrorContext
 * pushes a code for the length of a scope. test::FatalMessage gives the text a callback reported
 * fatally, or "" when nothing was reported.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/ini.h"
#include "platform/reports.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class ErrorsTest : public ::testing::Test {
 protected:
  // Reads one key back from the [MyComputer] section of kzgames.ini in the test's folder, where a
  // fatal error leaves its record.
  std::optional<std::string> Machine(const char* key) {
    return IniFile::Load(te.dir.file("kzgames.ini")).Get("MyComputer", key);
  }

  test::TestEngine te;
  Engine& e = *te;
};

TEST_F(ErrorsTest, MessagesNameTheRoomAndTheScript) {
  e.room.currentRoom = 12;
  // With no script running, the script part of the prefix is -1, so room 12 gives "[12,-1]".
  EXPECT_EQ(test::FatalMessage([&] { ReportError(e, "Bad %s %d", "thing", 3); }), "[12,-1] Bad thing 3");
  e.script.currentSlot = 4;
  // The prefix shows the running slot's script number (2051), not the slot index 4.
  e.script.slots[4].number = 2051;
  EXPECT_EQ(test::FatalMessage([&] { ReportError(e, "x"); }), "[12,2051] x");
  // errorText keeps the message without its room and script prefix.
  EXPECT_EQ(e.errors.errorText, "x");
}

TEST_F(ErrorsTest, TheTraceKeepsFiftyCodesAndNeverGoesBelowEmpty) {
  // An empty trace prints as "0"; otherwise each code is followed by a comma.
  EXPECT_EQ(ErrorTraceText(e.errors), "0");
  // Popping an empty trace twice must leave the count at zero, not negative.
  PopErrorContext(e);
  PopErrorContext(e);
  EXPECT_EQ(e.errors.traceCount, 0);
  PushErrorContext(e, 7);
  EXPECT_EQ(ErrorTraceText(e.errors), "7,");
  {
    ErrorContext scope(e, 16);
    EXPECT_EQ(ErrorTraceText(e.errors), "7,16,");
  }
  EXPECT_EQ(ErrorTraceText(e.errors), "7,");

  // With 7 already in place, the first 49 pushes fill the rest with 100..148 and the other 11 are
  // dropped, so the last place holds 148.
  for (int i = 0; i < 60; ++i) PushErrorContext(e, 100 + i);
  EXPECT_EQ(e.errors.traceCount, kErrorTraceSize);
  EXPECT_EQ(e.errors.trace[kErrorTraceSize - 1], 148);  // pushes beyond the fiftieth are dropped
  PopErrorContext(e);
  // One pop frees the last place, so the next push lands there.
  PushErrorContext(e, 9);
  EXPECT_EQ(e.errors.trace[kErrorTraceSize - 1], 9);
}

TEST_F(ErrorsTest, AFatalErrorIsRecordedInTheSettingsFile) {
  // The GAME section is written beforehand so the test can see that recording the error keeps the
  // file's other settings.
  te.dir.write("kzgames.ini", "[GAME]\nPCount=3\n");
  e.room.currentRoom = 12;
  PushErrorContext(e, 7);
  PushErrorContext(e, 19);
  test::FatalMessage([&] { ReportError(e, "Glob %d missing", 5); });
  EXPECT_EQ(Machine("LastErrorPath"), "7,19,");
  EXPECT_EQ(Machine("LastErrorString"), "[12,-1] Glob 5 missing");
  EXPECT_EQ(IniFile::Load(te.dir.file("kzgames.ini")).Get("GAME", "PCount"), "3");

  // The next error replaces the record.
  PopErrorContext(e);
  // Both pops empty the trace, so the next record's path becomes "0".
  PopErrorContext(e);
  test::FatalMessage([&] { ReportError(e, "Second"); });
  EXPECT_EQ(Machine("LastErrorPath"), "0");
  EXPECT_EQ(Machine("LastErrorString"), "[12,-1] Second");
}

TEST_F(ErrorsTest, RangeChecksAppendTheBounds) {
  auto check = [&](int32_t v) {
    // The bounds are inclusive: 1 and 61 pass with no report, while 0 and 70 fail.
    return test::FatalMessage([&] { CheckRange(e, "actor(a) %d out of range", v, 1, 61); });
  };
  EXPECT_EQ(check(70), "[0,-1] actor(a) 70 out of range (min 1, max 61)");
  EXPECT_EQ(check(0), "[0,-1] actor(a) 0 out of range (min 1, max 61)");
  EXPECT_EQ(check(1), "");
  EXPECT_EQ(check(61), "");
}

TEST_F(ErrorsTest, WarningsShowTheirBoxAndLeaveTheSettingsAlone) {
  e.room.currentRoom = 12;
  CaptureStderr();
  ReportWarning(e, "Sound %d not found", 40);
  // Headless, a box appears on stderr as its caption and text, then a line "box ID caption:
  // answer"; the warning box is 113 and answers ok.
  EXPECT_EQ(GetCapturedStderr(), "Internal Warning: Warning: Sound 40 not found\nbox 113 \"Internal Warning\": ok\n");
  EXPECT_EQ(e.errors.errorText, "Sound 40 not found");
  EXPECT_FALSE(std::filesystem::exists(te.dir.file("kzgames.ini")));
}

}  // namespace
}  // namespace qm
