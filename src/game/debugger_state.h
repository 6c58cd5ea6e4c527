// The engine's debugger: breakpoints on source lines, the frame loop held or
// stepped a frame at a time, a script stopped where it stands and stepped by
// source line. The inspector's panels and the debug adapter both drive it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm {

struct Engine;

// What a breakpoint's condition compares: "VAR OP VALUE".
struct BreakCondition {
  std::string variable;  // as the author wrote it
  int32_t op = 0;        // CompareOp
  int32_t value = 0;
};

struct Breakpoint {
  std::string file;  // as the source-lines map names it
  int32_t line = 0;
  std::string condition;         // empty: always; else "VAR OP VALUE"
  std::vector<BreakCondition> parsed;  // the condition read (at most one entry)
};

// Why a script stopped.
enum class StopReason : uint8_t { None, Breakpoint, Step, Pause, Exception };
// What a step by source line runs to.
enum class LineStep : uint8_t { None, Over, In, Out };

struct DebuggerState {
  std::vector<Breakpoint> breakpoints;
  // The frame loop's hold (the inspector's pause and frame step).
  bool paused = false;     // the frame loop holds
  bool stepping = false;   // one frame to run, then held again
  bool clockHeld = false;  // the clock and the mixer paused for the hold
  std::string stoppedAt;   // the breakpoint a script reached: "FILE:LINE (script N)"

  // Set by a front that stops a script where it stands (the debug adapter):
  // called at a stop before the instruction runs, and returns when the
  // script goes on. Without it a stop holds the frame loop once the frame is over.
  std::function<void(Engine&, StopReason)> stopHere;

  bool pauseAsked = false;  // stop at the next instruction that has a source line
  // A step by source line: where it started.
  LineStep step = LineStep::None;
  int32_t stepSlot = -1;
  int32_t stepScript = 0, stepWhere = 0;  // the stepping slot's script then
  int32_t stepDepth = 0;                  // the nest depth then
  int32_t stepFile = 0, stepLine = 0;
  bool stepSlotGone = false;  // the script ended: the step stops at the next line anywhere

  // The line each slot's last watched instruction was on, to stop where a line begins.
  struct LastLine {
    int32_t script = -1, where = -1;
    int32_t file = 0, line = 0;
  };
  std::vector<LastLine> lastLines;  // by slot, sized when first watched

  StopReason reason = StopReason::None;  // of the stop in place now, None while running
  std::string stopText;                  // exception: the fault's text
};

}  // namespace qm
