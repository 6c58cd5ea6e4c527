// The engine clock's state: the platform timer's reading at start-up and at
// a pause, the last jiffy reading, and the script timers.
#pragma once

#include <cstdint>

namespace qm {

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

}  // namespace qm
