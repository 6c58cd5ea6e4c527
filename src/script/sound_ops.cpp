// The sound opcodes: they pop their operands and call the sound manager.
#include "script/handlers.h"
#include "script/interpreter.h"
#include "sound/sound.h"

namespace qm {

// start-sound: one sub-opcode per execution builds the request; "end" queues it.
void OpStartSound(Engine& e) {
  SoundState& s = e.sound;
  const uint8_t sub = FetchByte(e);
  switch (sub) {
    // Begins a request. It resets the offset and frequency and takes the channel from the
    // sound_channel variable, but it keeps requestFlags, which only 255 clears, so flags set
    // before 232 still apply.
    case 232:
      s.requestSound = Pop(e);
      s.requestOffset = 0;
      s.requestFrequency = 11025;
      s.requestChannel = ReadVar(e, kVarSoundChannel);
      return;
    case 230: s.requestChannel = Pop(e); return;
    case 231: s.requestOffset = Pop(e); return;
    case 224: s.requestFrequency = Pop(e); return;  // kept; every sound plays at the output rate
    case 245: s.requestFlags |= kSoundLoop; return;
    case 164: s.requestFlags |= kSoundAllowDuplicate; return;
    case 9: s.requestFlags |= kSoundSoftStart; return;
    case 56: s.requestFlags |= kSoundImmediate; return;
    case 255: {
      // The flags are cleared before queuing so that the next request starts with none; 255 is
      // passed as the volume.
      const int32_t flags = s.requestFlags;
      s.requestFlags = 0;
      QueueSound(e, s.requestSound, s.requestOffset, s.requestChannel, 255, flags);
      return;
    }
    case 23: {
      // The operands were pushed in the order sound, var, value, so they pop in reverse.
      const int32_t value = Pop(e), var = Pop(e), sound = Pop(e);
      SetSoundVariable(e, sound, var, value);
      return;
    }
    case 25: {
      const int32_t volume = Pop(e), sound = Pop(e);
      // A volume change travels through the same queue, flagged kSoundVolumeRequest, with offset
      // and channel 0.
      QueueSound(e, sound, 0, 0, volume, kSoundVolumeRequest);
      return;
    }
    default:
      return;
  }
}

void OpStopSound(Engine& e) { StopSound(e, Pop(e)); }

void OpIsSoundRunning(Engine& e) {
  const int32_t sound = Pop(e);
  // Sound 0 answers 0 without asking the sound manager.
  Push(e, sound == 0 ? 0 : IsSoundRunning(e, sound));
}

void OpSoundPosition(Engine& e) { Push(e, GetSoundPosition(e, Pop(e))); }

void OpGetSoundVariable(Engine& e) {
  const int32_t var = Pop(e), sound = Pop(e);
  Push(e, GetSoundVariable(e, sound, var));
}

void OpAppendSoundData(Engine& e) {
  SoundState& s = e.sound;
  switch (FetchByte(e)) {
    // 232 picks the sound that later 27 and 217 append to, and that target stays set across
    // executions. 217 appends -1.
    case 232: s.appendTarget = Pop(e); return;
    case 27: AppendSoundData(e, s.appendTarget, Pop(e)); return;
    case 217: AppendSoundData(e, s.appendTarget, -1); return;
    default: return;
  }
}

}  // namespace qm
