/*
 * Loads an input script, and on a watch reload the run's own recording, then feeds its events to
 * the engine frame by frame, tests its variable and picture expectations, and reports each failure
 * to standard error while counting it. All of this shares the engine's input-script state: cursors
 * `next` and `nextLate` walk the frame-sorted event and late-frame lists. Lines written after an
 * `until` are held in `pending` with a segment number and frames relative to the segment's start.
 * When that `until` holds, BeginSegment moves them into the live lists with absolute frames.
 * FinishReplayChecks ends a run by failing whatever was never reached and returning the failure
 * count.
 */
#include "game/replay.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/engine.h"
#include "game/controls.h"
#include "game/frame.h"
#include "text/text.h"
#include "platform/recorder.h"
#include "platform/video.h"
#include "platform/window.h"

namespace qm {

// A relative file is taken from the input file's folder; for input "tests/a.txt" the file
// "shot.png" becomes "tests/shot.png". An absolute file passes unchanged.
std::string FromInputFolder(const Engine& e, const std::string& file) {
  const std::filesystem::path p(file);
  if (p.is_absolute()) return file;
  return (std::filesystem::path(e.launch.inputPath).parent_path() / p).string();
}

void LoadInputScript(Engine& e) {
  const std::string& path = e.launch.inputPath;
  InputScriptState& s = e.inputScript;
  // The state is reset first, so a reload starts from nothing; with no input file and no replay it
  // stays empty.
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
  // A replayUntil above zero means a watch reload: the recording supplies frames up to it, the
  // file the rest, and fast forward runs the replayed part without waiting.
  if (replayUntil > 0) {
    InputScriptFile recording;
    if (!ParseInputScript(e.watch.replayText, recording, line, why))
      ReportError(e, "The run's own recording, line %d: %s", line, why);
    file = JoinReplay(std::move(recording), std::move(file), replayUntil, e.watch.segmentStarts);
    s.fastReplay = true;
    s.fastUntil = replayUntil;
    s.segmentStart = e.watch.segmentStarts;
    e.platform->SetFastForward(true);
  }
  s.untils = std::move(file.untils);
  // Every check but an `end` line counts, plus one for each `until`: three variable checks, one
  // `end` and two `until` lines give 5.
  for (const ScriptedCheck& c : file.checks)
    if (c.kind != ScriptedCheck::Kind::End) ++s.totalChecks;
  s.totalChecks += static_cast<int32_t>(s.untils.size());
  // The lines after an `until` wait for it; the others are timed from the start.
  for (ScriptedEvent& ev : file.events) (ev.segment ? s.pending.events : s.events).push_back(std::move(ev));
  for (ScriptedAnswer& a : file.answers) (a.segment ? s.pending.answers : s.answers).push_back(std::move(a));
  for (const LateFrame& l : file.late) (l.segment ? s.pending.late : s.late).push_back(l);
  for (ScriptedCheck& c : file.checks) (c.segment ? s.pending.checks : s.checks).push_back(std::move(c));
  // `checked` runs parallel to `checks`; BeginSegment grows it as segments add checks.
  s.checked.assign(s.checks.size(), false);
  // The screenshots join the command line's, their files taken from the input file's folder.
  for (ScriptedScreenshot& shot : file.screenshots) {
    if (shot.segment)
      s.pending.screenshots.push_back(std::move(shot));
    else
      e.launch.screenshots.push_back({shot.frame, FromInputFolder(e, shot.file)});
  }
  // A recording's seed, unless the command line gives one.
  if (file.seed && !e.launch.seed) {
    // Both the launch options and the scripts get the seed, so the replayed run draws the same
    // random numbers.
    e.launch.seed = *file.seed;
    e.script.randomSeed = *file.seed;
  }
}

// Segments 1 to begun-1 already began in the run before, at starts[segment]; their frames become
// absolute and their segment 0. With starts {0, 500}, a segment-1 line at frame 20 becomes frame
// 520 of segment 0, while a segment-2 line stays pending.
InputScriptFile RebaseSegments(InputScriptFile file, const std::vector<int64_t>& starts) {
  const int32_t begun = static_cast<int32_t>(starts.size());
  auto place = [&](int64_t& frame, int32_t& segment) {
    if (segment > 0 && segment < begun) {
      frame += starts[static_cast<size_t>(segment)];
      segment = 0;
    }
  };
  for (ScriptedEvent& ev : file.events) place(ev.frame, ev.segment);
  for (ScriptedAnswer& a : file.answers) place(a.frame, a.segment);
  for (LateFrame& l : file.late) place(l.frame, l.segment);
  for (ScriptedCheck& c : file.checks) place(c.frame, c.segment);
  for (ScriptedScreenshot& shot : file.screenshots) place(shot.frame, shot.segment);
  // Segment-0 events come first in frame order, pending segments after; the stable sort keeps
  // lines of one frame in file order.
  std::stable_sort(file.events.begin(), file.events.end(), [](const ScriptedEvent& a, const ScriptedEvent& b) {
    return a.segment != b.segment ? a.segment < b.segment : a.frame < b.frame;
  });
  std::stable_sort(file.late.begin(), file.late.end(), [](const LateFrame& a, const LateFrame& b) {
    return a.segment != b.segment ? a.segment < b.segment : a.frame < b.frame;
  });
  return file;
}

InputScriptFile JoinReplay(InputScriptFile recording, InputScriptFile file, int64_t until,
                           const std::vector<int64_t>& segmentStarts) {
  // The recording holds frames alone; the file's segments that began in the run before are placed by their starts.
  file = RebaseSegments(std::move(file), segmentStarts);
  InputScriptFile out = std::move(recording);
  // The recording's events are kept only where they are timed in plain frames.
  out.events.erase(std::remove_if(out.events.begin(), out.events.end(), [](const ScriptedEvent& ev) { return ev.segment != 0; }),
                   out.events.end());
  out.untils.clear();
  // A line comes from the file when it waits in a pending segment or falls after `until`: with
  // until 900, frame 900 comes from the recording and frame 901 from the file.
  const auto later = [&](int64_t frame, int32_t segment) { return segment > 0 || frame > until; };
  for (const ScriptedEvent& ev : file.events)
    if (later(ev.frame, ev.segment)) out.events.push_back(ev);
  std::stable_sort(out.events.begin(), out.events.end(), [](const ScriptedEvent& a, const ScriptedEvent& b) {
    return a.segment != b.segment ? a.segment < b.segment : a.frame < b.frame;
  });
  for (ScriptedAnswer& a : file.answers)
    if (later(a.frame, a.segment)) out.answers.push_back(std::move(a));
  for (const LateFrame& l : file.late)
    if (l.segment > 0 || (l.frame > until && (out.late.empty() || out.late.back().frame < l.frame))) out.late.push_back(l);
  if (!out.seed) out.seed = file.seed;
  // The file's expectations and screenshots of the frames replayed were done in the run before.
  out.checks.clear();
  for (ScriptedCheck& c : file.checks)
    if (later(c.frame, c.segment)) out.checks.push_back(std::move(c));
  out.screenshots.clear();
  for (ScriptedScreenshot& shot : file.screenshots)
    if (later(shot.frame, shot.segment)) out.screenshots.push_back(std::move(shot));
  // The `until` lines: those that began their segments are done, the one still waiting waits again.
  out.untils = std::move(file.untils);
  return out;
}

// While until lines are being recorded, a change of room or of talking is written as an `until`
// line at the frame before, so a replay of the recording waits for the same change.
void RecordWaits(Engine& e, int64_t frame) {
  if (!RecordsUntils(e) || frame < 2) return;
  RecorderState& r = e.recorder;
  const bool talking = e.vars.globals && TalkState(e) != 0;
  const int32_t room = e.room.currentRoom;
  // A negative remembered room means none was seen yet, so the first room is not written as a
  // change; room 0 is never written.
  if (r.room >= 0 && room != r.room && room > 0) {
    // The room by its name (room.NAME when an object has the same), else by its number.
    const NameMap& m = e.sourceLines.names;
    const std::string* name = NameOfNumber(m, NameKind::Room, room);
    std::string value = std::to_string(room);
    // When an object has the room's name, "room." is put in front so NumberOfValueName reads it as
    // one thing: room 3 named "kitchen" beside an object "kitchen" gives "current_room =
    // room.kitchen".
    if (name) value = NumberOfName(m, NameKind::Object, *name) >= 0 ? "room." + *name : *name;
    RecordUntil(e, frame - 1, "current_room = " + value);
  }
  if (talking != r.talking) RecordUntil(e, frame - 1, talking ? "talking = 1" : "talking = 0");
  r.room = room;
  r.talking = talking;
}

// The cursor skips late entries of frames already passed; an entry for this frame is used up even
// when the platform is not repeatable, and the return is the milliseconds waited, 0 when there was
// no wait.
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

// Each failure prints as "PATH:LINE: frame N: WHAT" and adds to failedChecks, the count
// FinishReplayChecks returns.
void ReplayFailed(Engine& e, int32_t line, int64_t frame, const std::string& what) {
  std::fprintf(stderr, "%s:%d: frame %lld: %s\n", e.launch.inputPath.c_str(), line, static_cast<long long>(frame),
               what.c_str());
  std::fflush(stderr);
  ++e.inputScript.failedChecks;
}

// The number a name of the input file stands for: KIND.NAME, or a bare NAME that
// names one room or object of the game's name map, else (with `constants`)
// a constant of the game's scripts (`keeper`, as the scripts name it); a
// number stands for itself.
bool NumberOfValueName(const Engine& e, const std::string& name, int32_t& number, std::string& problem,
                       std::initializer_list<NameKind> bareKinds = {NameKind::Room, NameKind::Object},
                       bool constants = true) {
  const NameMap& m = e.sourceLines.names;
  // A name that starts with a digit is read as a number, clamped to INT32_MAX: "42" stands for 42.
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') {
    int64_t n = 0;
    for (char c : name) n = n * 10 + (c - '0');
    number = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
    return true;
  }
  const size_t dot = name.find('.');
  // KIND.NAME looks the name up in that kind alone; an unknown kind word or name fails with its
  // problem.
  if (dot != std::string::npos) {
    const std::string kind = name.substr(0, dot), rest = name.substr(dot + 1);
    for (int k = 0; k < kNameKinds; ++k) {
      if (kind != NameKindWord(static_cast<NameKind>(k))) continue;
      number = NumberOfName(m, static_cast<NameKind>(k), rest);
      if (number >= 0) return true;
      problem = "the game names no " + kind + " '" + rest + "'";
      return false;
    }
    problem = "'" + kind + "' is not a kind of thing the game names (room, object, script, costume, sound, image, "
              "charset or music)";
    return false;
  }
  std::string found;
  // A bare name is tried in each allowed kind; found in two it is ambiguous, so "door" as room 2
  // and object 14 asks for room.door or object.door.
  for (const NameKind k : bareKinds) {
    const int32_t n = NumberOfName(m, k, name);
    if (n < 0) continue;
    if (!found.empty()) {
      problem = "'" + name + "' names both " + found + " and " + NameKindWord(k) + " " + std::to_string(n) +
                ": write " + NameKindWord(k) + "." + name + " or the other";
      return false;
    }
    found = std::string(NameKindWord(k)) + " " + std::to_string(n);
    number = n;
  }
  if (!found.empty()) return true;
  if (constants) {
    if (const auto it = m.constants.find(name); it != m.constants.end()) {
      number = it->second;
      return true;
    }
  }
  // An empty list of bare kinds is the actor case of FindClickTarget, which only constants can
  // name.
  if (bareKinds.size() == 0) {
    problem = "the game's scripts declare no constant '" + name + "' (name the actor by a constant of its number, " +
              "as the scripts do, or give its number)";
    return false;
  }
  // A game whose name map has neither globals nor names of the first kind gets a message of its
  // own.
  problem = m.globals.empty() && m.names[0].empty()
                ? "'" + name + "' is no name the engine knows (the game has no name map: pack it with quillkit)"
            : constants && !m.constants.empty() ? "the game names no room, object or constant '" + name + "'"
                                                : "the game names no room or object '" + name + "'";
  return false;
}

