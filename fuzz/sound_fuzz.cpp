// An arbitrary sound glob, loaded and played with its sound code for some
// frames on the virtual audio device.
//
// Input: an 8-byte header (below), then the payload of the sound's "DIGI"
// block (its children: "HSHD", "SBNG", "SDAT", ...). With header bit 0x80 the
// sound is packed into the game's data file inside its "SOUN" block and read
// by the glob loader; otherwise it is redirected to an allocation of exactly
// its size, so a read outside it is seen by the address sanitizer. Sound 3
// is a small, sound glob that the fuzzed one is appended to and from.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/frame.h"
#include "packer/block_writer.h"
#include "packer/game_builder.h"
#include "packer/sound_block.h"
#include "resources/globs.h"
#include "sound/mixer.h"
#include "sound/sound.h"

namespace {

using namespace qm;
using fuzz::Guarded;

constexpr size_t kHeader = 8;
constexpr int32_t kHeapSize = 1 << 20;

// Header: flags (request flags in bits 0..4, 0x20 a volume request, 0x40 an
// append, 0x80 through the loader); channel; offset (16 bits); frames;
// volume; look-ahead; a sound variable to read and write.

std::vector<uint8_t> DigiGlob(const uint8_t* payload, size_t size, bool talk) {
  std::vector<uint8_t> glob(8 + size + 8, 0);
  WriteLE32(glob.data(), talk ? ID_TALK : ID_DIGI);
  WriteBE32(glob.data() + 4, static_cast<uint32_t>(8 + size));
  if (size) std::memcpy(glob.data() + 8, payload, size);
  return glob;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader || size > 65536) return 0;
  const std::string folder = fuzz::ScratchFolder();
  const uint8_t flags = data[0];
  const int32_t channel = data[1] % 5 == 4 ? -1 : data[1] % 5;
  const int32_t offset = data[2] | (data[3] << 8);
  const int32_t frames = data[4] % 24;
  const int32_t volume = data[5];
  const int32_t lookAhead = static_cast<int8_t>(data[6]) * 64;
  const int32_t var = data[7] % 27;
  const bool viaLoader = (flags & 0x80) != 0;
  std::vector<uint8_t> glob = DigiGlob(data + kHeader, size - kHeader, (flags & 0x40) != 0);

  SoundParts ring;
  ring.samples.assign(3000, 128);
  ring.code = SoundCodeWriter().Record(0).Op(96, {1}).Record(500).Op(16, {3}).End();
  GameBuilder g;
  g.SetMax(kMaxGlobalVars, 200).SetMax(kMaxRooms, 2).SetMax(kMaxScripts, 2).SetMax(kMaxSounds, 4);
  g.SetRoomName(1, "sound");
  g.AddGlob(kGlobRoom, 1, MakeContainer(ID_RMDA, {MakeBlock(ID_RMHD, Bytes{0x80, 2, 0xE0, 1, 0, 0})}));
  g.AddGlob(kGlobSound, 3, SoundBlock(ring), 1);
  if (viaLoader) g.AddRawGlob(kGlobSound, 2, MakeBlock(ID_SOUN, glob), 1, -1);
  g.Write(folder, "GAME");

  auto owned = fuzz::MakeEngine(folder + "/GAME.KZ0");
  Engine& e = *owned;
  const bool ready = Guarded([&] {
    LoadGameTables(e, kHeapSize);
    if (!viaLoader) AllocateRedirectGlob(e, kGlobSound, 2, static_cast<int32_t>(glob.size()), glob.data());
    InitMyMixer(e);
  });
  if (!ready || !e.mixer.device) return 0;
  WriteVar(e, kVarSoundLookAhead, lookAhead);

  Guarded([&] {
    QueueSound(e, 2, offset, channel, 255, flags & 0x1F);
    if (flags & 0x20) QueueSound(e, 2, 0, 0, volume, kSoundVolumeRequest);
    ProcessSoundQueue(e);
    if (flags & 0x40) {
      AppendSoundData(e, 3, 2);
      AppendSoundData(e, 2, 3);
    }
    for (int32_t f = 0; f < frames; ++f) {
      e.platform->WaitUntil(e.platform->Milliseconds() + 40 + 20 * (f % 3));
      UpdateSounds(e);
      SetSoundVariable(e, -1, var % 26, f);
      GetSoundVariable(e, 2, var);
      GetSoundPosition(e, 2);
      if (f == frames / 2 && (flags & 0x20)) StopSound(e, kChannelSoundBase + (channel < 0 ? 1 : channel));
      ServiceMixer(e);
      RunSoundCallbacks(e);
    }
    GetSoundLength(e, 2);
    IsSoundRunning(e, 2);
  });
  Guarded([&] { StopAllSounds(e); });
  Guarded([&] { ShutdownMixer(e); });
  return 0;
}
