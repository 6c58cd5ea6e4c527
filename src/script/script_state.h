// Script slots: the state the rest of the engine reads about running scripts.
#pragma once

#include <cstdint>

#include "script/vars.h"

namespace qm {

inline constexpr int kScriptSlots = 80;

struct ScriptSlot {
  int32_t number = 0;
  int32_t offset = 0;
  int32_t delay = 0;
  int32_t status = 0;
  int32_t cutsceneCount = 0;
  int32_t freezeCount = 0;
  int32_t locals[kLocalCount] = {};
};

struct ScriptState {
  ScriptSlot slots[kScriptSlots];
  int32_t currentSlot = -1;  // -1: no slot is current
};

// The current slot's script number, -1 when no slot is current.
int32_t CurrentScriptNumber(const ScriptState& s);

}  // namespace qm
