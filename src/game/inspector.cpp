/*
 * Builds the inspector's snapshot of the game (scripts, actors, room objects, sound, memory,
 * global variables, and the room's walk boxes and polygons) and hands it to the platform to show.
 * UpdateInspector runs between frames while the panels are up: it takes the author's requests from
 * the platform, applies them through the debugger, then rebuilds and shows the view. Hiding the
 * panels releases any held frames and passes the platform a null view. InspectedFrameDone lets the
 * debugger finish a frame before the panels are refreshed.
 */
#include "game/inspector.h"

#include <cstdlib>
#include <map>

#include "actor/actors.h"
#include "core/engine.h"
#include "core/engine_vars.h"
#include "game/debugger.h"
#include "game/source_lines.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/boxes.h"
#include "room/drawing.h"
#include "room/objects.h"
#include "sound/mixer.h"

namespace qm {

namespace {

// The status with the frozen bit masked off picks the word, and anything but running or delayed
// reads "dead"; a set frozen bit is appended, so a frozen delayed slot reads "waiting, frozen".
std::string SlotStatusText(int32_t status) {
  std::string text = (status & ~kSlotFrozenBit) == kSlotRunning   ? "running"
                     : (status & ~kSlotFrozenBit) == kSlotDelayed ? "waiting"
                                                                 : "dead";
  if (status & kSlotFrozenBit) text += ", frozen";
  return text;
}

std::string WhereText(int32_t where) {
  switch (where) {
    case kWhereGlobal: return "global";
    case kWhereLocal: return "room";
    case kWhereRoomObject: return "object";
    case kWhereInventory: return "inventory";
    case kWhereFlobject: return "flobject";
    // An unknown code is shown as its number.
    default: return std::to_string(where);
  }
}

// The loop starts at slot 1 and skips dead slots. The current slot is looked up at opPc, every
// other slot at its saved offset; a slot with no source line found gets an empty cell.
InspectorTable ScriptsTable(Engine& e) {
  InspectorTable t{"Scripts", {"slot", "script", "kind", "status", "source line"}, {}};
  const ScriptState& s = e.script;
  for (int32_t i = 1; i < kScriptSlots; ++i) {
    const ScriptSlot& slot = s.slots[i];
    if (slot.status == kSlotDead) continue;
    const int64_t pc = i == s.currentSlot ? s.opPc : slot.offset;
    const SourceLine* line = FindSlotSourceLine(e, i, pc);
    t.rows.push_back({std::to_string(i), std::to_string(slot.number), WhereText(slot.where),
                      SlotStatusText(slot.status), line ? SourceLineText(e.sourceLines, *line) : ""});
  }
  return t;
}

// Actors with neither a costume nor a room are left out; only scaleX is shown as the scale.
InspectorTable ActorsTable(Engine& e) {
  InspectorTable t{"Actors", {"actor", "room", "x", "y", "costume", "chore", "box", "scale"}, {}};
  for (int32_t i = kFirstActor; i <= kLastActor; ++i) {
    const Actor& a = ActorSlot(e, i);
    if (a.costume == 0 && a.room == 0) continue;
    t.rows.push_back({std::to_string(i), std::to_string(a.room), std::to_string(a.x), std::to_string(a.y),
                      std::to_string(a.costume), std::to_string(a.currentChore), std::to_string(a.walkBox),
                      std::to_string(a.scaleX)});
  }
  return t;
}

// Empty when no room is loaded. Row 0 and rows numbered 0 are skipped; x and y are multiplied by
// 8, so a stored x of 5 shows as 40, while width and height are shown as stored.
InspectorTable ObjectsTable(Engine& e) {
  InspectorTable t{"Objects", {"object", "state", "x", "y", "width", "height"}, {}};
  if (e.room.currentRoom == 0) return t;
  const ObjectRow* rows = ObjectRows(e);
  const int32_t count = ObjectRowCount(e);
  for (int32_t i = 1; rows && i < count; ++i) {
    const ObjectRow& r = rows[i];
    if (r.number == 0) continue;
    t.rows.push_back({std::to_string(r.number), std::to_string(r.state), std::to_string(r.x * 8),
                      std::to_string(r.y * 8), std::to_string(r.width), std::to_string(r.height)});
  }
  return t;
}

// Playing slots with sound 0 are skipped. The queue is read up to queueCount but never past
// kSoundQueueSize, and queued rows have no priority.
InspectorTable SoundTable(Engine& e) {
  InspectorTable t{"Sound", {"what", "sound", "channel", "priority"}, {}};
  const SoundState& s = e.sound;
  for (int32_t i = 0; i < kPlaySlots; ++i)
    if (s.slots[i].sound)
      t.rows.push_back({"playing", std::to_string(s.slots[i].sound), std::to_string(s.slots[i].channel),
                        std::to_string(s.slots[i].priority)});
  for (int32_t i = 0; i < s.queueCount && i < kSoundQueueSize; ++i)
    if (s.queue[i].sound)
      t.rows.push_back({"queued", std::to_string(s.queue[i].sound), std::to_string(s.queue[i].channel), ""});
  return t;
}

// Heap rows appear only when an arena exists; in use is arenaSize minus GetTotalFree, so 1000
// bytes with 300 free shows 700 of 1000. Each registered glob type with an address table counts
// its non-null entries against its count.
InspectorTable MemoryTable(Engine& e) {
  InspectorTable t{"Memory", {"what", "in use", "of"}, {}};
  const HeapState& h = e.heap;
  if (h.arena) {
    const int32_t free = GetTotalFree(e);
    t.rows.push_back({"heap bytes", std::to_string(h.arenaSize - free), std::to_string(h.arenaSize)});
    t.rows.push_back({"heap blocks", std::to_string(h.count), std::to_string(kHeapSegments)});
  }
  for (const GlobTypeRecord& g : e.globs.types) {
    if (!g.registered || !g.addr) continue;
    int32_t loaded = 0;
    for (int32_t n = 0; n < g.count; ++n)
      if (g.addr[n]) ++loaded;
    t.rows.push_back({std::string(g.name) + " globs", std::to_string(loaded), std::to_string(g.count)});
  }
  return t;
}

// Boxes start at 1. Each box's corners go ul, ur, lr, ll as flat x,y pairs, moved left by the
// scroll offset and down by the main screen's top. Polygons with id 0 are skipped, and their
// points are taken unshifted, capped at kPolygonPoints.
void AddShapes(Engine& e, InspectorView& v) {
  if (e.room.currentRoom == 0) return;
  const int32_t dx = -ScrollOffset(e), dy = MainScreenTop(e);
  const int32_t boxes = BoxCount(e);
  for (int32_t b = 1; b < boxes; ++b) {
    const BoxCorners c = GetBoxCorners(e, b);
    InspectorShape s;
    for (const Point& p : {c.ul, c.ur, c.lr, c.ll}) {
      s.points.push_back(p.x + dx);
      s.points.push_back(p.y + dy);
    }
    s.label = "box " + std::to_string(b);
    v.shapes.push_back(std::move(s));
  }
  for (const PolygonSlot& p : e.image.polygons) {
    if (p.id == 0) continue;
    InspectorShape s;
    s.walkBox = false;
    for (int32_t i = 0; i < p.pointCount && i < kPolygonPoints; ++i) {
      s.points.push_back(p.points[i].x);
      s.points.push_back(p.points[i].y);
    }
    s.label = "polygon " + std::to_string(p.id);
    v.shapes.push_back(std::move(s));
  }
}

}  // namespace

// Any one of these is enough; DebugKeys counts as 0 when it is not set.
bool InspectorKeyWorks(Engine& e) {
  return e.launch.inspect || !e.launch.watchDir.empty() || e.settings.debugMode ||
         GetSettingNumber(e, "DebugKeys", 0) != 0;
}

void ToggleInspector(Engine& e) {
  InspectorState& s = e.inspector;
  s.shown = !s.shown;
  // Showing brings the panels up to date at once.
  if (s.shown) {
    UpdateInspector(e);
    return;
  }
  // Hidden panels hold nothing: the game goes on.
  ReleaseFrames(e);
  HoldClockWhileHeld(e);
  e.platform->ShowInspector(nullptr);
}

InspectorView BuildInspectorView(Engine& e) {
  InspectorView v;
  const DebuggerState& s = e.debugger;
  v.frame = e.frame.framePasses;
  v.paused = s.paused;
  v.stoppedAt = s.stoppedAt;
  for (const Breakpoint& b : s.breakpoints) v.breakpoints.push_back(BreakpointText(b));
  v.tables = {ScriptsTable(e), ActorsTable(e), ObjectsTable(e), SoundTable(e), MemoryTable(e)};
  // Each global is named gN, then gets any engine variable names with that number, then every
  // script name mapped to it; a global 7 that scripts call door shows as "g7 door".
  if (e.vars.globals) {
    std::map<int32_t, std::string> named;  // the names the game's scripts give globals
    for (const auto& [name, number] : e.sourceLines.names.globals) named[number] += " " + name;
    for (int32_t i = 0; i < e.vars.globalCount; ++i) {
      InspectorVariable var{i, "g" + std::to_string(i), e.vars.globals[i]};
      for (const EngineVarInfo& info : kEngineVars)
        if (info.number == i) var.name += " " + std::string(info.name);
      if (const auto it = named.find(i); it != named.end()) var.name += it->second;
      v.variables.push_back(std::move(var));
    }
  }
  AddShapes(e, v);
  return v;
}

// Does nothing while hidden. Writes outside 0..globalCount-1, or with no globals, are dropped.
// Breakpoints change before ArmDebugger so that it sees the new set, and the view is built last,
// so it shows what the requests did.
void UpdateInspector(Engine& e) {
  if (!e.inspector.shown) return;
  InspectorRequests r;
  e.platform->TakeInspectorRequests(r);
  for (const auto& [number, value] : r.writes)
    if (e.vars.globals && number >= 0 && number < e.vars.globalCount) WriteVar(e, static_cast<uint32_t>(number), value);
  for (const std::string& b : r.addBreakpoints) AddBreakpoint(e, b);
  for (const std::string& text : r.removeBreakpoints) RemoveBreakpoint(e, text);
  ArmDebugger(e);
  if (r.pause) HoldFrames(e);
  if (r.resume) ReleaseFrames(e);
  if (r.step) StepFrame(e);
  HoldClockWhileHeld(e);
  const InspectorView v = BuildInspectorView(e);
  e.platform->ShowInspector(&v);
}

bool InspectorHoldsFrames(Engine& e) { return DebuggerHoldsFrames(e); }

// The debugger closes the frame first, so the refreshed view shows the hold that a step ends in.
void InspectedFrameDone(Engine& e) {
  DebuggedFrameDone(e);
  UpdateInspector(e);
}

}  // namespace qm
