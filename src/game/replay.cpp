#include "game/replay.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/engine.h"
#include "game/frame.h"
#include "platform/video.h"
#include "platform/window.h"

namespace qm {

std::string FromInputFolder(const Engine& e, const std::string& file) {
  const std::filesystem::path p(file);
  if (p.is_absolute()) return file;
  return (std::filesystem::path(e.launch.inputPath).parent_path() / p).string();
}

void LoadInputScript(Engine& e) {
  const std::string& path = e.launch.inputPath;
  InputScriptState& s = e.inputScript;
  s = InputScriptState{};
  const int64_t replayUntil = e.watch.replayUntil;
  if (path.empty() && replayUntil <= 0) return;
  int32_t line = 0;
  std::string why;
  InputScriptFile file;
  if (!path.empty()) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) ReportError(e, "Input file '%s' cannot be read", path);
    if (!ParseInputScript(text.str(), file, line, why)) ReportError(e, "Input file '%s' line %d: %s", path, line, why);
  }
  if (replayUntil > 0) {
    InputScriptFile recording;
    if (!ParseInputScript(e.watch.replayText, recording, line, why))
      ReportError(e, "The run's own recording, line %d: %s", line, why);
    file = JoinReplay(std::move(recording), std::move(file), replayUntil);
    s.fastReplay = true;
    s.fastUntil = replayUntil;
    e.platform->SetFastForward(true);
  }
  s.events = std::move(file.events);
  s.answers = std::move(file.answers);
  s.late = std::move(file.late);
  s.checks = std::move(file.checks);
  s.checked.assign(s.checks.size(), false);
  // The screenshots join the command line's, their files taken from the input file's folder.
  for (const ScriptedScreenshot& shot : file.screenshots)
    e.launch.screenshots.push_back({shot.frame, FromInputFolder(e, shot.file)});
  // A recording's seed, unless the command line gives one.
  if (file.seed && !e.launch.seed) {
    e.launch.seed = *file.seed;
    e.script.randomSeed = *file.seed;
  }
}

