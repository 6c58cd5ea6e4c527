// The player's sound and speech settings and the texts self-voicing says:
// the input is a settings file (up to the first NUL byte) and then a game
// text. The volumes read from any settings file lie in 0..100 and the music
// channel among the mixer's; the text said (printed, talked or as a box's
// caption) is valid UTF-8 without control characters, and nothing reads out
// of bounds or hangs.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_support.h"
#include "platform/box.h"
#include "platform/settings.h"
#include "platform/speech.h"
#include "sound/mixer.h"

namespace {

using namespace qm;
using fuzz::Check;

class CheckedSpeech final : public SpeechOutput {
 public:
  void Say(const std::string& text) override {
    size_t at = 0;
    uint32_t cp = 0;
    while (at < text.size()) {
      Check(NextCodePoint(text, at, cp));
      Check(cp >= 32 && (cp < 127 || cp >= 160));
    }
  }
  void Stop() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t settings = nul ? static_cast<size_t>(nul - data) : size;
  const std::string text(reinterpret_cast<const char*>(data) + std::min(size, settings + 1),
                         size - std::min(size, settings + 1));
  auto e = fuzz::MakeEngine(fuzz::ScratchFolder() + "/GAME.KZ0");
  fuzz::WriteFile(e->launch.iniPath, data, settings, 0);

  ReadPlayerSound(*e);
  const PlayerSound& p = e->mixer.player;
  for (const int32_t v : {p.master, p.music, p.effects, p.voices}) Check(v >= 0 && v <= 100);
  Check(p.musicChannel >= -1 && p.musicChannel < kMixerChannels);
  Check(p.mono == 0 || p.mono == 1);

  e->speech.out = std::make_unique<CheckedSpeech>();
  e->speech.opened = true;
  PutSettingNumber(*e, "SelfVoicing", 1);
  Speak(*e, text);
  SpeakPrintedLine(*e, 1, 320, 402, text);
  SpeakPrintedLine(*e, 1, 320, 402, text);
  BoxDescription box;
  box.caption = DecodeGameText(text);
  box.controls.push_back(MakeBoxControl(BoxControlKind::Button, 1, text));  // any bytes, as a box's text
  SpeakBox(*e, box);
  return 0;
}