// The value of a comparison's variable, and the value it is compared with.
bool ComparisonValues(Engine& e, const ScriptedCheck& c, int32_t& got, int32_t& want, std::string& problem) {
  // A negative variable means the check named it: the name is looked up among the scripts'
  // globals, and "talking" becomes -2.
  int32_t variable = c.variable;
  if (variable < 0) {
    const auto named = e.sourceLines.names.globals.find(c.variableName);
    if (named != e.sourceLines.names.globals.end()) {
      variable = named->second;
    } else if (c.variableName == "talking") {
      variable = -2;  // a talk line or message is shown
    } else {
      problem = "'" + c.variableName + "' is neither an engine variable nor a global the game's scripts name (gNNN names any)";
      return false;
    }
  }
  if (variable == -2) {
    // The talking pseudo-variable is 1 while a talk line or message is shown, and 0 when there are
    // no globals.
    got = e.vars.globals ? (TalkState(e) != 0 ? 1 : 0) : 0;
  } else {
    // A global index must lie within 0 to globalCount-1.
    if (!e.vars.globals || variable >= e.vars.globalCount) {
      problem = "the game has no g" + std::to_string(variable) + " (g0..g" + std::to_string(e.vars.globalCount - 1) + ")";
      return false;
    }
    got = e.vars.globals[variable];
  }
  want = c.value;
  // A named value is resolved at check time and then replaces the written value.
  return c.valueName.empty() || NumberOfValueName(e, c.valueName, want, problem);
}

