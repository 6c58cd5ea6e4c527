// The settings file reader on arbitrary text: parsing, reading keys, writing
// a key, reading the written text back and removing the key again. A value
// written must read back as written, also after the text is parsed again,
// and removing it takes away its line and nothing else.
// Nothing may read out of bounds, hang or crash.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/ini.h"

using qm::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qm::IniFile ini;
  ini.Parse(text);
  for (const char* key : {"HeapSize", "MainWindowZoom", "Drive1Path", ""})
    if (const std::optional<std::string> v = ini.Get("GAME", key)) qm::IniTextToNumber(*v);
  qm::IniTextToNumber(text);

  ini.Put("GAME", "FuzzKey", std::string("42"));
  Check(ini.Get("game", "fuzzkey") == std::optional<std::string>("42"));
  qm::IniFile again;
  again.Parse(ini.Text());
  Check(again.Get("GAME", "FuzzKey") == std::optional<std::string>("42"));
  // Removing takes away exactly the line written ("FuzzKey=42" in the
  // text's own spelling of the key) with its line break.
  const size_t written = again.Text().size();
  again.Put("GAME", "FuzzKey", std::nullopt);
  const size_t removed = written - again.Text().size();
  Check(removed == 11 || (removed == 10 && again.Text().empty()));
  return 0;
}
