// A property a fuzz target checks: when it does not hold, the input is a
// finding (libFuzzer saves it as a crash).
#pragma once

#include <cstdlib>

namespace qm::fuzz {

inline void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace qm::fuzz
