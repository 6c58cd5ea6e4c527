// Script slots, the interpreter's position, the operand and string stacks,
// the nest and cutscene stacks and the sentence queue.
#pragma once

#include <cstdint>
#include <functional>

#include "core/vars.h"

namespace qm {

inline constexpr int kScriptSlots = 80;
inline constexpr int32_t kNoSlot = 255;
// A nest entry without a caller: no script or object has this number.
inline constexpr int32_t kNoCaller = -1;
inline constexpr int kNestDepth = 15;
inline constexpr int kCutsceneDepth = 5;  // entry 0 serves overrides outside any cutscene
inline constexpr int kCutsceneArgs = 24;
inline constexpr int kSentences = 6;
inline constexpr int kOperandStack = 50;
inline constexpr int kStringStack = 4096;
inline constexpr int kScriptArgs = 24;
inline constexpr int32_t kFirstGlobalLocalScript = 200;

// Slot status values; bit 7 is added while a slot is frozen.
enum SlotStatus : int32_t { kSlotDead = 0, kSlotDelayed = 1, kSlotRunning = 2, kSlotFrozenBit = 128 };
// Where a slot's code lives.
enum SlotWhere : int32_t {
  kWhereInventory = 0,
  kWhereRoomObject = 1,
  kWhereGlobal = 2,
  kWhereLocal = 3,
  kWhereFlobject = 4
};

struct ScriptSlot {
  int32_t offset = 0;
  int32_t delay = 0;
  int32_t number = 0;
  int32_t frameDelay = 0;
  int32_t status = 0;
  int32_t where = 0;
  int32_t freezeResistant = 0;
  int32_t recursive = 0;
  int32_t freezeCount = 0;
  int32_t didRun = 0;
  int32_t cutsceneCount = 0;
  int32_t locals[kLocalCount] = {};
};

struct NestEntry {
  int32_t number = kNoCaller;
  uint8_t where = 0xFF;
  uint8_t slot = 0xFF;
};

struct CutsceneEntry {
  int32_t data = 0;
  int32_t overrideOffset = 0;
  uint8_t overrideSlot = 0;
};

struct Sentence {
  uint8_t verb = 0;
  uint8_t hasSecondObject = 0;
  int32_t objectA = 0;
  int32_t objectB = 0;
  uint8_t freezeCount = 0;
};

inline constexpr int32_t kSystemWindows = 8;
inline constexpr int32_t kPauseSystemWindow = 3;

// What the restart and quit instructions ask of the program around the
// interpreter; the program fills them in when it makes the engine context.
struct ProgramHooks {
  // Restarts the game at the end of the frame (after a confirmation when `confirm`).
  void (*requestRestart)(Engine& e, int32_t confirm) = nullptr;
  // Returns 0 when the player declines; otherwise ends the program.
  int32_t (*quitProgram)(Engine& e, int32_t confirm) = nullptr;
};

struct ScriptState {
  ScriptSlot slots[kScriptSlots];
  int32_t currentSlot = kNoSlot;

  // Interpreter position: the code glob, the next byte's offset in it, and
  // the glob manager's address entry watched to notice that the heap moved it.
  const uint8_t* base = nullptr;
  int32_t pc = 0;
  int32_t codeSize = 0;
  uint8_t* const* watched = nullptr;
  // Called before each instruction while set (the inspector's breakpoints).
  std::function<void(Engine&)> watch;
  ProgramHooks program;
  int32_t opcode = 0;  // the opcode being executed
  int32_t opPc = 0;    // where it starts in the code
  int32_t opSp = 0;    // the operand stack's depth when it started

  NestEntry nest[kNestDepth];
  int32_t nestDepth = 0;

  CutsceneEntry cutscenes[kCutsceneDepth];
  int32_t cutsceneDepth = 0;
  int32_t cutsceneArgs[kCutsceneArgs] = {};
  int32_t cutsceneSlot = kNoSlot;

  Sentence sentences[kSentences];
  int32_t sentenceTop = 255;

  int32_t stack[kOperandStack] = {};
  int32_t sp = 0;
  uint8_t strings[kStringStack] = {};
  int32_t strPos = 1;

  // The system windows the game registered (system-window 57 selects an
  // index, 58 sets its value); window 3 non-zero: the game shows its own
  // pause window, and the pause key goes to the game instead of the pause box.
  int32_t systemWindowIndex = 0;
  int32_t systemWindows[kSystemWindows] = {};

  uint32_t randomSeed = 0;
  int64_t instructions = 0;  // executed so far (for statistics and bounded runs)
  int64_t instructionLimit = -1;  // with a limit, a run that reaches it ends with a fatal error
  // With a limit, each time the engine hands the processor to a script (the
  // frame's turn of a slot, or a script it starts itself), that script and
  // the ones it starts may run this many instructions before they yield:
  // instructionLimit is set that far ahead.
  int64_t yieldLimit = -1;
  int64_t runStart = 0;  // the count when the engine last handed the processor to a script
};

// The current slot's script number, -1 when no slot is current.
int32_t CurrentScriptNumber(const ScriptState& s);

}  // namespace qm
