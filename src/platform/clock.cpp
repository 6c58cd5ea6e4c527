/*
 * Keeps engine time in the Engine's ClockState as the platform timer minus `base`. A pause freezes
 * the reading, and resuming moves `base` on by the paused span, so paused time never counts.
 * Pauses nest by depth. Every difference is taken in unsigned 32 bits, so it stays right across
 * the timer's wraparound.
 */
#include "platform/clock.h"

#include "core/engine.h"
#include "platform/platform.h"

namespace qm {

int32_t InitClock(Engine& e) {
  ClockState& c = e.clock;
  c = ClockState{};
  c.base = e.platform->Milliseconds();
  return 1;
}

uint32_t ClockNow(Engine& e) {
  ClockState& c = e.clock;
  // While paused the clock stands at the moment the pause began.
  const uint32_t timer = c.paused ? c.pausedSince : e.platform->Milliseconds();
  return timer - c.base;
}

void ClockPause(Engine& e, int on) {
  ClockState& c = e.clock;
  if (on) {
    ++c.pauseDepth;
    if (!c.paused) {
      c.pausedSince = e.platform->Milliseconds();
      c.paused = true;
    }
    return;
  }
  if (c.pauseDepth > 0) --c.pauseDepth;
  if (c.paused && c.pauseDepth == 0) {
    c.base += e.platform->Milliseconds() - c.pausedSince;
    c.paused = false;
  }
}

uint32_t ReadJiffyTicks(Engine& e) {
  ClockState& c = e.clock;
  const uint32_t now = ClockNow(e);
  const uint64_t elapsed = now - c.lastReading;
  // Example: 10 ms elapsed gives 10 * 240 / 1000 = 2 ticks. The 0.4 left over is lost, because
  // lastReading moves to now.
  c.ticks = static_cast<uint32_t>(elapsed * kTicksPerSecond / 1000u);
  c.lastReading = now;
  return c.ticks;
}

void ResetJiffyTicks(Engine& e) {
  e.clock.lastReading = ClockNow(e);
  e.clock.ticks = 0;
}

uint32_t StartScriptTimer(Engine& e, int32_t n) {
  CheckRange(e, "Timer %d out of range(%d)", n, 1, kScriptTimers);
  e.clock.timers[n] = ClockNow(e);
  return e.clock.timers[n];
}

uint32_t ReadScriptTimer(Engine& e, int32_t n) {
  CheckRange(e, "Timer %d out of range(%d)", n, 1, kScriptTimers);
  return ClockNow(e) - e.clock.timers[n];
}

}  // namespace qm
