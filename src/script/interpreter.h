// The bytecode machine: the code stream of the current slot, the operand and
// string stacks, and the scheduling of the script slots.
#pragma once

#include <cstdint>
#include <string>

#include "script/script_state.h"

namespace qm {

struct Engine;

// --- the code stream of the current slot ---
uint8_t FetchByte(Engine& e);
int32_t FetchWord(Engine& e);
uint32_t FetchVarNumber(Engine& e);
int32_t FetchDword(Engine& e);
// Moves pc by a jump offset counted from the current position; a target outside the code is fatal.
void JumpBy(Engine& e, int32_t offset);

// --- stacks ---
void Push(Engine& e, int32_t value);
int32_t Pop(Engine& e);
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

// --- the random generator ---
int32_t NextRandom(Engine& e);

}  // namespace qm
