// The small game the voice fuzz targets play in: one room, sounds 1..3 as
// globs (sound 1 the talkie line's), the mixer on the virtual device.
#pragma once

#include <string>

#include "fuzz/fuzz_support.h"
#include "game/frame.h"
#include "packer/block_writer.h"
#include "packer/game_builder.h"
#include "platform/platform.h"
#include "resources/globs.h"
#include "sound/mixer.h"
#include "sound/sound.h"
#include "sound/spool.h"
#include "sound/talkie.h"

namespace qm::fuzz {

// Writes the game's index and data files into the scratch folder.
inline void WriteVoiceGame(const std::string& folder) {
  GameBuilder g;
  g.SetMax(kMaxGlobalVars, 200).SetMax(kMaxRooms, 2).SetMax(kMaxScripts, 2).SetMax(kMaxSounds, 4);
  g.SetRoomName(1, "voices");
  g.AddGlob(kGlobRoom, 1, MakeContainer(ID_RMDA, {MakeBlock(ID_RMHD, Bytes{0x80, 2, 0xE0, 1, 0, 0})}));
  g.Write(folder, "GAME");
}

// A headless engine on the game in the scratch folder, started as far as the
// sound: its tables read, the mixer up, the music table read. Null when the
// input makes the start fail.
inline std::unique_ptr<Engine> StartVoiceGame(const std::string& folder, int32_t heapSize) {
  auto e = MakeEngine(folder + "/GAME.KZ0");
  if (!Guarded([&] {
        LoadGameTables(*e, heapSize);
        InitMyMixer(*e);
        InitSpoolingMusic(*e);
      }))
    return nullptr;
  return e;
}

// Frames of 20 to 60 ms: idle time for the spooler, the mixer serviced, the callbacks run.
inline void PlayFrames(Engine& e, int32_t frames, int32_t budget) {
  for (int32_t f = 0; f < frames; ++f) {
    e.platform->WaitUntil(e.platform->Milliseconds() + 20 + 20 * (f % 3));
    UpdateSounds(e);
    SpoolMusic(e, budget);
    if (f % 5 == 4) FillSpoolBuffers(e);
    if (f % 7 == 6) PrequeueBeforeLoad(e);
    ServiceMixer(e);
    e.sound.callbackCount = 0;  // no script to run them
    for (SoundCallback& c : e.sound.callbacks) c = SoundCallback{};
  }
}

}  // namespace qm::fuzz
