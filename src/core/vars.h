// The three variable spaces (global, room-local, script-local), the numbered
// engine variables, and the range check used for every numbered thing.
#pragma once

#include <cstdint>

#include "core/engine_vars.h"
#include "core/errors.h"

namespace qm {

struct Engine;

// Global variables that the engine itself reads or writes (core/engine_vars.h).
#define QM_ENGINE_VAR_CONSTANT(number, Name, name, meaning) kVar##Name = number,
enum EngineVar : int32_t { QM_ENGINE_VARIABLES(QM_ENGINE_VAR_CONSTANT) };
#undef QM_ENGINE_VAR_CONSTANT

inline constexpr int32_t kRoomLocalMax = 64;
inline constexpr int32_t kLocalCount = 25;

struct VarState {
  int32_t* globals = nullptr;  // "TorvoVariables", an engine table
  int32_t globalCount = 0;
  int32_t* roomLocals = nullptr;  // "RoomLocalVariables"
  int32_t roomLocalCount = 0;
};

int32_t ReadVar(Engine& e, uint32_t number);
void WriteVar(Engine& e, uint32_t number, int32_t value);

// Global variable access for engine code that runs before the variables
// exist (settings read at start-up): reads give 0, writes are dropped.
int32_t EngineVarOr0(const Engine& e, int32_t n);
void SetEngineVarIfPresent(Engine& e, int32_t n, int32_t value);

// The range check: `format` followed by " (min %d, max %d)", with value, min and max.
void CheckRange(Engine& e, const char* format, int32_t value, int32_t min, int32_t max);

}  // namespace qm
