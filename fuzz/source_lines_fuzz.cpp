// The source lines map reader on arbitrary text. What it accepts names only
// files it was given and keeps each unit's offsets in order; what it refuses
// it says why. Nothing may read out of bounds, hang or crash.
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "game/source_lines.h"

using qm::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qm::SourceLinesState s;
  const std::string problem = qm::ParseSourceLines(text, s);
  if (!problem.empty()) {
    Check(problem.rfind("line ", 0) == 0);
    return 0;
  }
  for (const auto& [key, lines] : s.units)
    for (size_t i = 0; i < lines.size(); ++i) {
      Check(lines[i].file >= 0 && static_cast<size_t>(lines[i].file) <= s.files.size());
      Check((lines[i].file == 0) == (lines[i].line == 0));
      if (i > 0) Check(lines[i - 1].offset <= lines[i].offset);
    }
  return 0;
}
