// The inspector's state: whether its panels are up, the frame loop held or
// stepping, and the breakpoints on source lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct Breakpoint {
  std::string file;  // as the source-lines map names it
  int32_t line = 0;
};

struct InspectorState {
  bool shown = false;
  bool paused = false;     // the frame loop holds
  bool stepping = false;   // one frame to run, then held again
  bool clockHeld = false;  // the clock and the mixer paused for the hold
  std::vector<Breakpoint> breakpoints;
  std::string stoppedAt;   // the breakpoint a script reached
};

}  // namespace qm
