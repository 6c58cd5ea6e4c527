// The --input file reader on arbitrary text: every event it accepts lies on
// the screen and in a frame from 1, in frame order; every answer it queues is
// in a frame from 1, and only a text answer carries a text; late frames are
// in frame order, one a frame, within the limit; a pad's events name its
// buttons and axes, with values in range. Every line after an `until` lies
// in that until's segment, 1 frame or more after it; each `until` waits in
// the segment before its own, with comparisons to check.
#include <cstdlib>
#include <string_view>

#include "platform/controls.h"
#include "platform/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  int32_t line = 0;
  std::string why;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  InputScriptFile file;
  if (!ParseInputScript(text, file, line, why)) {
    if (line < 1 || why.empty()) std::abort();
    return 0;
  }
  const std::vector<ScriptedEvent>& events = file.events;
  const std::vector<ScriptedAnswer>& answers = file.answers;
  int64_t lastLate = 0;
  int32_t lateSegment = 0;
  for (const LateFrame& l : file.late) {
    if (l.segment < lateSegment) std::abort();
    if (l.segment > lateSegment) lastLate = 0;
    lateSegment = l.segment;
    if (l.frame <= lastLate || l.ms < 1 || l.ms > kMaxLateMs) std::abort();
    lastLate = l.frame;
  }
  const int32_t segments = static_cast<int32_t>(file.untils.size()) + 1;
  for (size_t i = 0; i < file.untils.size(); ++i) {
    const ScriptedUntil& u = file.untils[i];
    if (u.segment != static_cast<int32_t>(i) || u.from < 0 || u.within < 1 || u.anyOf.empty() || u.text.empty())
      std::abort();
    for (const auto& all : u.anyOf)
      if (all.empty()) std::abort();
  }
  auto timed = [&](int64_t frame, int32_t segment) {
    if (frame < 1 || frame > kMaxScriptFrame + 1 || segment < 0 || segment >= segments) std::abort();
  };
  for (const ScriptedCheck& c : file.checks) timed(c.frame, c.segment);
  for (const ScriptedScreenshot& shot : file.screenshots) timed(shot.frame, shot.segment);
  for (const LateFrame& l : file.late) timed(l.frame, l.segment);
  for (const ScriptedAnswer& a : answers) timed(a.frame, a.segment);
  int64_t last = 1;
  int32_t lastSegment = 0;
  for (const ScriptedEvent& ev : events) {
    timed(ev.frame, ev.segment);
    if (ev.segment < lastSegment) std::abort();
    if (ev.segment > lastSegment) last = 1;
    lastSegment = ev.segment;
    if (ev.frame < last || ev.x < 0 || ev.x > 639 || ev.y < 0 || ev.y > 479) std::abort();
    last = ev.frame;
    const bool named = ev.kind == ScriptedEvent::Kind::MoveToObject || ev.kind == ScriptedEvent::Kind::MoveToActor;
    if (named == ev.target.empty()) std::abort();
    // A pad's event names a button or an axis that exists, an axis a value it can have.
    const bool padButton = ev.kind == ScriptedEvent::Kind::PadPress || ev.kind == ScriptedEvent::Kind::PadRelease;
    if (padButton && (ev.code < 0 || ev.code >= kPadButtonCount)) std::abort();
    if (ev.kind == ScriptedEvent::Kind::PadAxis &&
        (ev.code < 0 || ev.code >= kPadAxisCount || ev.value < -32768 || ev.value > 32767))
      std::abort();
  }
  for (const ScriptedAnswer& a : answers) {
    if (a.frame < 1 || a.text.size() > size || (a.word != AnswerWord::Text && !a.text.empty())) std::abort();
    if (AnswerWordText(a).empty()) std::abort();
  }
  return 0;
}
