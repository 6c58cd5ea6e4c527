/*
 * Carries out the debugger declared in game/debugger.h over the engine's ScriptState, variables
 * and source-line map, keeping all of its state in e.debugger. Breakpoints, pause requests and
 * line steps only take effect through ArmDebugger, which installs Watch as the interpreter's
 * per-instruction watch or removes it when nothing needs it. Watch decides when a slot begins a
 * new source line and calls Stop, which either hands control to the front's stopHere callback and
 * re-arms afterwards, or sets the frame-loop hold. The call stack, the variable lists and the
 * named-variable reads all derive each slot's position from opPc, the slot's offset, or offset
 * minus one for a waiting caller.
 */
#include "game/debugger.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "core/engine.h"
#include "core/engine_vars.h"
#include "game/source_lines.h"
#include "platform/clock.h"
#include "platform/input_script.h"
#include "script/arrays.h"
#include "sound/mixer.h"

namespace qm {

namespace {

// Two-character operators come before their one-character prefixes, so at a given position "<=" is
// tried before "<" and "==" before "=".
constexpr std::pair<std::string_view, CompareOp> kConditionOps[] = {
    {"==", CompareOp::Eq}, {"!=", CompareOp::Ne}, {"<=", CompareOp::Le}, {">=", CompareOp::Ge},
    {"=", CompareOp::Eq},  {"<", CompareOp::Lt},  {">", CompareOp::Gt}};

// Only spaces and tabs are stripped; other whitespace stays part of the text.
std::string_view Trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// Accepts an optional leading '+', then requires from_chars to consume every character and the
// result to fall in [min, max]. Text longer than 12 characters is rejected before parsing.
bool WholeNumber(std::string_view t, int64_t min, int64_t max, int64_t& out) {
  if (t.empty() || t.size() > 12) return false;
  if (t.front() == '+') t.remove_prefix(1);
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && end == t.data() + t.size() && out >= min && out <= max;
}

// "g12", "l3", "r5": the letter and the number, when `name` is one of those.
bool NumberedName(std::string_view name, char letter, int64_t max, int64_t& n) {
  // The second character must be a digit, so a bare "g" or a name such as "gx" is not treated as
  // numbered.
  return name.size() >= 2 && name[0] == letter && name[1] >= '0' && name[1] <= '9' &&
         WholeNumber(name.substr(1), 0, max, n);
}

// "l8 and l9", "l1, l4 and l7".
std::string LocalPlaces(const std::vector<int32_t>& places) {
  // Example: {1, 4, 7} gives "l1" then ", l4" then " and l7", which is "l1, l4 and l7"; a single
  // place gives just "l1".
  std::string out;
  for (size_t i = 0; i < places.size(); ++i)
    out += (i == 0 ? "" : i + 1 == places.size() ? " and " : ", ") + ("l" + std::to_string(places[i]));
  return out;
}

// Where the script in `slot` stands, as its call stack shows it: the
// instruction running, or the one it waits in.
int64_t SlotPc(Engine& e, int32_t slot) {
  const ScriptState& s = e.script;
  // Only the current slot with a live base uses opPc. Any other slot is either waiting in the nest
  // or suspended at its offset.
  if (slot == e.script.currentSlot && slot >= 1 && slot < kScriptSlots && s.base) return s.opPc;
  for (int32_t k = 0; k < s.nestDepth && k < kNestDepth; ++k)
    if (s.nest[k].number != kNoCaller && s.nest[k].slot == slot) return int64_t{s.slots[slot].offset} - 1;
  return s.slots[slot].offset;
}

// Names are tried in a fixed order: gNNN, lNN, a source name for a local, rNN, an engine variable,
// a named global, a named room variable. An earlier form that matches but is out of range fails
// without trying the later ones.
bool ReadPlainVariable(Engine& e, int32_t slot, std::string_view name, int32_t& value, std::string& why) {
  int64_t n = 0;
  if (NumberedName(name, 'g', INT32_MAX, n)) {
    if (!e.vars.globals || n >= e.vars.globalCount) {
      why = "the game has no " + std::string(name);
      return false;
    }
    value = e.vars.globals[n];
    return true;
  }
  if (NumberedName(name, 'l', kLocalCount - 1, n)) {
    if (slot < 1 || slot >= kScriptSlots) {
      why = "no script is stopped to have locals";
      return false;
    }
    value = e.script.slots[slot].locals[n];
    return true;
  }
  // A local by the name its source gives it where the script stands.
  if (slot >= 1 && slot < kScriptSlots) {
    // The local names depend on where the slot stands, so the same name can map to different
    // places at different pcs.
    const std::vector<std::string> names = SlotLocalNames(e, slot, SlotPc(e, slot));
    std::vector<int32_t> places;
    for (size_t i = 0; i < names.size() && i < static_cast<size_t>(kLocalCount); ++i)
      if (!names[i].empty() && names[i] == name) places.push_back(static_cast<int32_t>(i));
    if (places.size() == 1) {
      value = e.script.slots[slot].locals[places[0]];
      return true;
    }
    if (places.size() > 1) {
      // A function called twice in one script keeps its names in other places each time.
      why = "'" + std::string(name) + "' names " + LocalPlaces(places) + " here: ask for one by its place";
      return false;
    }
  }
  // This runs after the source-name lookup, so a local named in the source like "r5" shadows room
  // local r5.
  if (NumberedName(name, 'r', INT32_MAX, n)) {
    if (!e.vars.roomLocals || n >= e.vars.roomLocalCount) {
      why = "the room has no " + std::string(name);
      return false;
    }
    value = e.vars.roomLocals[n];
    return true;
  }
  int32_t global = -1;
  // Engine variable names take precedence over the game's own global names, and both take
  // precedence over the room's variable names.
  if (const EngineVarInfo* v = EngineVarByName(name)) {
    global = v->number;
  } else if (const auto it = e.sourceLines.names.globals.find(std::string(name));
             it != e.sourceLines.names.globals.end()) {
    global = it->second;
  } else if (const auto room = e.sourceLines.names.roomVars.find(e.room.currentRoom);
             room != e.sourceLines.names.roomVars.end()) {
    if (const auto it = room->second.find(std::string(name)); it != room->second.end()) {
      // The room's name map can hold numbers outside the room's current local count, so each index
      // is checked before it is read.
      if (!e.vars.roomLocals || it->second < 0 || it->second >= e.vars.roomLocalCount) {
        why = "the room has no r" + std::to_string(it->second);
        return false;
      }
      value = e.vars.roomLocals[it->second];
      return true;
    }
  }
  if (global < 0) {
    why = "'" + std::string(name) + "' is not a variable here (gNNN, lNN and rNN name any)";
    return false;
  }
  if (!e.vars.globals || global >= e.vars.globalCount) {
    why = "the game has no g" + std::to_string(global);
    return false;
  }
  value = e.vars.globals[global];
  return true;
}

int32_t ElementSize(int32_t type) {
  // Any type other than the 32-bit and 16-bit kinds is treated as one byte per element.
  return type == kArrayInt32 ? 4 : type == kArrayInt16 ? 2 : 1;
}

// Element (row, column) of array `handle`, read without ever ending the game.
bool ReadElement(Engine& e, int32_t handle, int32_t row, int32_t column, int32_t& value, std::string& why) {
  ArrayHeader h;
  int32_t bytes = 0;
  uint8_t* data = nullptr;
  try {
    // ArrayBounds or ArrayData can raise FatalError for a handle that is not an array. That error
    // is caught here so a debugger query cannot end the game.
    if (ArrayBounds(e, handle, h)) data = ArrayData(e, handle, &bytes);
  } catch (const FatalError&) {
    data = nullptr;
  }
  if (!data) {
    why = "the variable holds no array";
    return false;
  }
  if (row < h.lowRow || row > h.highRow || column < h.lowColumn || column > h.highColumn) {
    why = "[" + std::to_string(row) + ", " + std::to_string(column) + "] is outside the array's [" +
          std::to_string(h.lowRow) + ".." + std::to_string(h.highRow) + ", " + std::to_string(h.lowColumn) + ".." +
          std::to_string(h.highColumn) + "]";
    return false;
  }
  // Row-major layout. For example, int16 [1..4, 0..9] at (2, 3) gives columns 10 and at =
  // ((2-1)*10 + 3)*2 = 26.
  const int64_t columns = int64_t{h.highColumn} - h.lowColumn + 1;
  const int64_t size = ElementSize(h.type);
  const int64_t at = ((int64_t{row} - h.lowRow) * columns + (int64_t{column} - h.lowColumn)) * size;
  // Also guards against bounds that claim more elements than the data returned by ArrayData
  // actually holds.
  if (at < 0 || at + size > bytes) {
    why = "the array's data is shorter than its bounds";
    return false;
  }
  const uint8_t* p = data + at;
  // Elements are stored little-endian. 16-bit values are sign-extended, while single bytes are
  // read as unsigned.
  if (size == 4)
    value = static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
  else if (size == 2)
    value = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
  else
    value = p[0];
  return true;
}

// An index: a whole number or a plain variable.
bool ReadIndex(Engine& e, int32_t slot, std::string_view text, int32_t& value, std::string& why) {
  text = Trim(text);
  int64_t n = 0;
  // Negative numbers are accepted. Anything that is not a number must look like a script name and
  // is then read as a plain variable, without array indexing.
  if (WholeNumber(text, INT32_MIN, INT32_MAX, n) || (text.size() > 1 && text[0] == '-' &&
                                                      WholeNumber(text, INT32_MIN, INT32_MAX, n))) {
    value = static_cast<int32_t>(n);
    return true;
  }
  if (!IsScriptName(text)) {
    why = "an index is a number or a variable, not '" + std::string(text) + "'";
    return false;
  }
  return ReadPlainVariable(e, slot, text, value, why);
}

const SourceLine* SlotLine(Engine& e, int32_t slot, int64_t pc) {
  // Returns null for an invalid slot or a negative pc, as happens with offset minus one on a slot
  // at offset 0.
  if (slot < 1 || slot >= kScriptSlots || pc < 0) return nullptr;
  return FindSlotSourceLine(e, slot, pc);
}

std::string SlotName(Engine& e, const ScriptSlot& slot) {
  const NameMap& m = e.sourceLines.names;
  std::string text;
  const std::string* name = nullptr;
  // Global and local slots are labelled as scripts; every other kind of slot is labelled as an
  // object.
  switch (slot.where) {
    case kWhereGlobal:
    case kWhereLocal:
      text = "script " + std::to_string(slot.number);
      name = NameOfNumber(m, NameKind::Script, slot.number);
      break;
    default:
      text = "object " + std::to_string(slot.number);
      name = NameOfNumber(m, NameKind::Object, slot.number);
      break;
  }
  if (name) text += " " + *name;
  return text;
}

ScriptFrame FrameOf(Engine& e, int32_t slot, int64_t pc) {
  const ScriptSlot& s = e.script.slots[slot];
  ScriptFrame f;
  f.slot = slot;
  f.script = s.number;
  f.where = s.where;
  f.name = SlotName(e, s);
  if (const SourceLine* l = SlotLine(e, slot, pc)) {
    // Source-line file numbers are 1-based indexes into sourceLines.files.
    f.file = e.sourceLines.files[static_cast<size_t>(l->file - 1)];
    f.line = l->line;
  }
  return f;
}

bool Alive(const ScriptState& s, int32_t slot) {
  // Slot 0 and out-of-range slots are never alive.
  return slot >= 1 && slot < kScriptSlots && s.slots[slot].status != kSlotDead;
}

bool ConditionHolds(Engine& e, const Breakpoint& b) {
  // A breakpoint with no parsed condition always stops. Only the first parsed entry is ever
  // checked.
  if (b.parsed.empty()) return true;
  const BreakCondition& c = b.parsed.front();
  int32_t value = 0;
  std::string why;
  // A condition over a variable that is not there now does not stop.
  if (!ReadNamedVariable(e, e.script.currentSlot, c.variable, value, why)) return false;
  // The stored int op is cast back to CompareOp; ParseBreakCondition fills it from kConditionOps.
  return Compare(value, static_cast<CompareOp>(c.op), c.value);
}

bool StepEnds(Engine& e, int32_t slot, const SourceLine& l) {
  DebuggerState& d = e.debugger;
  const ScriptState& s = e.script;
  // A step leaves its line: a wait, or a loop on one line, runs on until the line changes.
  const bool otherLine = slot != d.stepSlot || l.file != d.stepFile || l.line != d.stepLine;
  // Step In ends on any line that differs from the start, in any slot.
  if (d.step == LineStep::In) return otherLine;
  const ScriptSlot& origin = s.slots[d.stepSlot];
  // Treats the origin slot as gone when it is dead or has been reused by another script. Once set,
  // the flag stays set until GoOn clears it.
  if (!d.stepSlotGone && (origin.status == kSlotDead || origin.number != d.stepScript || origin.where != d.stepWhere))
    d.stepSlotGone = true;  // the script ended: the next line anywhere
  if (d.stepSlotGone) return true;
  // Step Over ignores lines in other slots, including scripts that the stepping script starts.
  if (d.step == LineStep::Over) return slot == d.stepSlot && otherLine;
  // Step Out waits until another slot runs at the original nest depth or shallower, which is when
  // the stepping script has returned to its caller or yielded.
  return slot != d.stepSlot && s.nestDepth <= d.stepDepth;  // Out: back in the caller, or past its turn
}

void Stop(Engine& e, StopReason why, const SourceLine& l) {
  DebuggerState& d = e.debugger;
  d.step = LineStep::None;
  d.pauseAsked = false;
  // While stopHere runs, reason is non-None, so ArmDebugger calls made by the front (such as from
  // GoOn) do nothing. The re-arm after the callback returns is what applies the new step or pause.
  if (d.stopHere) {
    d.reason = why;
    d.stopText.clear();
    d.stopHere(e, why);
    d.reason = StopReason::None;
    // step and pauseAsked were cleared above, so unless GoOn set a new step during the callback,
    // the watch stays only if breakpoints remain.
    ArmDebugger(e);
    return;
  }
  // No front stops a script in place: the frame loop holds once the frame is over.
  d.paused = true;
  d.stepping = false;
  d.stoppedAt = SourceLineText(e.sourceLines, l) + " (script " +
                std::to_string(e.script.slots[e.script.currentSlot].number) + ")";
}

// Before each instruction while the debugger watches: a script that begins a
// source line stops there when a breakpoint, a step or a pause asks for it.
void Watch(Engine& e) {
  DebuggerState& d = e.debugger;
  const ScriptState& s = e.script;
  const int32_t slot = s.currentSlot;
  if (slot < 1 || slot >= kScriptSlots) return;
  // Without a front, a stop that already happened needs no further checks until the hold is
  // released.
  if (d.paused && !d.stopHere) return;  // held once the frame is over already
  const SourceLine* l = FindSlotSourceLine(e, slot, s.opPc);
  // The per-slot last-line table is sized lazily on the first watched instruction.
  if (d.lastLines.size() != static_cast<size_t>(kScriptSlots)) d.lastLines.assign(kScriptSlots, {});
  DebuggerState::LastLine& last = d.lastLines[static_cast<size_t>(slot)];
  const ScriptSlot& running = s.slots[slot];
  const int32_t file = l ? l->file : 0, line = l ? l->line : 0;
  // A line begins when the slot comes to it from another line or script. A jump back within
  // the line (a wait, a loop written on one line) goes on in it, frames later too.
  const bool begins = last.script != running.number || last.where != running.where || last.file != file ||
                      last.line != line;
  last = {running.number, running.where, file, line};
  if (!l || !begins) return;
  StopReason why = StopReason::None;
  // Priority is pause first, then step, then breakpoints. Breakpoint conditions are evaluated only
  // when no pause or step applies.
  if (d.pauseAsked) {
    why = StopReason::Pause;
  } else if (d.step != LineStep::None && StepEnds(e, slot, *l)) {
    why = StopReason::Step;
  } else {
    // Breakpoints are matched by file name string, so file is converted from its 1-based number.
    const std::string& name = e.sourceLines.files[static_cast<size_t>(file - 1)];
    for (const Breakpoint& b : d.breakpoints)
      if (b.line == line && b.file == name && ConditionHolds(e, b)) {
        why = StopReason::Breakpoint;
        break;
      }
  }
  if (why != StopReason::None) Stop(e, why, *l);
}

}  // namespace

// --- breakpoints ---

std::string BreakpointText(const Breakpoint& b) { return b.file + ":" + std::to_string(b.line); }

// Splits at the last colon, so a path containing colons such as "C:/a.q:12" keeps "C:/a.q" as the
// file.
bool AddBreakpoint(Engine& e, const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  int64_t line = 0;
  // A leading '+' is rejected here, because WholeNumber would otherwise accept "+5". The line must
  // be at least 1.
  if (!WholeNumber(std::string_view(text).substr(colon + 1), 1, INT32_MAX, line) || text[colon + 1] == '+')
    return false;
  Breakpoint b;
  b.file = text.substr(0, colon);
  b.line = static_cast<int32_t>(line);
  // Duplicates are not checked for, so adding the same text twice stores two breakpoints.
  e.debugger.breakpoints.push_back(std::move(b));
  ArmDebugger(e);
  return true;
}

bool RemoveBreakpoint(Engine& e, const std::string& text) {
  std::vector<Breakpoint>& list = e.debugger.breakpoints;
  // Only the first breakpoint whose "FILE:LINE" text matches is removed. The comparison ignores
  // any condition.
  for (auto it = list.begin(); it != list.end(); ++it)
    if (BreakpointText(*it) == text) {
      list.erase(it);
      ArmDebugger(e);
      return true;
    }
  return false;
}

std::string MapFileOf(Engine& e, const std::string& path, const std::string& sourceRoot) {
  namespace fs = std::filesystem;
  std::string wanted = path;
  // Backslashes become slashes before normalising, so a Windows editor path can be compared with
  // the map's generic paths.
  std::replace(wanted.begin(), wanted.end(), '\\', '/');
  const std::string normal = fs::path(wanted).lexically_normal().generic_string();
  std::string best;
  size_t bestLength = 0;
  for (const std::string& f : e.sourceLines.files) {
    if (f == wanted) return f;
    // With a source root, the map's path is resolved under the root, normalised, and compared with
    // the normalised editor path.
    if (!sourceRoot.empty() && (fs::path(sourceRoot) / f).lexically_normal().generic_string() == normal) return f;
    // The map's path, less its leading "./" and "../", ends the editor's at a folder's boundary.
    std::string_view tail = f;
    while (tail.substr(0, 2) == "./" || tail.substr(0, 3) == "../") tail.remove_prefix(tail[1] == '/' ? 2 : 3);
    // Example: editor path "C:/game/src/rooms/a.q" and map file "../src/rooms/a.q" give tail
    // "src/rooms/a.q", which ends the path right after a '/'. The longest such tail wins.
    if (!tail.empty() && normal.size() > tail.size() &&
        normal.compare(normal.size() - tail.size(), tail.size(), tail) == 0 &&
        normal[normal.size() - tail.size() - 1] == '/' && tail.size() > bestLength) {
      best = f;
      bestLength = tail.size();
    }
  }
  return best;
}

std::string ParseBreakCondition(const std::string& text, BreakCondition& out) {
  const std::string_view t = Trim(text);
  size_t at = std::string_view::npos;
  std::string_view op;
  // Scans from the left and stops at the first position where any operator matches, so the
  // variable is everything before the first operator character.
  for (size_t i = 0; i < t.size() && at == std::string_view::npos; ++i)
    for (const auto& [word, o] : kConditionOps)
      if (t.substr(i, word.size()) == word) {
        at = i;
        op = word;
        out.op = static_cast<int32_t>(o);
        break;
      }
  // With no operator anywhere, out is left unchanged.
  if (at == std::string_view::npos) return "a condition is \"VARIABLE OP VALUE\" (OP one of = != < <= > >=)";
  const std::string_view name = Trim(t.substr(0, at));
  const std::string_view value = Trim(t.substr(at + op.size()));
  int64_t n = 0;
  if (name.empty()) return "the condition names no variable";
  // out.op may already be set by the scan even when this returns an error; the variable and value
  // are written only on success.
  if (!WholeNumber(value, INT32_MIN, INT32_MAX, n) &&
      !(value.size() > 1 && value[0] == '-' && WholeNumber(value, INT32_MIN, INT32_MAX, n)))
    return "the condition's value is a whole number, not '" + std::string(value) + "'";
  out.variable = std::string(name);
  out.value = static_cast<int32_t>(n);
  return {};
}

std::vector<PlacedBreakpoint> SetFileBreakpoints(Engine& e, const std::string& mapFile,
                                                 const std::vector<LineBreakpoint>& wanted) {
  DebuggerState& d = e.debugger;
  // All of this file's breakpoints are replaced, including any that AddBreakpoint added.
  std::erase_if(d.breakpoints, [&](const Breakpoint& b) { return b.file == mapFile; });
  // The lines of the file that have code.
  std::vector<int32_t> lines;
  int32_t fileNumber = 0;
  for (size_t i = 0; i < e.sourceLines.files.size(); ++i)
    if (e.sourceLines.files[i] == mapFile) fileNumber = static_cast<int32_t>(i + 1);
  if (fileNumber)
    for (const auto& [unit, list] : e.sourceLines.units)
      for (const SourceLine& l : list)
        if (l.file == fileNumber) lines.push_back(l.line);
  // Lines are collected from every unit and sorted, so lower_bound can find the first code line at
  // or after the requested one.
  std::sort(lines.begin(), lines.end());
  std::vector<PlacedBreakpoint> placed;
  for (const LineBreakpoint& w : wanted) {
    PlacedBreakpoint p;
    p.line = w.line;
    Breakpoint b;
    b.file = mapFile;
    b.condition = w.condition;
    if (!w.condition.empty()) {
      BreakCondition c;
      // A parse error becomes the message, and the breakpoint is then reported unverified and not
      // stored.
      p.message = ParseBreakCondition(w.condition, c);
      b.parsed.push_back(c);
    }
    const auto next = std::lower_bound(lines.begin(), lines.end(), w.line);
    if (!fileNumber) {
      p.message = "the game's source map names no such file";
    } else if (next == lines.end()) {
      p.message = "no code at or after this line";
    } else if (p.message.empty()) {
      p.verified = true;
      p.line = *next;
      b.line = *next;
      d.breakpoints.push_back(std::move(b));
    }
    placed.push_back(std::move(p));
  }
  // Needed so that a newly non-empty breakpoint list installs the watch, or an emptied list
  // removes it.
  ArmDebugger(e);
  return placed;
}

// --- the frame loop's hold ---

bool DebuggerHoldsFrames(Engine& e) { return e.debugger.paused && !e.debugger.stepping; }

// Does not touch stepping; a frame step already in progress keeps running.
void HoldFrames(Engine& e) { e.debugger.paused = true; }

void ReleaseFrames(Engine& e) {
  DebuggerState& d = e.debugger;
  d.paused = d.stepping = false;
  d.stoppedAt.clear();
}

void StepFrame(Engine& e) {
  DebuggerState& d = e.debugger;
  // A frame step is meaningful only while the loop is held.
  if (!d.paused) return;
  d.stepping = true;
  d.stoppedAt.clear();
}

void DebuggedFrameDone(Engine& e) {
  // Paused stays true, so DebuggerHoldsFrames is true again after the stepped frame.
  if (e.debugger.stepping) e.debugger.stepping = false;  // still paused: held again
}

void HoldClockWhileHeld(Engine& e) {
  DebuggerState& d = e.debugger;
  const bool hold = DebuggerHoldsFrames(e);
  // The mixer and clock are only toggled when the hold state changes, so calling this every frame
  // does not stack pauses.
  if (d.clockHeld == hold) return;
  d.clockHeld = hold;
  PauseMixer(e, hold ? 1 : 0);
  ClockPause(e, hold ? 1 : 0);
}

// --- stops in place ---

void ArmDebugger(Engine& e) {
  const DebuggerState& d = e.debugger;
  // While a script is stopped the watch is the caller: it is armed again as the script goes on.
  if (d.reason != StopReason::None) return;
  if (d.breakpoints.empty() && d.step == LineStep::None && !d.pauseAsked)
    e.script.watch = nullptr;
  else if (!e.script.watch)
    e.script.watch = [](Engine& engine) { Watch(engine); };
}

void AskPause(Engine& e) {
  e.debugger.pauseAsked = true;
  ArmDebugger(e);
}

void GoOn(Engine& e, LineStep step) {
  DebuggerState& d = e.debugger;
  const ScriptState& s = e.script;
  d.step = LineStep::None;
  // Every GoOn first cancels the previous step. Continuing with LineStep::None just leaves
  // breakpoints active.
  d.stepSlotGone = false;
  const int32_t slot = RunningSlot(e);
  if (step != LineStep::None && slot >= 0) {
    d.step = step;
    d.stepSlot = slot;
    d.stepScript = s.slots[slot].number;
    d.stepWhere = s.slots[slot].where;
    // The origin's script identity and nest depth are saved so StepEnds can detect the slot being
    // reused and the return to a caller.
    d.stepDepth = s.nestDepth;
    d.stepFile = d.stepLine = 0;
    if (const SourceLine* l = SlotLine(e, slot, s.opPc)) {
      d.stepFile = l->file;
      d.stepLine = l->line;
    }
  } else if (step != LineStep::None) {
    // With no script running there is no origin to step from, so the step becomes a pause at the
    // next line any script begins.
    d.pauseAsked = true;  // between frames: the next line any script runs
  }
  ArmDebugger(e);
}

// --- where the scripts stand ---

int32_t RunningSlot(Engine& e) {
  const int32_t slot = e.script.currentSlot;
  // A slot counts as running only while the interpreter has a base loaded.
  return slot >= 1 && slot < kScriptSlots && e.script.base ? slot : -1;
}

std::vector<ScriptFrame> RunningScripts(Engine& e) {
  std::vector<ScriptFrame> out;
  for (int32_t i = 1; i < kScriptSlots; ++i)
    if (Alive(e.script, i)) out.push_back(FrameOf(e, i, i == RunningSlot(e) ? e.script.opPc : e.script.slots[i].offset));
  return out;
}

std::vector<ScriptFrame> CallStack(Engine& e, int32_t slot) {
  const ScriptState& s = e.script;
  std::vector<ScriptFrame> out;
  if (slot < 1 || slot >= kScriptSlots) return out;
  const bool running = slot == RunningSlot(e);
  // A caller waits just past the instruction that started the script.
  auto waitsInNest = [&](int32_t which) {
    for (int32_t k = 0; k < s.nestDepth && k < kNestDepth; ++k)
      if (s.nest[k].number != kNoCaller && s.nest[k].slot == which) return true;
    return false;
  };
  if (running) {
    out.push_back(FrameOf(e, slot, s.opPc));
    // Walks the nest from the deepest entry outwards, so callers follow innermost first.
    for (int32_t k = std::min(s.nestDepth, kNestDepth) - 1; k >= 0; --k) {
      const NestEntry& n = s.nest[k];
      if (n.number == kNoCaller || n.slot >= kScriptSlots || !Alive(s, n.slot)) continue;
      const ScriptSlot& caller = s.slots[n.slot];
      // Skips entries whose slot now holds a different script, as happens when the caller ended
      // and its slot was reused.
      if (caller.number != n.number || caller.where != n.where) continue;
      out.push_back(FrameOf(e, n.slot, int64_t{caller.offset} - 1));
    }
  } else if (Alive(s, slot)) {
    const int64_t pc = s.slots[slot].offset;
    // A slot that is not running gets a single frame; if it is waiting as a caller, its position
    // is moved back to the instruction that started the callee.
    out.push_back(FrameOf(e, slot, waitsInNest(slot) ? pc - 1 : pc));
  }
  return out;
}

// --- variables ---

bool ReadNamedVariable(Engine& e, int32_t slot, const std::string& text, int32_t& value, std::string& why) {
  std::string_view t = Trim(text);
  const size_t open = t.find('[');
  // The name is the text before the first '['; a name with no brackets is just trimmed.
  const std::string_view name = Trim(t.substr(0, open));
  if (!IsScriptName(name)) {
    why = "'" + std::string(t) + "' is not a variable or an array element";
    return false;
  }
  // The plain variable is read first. When indexes follow, its value is taken as an array handle.
  if (!ReadPlainVariable(e, slot, name, value, why)) return false;
  if (open == std::string_view::npos) return true;
  // "[I]", "[R, C]" or "[R][C]".
  std::string_view rest = t.substr(open);
  std::vector<std::string_view> indexes;
  // Collects bracket groups, splitting each at commas. For example "a[1][2]" and "a[1, 2]" both
  // give two indexes, while a missing ']' leaves text over and fails.
  while (!rest.empty()) {
    if (rest.front() != '[') break;
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) break;
    std::string_view inside = rest.substr(1, close - 1);
    for (size_t comma; (comma = inside.find(',')) != std::string_view::npos;) {
      indexes.push_back(inside.substr(0, comma));
      inside.remove_prefix(comma + 1);
    }
    indexes.push_back(inside);
    rest = Trim(rest.substr(close + 1));
  }
  if (!rest.empty() || indexes.empty() || indexes.size() > 2) {
    why = "an element is NAME[I] or NAME[R, C]";
    return false;
  }
  int32_t first = 0, second = 0;
  if (!ReadIndex(e, slot, indexes[0], first, why)) return false;
  if (indexes.size() == 2 && !ReadIndex(e, slot, indexes[1], second, why)) return false;
  // One index is a column of row 0.
  return indexes.size() == 1 ? ReadElement(e, value, 0, first, value, why)
                             : ReadElement(e, value, first, second, value, why);
}

