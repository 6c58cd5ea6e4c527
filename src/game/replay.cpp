#include "game/replay.h"

#include <fstream>
#include <sstream>

#include "core/engine.h"
#include "game/frame.h"

namespace qm {

void LoadInputScript(Engine& e) {
  const std::string& path = e.launch.inputPath;
  InputScriptState& s = e.inputScript;
  s = InputScriptState{};
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) ReportError(e, "Input file '%s' cannot be read", path);
  int32_t line = 0;
  std::string why;
  InputScriptFile file;
  if (!ParseInputScript(text.str(), file, line, why)) ReportError(e, "Input file '%s' line %d: %s", path, line, why);
  s.events = std::move(file.events);
  s.answers = std::move(file.answers);
  s.late = std::move(file.late);
  // A recording's seed, unless the command line gives one.
  if (file.seed && !e.launch.seed) {
    e.launch.seed = *file.seed;
    e.script.randomSeed = *file.seed;
  }
}

uint32_t PlayLateFrame(Engine& e, int64_t frame) {
  InputScriptState& s = e.inputScript;
  while (s.nextLate < s.late.size() && s.late[s.nextLate].frame < frame) ++s.nextLate;
  if (s.nextLate >= s.late.size() || s.late[s.nextLate].frame != frame) return 0;
  const uint32_t ms = s.late[s.nextLate++].ms;
  // A window keeps its own time.
  if (!e.platform->IsRepeatable()) return 0;
  e.platform->WaitUntil(e.platform->Milliseconds() + ms);
  return ms;
}

namespace {

// Client coordinates that the window's mapping takes back to screen pixel (x, y).
void ScreenToClient(const WindowState& w, int32_t& x, int32_t& y) {
  x = x * w.zoomX - (w.zoomedWidth - w.clientWidth) / 2;
  y = y * w.zoomY - (w.zoomedHeight - w.clientHeight) / 2;
}

}  // namespace

void DeliverScriptedInput(Engine& e, int64_t frame) {
  InputScriptState& s = e.inputScript;
  s.heldKeys = 0;
  while (s.next < s.events.size() && s.events[s.next].frame <= frame) {
    const ScriptedEvent& ev = s.events[s.next++];
    if (ev.frame < frame) continue;  // a frame that never ran
    int32_t x = ev.x, y = ev.y;
    switch (ev.kind) {
      case ScriptedEvent::Kind::Move:
        ScreenToClient(e.window, x, y);
        DispatchMessage(e, WindowMessage{MsgType::MouseMove, x, y});
        break;
      case ScriptedEvent::Kind::Press:
      case ScriptedEvent::Kind::Release: {
        // A press is where the pointer is now.
        x = e.input.mouseX;
        y = e.input.mouseY;
        ScreenToClient(e.window, x, y);
        const bool down = ev.kind == ScriptedEvent::Kind::Press;
        const MsgType type = ev.right ? (down ? MsgType::RightDown : MsgType::RightUp)
                                      : (down ? MsgType::LeftDown : MsgType::LeftUp);
        DispatchMessage(e, WindowMessage{type, x, y});
        break;
      }
      case ScriptedEvent::Kind::Character:
        DispatchMessage(e, WindowMessage{MsgType::Character, ev.code, 0});
        break;
      case ScriptedEvent::Kind::FunctionKey:
        DispatchMessage(e, WindowMessage{MsgType::KeyDown, ev.code, 0});
        break;
      case ScriptedEvent::Kind::HeldKey:
        s.heldKeys |= static_cast<uint32_t>(ev.code);
        break;
      case ScriptedEvent::Kind::Close:
        e.platform->PostMessage(WindowMessage{MsgType::Close, 0, 0});
        break;
    }
  }
}

}  // namespace qm
