// The desktop's speech service (speech-dispatcher, through libspeechd): one
// connection, opened when the first utterance is said. Without a service the
// game plays on in silence and says so once on stderr.
#include "platform/sdl/speech_dispatcher.h"

#include <libspeechd.h>

#include <cstdio>
#include <cstdlib>

namespace qm {

namespace {

class DispatcherSpeech final : public SpeechOutput {
 public:
  explicit DispatcherSpeech(SPDConnection* c) : c_(c) {}
  ~DispatcherSpeech() override { spd_close(c_); }
  void Say(const std::string& text) override { spd_say(c_, SPD_TEXT, text.c_str()); }
  void Stop() override { spd_cancel(c_); }

 private:
  SPDConnection* c_;
};

}  // namespace

std::unique_ptr<SpeechOutput> OpenSpeechDispatcher(const std::string& clientName) {
  char* error = nullptr;
  SPDConnection* c = spd_open2(clientName.c_str(), "main", nullptr, SPD_MODE_SINGLE, nullptr, 1, &error);
  if (!c) {
    std::fprintf(stderr, "quillmoor: no speech service, so nothing is spoken: %s\n",
                 error ? error : "speech-dispatcher cannot be reached");
    std::free(error);
    return nullptr;
  }
  std::free(error);
  return std::make_unique<DispatcherSpeech>(c);
}

}  // namespace qm
