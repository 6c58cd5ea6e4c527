// The opcodes of the language itself: constants, variables, arithmetic,
// lists, random numbers, jumps, script control, waits, cutscenes and timers.
#include <string>

#include "core/engine.h"
#include "core/int32.h"
#include "core/random.h"
#include "platform/clock.h"
#include "platform/reports.h"
#include "room/drawing.h"
#include "room/palette.h"
#include "script/handlers.h"
#include "script/interpreter.h"
#include "script/opcodes.h"

namespace qm {

namespace {

// Pops the right operand first. With 7 pushed and then 2, OpSub pushes 7 - 2 = 5 and OpLt pushes
// 0.
template <class F>
void Binary(Engine& e, F f) {
  const int32_t b = Pop(e);
  const int32_t a = Pop(e);
  Push(e, f(a, b));
}

// Flags of the start sub-opcodes: 195 recursive, 199 freeze-resistant, 200 both.
void StartFlags(uint8_t sub, int32_t& freezeResistant, int32_t& recursive) {
  freezeResistant = sub == 199 || sub == 200;
  recursive = sub == 195 || sub == 200;
}

// Does nothing outside a script slot. The count arrives as int64 and is wrapped, so 1,000,000
// minutes (3,600,000,000 jiffies) becomes -694,967,296.
void DelayFor(Engine& e, int64_t jiffies) {
  ScriptState& s = e.script;
  if (s.currentSlot == kNoSlot) return;
  ScriptSlot& slot = s.slots[s.currentSlot];
  slot.delay = WrapToInt32(jiffies);
  slot.status = kSlotDelayed;
  YieldCurrentScript(e);
}

// Moves pc back onto the opcode (`back` bytes) and yields, so that it runs again next frame.
void Rewind(Engine& e, int32_t back) {
  // `back` must cover everything fetched from code: 1 for a bare opcode, 2 with a sub-opcode.
  // Stack operands are already popped, so the rerun must not pop them again.
  e.script.pc -= back;
  YieldCurrentScript(e);
}

}  // namespace

void OpIllegal(Engine& e) { ReportError(e, "Torvo Opcode %d illegal", e.script.opcode); }

void OpPushByte(Engine& e) { Push(e, FetchByte(e)); }
void OpPushWord(Engine& e) { Push(e, FetchWord(e)); }
void OpPushDword(Engine& e) { Push(e, FetchDword(e)); }
void OpPushVar(Engine& e) { Push(e, ReadVarFast(e, FetchVarNumber(e))); }
void OpPushString(Engine& e) { PushCodeString(e); }
void OpWriteVar(Engine& e) {
  const uint32_t v = FetchVarNumber(e);
  WriteVarFast(e, v, Pop(e));
}
void OpIncVar(Engine& e) {
  const uint32_t v = FetchVarNumber(e);
  // Wraps: 2147483647 + 1 becomes -2147483648.
  WriteVarFast(e, v, WrapToInt32(static_cast<int64_t>(ReadVarFast(e, v)) + 1));
}
void OpDecVar(Engine& e) {
  const uint32_t v = FetchVarNumber(e);
  WriteVarFast(e, v, WrapToInt32(static_cast<int64_t>(ReadVarFast(e, v)) - 1));
}
void OpDup(Engine& e) {
  const int32_t a = Pop(e);
  Push(e, a);
  Push(e, a);
}
void OpPop(Engine& e) { Pop(e); }
void OpPop2(Engine& e) { Pop(e); }

void OpNot(Engine& e) { Push(e, Pop(e) == 0 ? 1 : 0); }
void OpEq(Engine& e) { Binary(e, [](int32_t a, int32_t b) { return a == b ? 1 : 0; }); }
void OpNe(Engine& e) { Binary(e, [](int32_t a, int32_t b) { return a != b ? 1 : 0; }); }
void OpGt(Engine& e) { Binary(e, [](int32_t a, int32_t b) { return a > b ? 1 : 0; }); }
void OpLt(Engine& e) { Binary(e, [](int32_t a, int32_t b) { return a < b ? 1 : 0; }); }
void OpLe(Engine& e) { Binary(e, [](int32_t a, int32_t b) { return a <= b ? 1 : 0; }); }
void OpGe(Engine& e) { Binary(e, [](int32_t a, int32_t b) { return a >= b ? 1 : 0; }); }
void OpAdd(Engine& e) { Binary(e, [](int32_t a, int32_t b) { return WrapToInt32(static_cast<int64_t>(a) + b); }); }
void OpSub(Engine& e) { Binary(e, [](int32_t a, int32_t b) { return WrapToInt32(static_cast<int64_t>(a) - b); }); }
void OpMul(Engine& e) { Binary(e, [](int32_t a, int32_t b) { return WrapToInt32(static_cast<int64_t>(a) * b); }); }
// The quotient truncates toward zero: -7 / 2 gives -3.
void OpDiv(Engine& e) {
  const int32_t b = Pop(e);
  const int32_t a = Pop(e);
  if (b == 0) ReportError(e, "Divide by zero");
  Push(e, WrapToInt32(static_cast<int64_t>(a) / b));  // the most negative value divided by -1 wraps to itself
}
// Logical, not bitwise: 2 and 4 give 1 here but 0 with OpBitAnd. Both operands are popped first,
// so nothing short-circuits.
void OpAnd(Engine& e) { Binary(e, [](int32_t a, int32_t b) { return a && b ? 1 : 0; }); }
void OpOr(Engine& e) { Binary(e, [](int32_t a, int32_t b) { return a || b ? 1 : 0; }); }
void OpBitAnd(Engine& e) { Binary(e, [](int32_t a, int32_t b) { return a & b; }); }
void OpBitOr(Engine& e) { Binary(e, [](int32_t a, int32_t b) { return a | b; }); }
void OpAbs(Engine& e) {
  const int32_t a = Pop(e);
  // The most negative value has no positive counterpart and wraps back to itself.
  Push(e, a < 0 ? WrapToInt32(-static_cast<int64_t>(a)) : a);
}

namespace {

// The value tested lies under the list on the stack. Every item is compared, and the result is 1
// or 0, never a count. `capacity` must not exceed the 128-entry buffer.
void InList(Engine& e, int32_t capacity) {
  int32_t items[128];
  const int32_t n = PopList(e, items, capacity);
  const int32_t value = Pop(e);
  int32_t found = 0;
  for (int32_t i = 0; i < n; ++i) found |= items[i] == value;
  Push(e, found);
}

}  // namespace

void OpIsAnyOf(Engine& e) { InList(e, 128); }
void OpIsInList(Engine& e) { InList(e, 100); }

void OpPickOneOf(Engine& e) {
  int32_t items[100];
  const int32_t n = PopList(e, items, 100);
  // The index lies under the list, so it was pushed first. An index outside 0..n-1 is reported.
  const int32_t index = Pop(e);
  if (index < 0 || index >= n) ReportError(e, "pick out of range");
  Push(e, items[index]);
}

void OpPickOneOfDefault(Engine& e) {
  // The fallback sits above the list and is popped first. An index out of range pushes the
  // fallback instead of being reported.
  const int32_t fallback = Pop(e);
  int32_t items[100];
  const int32_t n = PopList(e, items, 100);
  const int32_t index = Pop(e);
  Push(e, index >= 0 && index < n ? items[index] : fallback);
}

void OpRandom(Engine& e) {
  const int32_t max = Pop(e);
  // For max 5 the result is r % 6, which is 0..5 when r is not negative. Widening to int64 keeps
  // max + 1 from overflowing at 2147483647. The result goes to kVarLastRandom as well as the
  // stack.
  const int32_t r = NextRandom(e);
  // A max of -1 would divide by zero: it gives 0.
  const int32_t v = max == -1 ? 0 : WrapToInt32(static_cast<int64_t>(r) % (static_cast<int64_t>(max) + 1));
  WriteVar(e, kVarLastRandom, v);
  Push(e, v);
}

void OpRandomBetween(Engine& e) {
  const int32_t max = Pop(e);
  const int32_t min = Pop(e);
  // A reversed range warns and pushes 0, without drawing a number or touching kVarLastRandom.
  if (max < min) {
    ReportWarning(e, "Illegal random range");
    Push(e, 0);
    return;
  }
  // Uses int64 so the full int32 range gives a span of 2^32 without overflow. Min 3 and max 8 give
  // span 6, so values 3..8 when the draw is not negative.
  const int64_t span = static_cast<int64_t>(max) - min + 1;
  const int32_t v = WrapToInt32(min + NextRandom(e) % span);
  WriteVar(e, kVarLastRandom, v);
  Push(e, v);
}

void OpJump(Engine& e) {
  const int32_t offset = FetchWord(e);
  JumpBy(e, offset);
}
void OpJumpIf(Engine& e) {
  // The offset is fetched before the test, so a false condition still steps past it.
  const int32_t offset = FetchWord(e);
  if (Pop(e) != 0) JumpBy(e, offset);
}
void OpJumpUnless(Engine& e) {
  const int32_t offset = FetchWord(e);
  if (Pop(e) == 0) JumpBy(e, offset);
}

namespace {

// A start request as the start opcodes decode it: the flags (from the
// sub-opcode, when the opcode has one), the argument list, then the script
// or the object and its verb entry, popped in that order.
struct StartRequest {
  int32_t args[kScriptArgs];
  int32_t number = 0;
  int32_t entry = 0;
  int32_t freezeResistant = 0;
  int32_t recursive = 0;
};

// Stack order, top first: the argument list, then the verb entry (object starts only), then the
// number. The flag byte comes from code, not from the stack.
StartRequest PopStart(Engine& e, bool hasFlags, bool object) {
  StartRequest r;
  if (hasFlags) StartFlags(FetchByte(e), r.freezeResistant, r.recursive);
  PopList(e, r.args, kScriptArgs);
  if (object) r.entry = Pop(e);
  r.number = Pop(e);
  return r;
}

}  // namespace

void OpStartScript(Engine& e) {
  StartRequest r = PopStart(e, true, false);
  StartGlobalScript(e, r.number, r.freezeResistant, r.recursive, r.args);
}

void OpStartScriptQuick(Engine& e) {
  StartRequest r = PopStart(e, false, false);
  StartGlobalScript(e, r.number, 0, 0, r.args);
}

void OpStartScriptRecursive(Engine& e) {
  StartRequest r = PopStart(e, false, false);
  StartGlobalScript(e, r.number, 0, 1, r.args);
}

void OpStartObject(Engine& e) {
  StartRequest r = PopStart(e, true, true);
  StartObjectScript(e, r.number, r.entry, r.freezeResistant, r.recursive, r.args);
}

void OpStartObjectRecursive(Engine& e) {
  StartRequest r = PopStart(e, false, true);
  StartObjectScript(e, r.number, r.entry, 0, 1, r.args);
}

void OpJumpToScript(Engine& e) {
  StartRequest r = PopStart(e, true, false);
  EndCurrentScript(e);
  StartGlobalScript(e, r.number, r.freezeResistant, r.recursive, r.args);
}

void OpEndScript(Engine& e) { EndCurrentScript(e); }

void OpStopScript(Engine& e) {
  const int32_t script = Pop(e);
  // 0 names the running script itself.
  if (script == 0) {
    EndCurrentScript(e);
  } else {
    StopScript(e, script);
  }
}

void OpStopObjectScript(Engine& e) { StopObjectScript(e, Pop(e)); }

void OpIsScriptRunning(Engine& e) {
  const int32_t number = Pop(e);
  int32_t running = 0;
  // Slot 0 is never scanned. Global and local scripts count here, room-object scripts are left to
  // OpIsRoomScriptRunning, and dead slots never count.
  for (int32_t i = 1; i < kScriptSlots; ++i) {
    const ScriptSlot& s = e.script.slots[i];
    running |= s.number == number && (s.where == kWhereGlobal || s.where == kWhereLocal) && s.status != kSlotDead;
  }
  Push(e, running);
}

void OpIsRoomScriptRunning(Engine& e) {
  const int32_t number = Pop(e);
  int32_t running = 0;
  for (int32_t i = 1; i < kScriptSlots; ++i) {
    const ScriptSlot& s = e.script.slots[i];
    running |= s.number == number && s.where == kWhereRoomObject && s.status != kSlotDead;
  }
  Push(e, running);
}

void OpBreakHere(Engine& e) { YieldCurrentScript(e); }

void OpDelay(Engine& e) { DelayFor(e, Pop(e)); }
// 60 jiffies a second and 3600 a minute, multiplied in int64 before DelayFor wraps the result.
void OpDelaySeconds(Engine& e) { DelayFor(e, static_cast<int64_t>(Pop(e)) * 60); }
void OpDelayMinutes(Engine& e) { DelayFor(e, static_cast<int64_t>(Pop(e)) * 3600); }

void OpWaitFrames(Engine& e) {
  ScriptState& s = e.script;
  if (s.currentSlot == kNoSlot) return;
  ScriptSlot& slot = s.slots[s.currentSlot];
  // frameDelay carries the count across reruns; 0 means the opcode is reached fresh and its count
  // is still on the stack. Trace 2: the first run sets 2 and rewinds, the next frame decrements to
  // 1 and rewinds, and the frame after that decrements to 0 and goes on.
  if (slot.frameDelay == 0) {
    const int32_t frames = Pop(e);
    // A count of 0 goes on at once, without yielding.
    if (frames == 0) return;
    // A count below 0 goes on at the next frame, as a delay below 0 does.
    slot.frameDelay = frames < 0 ? 1 : frames;
  } else if (slot.frameDelay < 0 || --slot.frameDelay == 0) {
    slot.frameDelay = 0;  // (a count below 0 can come only from a saved game)
    return;
  }
  // Back 1 byte: the count came from the stack, so only the opcode runs again.
  Rewind(e, 1);
}

void OpWait(Engine& e) {
  const uint8_t sub = FetchByte(e);
  switch (sub) {
    case 168: {
      const int32_t actor = Pop(e);
      // The offset is always fetched. Only while the actor moves is it jumped by, with a yield;
      // otherwise execution goes on past it.
      const int32_t offset = FetchWord(e);
      // A number that names no actor is never moving.
      if (actor >= 0 && actor < kActors && e.actors.actors[actor].moving) {
        JumpBy(e, offset);
        YieldCurrentScript(e);
      }
      return;
    }
    case 169:
      // Runs again next frame while kVarTalkState is nonzero.
      if (ReadVar(e, kVarTalkState) != 0) Rewind(e, 2);
      return;
    case 170:
      // Done once the destination and the camera fall in the same 8-pixel column: destX 163 and
      // camera 160 both give 20.
      if (e.screen.destX / 8 != CameraX(e) / 8) Rewind(e, 2);
      return;
    case 171: {
      const ScriptState& s = e.script;
      // An index of 128 or more is never read. While the top sentence has freezeCount 0, the wait
      // goes on without checking the sentence script.
      if (s.sentenceTop < 128 && s.sentences[s.sentenceTop].freezeCount == 0) {
        Rewind(e, 2);
        return;
      }
      // Otherwise waits while the script numbered in kVarSentenceScript is running.
      if (IsScriptRunning(e, ReadVar(e, kVarSentenceScript))) Rewind(e, 2);
      return;
    }
    // Other sub-opcodes do nothing and fetch nothing more.
    default:
      return;
  }
}

void OpFreezeScripts(Engine& e) {
  const int32_t flag = Pop(e);
  // Any nonzero flag is passed on to FreezeScripts; 0 unfreezes.
  if (flag) {
    FreezeScripts(e, flag);
  } else {
    UnfreezeScripts(e);
  }
}

void OpBeginCutscene(Engine& e) {
  int32_t args[kScriptArgs];
  // The number of arguments popped is passed on with them.
  const int32_t n = PopList(e, args, kScriptArgs);
  BeginCutscene(e, args, n);
}
void OpEndCutscene(Engine& e) { EndCutscene(e); }
void OpBeginOverride(Engine& e) { BeginOverride(e); }
void OpEndOverride(Engine& e) { EndOverride(e); }
void OpResetCutscenes(Engine& e) { ResetCutscenes(e); }

void OpStartTimer(Engine& e) {
  const uint8_t sub = FetchByte(e);
  // The timer is popped before the sub-opcode is checked, so the stack changes the same way in
  // either case.
  const int32_t timer = Pop(e);
  if (sub != 158) ReportError(e, "TIMER command %d?\n", sub);
  StartScriptTimer(e, timer);
}

void OpReadTimer(Engine& e) {
  const uint8_t sub = FetchByte(e);
  const int32_t timer = Pop(e);
  // Only sub-opcode 10 reads a timer. Any other still pops the timer and pushes 0, which keeps the
  // stack balanced.
  Push(e, sub == 10 ? static_cast<int32_t>(ReadScriptTimer(e, timer)) : 0);
}

// Steps pc over two int32 operands without using them.
void OpSkipDwords(Engine& e) {
  FetchDword(e);
  FetchDword(e);
}
void OpNoOp(Engine&) {}
// Pops a list and the value under it, and discards both.
void OpIgnoreList(Engine& e) {
  int32_t items[100];
  PopList(e, items, 100);
  Pop(e);
}
void OpIgnoreString(Engine& e) {
  std::string text;
  // Pops a string of at most 80 characters, then one value.
  PopString(e, text, 80);
  Pop(e);
}

}  // namespace qm
