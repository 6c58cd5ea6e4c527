// The inspector: panels over the game's window that show the game's state
// while it plays (the engine fills the view each frame) and take the author's
// requests (a variable written, pause, one frame, breakpoints). The picture
// under the panels is the game's own: screenshots and sound never show them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qm {

struct InspectorTable {
  std::string title;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

struct InspectorVariable {
  int32_t number = 0;
  std::string name;  // gNNN, or the engine's name for it
  int32_t value = 0;
};

// An outline over the picture: x0, y0, x1, y1, ... in screen pixels.
struct InspectorShape {
  std::vector<int32_t> points;
  std::string label;
  bool walkBox = true;  // else a polygon
};

struct InspectorView {
  int64_t frame = 0;
  bool paused = false;
  std::string stoppedAt;                 // the breakpoint a script reached; empty: none
  std::vector<std::string> breakpoints;  // "FILE:LINE"
  std::vector<InspectorTable> tables;    // scripts, actors, objects, sound, memory
  std::vector<InspectorVariable> variables;
  std::vector<InspectorShape> shapes;
};

struct InspectorRequests {
  std::vector<std::pair<int32_t, int32_t>> writes;  // variable, value
  bool pause = false, resume = false, step = false;
  std::vector<std::string> addBreakpoints, removeBreakpoints;
};

}  // namespace qm
