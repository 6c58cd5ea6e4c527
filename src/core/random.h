// The engine's random generator: one seed (set from --seed or the calendar
// time at start-up) that scripts, costumes and arrays draw from in turn.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

// The next number of the sequence, 0 to 32767.
int32_t NextRandom(Engine& e);

}  // namespace qm
