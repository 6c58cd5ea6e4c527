// The bytecode machine: the code stream of the current slot, the operand and
// string stacks, and the scheduling of the script slots.
#pragma once

#include <cstdint>
#include <string>

#include "core/engine.h"
#include "script/script_state.h"

namespace qm {

// --- the code stream of the current slot ---
// The checks behind every fetch: the running glob may have moved (the heap
// compacts) and the code must not run past it. The common case is inline.
void NeedCodeSlow(Engine& e, int32_t n, int32_t context);
inline void NeedCode(Engine& e, int32_t n, int32_t context) {
  const ScriptState& s = e.script;
  if (!s.watched || *s.watched != s.base || s.pc < 0 || s.pc > s.codeSize - n) NeedCodeSlow(e, n, context);
}
inline uint8_t FetchByte(Engine& e) {
  NeedCode(e, 1, 12);
  return e.script.base[e.script.pc++];
}
inline int32_t FetchWord(Engine& e) {
  NeedCode(e, 2, 14);
  const int32_t v = static_cast<int16_t>(e.script.base[e.script.pc] | (e.script.base[e.script.pc + 1] << 8));
  e.script.pc += 2;
  return v;
}
inline uint32_t FetchVarNumber(Engine& e) {
  NeedCode(e, 2, 15);
  const uint32_t v = e.script.base[e.script.pc] | (e.script.base[e.script.pc + 1] << 8);
  e.script.pc += 2;
  return v;
}
inline int32_t FetchDword(Engine& e) {
  NeedCode(e, 4, 13);
  const uint8_t* p = e.script.base + e.script.pc;
  e.script.pc += 4;
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
// Moves pc by a jump offset counted from the current position; a target outside the code is fatal.
void JumpBy(Engine& e, int32_t offset);

// --- stacks ---
[[noreturn]] void StackOverflow(Engine& e);
[[noreturn]] void StackUnderflow(Engine& e);
inline void Push(Engine& e, int32_t value) {
  ScriptState& s = e.script;
  if (s.sp >= kOperandStack) StackOverflow(e);
  s.stack[s.sp++] = value;
}
inline int32_t Pop(Engine& e) {
  ScriptState& s = e.script;
  if (s.sp <= 0) StackUnderflow(e);
  return s.stack[--s.sp];
}
// Variable access with the global variables' common case inline.
inline int32_t ReadVarFast(Engine& e, uint32_t number) {
  if (number < 0x1000 && number < static_cast<uint32_t>(e.vars.globalCount)) return e.vars.globals[number];
  return ReadVar(e, number);
}
inline void WriteVarFast(Engine& e, uint32_t number, int32_t value) {
  if (number < 0x1000 && number < static_cast<uint32_t>(e.vars.globalCount)) {
    e.vars.globals[number] = value;
    return;
  }
  WriteVar(e, number, value);
}
// Fills `buffer` with up to `capacity` values (all zeroed first) and returns the count.
int32_t PopList(Engine& e, int32_t* buffer, int32_t capacity);
void PushCodeString(Engine& e);
// Pops a string (value -1: the newest on the string stack; else an array handle) into `out`.
void PopString(Engine& e, std::string& out, int32_t capacity);
void ResetStacks(Engine& e);
[[noreturn]] void IllegalSubopcode(Engine& e, int32_t sub);

// --- slots and scheduling ---
int32_t FindFreeSlot(Engine& e);
void StartGlobalScript(Engine& e, int32_t script, int32_t freezeResistant, int32_t recursive, const int32_t* args);
void StartObjectScript(Engine& e, int32_t object, int32_t entry, int32_t freezeResistant, int32_t recursive,
                       const int32_t* args);
void StartScriptWithArgs(Engine& e, int32_t script, int32_t a, int32_t b, int32_t c, int32_t d);
void StartInventoryScript(Engine& e, int32_t object);
void StopScript(Engine& e, int32_t number);
void StopObjectScript(Engine& e, int32_t object);
void EndCurrentScript(Engine& e);
void YieldCurrentScript(Engine& e);
void GetScriptBase(Engine& e);
void RunScriptNested(Engine& e, int32_t slot);
void RunScripts(Engine& e);
void CountDownDelays(Engine& e, int32_t jiffies);
void FreezeScripts(Engine& e, int32_t flag);
void UnfreezeScripts(Engine& e);
int32_t IsScriptRunning(Engine& e, int32_t number);
void RunInputScript(Engine& e);
void RunPendingSentence(Engine& e);
void PushSentence(Engine& e, int32_t verb, int32_t objectA, int32_t objectB);
void ClearSentences(Engine& e);
// Every slot, the nest and cutscene stacks and the sentence queue back to their start.
void ResetScriptState(Engine& e);

// --- cutscenes and overrides ---
void BeginCutscene(Engine& e, const int32_t* args, int32_t count);
void EndCutscene(Engine& e);
void BeginOverride(Engine& e);
void EndOverride(Engine& e);
// The cutscene-exit key: 1 when an override was taken.
int32_t TakeOverride(Engine& e);
void ResetCutscenes(Engine& e);

}  // namespace qm
