// The engine's one debugger: breakpoints on source lines (with conditions),
// the frame loop held and stepped a frame at a time, a script stopped where
// it stands and stepped by source line, the call stack of a stopped script,
// the running scripts, and variables read by name. The inspector's panels
// and the debug adapter (quillmoor --dap) are two fronts of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/debugger_state.h"

namespace qm {

struct Engine;
struct SourceLine;

// --- breakpoints ---

// Adds a breakpoint "FILE:LINE"; false when the text is not of that form.
bool AddBreakpoint(Engine& e, const std::string& text);
// Removes the breakpoint "FILE:LINE"; false when there is none.
bool RemoveBreakpoint(Engine& e, const std::string& text);
// "FILE:LINE" of a breakpoint.
std::string BreakpointText(const Breakpoint& b);

// A breakpoint an editor asks for, and what became of it.
struct LineBreakpoint {
  int32_t line = 0;
  std::string condition;  // "VAR OP VALUE", or empty
};
struct PlacedBreakpoint {
  bool verified = false;
  int32_t line = 0;     // the line it was put on: the first line at or after the one asked that has code
  std::string message;  // why it is not verified
};
// The source map's file that `path` names (an editor's path of a file the
// map names relative to the game's source folder): the same path, the path
// under `sourceRoot` when it is given, else the map's path (less its leading
// "../") that ends `path` at a folder's boundary, the longest; empty for none.
std::string MapFileOf(Engine& e, const std::string& path, const std::string& sourceRoot = {});
// Puts the breakpoints of one source file in place of its old ones. Each is
// checked against the source map (without a map, none is verified) and its
// condition read.
std::vector<PlacedBreakpoint> SetFileBreakpoints(Engine& e, const std::string& mapFile,
                                                 const std::vector<LineBreakpoint>& wanted);
// Reads a condition "VAR OP VALUE"; an empty string when it is sound, else why not.
std::string ParseBreakCondition(const std::string& text, BreakCondition& out);

// --- the frame loop's hold (the inspector) ---

bool DebuggerHoldsFrames(Engine& e);
void HoldFrames(Engine& e);
void ReleaseFrames(Engine& e);
// Held: one frame runs, then the loop holds again.
void StepFrame(Engine& e);
// A frame has run: a frame step ends in the hold again.
void DebuggedFrameDone(Engine& e);
// The clock and the mixer stand still while the loop is held.
void HoldClockWhileHeld(Engine& e);

// --- stops in place and steps by line (the debug adapter) ---

// The next instruction that has a source line stops.
void AskPause(Engine& e);
// From a stop in place: run on, or to the next line (Over: of this script;
// In: of any script; Out: once this script is back in its caller or yields).
void GoOn(Engine& e, LineStep step);
// Arms or disarms the interpreter's watch for what the debugger needs now.
void ArmDebugger(Engine& e);

// --- where the scripts stand ---

struct ScriptFrame {
  int32_t slot = 0;
  int32_t script = 0;  // the slot's script number
  int32_t where = 0;   // SlotWhere
  std::string name;    // "script 3 boot", "room 2 entry", ...
  std::string file;    // the source map's file, empty when unknown
  int32_t line = 0;
};
// The running scripts (the live slots), by slot.
std::vector<ScriptFrame> RunningScripts(Engine& e);
// The call stack of the script in `slot`, innermost first: the slot where it
// stands, then the scripts that started it and wait for it to yield.
std::vector<ScriptFrame> CallStack(Engine& e, int32_t slot);
// The slot of the script running now, -1 when none is.
int32_t RunningSlot(Engine& e);

// --- variables by name ---

// A named variable's value. Names: gNNN, lNN (a local of `slot`), rNN, an
// engine variable's name, a global's or a room variable's Quill name; then
// optionally an array element "[I]" or "[R, C]". False with `why` when there
// is no such variable or element.
bool ReadNamedVariable(Engine& e, int32_t slot, const std::string& name, int32_t& value, std::string& why);
// The text of a string array held by a variable's value, when it is one.
bool StringOfValue(Engine& e, int32_t value, std::string& text);

struct NamedValue {
  std::string name;
  int32_t value = 0;
};
std::vector<NamedValue> LocalValues(Engine& e, int32_t slot);
std::vector<NamedValue> RoomValues(Engine& e);
std::vector<NamedValue> GlobalValues(Engine& e);  // the globals the game's scripts name
std::vector<NamedValue> EngineValues(Engine& e);

}  // namespace qm
