// quillmoor --dap: the Debug Adapter Protocol over standard input and output.
// An editor launches the game in this process (in the window or headless)
// and drives the engine's debugger (game/debugger.h): breakpoints on source
// lines, pause, steps by line, the running scripts as threads, the stopped
// script's call stack and its variables by name. The engine's fatal error is
// a stop at its line before the game ends.
//
// Messages are JSON, each after a header "Content-Length: N" and an empty
// line (platform/content_frames.h). Whatever the editor sends is outside data: a message that is not a
// sound request is answered with an error response; framing that cannot be
// read ends the session in order with the reason on stderr.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "game/debugger.h"
#include "platform/options_state.h"

namespace qm {

struct Engine;
class Platform;

// The thread that stands for the frame loop when the game is paused between frames.
inline constexpr int32_t kDapFrameLoopThread = 1000;

// Makes the platform of a launch: the window's or the headless one; null
// with `error` when it cannot.
using DapPlatformMaker = std::function<std::unique_ptr<Platform>(bool headless, std::string& error)>;

// One session: what the editor asked for and the game it launched.
struct DapSession {
  std::function<void(const std::string&)> send;  // one message's JSON, the adapter frames it
  DapPlatformMaker makePlatform;                  // null: `launch` is refused (the fuzz target)
  std::atomic<int64_t> seq{1};  // the adapter's messages are numbered from two threads
  bool launched = false;
  bool configured = false;    // configurationDone came
  bool disconnected = false;  // disconnect came, or the input ended
  bool ending = false;        // terminate came: the game ends, the session goes on to disconnect
  std::unique_ptr<Engine> engine;
  std::string sourceRoot;  // the game's source folder, when the editor gave it
  std::map<std::string, std::string> editorPaths;  // source-map file -> the editor's path of it
  std::map<std::string, std::vector<LineBreakpoint>> pending;  // asked before the launch, by the editor's path
  int64_t nextBreakpointId = 1;
  // While a script is stopped: set by continue, the steps and disconnect.
  bool stopped = false;
  bool resumed = false;
};

// Answers one message (the JSON between the headers), sending the response
// and any events through `s.send`.
void HandleDapMessage(DapSession& s, const std::string& body);
// A response of failure to a message that could not be read at all.
void SendDapError(DapSession& s, int64_t requestSeq, const std::string& command, const std::string& message);

// The adapter on standard input and output; returns the program's status.
int RunDebugAdapter(const DapPlatformMaker& makePlatform);

}  // namespace qm
