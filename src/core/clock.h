// The engine clock: milliseconds since start-up that stand still while the
// game is paused, 240-per-second ticks read per frame, and the script timers.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

inline constexpr int kScriptTimers = 7;

struct ClockState {
  uint32_t base = 0;          // platform timer value at InitClock, moved on by pauses
  uint32_t lastReading = 0;   // engine time of the last jiffy reading
  uint32_t ticks = 0;         // stored tick count
  int32_t pauseDepth = 0;
  bool paused = false;
  uint32_t pausedSince = 0;   // platform timer value when the pause began
  uint32_t timers[kScriptTimers + 1] = {};  // index 1..7
};

inline constexpr uint32_t kTicksPerSecond = 240;

int32_t InitClock(Engine& e);
uint32_t ClockNow(Engine& e);
void ClockPause(Engine& e, int on);
uint32_t ReadJiffyTicks(Engine& e);
void ResetJiffyTicks(Engine& e);
uint32_t StartScriptTimer(Engine& e, int32_t n);
uint32_t ReadScriptTimer(Engine& e, int32_t n);

}  // namespace qm
