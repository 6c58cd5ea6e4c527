/*
 * Serves the Debug Adapter Protocol for a game run in this same process. A detached reader thread
 * cuts framed messages off standard input into an Inbox, and the main thread answers them through
 * HandleDapMessage: it waits for each message until launch and configurationDone, then polls
 * between frames. Breakpoints, steps, pauses and fatal errors reach ServeStop, which pauses the
 * clock and mixer and answers requests until the editor resumes. Standard output carries only the
 * protocol, so two threads pipe the engine's own stdout and stderr into output events. Frame and
 * scope ids pack the slot, the depth and the scope kind into single numbers.
 */
#include "game/dap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "game/frame.h"
#include "game/source_lines.h"
#include "platform/clock.h"
#include "platform/content_frames.h"
#include "platform/platform.h"
#include "sound/mixer.h"

namespace qm {

using Json = nlohmann::json;

namespace {

// Frame and variable numbers: a frame is its slot and its depth in the call
// stack; a scope is its frame and its kind.
constexpr int64_t kFrameDepths = 32;
// A scope's variablesReference is (frameId + 1) * kScopeKinds + its kind, and Variables undoes
// that packing.
enum ScopeKind : int64_t { kScopeLocals = 0, kScopeRoom, kScopeGlobals, kScopeEngine, kScopeKinds };

// Example: slot 3 at depth 2 gives 3 * 32 + 2 = 98.
int64_t FrameId(int32_t slot, size_t depth) { return int64_t{slot} * kFrameDepths + static_cast<int64_t>(depth); }

// Invalid UTF-8 in names or values is replaced instead of making dump throw.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The argument's value when it is present and of the kind asked; a request
// whose argument has another kind is refused with `why`.
const Json* Field(const Json& object, const char* key) {
  // A key holding JSON null counts as absent, like a missing key.
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// An absent argument succeeds and leaves `out` as it was, so callers preload their defaults; only
// a value of the wrong kind fails.
bool StringArg(const Json& args, const char* key, std::string& out, std::string& why) {
  const Json* v = Field(args, key);
  if (!v) return true;
  if (!v->is_string()) {
    why = std::string("'") + key + "' is a string";
    return false;
  }
  out = v->get<std::string>();
  return true;
}

bool IntArg(const Json& args, const char* key, int64_t min, int64_t max, std::optional<int64_t>& out,
            std::string& why) {
  const Json* v = Field(args, key);
  if (!v) return true;
  if (!v->is_number_integer()) {
    why = std::string("'") + key + "' is a whole number";
    return false;
  }
  // An unsigned value above INT64_MAX is clamped, so it fails the range check instead of wrapping
  // to a negative number.
  const int64_t n = v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)
                        ? INT64_MAX
                        : v->get<int64_t>();
  if (n < min || n > max) {
    why = std::string("'") + key + "' is from " + std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  out = n;
  return true;
}

bool BoolArg(const Json& args, const char* key, bool& out, std::string& why) {
  const Json* v = Field(args, key);
  if (!v) return true;
  if (!v->is_boolean()) {
    why = std::string("'") + key + "' is true or false";
    return false;
  }
  out = v->get<bool>();
  return true;
}

void Send(DapSession& s, Json message) {
  // Every outgoing message, events included, takes the next seq; when no sender is set, the
  // message is dropped but seq still advances.
  message["seq"] = s.seq++;
  if (s.send) s.send(Dump(message));
}

void Respond(DapSession& s, const Json& request, Json body = Json::object()) {
  // request_seq falls back to 0 and command to an empty string when the request lacks them.
  Json r{{"type", "response"}, {"request_seq", request.value("seq", int64_t{0})}, {"success", true},
         {"command", request.value("command", std::string())}};
  // An empty body is left out of the response entirely.
  if (!body.empty()) r["body"] = std::move(body);
  Send(s, std::move(r));
}

void Fail(DapSession& s, const Json& request, const std::string& message) {
  // seq and command are copied only when they have the right JSON kind, because Fail also answers
  // malformed requests.
  SendDapError(s, request.is_object() && request.contains("seq") && request["seq"].is_number_integer()
                      ? request["seq"].get<int64_t>()
                      : 0,
               request.is_object() && request.contains("command") && request["command"].is_string()
                   ? request["command"].get<std::string>()
                   : std::string(),
               message);
}

void Event(DapSession& s, const std::string& name, Json body = Json::object()) {
  Json ev{{"type", "event"}, {"event", name}};
  if (!body.empty()) ev["body"] = std::move(body);
  Send(s, std::move(ev));
}

std::string ReasonWord(StopReason r) {
  switch (r) {
    case StopReason::Breakpoint: return "breakpoint";
    case StopReason::Step: return "step";
    case StopReason::Exception: return "exception";
    // Every other reason, a requested pause included, is reported as "pause".
    default: return "pause";
  }
}

// The editor's own spelling of a path, remembered from setBreakpoints, comes first; next comes the
// map file joined to sourceRoot; last, the map file as it stands.
std::string EditorPath(const DapSession& s, const std::string& mapFile) {
  if (const auto it = s.editorPaths.find(mapFile); it != s.editorPaths.end()) return it->second;
  if (!s.sourceRoot.empty()) return (std::filesystem::path(s.sourceRoot) / mapFile).lexically_normal().string();
  return mapFile;
}

Json SourceOf(const DapSession& s, const std::string& mapFile) {
  const std::string path = EditorPath(s, mapFile);
  return Json{{"name", std::filesystem::path(mapFile).filename().string()}, {"path", path}};
}

// The slot a stack frame stands for, -1 when there is none.
int32_t SlotOfFrame(int64_t frameId) {
  // Slot 0 and negative ids give -1. Example: frame 98 is slot 3.
  const int64_t slot = frameId / kFrameDepths;
  return frameId >= 0 && slot >= 1 && slot < kScriptSlots ? static_cast<int32_t>(slot) : -1;
}

std::string ValueText(Engine& e, int32_t value) {
  std::string text = std::to_string(value);
  std::string str;
  // Example: a value of 12 that is also a string handle shows as 12 "hello".
  if (StringOfValue(e, value, str)) text += " \"" + str + "\"";
  return text;
}

// Breakpoint ids come fresh from nextBreakpointId on each call, so a resent file gets new ids.
Json BreakpointsBody(DapSession& s, const std::string& editorPath, const std::vector<LineBreakpoint>& wanted) {
  Json list = Json::array();
  std::vector<PlacedBreakpoint> placed;
  std::string mapFile;
  if (s.engine) mapFile = MapFileOf(*s.engine, editorPath, s.sourceRoot);
  if (!s.engine) {
    // Before launch, nothing can be placed: each line is returned unverified with a message.
    for (const LineBreakpoint& w : wanted) placed.push_back({false, w.line, "set once the game is launched"});
  } else if (mapFile.empty()) {
    for (const LineBreakpoint& w : wanted) placed.push_back({false, w.line, "not a source file of the game"});
  } else {
    // Remembered so that stack frames in this file show the path the editor used.
    s.editorPaths[mapFile] = editorPath;
    placed = SetFileBreakpoints(*s.engine, mapFile, wanted);
  }
  for (const PlacedBreakpoint& p : placed) {
    Json b{{"id", s.nextBreakpointId++}, {"verified", p.verified}, {"line", p.line}};
    b["source"] = Json{{"path", editorPath}};
    if (!p.message.empty()) b["message"] = p.message;
    list.push_back(std::move(b));
  }
  return Json{{"breakpoints", std::move(list)}};
}

// `launch`: the game made ready in this process; it starts at configurationDone.
void Launch(DapSession& s, const Json& request, const Json& args) {
  // Launch may happen once per session.
  if (s.launched) return Fail(s, request, "the game is launched already");
  if (!s.makePlatform) return Fail(s, request, "this adapter launches no game");
  LaunchOptions l;
  std::string why;
  std::optional<int64_t> frames, seed;
  // Every argument is optional and checked for its kind; the first bad one fills `why`.
  if (!StringArg(args, "game", l.gamePath, why) || !BoolArg(args, "headless", l.headless, why) ||
      !IntArg(args, "frames", 0, INT64_MAX, frames, why) || !StringArg(args, "input", l.inputPath, why) ||
      !StringArg(args, "printTo", l.printToPath, why) || !StringArg(args, "ini", l.iniPath, why) ||
      !IntArg(args, "seed", 0, UINT32_MAX, seed, why) || !StringArg(args, "sourceRoot", s.sourceRoot, why))
    return Fail(s, request, "launch: " + why);
  // Of all the arguments, only 'game' is required.
  if (l.gamePath.empty()) return Fail(s, request, "launch: 'game' names the game's index file (GAME.KZ0)");
  if (!s.sourceRoot.empty()) {
    std::error_code ec;
    // Made absolute so that EditorPath's joins give absolute paths; on error the root is kept as
    // given.
    const std::filesystem::path root = std::filesystem::absolute(s.sourceRoot, ec);
    if (!ec) s.sourceRoot = root.lexically_normal().string();
  }
  if (frames) l.frames = *frames;
  // The 0..UINT32_MAX range checked above fits the 32-bit seed without loss.
  if (seed) l.seed = static_cast<uint32_t>(*seed);
  l.engineArgs = {"quillmoor"};
  // The maker can refuse, for example with no display, and explains why in `why`.
  std::unique_ptr<Platform> platform = s.makePlatform(l.headless, why);
  if (!platform) return Fail(s, request, "launch: " + why);
  s.engine = std::make_unique<Engine>(std::move(platform), l);
  // The source map beside the game, for the breakpoints set before it starts
  // (the game reads it again as it starts).
  std::error_code ec;
  const std::filesystem::path game = std::filesystem::absolute(l.gamePath, ec);
  std::filesystem::path lines = game;
  // Example: /games/GAME.KZ0 is paired with /games/GAME.lines.
  lines.replace_extension(".lines");
  std::string problem;
  // A problem becomes console output only when the reader returned true; a false return passes
  // silently.
  if (ReadSourceLinesFile(lines.string(), s.engine->sourceLines, problem) && !problem.empty())
    Event(s, "output", Json{{"category", "console"}, {"output", lines.string() + ": " + problem + "\n"}});
  s.launched = true;
  // The launch response goes out before the breakpoint events and "initialized", so the editor
  // sees launch succeed first.
  Respond(s, request);
  // Breakpoints set before launch are placed now and reported as changed, each under a new id.
  for (const auto& [path, wanted] : s.pending) {
    Json body = BreakpointsBody(s, path, wanted);
    for (Json& b : body["breakpoints"]) Event(s, "breakpoint", Json{{"reason", "changed"}, {"breakpoint", b}});
  }
  // Cleared so that later setBreakpoints calls go straight to the engine.
  s.pending.clear();
  // "initialized" invites the editor's setBreakpoints and then configurationDone.
  Event(s, "initialized");
}

void SetBreakpoints(DapSession& s, const Json& request, const Json& args) {
  const Json* source = Field(args, "source");
  std::string path, why;
  // A missing or empty path fails, because breakpoints are kept per file.
  if (!source || !source->is_object() || !StringArg(*source, "path", path, why) || path.empty())
    return Fail(s, request, "setBreakpoints: 'source' gives the file's 'path'");
  std::vector<LineBreakpoint> wanted;
  // Either a 'breakpoints' list with optional conditions or a bare 'lines' list is accepted;
  // neither means the file's breakpoints are cleared.
  if (const Json* list = Field(args, "breakpoints")) {
    if (!list->is_array()) return Fail(s, request, "setBreakpoints: 'breakpoints' is a list");
    for (const Json& b : *list) {
      std::optional<int64_t> line;
      LineBreakpoint w;
      if (!b.is_object() || !IntArg(b, "line", 1, INT32_MAX, line, why) || !line ||
          !StringArg(b, "condition", w.condition, why))
        return Fail(s, request, "setBreakpoints: each breakpoint has a 'line' (from 1)" +
                                    (why.empty() ? std::string() : ": " + why));
      w.line = static_cast<int32_t>(*line);
      wanted.push_back(std::move(w));
    }
  } else if (const Json* lines = Field(args, "lines")) {
    if (!lines->is_array()) return Fail(s, request, "setBreakpoints: 'lines' is a list");
    for (const Json& l : *lines) {
      if (!l.is_number_integer() || l.get<int64_t>() < 1 || l.get<int64_t>() > INT32_MAX)
        return Fail(s, request, "setBreakpoints: a line is a number from 1");
      wanted.push_back({static_cast<int32_t>(l.get<int64_t>()), {}});
    }
  }
  // Before launch, the latest set for a path replaces any earlier one and waits for Launch.
  if (!s.engine) s.pending[path] = wanted;
  Respond(s, request, BreakpointsBody(s, path, wanted));
}

Json ThreadsBody(DapSession& s) {
  Json list = Json::array();
  if (s.engine) {
    Engine& e = *s.engine;
    for (const ScriptFrame& f : RunningScripts(e))
      list.push_back(Json{{"id", f.slot}, {"name", f.name + " (slot " + std::to_string(f.slot) + ")"}});
    // The frame-loop thread is added when the game stopped outside any script, so the stopped
    // thread id exists.
    if (s.stopped && RunningSlot(e) < 0) list.push_back(Json{{"id", kDapFrameLoopThread}, {"name", "frame loop"}});
  }
  // The editor gets at least one thread, even before launch.
  if (list.empty()) list.push_back(Json{{"id", kDapFrameLoopThread}, {"name", "frame loop"}});
  return Json{{"threads", std::move(list)}};
}

void StackTrace(DapSession& s, const Json& request, const Json& args) {
  std::optional<int64_t> thread, start, levels;
  std::string why;
  if (!IntArg(args, "threadId", INT32_MIN, INT32_MAX, thread, why) || !thread ||
      !IntArg(args, "startFrame", 0, INT32_MAX, start, why) || !IntArg(args, "levels", 0, INT32_MAX, levels, why))
    return Fail(s, request, "stackTrace: " + (why.empty() ? std::string("'threadId' names the thread") : why));
  Json frames = Json::array();
  std::vector<ScriptFrame> stack;
  // Thread ids outside 1..kScriptSlots-1, such as the frame loop, have an empty stack.
  if (s.engine && *thread >= 1 && *thread < kScriptSlots) stack = CallStack(*s.engine, static_cast<int32_t>(*thread));
  const size_t first = static_cast<size_t>(start.value_or(0));
  // A levels value of 0, or no levels, means the whole stack.
  const size_t count = levels && *levels > 0 ? static_cast<size_t>(*levels) : stack.size();
  // Capped at kFrameDepths so the depth never spills into the next slot's ids: slot 3 at depth 32
  // would clash with slot 4 at depth 0.
  for (size_t i = first; i < stack.size() && i - first < count && i < kFrameDepths; ++i) {
    const ScriptFrame& f = stack[i];
    // Column 1 only when the line is known; frames without a file are marked subtle.
    Json frame{{"id", FrameId(f.slot, i)}, {"name", f.name}, {"line", f.line}, {"column", f.line ? 1 : 0}};
    if (!f.file.empty()) frame["source"] = SourceOf(s, f.file);
    else frame["presentationHint"] = "subtle";
    frames.push_back(std::move(frame));
  }
  // totalFrames counts the whole stack, including frames beyond the cap.
  Respond(s, request, Json{{"stackFrames", std::move(frames)}, {"totalFrames", stack.size()}});
}

void Scopes(DapSession& s, const Json& request, const Json& args) {
  std::optional<int64_t> frame;
  std::string why;
  if (!IntArg(args, "frameId", 0, INT32_MAX, frame, why) || !frame)
    return Fail(s, request, "scopes: 'frameId' names the frame");
  // The + 1 keeps every reference above 0, which the protocol reserves for "no children". Example:
  // frame 98 gives 396 for Locals up to 399 for Engine.
  const int64_t base = (*frame + 1) * kScopeKinds;
  Json scopes = Json::array();
  // Only frames of a real script slot get a Locals scope.
  if (SlotOfFrame(*frame) >= 0)
    scopes.push_back(Json{{"name", "Locals"}, {"variablesReference", base + kScopeLocals}, {"expensive", false}});
  scopes.push_back(Json{{"name", "Room"}, {"variablesReference", base + kScopeRoom}, {"expensive", false}});
  scopes.push_back(Json{{"name", "Globals"}, {"variablesReference", base + kScopeGlobals}, {"expensive", false}});
  scopes.push_back(Json{{"name", "Engine"}, {"variablesReference", base + kScopeEngine}, {"expensive", false}});
  Respond(s, request, Json{{"scopes", std::move(scopes)}});
}

void Variables(DapSession& s, const Json& request, const Json& args) {
  std::optional<int64_t> ref;
  std::string why;
  if (!IntArg(args, "variablesReference", 1, INT32_MAX, ref, why) || !ref)
    return Fail(s, request, "variables: 'variablesReference' names the scope");
  Json list = Json::array();
  if (s.engine) {
    Engine& e = *s.engine;
    // Example: 397 gives frame 397 / 4 - 1 = 98 and kind 397 % 4 = 1, Room.
    const int64_t frame = *ref / kScopeKinds - 1;
    std::vector<NamedValue> values;
    switch (*ref % kScopeKinds) {
      case kScopeLocals: values = LocalValues(e, SlotOfFrame(frame)); break;
      case kScopeRoom: values = RoomValues(e); break;
      case kScopeGlobals: values = GlobalValues(e); break;
      // The default branch serves kScopeEngine.
      default: values = EngineValues(e); break;
    }
    for (const NamedValue& v : values)
      list.push_back(Json{{"name", v.name}, {"value", ValueText(e, v.value)}, {"variablesReference", 0}});
  }
  Respond(s, request, Json{{"variables", std::move(list)}});
}

void Evaluate(DapSession& s, const Json& request, const Json& args) {
  std::string expression, why;
  std::optional<int64_t> frame;
  if (!StringArg(args, "expression", expression, why) || !IntArg(args, "frameId", 0, INT32_MAX, frame, why))
    return Fail(s, request, "evaluate: " + why);
  if (!s.engine) return Fail(s, request, "evaluate: no game is launched");
  Engine& e = *s.engine;
  // Without frameId the running slot is used, which can be -1 between scripts.
  const int32_t slot = frame ? SlotOfFrame(*frame) : RunningSlot(e);
  int32_t value = 0;
  if (!ReadNamedVariable(e, slot, expression, value, why)) return Fail(s, request, why);
  Respond(s, request, Json{{"result", ValueText(e, value)}, {"variablesReference", 0}});
}

// continue, next, stepIn, stepOut.
void Resume(DapSession& s, const Json& request, LineStep step) {
  // Continue while already running still succeeds; a step needs a stop.
  if (!s.stopped) {
    if (step == LineStep::None) return Respond(s, request, Json{{"allThreadsContinued", true}});
    return Fail(s, request, "the game is not stopped");
  }
  GoOn(*s.engine, step);
  // Setting resumed ends ServeStop's waiting loop once this request returns.
  s.resumed = true;
  if (step == LineStep::None) return Respond(s, request, Json{{"allThreadsContinued", true}});
  Respond(s, request);
}

Json Capabilities() {
  return Json{{"supportsConfigurationDoneRequest", true},
              {"supportsConditionalBreakpoints", true},
              {"supportsEvaluateForHovers", true},
              {"supportsTerminateRequest", true}};
}

}  // namespace

void SendDapError(DapSession& s, int64_t requestSeq, const std::string& command, const std::string& message) {
  // The error body repeats the message as its format so editors that show only the body still read
  // it.
  Send(s, Json{{"type", "response"},
               {"request_seq", requestSeq},
               {"success", false},
               {"command", command},
               {"message", message},
               {"body", Json{{"error", Json{{"id", 1}, {"format", message}}}}}});
}

void HandleDapMessage(DapSession& s, const std::string& body) {
  // Parsed without exceptions: a bad body comes back discarded instead of throwing.
  const Json request = Json::parse(body, nullptr, false);
  if (request.is_discarded()) return SendDapError(s, 0, "", "the message is not JSON");
  if (!request.is_object()) return SendDapError(s, 0, "", "a message is a JSON object");
  const Json* type = Field(request, "type");
  const Json* seq = Field(request, "seq");
  const Json* command = Field(request, "command");
  if (!seq || !seq->is_number_integer() || !type || !type->is_string())
    return Fail(s, request, "a message has a whole number 'seq' and a 'type'");
  // Messages of any type other than request get no answer.
  if (*type != "request") return;  // responses to requests of ours: the adapter sends none
  if (!command || !command->is_string()) return Fail(s, request, "a request has a 'command'");
  // A request without arguments is read as an empty object, so every handler can look up fields in
  // it.
  static const Json kNoArguments = Json::object();
  const Json* given = Field(request, "arguments");
  if (given && !given->is_object()) return Fail(s, request, "a request's 'arguments' are an object");
  const Json& args = given ? *given : kNoArguments;
  const std::string& c = command->get_ref<const std::string&>();

  if (c == "initialize") return Respond(s, request, Capabilities());
  if (c == "launch") return Launch(s, request, args);
  if (c == "setBreakpoints") return SetBreakpoints(s, request, args);
  // Accepted but ignored: no exception filters are offered.
  if (c == "setExceptionBreakpoints") return Respond(s, request, Json{{"breakpoints", Json::array()}});
  if (c == "configurationDone") {
    // This flag releases RunDebugAdapter's second waiting loop, and the game starts.
    s.configured = true;
    return Respond(s, request);
  }
  if (c == "threads") return Respond(s, request, ThreadsBody(s));
  if (c == "stackTrace") return StackTrace(s, request, args);
  if (c == "scopes") return Scopes(s, request, args);
  if (c == "variables") return Variables(s, request, args);
  if (c == "evaluate") return Evaluate(s, request, args);
  if (c == "disconnect") {
    s.disconnected = true;
    return Respond(s, request);
  }
  if (c == "terminate") {
    // Terminate sets `ending`, which makes ServeStop and the frame loop finish the program;
    // disconnect also ends the serving loops.
    s.ending = true;
    return Respond(s, request);
  }
  // The requests below need a launched game.
  if (!s.engine) return Fail(s, request, c + ": no game is launched");
  if (c == "pause") {
    // The stop itself comes later, either inside a script through stopHere or between frames in
    // RunDebugAdapter.
    if (!s.stopped) AskPause(*s.engine);
    return Respond(s, request);
  }
  if (c == "continue") return Resume(s, request, LineStep::None);
  if (c == "next") return Resume(s, request, LineStep::Over);
  if (c == "stepIn") return Resume(s, request, LineStep::In);
  if (c == "stepOut") return Resume(s, request, LineStep::Out);
  Fail(s, request, "the adapter does not know the request '" + c + "'");
}

// --- the adapter on standard input and output ---

namespace {

// The messages the reader thread took off standard input, for the engine's thread.
struct Inbox {
  std::mutex mutex;
  std::condition_variable ready;
  // Filled by the reader thread and emptied by the main thread, always under `mutex`.
  std::deque<std::string> messages;
  bool ended = false;   // no more will come
  std::string problem;  // why, when the framing could not be read