bool StringOfValue(Engine& e, int32_t value, std::string& text) {
  ArrayHeader h;
  try {
    // A value of 0 is treated as no array. Only character arrays are returned as text, and a
    // FatalError from a bad handle yields false.
    if (value == 0 || !ArrayBounds(e, value, h) || h.type != kArrayChars) return false;
    return ArrayText(e, value, text);
  } catch (const FatalError&) {
    return false;
  }
}

std::vector<NamedValue> LocalValues(Engine& e, int32_t slot) {
  std::vector<NamedValue> out;
  if (slot < 1 || slot >= kScriptSlots) return out;
  // Each place by the name its source gives it where the script stands, else
  // lN; a name on several places (a function called twice) with its place.
  const std::vector<std::string> names = SlotLocalNames(e, slot, SlotPc(e, slot));
  for (int32_t i = 0; i < kLocalCount; ++i) {
    const std::string& name = names[static_cast<size_t>(i)];
    const std::string place = "l" + std::to_string(i);
    // Example: a name "i" found at l1 and l5 gives "i (l1)" and "i (l5)"; unnamed places show as
    // "lN".
    const bool shared = !name.empty() && std::count(names.begin(), names.end(), name) > 1;
    out.push_back({name.empty() ? place : shared ? name + " (" + place + ")" : name, e.script.slots[slot].locals[i]});
  }
  return out;
}

