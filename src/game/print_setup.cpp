#include "game/print_setup.h"

namespace qm {

// No printer set-up yet: nothing is chosen.
int32_t PrintSetupDialog(Engine&) { return 0; }

}  // namespace qm
