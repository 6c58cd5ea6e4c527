// An arbitrary music file: its table read at start-up, then the first
// entries started and streamed for some frames. Nothing may be read outside
// the file, the ring or the spool code buffer, whatever the table and the
// blocks say.
#include "fuzz/voices_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  if (size > 1 << 20) return 0;
  const std::string folder = fuzz::ScratchFolder();
  fuzz::WriteVoiceGame(folder);
  fuzz::WriteFile(folder + "/GAME.KZ4", data, size, 0);
  auto owned = fuzz::StartVoiceGame(folder, 1 << 21);
  if (!owned) return 0;
  Engine& e = *owned;
  const std::vector<SpooledSound> table = e.sound.voice.music;
  for (size_t i = 0; i < table.size() && i < 3; ++i) {
    fuzz::Guarded([&] {
      GetSoundLength(e, table[i].sound);
      if (StartSpoolingSound(e, table[i].sound, 0, static_cast<int32_t>(i) % 4) == 0)
        fuzz::PlayFrames(e, 6, static_cast<int32_t>(i) * 5);
    });
  }
  fuzz::Guarded([&] { StopAllSounds(e); });
  fuzz::Guarded([&] { ShutdownMixer(e); });
  return 0;
}
