// The source lines map reader on arbitrary text. What it accepts names only
// files it was given, keeps each unit's offsets in order and names locals
// l0 to l24 on lines that run forward; what it refuses it says why. Nothing may read out of bounds, hang or crash.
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
  for (const auto& [key, locals] : s.locals)
    for (const qm::SourceLocalName& l : locals) {
      Check(l.slot >= 0 && l.slot < 25 && !l.name.empty());
      Check(l.fileNumber >= 1 && static_cast<size_t>(l.fileNumber) <= s.files.size());
      Check(l.from >= 1 && l.from <= l.to);
    }
  return 0;
}