// The screen point of a `click object` or `click actor`: the middle of the thing as drawn now.
bool FindClickTarget(Engine& e, const ScriptedEvent& ev, int32_t& x, int32_t& y) {
  const bool actor = ev.kind == ScriptedEvent::Kind::MoveToActor;
  const char* what = actor ? "actor" : "object";
  const std::string line = std::string("click ") + what + " " + ev.target;
  int32_t number = 0;
  std::string problem;
  // An actor is named as the scripts name it, by a constant; an object by the manifest's name.
  const bool found = actor ? NumberOfValueName(e, ev.target, number, problem, {}, true)
                           : NumberOfValueName(e, ev.target, number, problem, {NameKind::Object}, false);
  if (!found) {
    ReplayFailed(e, ev.line, ev.frame, line + ": " + problem);
    return false;
  }
  // The first hotspot drawn with the right kind and number gives the point.
  for (const Hotspot& h : FindHotspots(e)) {
    if (h.actor != actor || h.number != number) continue;
    x = h.x;
    y = h.y;
    return true;
  }
  ReplayFailed(e, ev.line, ev.frame,
               line + ": " + what + " " + std::to_string(number) + " is not drawn where it can be clicked in room " +
                   std::to_string(e.room.currentRoom));
  return false;
}

// The lines of segment `k`, which begins after frame `start`, timed from it.
void BeginSegment(Engine& e, int32_t k, int64_t start) {
  // Called in order, the push stores the start at index k of segmentStart. `take` moves each
  // pending item of segment k and adds the start: an event at frame 10 of segment 2 begun after
  // frame 340 becomes frame 350 of segment 0.
  InputScriptState& s = e.inputScript;
  s.segmentStart.push_back(start);
  PendingLines& p = s.pending;
  auto take = [&](auto& from, auto& to, auto&& moved) {
    for (size_t i = 0; i < from.size();) {
      if (from[i].segment != k) {
        ++i;
        continue;
      }
      auto item = std::move(from[i]);
      from.erase(from.begin() + static_cast<std::ptrdiff_t>(i));
      item.frame += start;
      item.segment = 0;
      moved(item);
      to.push_back(std::move(item));
    }
  };
  auto none = [](auto&) {};
  take(p.events, s.events, none);
  // Only the undelivered tail is sorted, so `next` stays valid and the new events fall among those
  // still waiting.
  std::stable_sort(s.events.begin() + static_cast<std::ptrdiff_t>(s.next), s.events.end(),
                   [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.frame < b.frame; });
  take(p.answers, s.answers, none);
  take(p.late, s.late, none);
  std::sort(s.late.begin() + static_cast<std::ptrdiff_t>(s.nextLate), s.late.end(),
            [](const LateFrame& a, const LateFrame& b) { return a.frame < b.frame; });
  take(p.checks, s.checks, none);
  // The checks just added begin unchecked.
  s.checked.resize(s.checks.size(), false);
  std::vector<ScriptedScreenshot> shots;
  take(p.screenshots, shots, none);
  // The segment's screenshots join the launch list with absolute frames and files from the input
  // file's folder.
  for (const ScriptedScreenshot& shot : shots) e.launch.screenshots.push_back({shot.frame, FromInputFolder(e, shot.file)});
}

