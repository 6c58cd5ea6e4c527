// The inspector's state: whether its panels are up. What they hold and
// stop (breakpoints, the frame loop's hold) is the debugger's
// (game/debugger_state.h).
#pragma once

namespace qm {

struct InspectorState {
  bool shown = false;
};

}  // namespace qm
