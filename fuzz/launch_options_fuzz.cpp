// The engine's command line on arbitrary words: a page's address passes its
// own words to the engine (arg=WORD), so any list of words must parse or be
// refused with a message. The input is split at its zero bytes into the words
// after the program's name. Nothing may read out of bounds, hang or crash.
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/options.h"

using qm::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"quillmoor"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < 64; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (!word.empty() && words.size() < 64) words.push_back(word);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  qm::LaunchOptions options;
  std::string error;
  const bool ok = qm::ParseLaunchOptions(static_cast<int>(words.size()), argv.data(), options, error);
  Check(ok || !error.empty());
  return 0;
}