// Whether an `until`'s condition holds now.
bool UntilHolds(Engine& e, const ScriptedUntil& u, bool& holds, std::string& problem) {
  holds = false;
  // The `until` holds when any group has every comparison true; a comparison that cannot be worked
  // out fails the whole `until`.
  for (const std::vector<ScriptedCheck>& all : u.anyOf) {
    bool each = true;
    for (const ScriptedCheck& c : all) {
      int32_t got = 0, want = 0;
      if (!ComparisonValues(e, c, got, want, problem)) return false;
      if (!Compare(got, c.op, want)) each = false;
    }
    if (each) holds = true;
  }
  return true;
}

// The `until` lines waiting after frame `frame`: each that holds begins its segment.
void CheckUntils(Engine& e, int64_t frame) {
  InputScriptState& s = e.inputScript;
  // The waiting `until` is untils[segmentStart.size() - 1]: with segments 0 and 1 begun it is
  // untils[1]. The loop goes on, so several `until` lines that hold at one frame begin their
  // segments one after another.
  while (!s.stop && s.segmentStart.size() <= s.untils.size()) {
    const ScriptedUntil& u = s.untils[s.segmentStart.size() - 1];
    // An `until` whose own segment has not begun yet waits.
    if (u.segment < 0 || static_cast<size_t>(u.segment) >= s.segmentStart.size()) return;
    // Waiting starts `from` frames into its segment: a segment begun at frame 200 with `from` 30
    // is first tested at frame 230.
    const int64_t from = s.segmentStart[static_cast<size_t>(u.segment)] + u.from;
    if (frame < from) return;
    bool holds = false;
    std::string problem;
    if (!UntilHolds(e, u, holds, problem)) {
      ReplayFailed(e, u.line, frame, "until " + u.text + ": " + problem);
      // Setting `stop` ends all further input, checks of `until` lines, and delivery of events.
      s.stop = true;
      return;
    }
    if (!holds) {
      // With `within` 100 and waiting from frame 230, the `until` fails at frame 330 if it still
      // does not hold.
      if (frame - from >= u.within) {
        ReplayFailed(e, u.line, frame,
                     "until " + u.text + ": did not hold within " + std::to_string(u.within) +
                         " frames (waited from frame " + std::to_string(from) + ")");
        s.stop = true;
      }
      return;
    }
    BeginSegment(e, u.segment + 1, frame);
  }
}

}  // namespace

