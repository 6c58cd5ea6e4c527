// An arbitrary talkie line: the input is a token's offset and size (the
// numbers a message's text gives) and the talkie file's bytes. The line is
// loaded into sound glob 1, queued, started and played for some frames.
//
// Header: offset (16 bits), size (16 bits; 0xFFFF: the file's size less the
// offset), the talkie channel, frames.
#include "fuzz/voices_fuzz_common.h"

#include "script/interpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  constexpr size_t kHeader = 6;
  if (size < kHeader || size > 1 << 20) return 0;
  const int32_t offset = data[0] | (data[1] << 8);
  int32_t length = data[2] | (data[3] << 8);
  if (length == 0xFFFF) length = static_cast<int32_t>(size - kHeader) - offset;
  const int32_t channel = static_cast<int8_t>(data[4]) % 5;
  const int32_t frames = data[5] % 40;
  const std::string folder = fuzz::ScratchFolder();
  fuzz::WriteVoiceGame(folder);
  fuzz::WriteFile(folder + "/GAME.KZ2", data + kHeader, size - kHeader, 0);
  auto owned = fuzz::StartVoiceGame(folder, 1 << 21);
  if (!owned) return 0;
  Engine& e = *owned;
  fuzz::Guarded([&] {
    WriteVar(e, kVarTalkieChannel, channel);
    PlayTalkieLine(e, offset, length);
    IsTalkiePlaying(e);
    ProcessSoundQueue(e);
    fuzz::PlayFrames(e, frames, 5);
    IsTalkiePlaying(e);
    StopTalkie(e);
  });
  fuzz::Guarded([&] { StopAllSounds(e); });
  fuzz::Guarded([&] { ShutdownMixer(e); });
  return 0;
}
