// The sound operations that the layers below the sound subsystem call: the
// glob heap, the glob loader and the screen transition keep the audio device
// fed while they work, the window layer pauses the mixer when the game is
// inactive, and the glob manager asks whether a sound or a spool buffer is in
// use. They are declared
// here so that those layers include nothing from above them; src/sound
// defines them (sound/mixer.h, sound/sound.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

namespace qm {

struct Engine;

// Retires played buffers and tops the device up. It starts no script, but a
// talkie line it finds ended ends its talk, which may load the talker's costume;
// it does nothing while the sound manager is emptying a play slot.
void ServiceMixer(Engine& e);
int32_t PauseMixer(Engine& e, int32_t on);
// The mixer state dump (Shift held as a message box closes); `scriptSlots` adds the slot dump.
void DumpMixerState(Engine& e, const std::function<void(std::FILE*)>& scriptSlots);
// Before a long blocking load: the output queue filled as far as the streamed music allows.
void PrequeueBeforeLoad(Engine& e);
// After long blocking work (a screen transition): every spooled ring filled as
// far as it can take, then the output queue filled almost whole.
int32_t FillSpoolBuffers(Engine& e);
void ServiceMixerFully(Engine& e);
int32_t IsSoundRunning(Engine& e, int32_t sound);
int32_t IsSpoolBufferInUse(Engine& e, int32_t buffer);

}  // namespace qm
