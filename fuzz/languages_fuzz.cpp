// The engine's reader of a game's translations (NAME.lng) on arbitrary
// bytes: what it accepts holds only codes and texts from inside the data;
// what it refuses it says why; a language's own code page gives codes beyond
// ASCII each a character of its own, and its charsets are whole blocks. Nothing may read out of bounds, hang or crash.
#include <span>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/box.h"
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
    // A language's own letters: codes of 128..255 only, each character once, and whole charsets.
    for (size_t c = 0; c < 256; ++c) {
      if (l.codePage[c] != qm::GameCodePage()[c] && l.ownCodePage) {
        Check(c >= 128 && l.codePage[c] >= 128);
        bytes += 5;
      }
      for (size_t d = c + 1; d < 256 && l.codePage[c]; ++d) Check(l.codePage[c] != l.codePage[d]);
    }
    for (const auto& [number, block] : l.charsets) {
      Check(number >= 1 && number <= 255 && block.size() >= 33 + 4 * 256);
      Check(block[0] == 'C' && block[1] == 'H' && block[2] == 'A' && block[3] == 'R');
      bytes += 1 + block.size();
    }
  }
  Check(bytes <= size);  // texts said twice are kept once
  return 0;
}
