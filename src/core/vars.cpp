/*
 * Reads and writes the numbered variables. The number is cut to 16 bits, and its high bits choose
 * the space: 0x8000 is room-local, 0x4000 is the running slot's locals, 0x1000 or 0x2000 alone is
 * no variable, and no such bit means a global. The low 12 bits index the room and script locals.
 * An out-of-range number is reported through CheckRange. A missing room table or slot reads as 0
 * and drops writes.
 */
#include "core/vars.h"

#include <string>

#include "core/engine.h"

namespace qm {

int32_t CurrentScriptNumber(const ScriptState& s) {
  // Gives -1 when currentSlot lies outside 0..kScriptSlots-1, so the caller gets no slot.
  if (s.currentSlot < 0 || s.currentSlot >= kScriptSlots) return -1;
  return s.slots[s.currentSlot].number;
}

void CheckRange(Engine& e, const char* format, int32_t value, int32_t min, int32_t max) {
  // Example: a read of room local 70 reports "Room local variable 70 out of range(r) (min 0, max
  // 64)". Both bounds are inclusive.
  if (value < min || value > max) ReportError(e, std::string(format) + " (min %d, max %d)", value, min, max);
}

namespace {

int32_t* LocalVars(Engine& e) {
  ScriptState& s = e.script;
  // Null when no slot is current; callers then read 0 or skip the write.
  if (s.currentSlot < 0 || s.currentSlot >= kScriptSlots) return nullptr;
  return s.slots[s.currentSlot].locals;
}

int32_t* RoomLocal(Engine& e, uint32_t index) {
  // Also null when the allocated room table is shorter than the index, even though CheckRange
  // allowed it up to 64.
  if (!e.vars.roomLocals || static_cast<int32_t>(index) >= e.vars.roomLocalCount) return nullptr;
  return &e.vars.roomLocals[index];
}

}  // namespace

int32_t ReadVar(Engine& e, uint32_t number) {
  number &= 0xFFFF;
  if (number & 0x8000) {
    // Example: 0x8005 gives room local 5, and 0x400A gives script local 10.
    const uint32_t index = number & 0x0FFF;
    CheckRange(e, "Room local variable %d out of range(r)", static_cast<int32_t>(index), 0, kRoomLocalMax);
    const int32_t* v = RoomLocal(e, index);
    return v ? *v : 0;
  }
  if (number & 0x4000) {
    const uint32_t index = number & 0x0FFF;
    CheckRange(e, "Local variable %d out of range(r)", static_cast<int32_t>(index), 0, kLocalCount - 1);
    const int32_t* locals = LocalVars(e);
    return locals ? locals[index] : 0;
  }
  // A number such as 0x1005 reaches this point with neither space bit set and reads as 0.
  if (number & 0x3000) return 0;  // not a variable
  CheckRange(e, "Variable %d out of range(r)", static_cast<int32_t>(number), 0, e.vars.globalCount - 1);
  return e.vars.globals[number];
}

void WriteVar(Engine& e, uint32_t number, int32_t value) {
  number &= 0xFFFF;
  if (number & 0x4000) {
    const uint32_t index = number & 0x0FFF;
    CheckRange(e, "Local variable %d out of range(w)", static_cast<int32_t>(index), 0, kLocalCount - 1);
    if (int32_t* locals = LocalVars(e)) locals[index] = value;
    return;
  }
  if (number & 0x8000) {
    const uint32_t index = number & 0x0FFF;
    CheckRange(e, "Room local variable %d out of range(w)", static_cast<int32_t>(index), 0, kRoomLocalMax);
    if (int32_t* v = RoomLocal(e, index)) *v = value;
    return;
  }
  if (number & 0x3000) return;  // not a variable: writing it does nothing
  CheckRange(e, "Variable %d out of range(w)", static_cast<int32_t>(number), 0, e.vars.globalCount - 1);
  e.vars.globals[number] = value;
}

int32_t EngineVarOr0(const Engine& e, int32_t n) {
  if (!e.vars.globals || n < 0 || n >= e.vars.globalCount) return 0;
  return e.vars.globals[n];
}

void SetEngineVarIfPresent(Engine& e, int32_t n, int32_t value) {
  if (e.vars.globals && n >= 0 && n < e.vars.globalCount) e.vars.globals[n] = value;
}

}  // namespace qm
