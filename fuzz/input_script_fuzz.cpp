// The --input file reader on arbitrary text: every event it accepts lies on
// the screen and in a frame from 1, in frame order; every answer it queues is
// in a frame from 1, and only a text answer carries a text; late frames are
// in frame order, one a frame, within the limit; a pad's events name its
// buttons and axes, with values in range.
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
  for (const LateFrame& l : file.late) {
    if (l.frame <= lastLate || l.ms < 1 || l.ms > kMaxLateMs) std::abort();
    lastLate = l.frame;
  }
  int64_t last = 1;
  for (const ScriptedEvent& ev : events) {
    if (ev.frame < last || ev.x < 0 || ev.x > 639 || ev.y < 0 || ev.y > 479) std::abort();
    last = ev.frame;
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