InputScriptFile JoinReplay(InputScriptFile recording, InputScriptFile file, int64_t until) {
  InputScriptFile out = std::move(recording);
  for (const ScriptedEvent& ev : file.events)
    if (ev.frame > until) out.events.push_back(ev);
  std::stable_sort(out.events.begin(), out.events.end(),
                   [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.frame < b.frame; });
  for (ScriptedAnswer& a : file.answers)
    if (a.frame > until) out.answers.push_back(std::move(a));
  for (const LateFrame& l : file.late)
    if (l.frame > until && (out.late.empty() || out.late.back().frame < l.frame)) out.late.push_back(l);
  if (!out.seed) out.seed = file.seed;
  // The file's expectations and screenshots of the frames replayed were done in the run before.
  out.checks.clear();
  for (ScriptedCheck& c : file.checks)
    if (c.frame > until) out.checks.push_back(std::move(c));
  out.screenshots.clear();
  for (ScriptedScreenshot& shot : file.screenshots)
    if (shot.frame > until) out.screenshots.push_back(std::move(shot));
  return out;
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

void DeliverScriptedInput(Engine& e, int64_t frame) {
  InputScriptState& s = e.inputScript;
  s.heldKeys = 0;
  while (s.next < s.events.size() && s.events[s.next].frame <= frame) {
    const ScriptedEvent& ev = s.events[s.next++];
    if (ev.frame < frame) continue;  // a frame that never ran
    int32_t x = ev.x, y = ev.y;
    switch (ev.kind) {
      case ScriptedEvent::Kind::Move:
        MapScreenToClient(e.window, x, y);
        DispatchMessage(e, WindowMessage{MsgType::MouseMove, x, y});
        break;
      case ScriptedEvent::Kind::Press:
      case ScriptedEvent::Kind::Release: {
        // A press is where the pointer is now.
        x = e.input.mouseX;
        y = e.input.mouseY;
        MapScreenToClient(e.window, x, y);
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
      case ScriptedEvent::Kind::PadPress:
      case ScriptedEvent::Kind::PadRelease:
      case ScriptedEvent::Kind::PadAxis: {
        // Through the window's virtual pad where it has one, as a real pad's events.
        const WindowMessage m = ev.kind == ScriptedEvent::Kind::PadAxis
                                    ? WindowMessage{MsgType::PadAxis, ev.code, ev.value}
                                    : WindowMessage{MsgType::PadButton, ev.code, ev.kind == ScriptedEvent::Kind::PadPress};
        if (!e.platform->PressVirtualPad(m)) DispatchMessage(e, m);
        break;
      }
      case ScriptedEvent::Kind::Scale:
        // A window's scripts read its own scale; a headless run's are given it.
        if (e.launch.headless) e.window.pictureScale = ev.code;
        break;
    }
  }
}

namespace {

void ReplayCheckFailed(Engine& e, const ScriptedCheck& c, int64_t frame, const std::string& what) {
  std::fprintf(stderr, "%s:%d: frame %lld: %s\n", e.launch.inputPath.c_str(), c.line, static_cast<long long>(frame),
               what.c_str());
  std::fflush(stderr);
  ++e.inputScript.failedChecks;
}

void CheckReplayVariable(Engine& e, const ScriptedCheck& c, int64_t frame) {
  const std::string expected =
      "expected " + c.variableName + " " + CompareOpText(c.op) + " " + std::to_string(c.value);
  int32_t variable = c.variable;
  if (variable < 0) {
    const auto named = e.sourceLines.names.globals.find(c.variableName);
    if (named == e.sourceLines.names.globals.end()) {
      ReplayCheckFailed(e, c, frame,
                        expected + ", but '" + c.variableName +
                            "' is neither an engine variable nor a global the game's scripts name (gNNN names any)");
      return;
    }
    variable = named->second;
  }
  if (!e.vars.globals || variable >= e.vars.globalCount) {
    ReplayCheckFailed(e, c, frame,
                expected + ", but the game has no g" + std::to_string(variable) + " (g0..g" +
                    std::to_string(e.vars.globalCount - 1) + ")");
    return;
  }
  const int32_t got = e.vars.globals[variable];
  if (!Compare(got, c.op, c.value)) ReplayCheckFailed(e, c, frame, expected + ", got " + std::to_string(got));
}

void CheckReplayPicture(Engine& e, const ScriptedCheck& c, int64_t frame) {
  const std::string path = FromInputFolder(e, c.file);
  std::vector<uint32_t> shown;
  if (!ScreenshotPixels(e, shown)) {
    ReplayCheckFailed(e, c, frame, "expected the picture of '" + c.file + "', but no picture is shown yet");
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  if (!in || in.bad()) {
    ReplayCheckFailed(e, c, frame, "cannot read '" + c.file + "'");
    return;
  }
  const std::string data = bytes.str();
  std::vector<uint32_t> want;
  int32_t width = 0, height = 0;
  std::string why;
  if (!DecodePng(reinterpret_cast<const uint8_t*>(data.data()), data.size(), want, width, height, why)) {
    ReplayCheckFailed(e, c, frame, "cannot read '" + c.file + "': " + why);
    return;
  }
  int64_t differing = 0, first = -1;
  for (size_t i = 0; i < want.size(); ++i) {
    if ((shown[i] & 0xFFFFFF) == (want[i] & 0xFFFFFF)) continue;
    if (first < 0) first = static_cast<int64_t>(i);
    ++differing;
  }
  if (differing > 0)
    ReplayCheckFailed(e, c, frame,
                "the picture differs from '" + c.file + "' in " + std::to_string(differing) +
                    (differing == 1 ? " pixel" : " pixels") + " (the first at " +
                    std::to_string(first % kPictureWidth) + ", " + std::to_string(first / kPictureWidth) + ")");
}

}  // namespace

void CheckReplay(Engine& e, int64_t frame) {
  InputScriptState& s = e.inputScript;
  for (size_t i = 0; i < s.checks.size(); ++i) {
    const ScriptedCheck& c = s.checks[i];
    if (c.frame != frame || s.checked[i]) continue;
    s.checked[i] = true;
    if (c.kind == ScriptedCheck::Kind::Variable)
      CheckReplayVariable(e, c, frame);
    else
      CheckReplayPicture(e, c, frame);
  }
}

int32_t FinishReplayChecks(Engine& e) {
  InputScriptState& s = e.inputScript;
  for (size_t i = 0; i < s.checks.size(); ++i) {
    if (s.checked[i]) continue;
    s.checked[i] = true;
    ReplayCheckFailed(e, s.checks[i], s.checks[i].frame,
                "never reached (the run ended after frame " + std::to_string(e.frame.framePasses) + ")");
  }
  return s.failedChecks;
}

}  // namespace qm
