// An arbitrary spooled sound streamed for some frames: the input is a header
// and the payload of the sound's "DIGI" block (its "HSHD", "SBNG" and "SDAT"
// children as the bytes say), kept in the music file behind a valid table.
// The music file may be cut after the start, so that reads come up short.
//
// Header: channel, frames, idle budget, ring chunks, a cut of the file (in
// 256-byte steps from its end; 0 none), a second start on another channel.
#include "fuzz/voices_fuzz_common.h"

#include <filesystem>

#include "packer/voice_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  constexpr size_t kHeader = 6;
  if (size < kHeader || size > 1 << 20) return 0;
  const int32_t channel = data[0] % 4;
  const int32_t frames = data[1] % 40;
  const int32_t budget = data[2] % 30;
  const int32_t chunks = data[3] % 18;
  const size_t cut = static_cast<size_t>(data[4]) * 256;
  const bool second = (data[5] & 1) != 0;
  const std::string folder = fuzz::ScratchFolder();
  fuzz::WriteVoiceGame(folder);
  Bytes digi(8 + size - kHeader);
  WriteLE32(digi.data(), ID_DIGI);
  WriteBE32(digi.data() + 4, static_cast<uint32_t>(digi.size()));
  std::copy(data + kHeader, data + size, digi.begin() + 8);
  const Bytes file = MusicFile({{10, digi, "", 0}, {11, digi, "", 0}});
  fuzz::WriteFile(folder + "/GAME.KZ4", file.data(), file.size(), 0);
  {
    const std::string ini = "[GAME]\nRampUpSampleCount=0\nMusicBufferCacheElements=" + std::to_string(chunks) + "\n";
    fuzz::WriteFile(folder + "/kzgames.ini", reinterpret_cast<const uint8_t*>(ini.data()), ini.size(), 0);
  }
  auto owned = fuzz::StartVoiceGame(folder, 1 << 22);
  if (!owned) return 0;
  Engine& e = *owned;
  fuzz::Guarded([&] {
    if (StartSpoolingSound(e, 10, 0, channel) != 0) return;
    if (cut > 0 && cut < file.size()) std::filesystem::resize_file(folder + "/GAME.KZ4", file.size() - cut);
    fuzz::PlayFrames(e, frames / 2, budget);
    if (second) StartSpoolingSound(e, 11, 0, (channel + 1) % 4);
    fuzz::PlayFrames(e, frames - frames / 2, budget);
    GetSoundPosition(e, 10);
  });
  fuzz::Guarded([&] { StopAllSounds(e); });
  fuzz::Guarded([&] { ShutdownMixer(e); });
  return 0;
}