std::vector<NamedValue> RoomValues(Engine& e) {
  std::vector<NamedValue> out;
  if (!e.vars.roomLocals) return out;
  // One name slot per room local. A negative count gives an empty table.
  std::vector<std::string> names(static_cast<size_t>(std::max(e.vars.roomLocalCount, 0)));
  if (const auto room = e.sourceLines.names.roomVars.find(e.room.currentRoom); room != e.sourceLines.names.roomVars.end())
    for (const auto& [name, number] : room->second)
      if (number >= 0 && number < e.vars.roomLocalCount) names[static_cast<size_t>(number)] = name;
  for (int32_t i = 0; i < e.vars.roomLocalCount; ++i)
    out.push_back({names[static_cast<size_t>(i)].empty() ? "r" + std::to_string(i) : names[static_cast<size_t>(i)],
                   e.vars.roomLocals[i]});
  return out;
}

std::vector<NamedValue> GlobalValues(Engine& e) {
  std::vector<NamedValue> out;
  if (!e.vars.globals) return out;
  // Lists only globals that have a source name and lie inside the game's global count, in the
  // map's iteration order.
  for (const auto& [name, number] : e.sourceLines.names.globals)
    if (number >= 0 && number < e.vars.globalCount) out.push_back({name, e.vars.globals[number]});
  return out;
}

std::vector<NamedValue> EngineValues(Engine& e) {
  std::vector<NamedValue> out;
  if (!e.vars.globals) return out;
  for (const EngineVarInfo& v : kEngineVars)
    if (v.number < e.vars.globalCount) out.push_back({v.name, e.vars.globals[v.number]});
  return out;
}

}  // namespace qm