// Only events of exactly this frame are delivered; earlier ones left behind are skipped. Held keys
// are rebuilt each frame, so a held key lasts only the frames that list it.
void DeliverScriptedInput(Engine& e, int64_t frame) {
  InputScriptState& s = e.inputScript;
  s.heldKeys = 0;
  while (!s.stop && s.next < s.events.size() && s.events[s.next].frame <= frame) {
    const ScriptedEvent& ev = s.events[s.next++];
    if (ev.frame < frame) continue;  // a frame that never ran
    int32_t x = ev.x, y = ev.y;
    switch (ev.kind) {
      case ScriptedEvent::Kind::Move:
        MapScreenToClient(e.window, x, y);
        DispatchMessage(e, WindowMessage{MsgType::MouseMove, x, y});
        break;
      case ScriptedEvent::Kind::MoveToObject:
      case ScriptedEvent::Kind::MoveToActor:
        if (!FindClickTarget(e, ev, x, y)) {
          // The click cannot land: the rest of the file would play into the wrong things.
          s.stop = true;
          break;
        }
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
        // The event goes to the window's virtual pad when it takes it, else straight to the engine
        // as a pad message.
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
  ReplayFailed(e, c.line, frame, what);
}

void CheckReplayVariable(Engine& e, const ScriptedCheck& c, int64_t frame) {
  // The expectation's text is built first, so a failure of either kind reports what was expected.
  const std::string expected =
      "expected " + c.variableName + " " + CompareOpText(c.op) + " " + (c.valueName.empty() ? std::to_string(c.value) : c.valueName);
  int32_t got = 0, want = 0;
  std::string problem;
  if (!ComparisonValues(e, c, got, want, problem)) {
    ReplayCheckFailed(e, c, frame, expected + ", but " + problem);
    return;
  }
  if (!Compare(got, c.op, want)) ReplayCheckFailed(e, c, frame, expected + ", got " + std::to_string(got));
}

// Where a picture check's actual picture and difference go: NAME.actual.png and
// NAME.diff.png in the --artifacts folder, else beside the expected picture.
std::string ArtifactPath(const Engine& e, const std::string& file, const char* suffix) {
  // "shots/door.png" with artifacts folder "out" gives out/shots/door.actual.png; without one it
  // lies beside the input file, in its folder's shots/door.actual.png. An absolute name keeps only
  // its file name under the artifacts folder.
  std::filesystem::path name(file);
  if (name.extension() == ".png" || name.extension() == ".PNG") name.replace_extension();
  std::filesystem::path p = e.launch.artifactsDir.empty() ? std::filesystem::path(FromInputFolder(e, name.string()))
                                                          : std::filesystem::path(e.launch.artifactsDir) /
                                                                (name.is_absolute() ? name.filename() : name);
  p += suffix;
  return std::filesystem::absolute(p).lexically_normal().string();
}

bool WriteArtifact(const std::string& path, const std::vector<uint32_t>& pixels) {
  std::error_code ec;
  // Whether the folder could be made is not checked here; WritePng's result decides.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return WritePng(path, pixels);
}

void CheckReplayPicture(Engine& e, const ScriptedCheck& c, int64_t frame) {
  const std::string path = FromInputFolder(e, c.file);
  std::vector<uint32_t> shown;
  if (!ScreenshotPixels(e, shown)) {
    ReplayCheckFailed(e, c, frame, "expected the picture of '" + c.file + "', but no picture is shown yet");
    return;
  }
  const std::string actual = ArtifactPath(e, c.file, ".actual.png");
  const std::string reference = std::filesystem::absolute(path).lexically_normal().string();
  std::error_code ec;
  // With no reference picture yet, the shown picture is written out so it can be accepted as the
  // reference.
  if (!std::filesystem::exists(path, ec)) {
    const bool written = WriteArtifact(actual, shown);
    ReplayCheckFailed(e, c, frame,
                      "there is no picture '" + c.file + "' yet" +
                          (written ? ": the picture shown is in " + actual +
                                         "; if it is right, accept it with `quillkit test --accept` (or copy it to " +
                                         reference + ")"
                                   : " (and the picture shown could not be written to " + actual + ")"));
    if (written) std::fprintf(stderr, "    reference: %s\n    actual: %s\n", reference.c_str(), actual.c_str());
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
  // The difference: the expected picture faded to grey, each differing pixel in full magenta.
  std::vector<uint32_t> diff(want.size());
  // Pixels are compared over the shorter of the two pictures, with alpha left out.
  for (size_t i = 0; i < want.size() && i < shown.size(); ++i) {
    const uint32_t p = want[i];
    // The grey weighs red, green and blue by 30, 59 and 11 percent, and fading maps 0..255 onto
    // 160..255: black becomes 160, white stays 255.
    const uint32_t grey = (((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11) / 100;
    const uint32_t faded = 160 + grey * 95 / 255;
    diff[i] = 0xFF000000u | faded << 16 | faded << 8 | faded;
    if ((shown[i] & 0xFFFFFF) == (want[i] & 0xFFFFFF)) continue;
    diff[i] = 0xFFFF00FFu;
    if (first < 0) first = static_cast<int64_t>(i);
    ++differing;
  }
  if (differing == 0) return;
  const std::string difference = ArtifactPath(e, c.file, ".diff.png");
  const bool written = WriteArtifact(actual, shown) && WriteArtifact(difference, diff);
  ReplayCheckFailed(e, c, frame,
                    "the picture differs from '" + c.file + "' in " + std::to_string(differing) +
                        (differing == 1 ? " pixel" : " pixels") + " (the first at " +
                        std::to_string(first % kPictureWidth) + ", " + std::to_string(first / kPictureWidth) + ")" +
                        (written ? "" : "; its actual picture and difference could not be written"));
  if (written)
    std::fprintf(stderr, "    reference: %s\n    actual: %s\n    difference: %s\n", reference.c_str(), actual.c_str(),
                 difference.c_str());
}

}  // namespace

void CheckReplay(Engine& e, int64_t frame) {
  InputScriptState& s = e.inputScript;
  // A check runs only at its exact frame and at most once; an `end` line stops the script there.
  for (size_t i = 0; i < s.checks.size(); ++i) {
    const ScriptedCheck c = s.checks[i];
    if (c.frame != frame || s.checked[i]) continue;
    s.checked[i] = true;
    if (c.kind == ScriptedCheck::Kind::Variable)
      CheckReplayVariable(e, c, frame);
    else if (c.kind == ScriptedCheck::Kind::Picture)
      CheckReplayPicture(e, c, frame);
    else
      s.stop = true;
  }
  // The `until` lines are tested after this frame's checks.
  CheckUntils(e, frame);
}

int32_t FinishReplayChecks(Engine& e) {
  InputScriptState& s = e.inputScript;
  // Any check never reached counts as a failure, except an `end` line.
  for (size_t i = 0; i < s.checks.size(); ++i) {
    if (s.checked[i]) continue;
    s.checked[i] = true;
    // A run that ended before its `end` line has missed nothing by it.
    if (s.checks[i].kind == ScriptedCheck::Kind::End) continue;
    ReplayCheckFailed(e, s.checks[i], s.checks[i].frame,
                "never reached (the run ended after frame " + std::to_string(e.frame.framePasses) + ")");
  }
  // An `until` that was still waiting when the run ended (the lines after it wait with it).
  if (!s.stop && s.segmentStart.size() <= s.untils.size()) {
    const ScriptedUntil& u = s.untils[s.segmentStart.size() - 1];
    s.stop = true;
    ReplayFailed(e, u.line, e.frame.framePasses,
                 "until " + u.text + ": never held (the run ended after frame " +
                     std::to_string(e.frame.framePasses) + ")");
  }
  return s.failedChecks;
}

}  // namespace qm
