// The printer set-up box that the options box's Print Setup button opens.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

// Returns 1 when the player accepted a set-up, 0 otherwise.
int32_t PrintSetupDialog(Engine& e);

}  // namespace qm
