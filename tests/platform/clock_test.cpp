#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/platform.h"
#include "support/test_engine.h"

namespace qm {
namespace {

// The headless platform's clock moves only when the engine waits or works.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Pass(1000);  // the platform timer is not at 0 when the engine starts
    InitClock(e);
  }
  void Pass(uint32_t ms) { e.platform->WaitUntil(e.platform->Milliseconds() + ms); }

  test::TestEngine te;
  Engine& e = *te;
};

TEST_F(ClockTest, TicksAreCountedFromTheLastReading) {
  EXPECT_EQ(ClockNow(e), 0u);
  Pass(10);
  EXPECT_EQ(ReadJiffyTicks(e), 2u);  // 2.4 ticks: the remainder is dropped, not carried
  EXPECT_EQ(ReadJiffyTicks(e), 0u);
  Pass(1000);
  EXPECT_EQ(ReadJiffyTicks(e), 240u);
  Pass(2000);
  ResetJiffyTicks(e);
  EXPECT_EQ(e.clock.ticks, 0u);
  Pass(50);
  EXPECT_EQ(ReadJiffyTicks(e), 12u);
  EXPECT_EQ(ClockNow(e), 3060u);
}

TEST_F(ClockTest, PauseStopsTheEngineClockAndResumeContinuesWhereItStopped) {
  Pass(100);
  ClockPause(e, 1);
  Pass(500);
  EXPECT_EQ(ClockNow(e), 100u);
  ClockPause(e, 1);  // nested
  ClockPause(e, 0);
  Pass(500);
  EXPECT_EQ(ClockNow(e), 100u);
  ClockPause(e, 0);
  EXPECT_EQ(ClockNow(e), 100u);
  Pass(50);
  EXPECT_EQ(ClockNow(e), 150u);
  EXPECT_EQ(ReadJiffyTicks(e), 36u);  // paused time is no time for the frame loop either

  ClockPause(e, 0);  // one resume too many changes nothing
  EXPECT_EQ(e.clock.pauseDepth, 0);
  ClockPause(e, 1);
  Pass(10);
  EXPECT_EQ(ClockNow(e), 150u);
  ClockPause(e, 0);
}

TEST_F(ClockTest, ScriptTimersMeasureEngineTime) {
  Pass(40);
  EXPECT_EQ(StartScriptTimer(e, 1), 40u);
  Pass(60);
  EXPECT_EQ(StartScriptTimer(e, 7), 100u);
  Pass(250);
  EXPECT_EQ(ReadScriptTimer(e, 1), 310u);
  ClockPause(e, 1);
  Pass(1000);
  EXPECT_EQ(ReadScriptTimer(e, 7), 250u);
  ClockPause(e, 0);

  for (int32_t n : {0, 8, -1}) {
    const std::string want = "[0,-1] Timer " + std::to_string(n) + " out of range(1) (min 7, max ?)";
    EXPECT_EQ(test::FatalMessage([&] { StartScriptTimer(e, n); }), want);
    EXPECT_EQ(test::FatalMessage([&] { ReadScriptTimer(e, n); }), want);
  }
}

}  // namespace
}  // namespace qm
