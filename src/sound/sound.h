// The sound manager: scripts and actors post sound requests into a small
// queue that the frame loop turns into mixer channel starts once per frame;
// a play slot per channel records what plays there, its priority, when it is
// overdue and its sound code (timed instructions that set the sound's
// variables as it plays, used for lip-sync). When a sound ends, its slot is
// emptied and the game's sound callback script (variable 87) runs for it,
// between frames.
//
// A sound glob holds a "DIGI" (or "TALK") block and 8 spare bytes:
//   HSHD  first child, 8 bytes: priority at 2, sample rate (u16) at 6
//   SBNG  optional sound code records: size (u16), due sample (i32), instructions
//   SDAT  unsigned 8-bit mono samples at 11025 per second
#pragma once

#include <cstdint>
#include <cstdio>

#include "sound/sound_state.h"

namespace qm {

struct Engine;

// --- requests ---
// A script's request (the start-sound opcode).
void QueueSound(Engine& e, int32_t sound, int32_t offset, int32_t channel, int32_t volume, int32_t flags);
// A costume's sound token: QueueActorSound(e, sound, 0, -1, 255, soft ? kSoundSoftStart : 0). The sound
// starts at the end of the frame on channel 1, unless it is already queued.
void QueueActorSound(Engine& e, int32_t sound, int32_t offset, int32_t channel, int32_t volume, int32_t flags);
// The frame loop: once per frame after the frame was shown.
void ProcessSoundQueue(Engine& e);
void PlaySound(Engine& e, int32_t sound, int32_t offset, int32_t channel, int32_t flags);
int32_t StartDigitalSound(Engine& e, int32_t sound, int32_t offset, int32_t channel, int32_t flags);

// --- the frame service ---
// Once per frame before the scripts: sound code, overdue sounds.
void UpdateSounds(Engine& e);
void RunSoundCode(Engine& e);
// The mixer's end report (type 1 cut off, 2 played out, 3 overdue) for a channel.
void SoundChannelDone(Engine& e, int32_t type, int32_t channel);
// The callback script of every sound that ended is started by the frame loop
// (RunSoundCallbacks in game/frame.h), only between frames.

// --- stopping and asking ---
void StopSound(Engine& e, int32_t sound);
// Every channel stopped and the queue emptied (restart, save, load, shut-down).
int32_t StopAllSounds(Engine& e);
// The sound number if it plays or is queued, else 0 (also the glob-in-use test of sounds).
int32_t IsSoundRunning(Engine& e, int32_t sound);
int32_t IsSpoolBufferInUse(Engine& e, int32_t buffer);
// 1 when the sound plays and has sound code (the talk animation follows its variable 19).
int32_t SoundHasCode(Engine& e, int32_t sound);
int32_t GetSoundPosition(Engine& e, int32_t sound);
int32_t GetSoundLength(Engine& e, int32_t sound);
// Sound -1: the variables that sound code made current last. The talking
// actor's mouth shape is GetSoundVariable(e, kTalkieSound, 19).
int32_t GetSoundVariable(Engine& e, int32_t sound, int32_t var);
void SetSoundVariable(Engine& e, int32_t sound, int32_t var, int32_t value);
void AppendSoundData(Engine& e, int32_t target, int32_t source);
int32_t FindPlaySlot(Engine& e, int32_t sound);
void DumpSoundState(Engine& e, std::FILE* f);

// The parts of a sound glob, checked: offsets from the glob's first byte.
struct SoundLayout {
  uint32_t id = 0;          // DIGI or TALK (or whatever the block says)
  int32_t blockSize = 0;    // the outer block, inside the glob
  int32_t priority = 0;
  int32_t rate = 0;
  int32_t codeBody = -1;    // first sound code record; -1 without "SBNG"
  int32_t codeEnd = -1;     // end of the "SBNG" block
  int32_t samples = -1;     // first sample; -1 without "SDAT"
  int32_t sampleCount = 0;
};
// Reads the layout of a sound glob of `size` bytes at `glob`; a block that
// runs past the sound or a missing or short "HSHD" first is a fatal error
// naming the sound.
SoundLayout ReadSoundLayout(Engine& e, int32_t sound, const uint8_t* glob, int32_t size);

}  // namespace qm
