// The engine's reader of a game's translations (NAME.lng) on arbitrary
// bytes: what it accepts holds only codes and texts from inside the data;
// what it refuses it says why. Nothing may read out of bounds, hang or crash.
#include <span>
#include <string>

#include "fuzz/fuzz_check.h"
#include "text/language.h"

using qm::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::LanguageState s;
  std::string problem;
  if (!qm::ReadLanguagesFile(std::span<const uint8_t>(data, size), s, problem)) {
    Check(!problem.empty());
    return 0;
  }
  size_t bytes = 12;
  for (const qm::Language& l : s.languages) {
    Check(!l.code.empty() && l.code.size() <= 15);
    bytes += 8 + 1 + l.code.size() + 4;
    for (const auto& [key, value] : l.texts) bytes += 4 + key.size() + value.size();
  }
  Check(bytes <= size);  // texts said twice are kept once
  return 0;
}