  void Put(std::string m) {
    std::lock_guard lock(mutex);
    messages.push_back(std::move(m));
    ready.notify_one();
  }
  void End(std::string why) {
    std::lock_guard lock(mutex);
    ended = true;
    problem = std::move(why);
    ready.notify_one();
  }
  // The next message; none once the input ended (or, without `wait`, when none is waiting).
  std::optional<std::string> Take(bool wait) {
    std::unique_lock lock(mutex);
    // With wait, this blocks until a message arrives or the input ends; without it, it returns at
    // once.
    if (wait) ready.wait(lock, [&] { return !messages.empty() || ended; });
    if (messages.empty()) return std::nullopt;
    std::string m = std::move(messages.front());
    messages.pop_front();
    return m;
  }
  bool Ended() {
    std::lock_guard lock(mutex);
    // True only once the input ended and every queued message was taken, so nothing still waiting
    // is lost.
    return ended && messages.empty();
  }
};

void ReadMessages(int fd, Inbox& inbox) {
  std::string buffer, body, error;
  char chunk[65536];
  for (;;) {
    // Every complete message already in the buffer is taken before more bytes are read.
    for (;;) {
      const ContentFrame f = TakeContentFrame(buffer, body, error);
      // Broken framing ends the inbox with the error, and nothing further is read.
      if (f == ContentFrame::Bad) return inbox.End(error);
      if (f == ContentFrame::NeedMore) break;
      inbox.Put(std::move(body));
    }
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // End of input between messages ends cleanly with no problem; inside a message it leaves one.
    if (n <= 0) return inbox.End(buffer.empty() ? "" : "the input ended inside a message");
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

void WriteAll(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    // Partial writes continue from where they stopped, and an interrupted write is retried.
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the editor went away: nothing more reaches it
    at += static_cast<size_t>(n);
  }
}

// What the engine writes on its standard output and error while the
// adapter runs: passed on to the real stderr and to the editor as output.
struct Forwarder {
  int readFd = -1;
  std::thread thread;
};

struct Adapter {
  DapSession session;
  // The reader is detached and may still run after the adapter is gone, so it shares the inbox.
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();  // shared with the reader, which may outlive the adapter
  // The engine thread and both forwarder threads send messages, so writes are serialised here.
  std::mutex writing;
  int protocolFd = -1;  // the real standard output
  int errorFd = -1;     // the real standard error
  int savedOut = -1, savedErr = -1;
  Forwarder forwarders[2];

  void Write(const std::string& json) {
    std::lock_guard lock(writing);
    WriteAll(protocolFd, FramedMessage(json));
  }

  // Answers the messages waiting (or, with `wait`, at least one).
  void Serve(bool wait) {
    // Without wait, every waiting message is handled; with wait, at most one, so callers recheck
    // their flags after each.
    while (!session.disconnected) {
      std::optional<std::string> m = inbox->Take(wait);
      if (!m) {
        // A drained inbox whose input ended counts as a disconnect.
        if (inbox->Ended()) session.disconnected = true;
        return;
      }
      HandleDapMessage(session, *m);
      if (wait) return;
    }
  }

  void StartForwarding() {
    const char* categories[2] = {"stdout", "stderr"};
    for (int i = 0; i < 2; ++i) {
      int fds[2];
      // If a pipe cannot be made, that stream is left unforwarded and keeps writing where it did.
      if (::pipe(fds) != 0) continue;
      ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
      ::dup2(fds[1], i + 1);
      ::close(fds[1]);
      forwarders[i].readFd = fds[0];
      // Each thread copies its pipe to the real stderr, because the real stdout carries only the
      // protocol, and sends it as an output event.
      forwarders[i].thread = std::thread([this, fd = fds[0], category = categories[i]] {
        char chunk[4096];
        for (;;) {
          const ssize_t n = ::read(fd, chunk, sizeof chunk);
          if (n < 0 && errno == EINTR) continue;
          // The thread ends when the pipe's last write end closes.
          if (n <= 0) return;
          const std::string text(chunk, static_cast<size_t>(n));
          WriteAll(errorFd, text);
          Event(session, "output", Json{{"category", category}, {"output", text}});
        }
      });
    }
  }

  // The engine's output goes back to the real descriptors, and what was written reaches the editor.
  void StopForwarding() {
    // Flushed first so C-buffered output still passes through the pipes.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    // The dup2 calls above closed the pipes' last write ends, so each reader sees end of input and
    // can be joined.
    for (Forwarder& f : forwarders)
      if (f.thread.joinable()) {
        f.thread.join();
        ::close(f.readFd);
      }
  }
};

// A stop in place: the editor is told, and its requests are answered until it lets the script go on.
void ServeStop(Adapter& a, Engine& e, StopReason reason, const std::string& text) {
  DapSession& s = a.session;
  // A stop after disconnect or terminate ends the program at once instead of waiting for an editor
  // that no longer answers.
  if (s.disconnected || s.ending) throw ProgramExit{0};
  // Game time and sound stand still while the editor holds the stop.
  ClockPause(e, 1);
  PauseMixer(e, 1);
  s.stopped = true;
  s.resumed = false;
  const int32_t slot = RunningSlot(e);
  Json body{{"reason", ReasonWord(reason)},
            {"threadId", slot >= 0 ? slot : kDapFrameLoopThread},
            {"allThreadsStopped", true}};
  if (reason == StopReason::Exception) {
    body["description"] = "Fatal error";
    body["text"] = text;
  }
  Event(s, "stopped", std::move(body));
  while (!s.resumed && !s.disconnected && !s.ending) a.Serve(true);
  s.stopped = false;
  ClockPause(e, 0);
  PauseMixer(e, 0);
  // A disconnect or terminate that arrived during the stop ends the program as it unwinds.
  if (s.disconnected || s.ending) throw ProgramExit{0};
}

}  // namespace

int RunDebugAdapter(const DapPlatformMaker& makePlatform) {
  Adapter a;
  // The protocol owns the real standard output; the engine's writes go to the editor as output.
  a.protocolFd = ::dup(1);
  a.errorFd = ::dup(2);
  a.savedOut = ::dup(1);
  a.savedErr = ::dup(2);
  if (a.protocolFd < 0 || a.errorFd < 0 || a.savedOut < 0 || a.savedErr < 0) {
    std::fprintf(stderr, "quillmoor: --dap: %s\n", std::strerror(errno));
    return 1;
  }
  DapSession& s = a.session;
  s.makePlatform = makePlatform;
  s.send = [&a](const std::string& json) { a.Write(json); };
  // The reader thread holds its own reference to the inbox.
  std::thread reader([inbox = a.inbox] { ReadMessages(0, *inbox); });
  reader.detach();  // it may wait on an input that never ends; the process ends it
  a.StartForwarding();

  // Nothing runs until the editor has launched and then configured, unless it disconnects or
  // terminates first.
  int code = 0;
  while (!s.launched && !s.disconnected) a.Serve(true);
  while (s.launched && !s.configured && !s.disconnected && !s.ending) a.Serve(true);
  if (s.launched && !s.disconnected && !s.ending) {
    Engine& e = *s.engine;
    // From here on, every breakpoint, step or pause inside the engine blocks in ServeStop.
    e.debugger.stopHere = [&a](Engine& engine, StopReason reason) { ServeStop(a, engine, reason, {}); };
    // A fatal error stops at its line before the game ends with it.
    auto guarded = [&](const std::function<void()>& body) {
      return CallGuarded(e, [&] {
        try {
          body();
        } catch (const FatalError& err) {
          // The fault's source text, when one was recorded, is shown in preference to the error's
          // own message.
          const std::string text = e.errors.faultSource.empty() ? std::string(err.what()) : e.errors.faultSource;
          e.debugger.reason = StopReason::Exception;
          e.debugger.stopText = text;
          ServeStop(a, e, StopReason::Exception, text);
          // Rethrown after the stop so that the error still reaches CallGuarded.
          throw;
        }
      });
    };
    bool started = false;
    LoopStep step = guarded([&] { started = StartProgram(e, code); });
    // The guarded call itself finished the program, by an exit or an error, and its code stands.
    if (step.finished) {
      code = step.code;
    } else if (!started) {
      // A start that returned false is finished at once.
      code = FinishProgram(e, code);
    } else {
      for (;;) {
        // Requests are answered without waiting, once before each frame.
        a.Serve(false);
        if (s.disconnected || s.ending) {
          code = FinishProgram(e, 0);
          break;
        }
        LoopStep next;
        step = guarded([&] { next = StepProgram(e); });
        if (step.finished) {
          code = step.code;
          break;
        }
        if (next.finished) {
          code = FinishProgram(e, next.code);
          break;
        }
        // A pause no script came to in its frame: the game stops between frames.
        if (e.debugger.pauseAsked && next.ranFrame) {
          e.debugger.pauseAsked = false;
          // The debugger is armed before the stop, as a script stop would find it.
          ArmDebugger(e);
          step = guarded([&] { ServeStop(a, e, StopReason::Pause, {}); });
          if (step.finished) {
            code = step.code;
            break;
          }
        }
        // The frame's wait is slept here, after its requests were served.
        if (next.waitMs) e.platform->WaitUntil(e.platform->Milliseconds() + next.waitMs);
      }
    }
  }
  // Forwarding ends before "terminated" and "exited" are sent, so the engine's last output reaches
  // the editor first.
  a.StopForwarding();
  if (s.launched) {
    Event(s, "terminated");
    Event(s, "exited", Json{{"exitCode", code}});
  }
  // The editor says goodbye with disconnect (or closes the input).
  while (!s.disconnected) a.Serve(true);
  {
    // The reader thread writes `problem` under this mutex.
    std::lock_guard lock(a.inbox->mutex);
    if (!a.inbox->problem.empty()) {
      const std::string line = "quillmoor: --dap: " + a.inbox->problem + "\n";
      WriteAll(a.errorFd, line);
      // A framing problem turns a zero exit code into 1, and leaves any other code as it was.
      if (code == 0) code = 1;
    }
  }
  // The engine is destroyed here, after forwarding ended, so anything it writes while closing goes
  // to the real descriptors.
  s.engine.reset();
  return code;
}

}  // namespace qm
