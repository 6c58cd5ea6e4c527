// The engine clock: milliseconds since start-up that stand still while the
// game is paused, 240-per-second ticks read per frame, and the script timers.
#pragma once

#include <cstdint>

#include "platform/clock_state.h"

namespace qm {

struct Engine;

inline constexpr uint32_t kTicksPerSecond = 240;

int32_t InitClock(Engine& e);
uint32_t ClockNow(Engine& e);
void ClockPause(Engine& e, int on);
uint32_t ReadJiffyTicks(Engine& e);
void ResetJiffyTicks(Engine& e);
uint32_t StartScriptTimer(Engine& e, int32_t n);
uint32_t ReadScriptTimer(Engine& e, int32_t n);

}  // namespace qm
