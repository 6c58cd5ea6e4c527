/*
 * Steps the engine-wide seed as a linear congruence and returns bits 16 to 30.
 */
#include "core/random.h"

#include "core/engine.h"

namespace qm {

int32_t NextRandom(Engine& e) {
  uint32_t& seed = e.script.randomSeed;
  seed = seed * 214013u + 2531011u;
  return static_cast<int32_t>((seed >> 16) & 0x7FFF);
}

}  // namespace qm
