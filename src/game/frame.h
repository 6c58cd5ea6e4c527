// Start-up, the frame loop, restart and quit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "game/frame_state.h"
#include "platform/platform.h"

namespace qm {

struct Engine;

// The program: entry sequence, outer and inner loop. Returns the exit status.
// It is StartProgram, then StepProgram until the program ends, sleeping
// (or moving the clock) for the time each step asks.
int RunProgram(Engine& e);

// What one step of the frame loop did, and what it asks of its caller.
struct LoopStep {
  bool finished = false;  // the program ended with `code`
  int code = 0;
  bool ranFrame = false;  // a frame ran
  uint32_t waitMs = 0;    // let this much time pass before the next step (0: step again at once)
};
// The entry sequence up to the first frame: settings, window, engine, the
// game started. False when the program ends before its loop, with `code`.
bool StartProgram(Engine& e, int& code);
// The window's waiting messages, the pass between frames, and at most one
// frame when it is due. A host that cannot sleep (a browser) calls it again
// once `waitMs` has passed.
LoopStep StepProgram(Engine& e);
// StartProgram and StepProgram with every way out handled as RunGuarded does:
// once the program has ended (false, or `finished`) the platform is shut
// down and the code is the final status.
bool StartGuarded(Engine& e, int& code);
LoopStep StepGuarded(Engine& e);
// The engine's work between two steps (a box the page opens again) with every
// way out handled as StepGuarded does: `finished` when the program ended.
LoopStep CallGuarded(Engine& e, const std::function<void()>& body);
// The end of a run: the platform shut down, the recording closed, failed
// screenshots and replay expectations counted into the status.
int FinishProgram(Engine& e, int code);
// RunProgram with every way out handled: a fatal error shows its box, goes to
// stderr as "Error: [r,s] text" and gives status 1; an orderly exit gives its
// status. The platform is shut down in every case.
int RunGuarded(Engine& e);
// --dump-vars: one line per non-zero global variable, "<number> <value>".
void DumpVariables(Engine& e);

int32_t InitPlatform(Engine& e);
void ShutdownPlatform(Engine& e);
void InitEngine(Engine& e);
// The colour translation table (identity) and the object image identifiers "IM00".."IMFF".
void BuildFixedTables(Engine& e);
void InitGameState(Engine& e);
// The arrays that the index file asks for, once its directories are read.
void DefineStartupArrays(Engine& e);
// The game's tables without its play: the index read into a heap of
// `heapSize` bytes, the fixed tables, the stacks, the room names and
// directories, the screen bands and the start-up colours. For tools and fuzz
// targets that enter or draw rooms without starting the game.
void LoadGameTables(Engine& e, int32_t heapSize);
void StartGame(Engine& e);
// Starts the callback script for every sound that ended (the sound subsystem
// queues them as they end). Only between frames.
int32_t RunSoundCallbacks(Engine& e);
void RunFrame(Engine& e);
void ProcessInput(Engine& e);
void RequestRestart(Engine& e, int32_t confirm);
// The main window's messages: closing starts the game's quit script and ends
// the program; every other message goes to the window layer.
void DispatchMessage(Engine& e, const WindowMessage& msg);
// Handles every waiting message; a quit message becomes an unconfirmed close.
void PumpMessages(Engine& e);
// Returns 0 when the player declines; otherwise ends the program (throws ProgramExit).
int32_t QuitProgram(Engine& e, int32_t confirm);
// Closes the window as confirmed (the quit script runs once the game runs)
// and ends the program with `code`: 0 for a quit, 1 when the game could not start.
[[noreturn]] void EndProgram(Engine& e, int code);
// The heap size that the "HeapSize" setting asks for.
int64_t HeapSizeFromSetting(int32_t setting, uint64_t physicalMemory);

}  // namespace qm
