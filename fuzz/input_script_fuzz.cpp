// The --input file reader on arbitrary text: every event it accepts lies on
// the screen and in a frame from 1, in frame order.
#include <cstdlib>
#include <string_view>

#include "platform/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  std::vector<ScriptedEvent> events;
  int32_t line = 0;
  std::string why;
  if (!ParseInputScript(std::string_view(reinterpret_cast<const char*>(data), size), events, line, why)) {
    if (line < 1 || why.empty()) std::abort();
    return 0;
  }
  int64_t last = 1;
  for (const ScriptedEvent& ev : events) {
    if (ev.frame < last || ev.x < 0 || ev.x > 639 || ev.y < 0 || ev.y > 479) std::abort();
    last = ev.frame;
  }
  return 0;
}
