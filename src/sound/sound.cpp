/*
 * Keeps the script side of sound: a queue of play requests, one play slot per channel with its
 * priority, timeout, sound code position and variables, and a list of callbacks for sounds that
 * ended. QueueSound feeds the queue, and ProcessSoundQueue hands each request to PlaySound and
 * StartDigitalSound. Those read the glob through ReadSoundLayout, start the mixer channel and fill
 * the slot. UpdateSounds then runs each slot's due sound code records against the channel's script
 * timer and ends slots whose timeout has passed; SoundChannelDone does the same when the mixer
 * reports an end. StopSound, IsSoundRunning and the spool checks look at both the slots and the
 * queue, and AppendSoundData feeds a ring sound with other sounds' code and samples.
 */
#include "sound/sound.h"

#include <cstring>

#include "core/engine.h"
#include "platform/clock.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "core/vars.h"
#include "sound/mixer.h"
#include "sound/talkie.h"
#include "text/text.h"

namespace qm {

namespace {

// Block ids and the sound's first word are read little-endian; block sizes are read with BE32.
uint32_t LE16(const uint8_t* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
int32_t LE32(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}
uint32_t BE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Sound numbers from this count upward are spooled, not globs.
int32_t SoundCount(Engine& e) { return GlobCount(e, kGlobSound); }

// Play slots and queued requests are per channel 0..3.
void CheckChannel(Engine& e, int32_t sound, int32_t channel) {
  if (channel < 0 || channel >= kPlaySlots)
    ReportError(e, "Illegal channel %d for sound %d (channels 0 to 3)", channel, sound);
}

// 10000 + k names channel k; a number past the four channels is taken as a
// sound number (the glob manager asks about every sound glob's number).
bool IsChannelName(int32_t x) { return x >= kChannelSoundBase && x < kChannelSoundBase + kPlaySlots; }

// The sound glob, loaded if needed, with its size.
uint8_t* SoundGlob(Engine& e, int32_t sound, int32_t& size) {
  uint8_t* g = GetGlobAddr(e, kGlobSound, sound);
  size = GetGlobHeapSize(e, kGlobSound, sound);
  if (!g) ReportError(e, "Sound %d could not be loaded", sound);
  return g;
}

// Records the ended sound and its channel for later delivery. A full list is reported as an error.
void AddCallback(Engine& e, int32_t sound, int32_t channel) {
  SoundState& s = e.sound;
  if (s.callbackCount >= kSoundCallbacks)
    ReportError(e, "Too many sound callbacks %d (max %d)", s.callbackCount, kSoundCallbacks);
  s.callbacks[s.callbackCount++] = {sound, channel};
  if (s.callbackCount >= kSoundCallbacks)
    ReportError(e, "Too many sound callbacks %d (max %d)", s.callbackCount, kSoundCallbacks);
}

// The talkie line's slot was emptied: the talk ends with it.
void EndOfTalk(Engine& e) { EndTalkieLine(e); }

// Channel k uses script timer k + 4, which StartDigitalSound starts. The result is treated as
// milliseconds by SamplesAt and RunSoundCode.
int32_t ElapsedOnTimer(Engine& e, int32_t channel) {
  return static_cast<int32_t>(ReadScriptTimer(e, channel + 4));
}

// For example, 2000 ms gives 22050 samples. The product is 64-bit, so long times do not overflow
// before the division.
int32_t SamplesAt(int64_t ms) { return static_cast<int32_t>(ms * 11025 / 1000); }

// The variable a sound code operand names.
int32_t& CodeVar(Engine& e, PlaySlot& slot, uint32_t var) {
  // Each slot has its own variables; an index at or past kSoundVariables is an error.
  if (var >= static_cast<uint32_t>(kSoundVariables)) ReportError(e, "Illegal sound %d variable %d", -1, var);
  return slot.vars[var];
}

// Runs one record's instructions, from `p` to the record's `end`.
void InterpretSoundCode(Engine& e, int32_t sound, int32_t slotIndex, const uint8_t* p, const uint8_t* end) {
  SoundState& s = e.sound;
  PlaySlot& slot = s.slots[slotIndex];
  // Makes this slot the one that sound -1 means in Get/SetSoundVariable, and it stays so after the
  // code ends.
  s.currentVarsSlot = slotIndex;
  auto word = [&]() -> uint32_t {
    // Each word needs two bytes before end, so running out in the middle of an instruction is an
    // error rather than a read past the record.
    if (end - p < 2) ReportError(e, "Sound %d code runs past its record", sound);
    const uint32_t w = LE16(p);
    p += 2;
    return w;
  };
  for (;;) {
    // Each instruction is a nonzero lead word followed by a command word w; beyond ending the
    // list, the lead word's value is not used.
    if (word() == 0) return;  // the lead word; 0 ends the record's instructions
    const uint32_t w = word();
    // Bits 4..11 of w: op is their top six bits and indirect is bit 1. For example, w 0x0320 gives
    // v 0x32 = 50, so op is 48 (add) with indirect set.
    const uint32_t v = (w & 0x0FFF) >> 4;
    const uint32_t op = v & 0xFC;
    const bool indirect = (v & 2) != 0;
    // The operand word itself, or with indirect set, the value of the variable it names.
    auto value = [&]() -> uint32_t {
      const uint32_t x = word();
      return indirect ? static_cast<uint32_t>(CodeVar(e, slot, x)) : x;
    };
    switch (op) {
      case 0:
        break;
      case 16:
        // Op 16 stores its operand word in variable 19 directly and is never indirect.
        slot.vars[19] = static_cast<int32_t>(word());
        break;
      // 32 sets, 48 adds, 56 subtracts, 64 multiplies and 80 divides the named variable by the
      // value.
      case 32: case 48: case 56: case 64: case 80: {
        int32_t& var = CodeVar(e, slot, word());
        const uint32_t x = value();
        const uint32_t a = static_cast<uint32_t>(var);
        // Sound code arithmetic wraps at 32 bits.
        if (op == 32) var = static_cast<int32_t>(x);
        else if (op == 48) var = static_cast<int32_t>(a + x);
        else if (op == 56) var = static_cast<int32_t>(a - x);
        else if (op == 64) var = static_cast<int32_t>(a * x);
        else {
          const int32_t d = static_cast<int32_t>(x);
          if (d == 0) ReportError(e, "Sound %d code divides by zero", sound);
          // Division by -1 is done as unsigned negation, so INT32_MIN / -1 gives INT32_MIN instead
          // of overflowing. Other divisors truncate toward zero.
          var = d == -1 ? static_cast<int32_t>(0u - a) : var / d;
        }
        break;
      }
      case 96: case 104: {
        int32_t& var = CodeVar(e, slot, word());
        // Op 96 adds 1 and op 104 adds 0xFFFFFFFF, which subtracts 1, both wrapping at 32 bits.
        var = static_cast<int32_t>(static_cast<uint32_t>(var) + (op == 96 ? 1u : 0xFFFFFFFFu));
        break;
      }
      default:
        ReportError(e, "Illegal sound %d opcode %d", sound, op);
    }
  }
}

// The code of a play slot: its bytes and their end (the "SBNG" block of the
// sound's glob, or the spool code buffer). Null when there is none.
const uint8_t* SlotCode(Engine& e, PlaySlot& slot, const uint8_t*& end) {
  // A nonzero codeBase means the code lives in the spool code buffer.
  if (slot.codeBase != 0) {
    end = e.sound.spoolCode + e.sound.spoolCodeSize;
    return e.sound.spoolCode;
  }
  // Sound 0, negative numbers and spooled numbers have no glob code.
  if (slot.sound <= 0 || slot.sound >= SoundCount(e)) return nullptr;
  const uint8_t* g = GetRawGlobAddr(e, kGlobSound, slot.sound);
  if (!g) return nullptr;
  const SoundLayout l = ReadSoundLayout(e, slot.sound, g, GetGlobHeapSize(e, kGlobSound, slot.sound));
  if (l.codeBody < 0) return nullptr;
  // Offsets such as codeOffset count from the glob's start, so the base returned is the glob
  // itself, not the SBNG body.
  end = g + l.codeEnd;
  return g;
}

// The record size at `at`, checked against the code's end.
uint32_t RecordSize(Engine& e, int32_t sound, const uint8_t* base, int32_t at, const uint8_t* end) {
  // A record is a 2-byte size, a 4-byte due position, then its instructions at +6. A size of 0
  // ends the list. Any other size must be at least 6 and fit before end, so a size of 4 is an
  // error.
  if (at < 0 || end - (base + at) < 2) ReportError(e, "Sound %d code runs past its block", sound);
  const uint32_t size = LE16(base + at);
  if (size != 0 && (size < 6 || end - (base + at) < static_cast<int64_t>(size)))
    ReportError(e, "Sound %d code record at %d has size %d, past its block", sound, at, size);
  return size;
}

}  // namespace

// Checks the outer header, then walks the child blocks. The first SBNG gives codeBody and codeEnd,
// the first SDAT gives samples and sampleCount, later duplicates are skipped, and what is not
// found stays negative. Any size that runs past its container is an error.
SoundLayout ReadSoundLayout(Engine& e, int32_t sound, const uint8_t* g, int32_t size) {
  SoundLayout l;
  if (!g || size < 24) ReportError(e, "Sound %d is too short for its header (%d bytes)", sound, size);
  l.id = LE32(g);
  // The outer block size must cover the 24 header bytes and fit within the glob.
  const uint32_t block = BE32(g + 4);
  if (block < 24 || block > static_cast<uint32_t>(size))
    ReportError(e, "Sound %d: its block of %ld bytes runs past the glob of %ld bytes", sound, block, size);
  l.blockSize = static_cast<int32_t>(block);
  // An HSHD block must sit at offset 8, with a size from 16 up to block - 8.
  if (static_cast<uint32_t>(LE32(g + 8)) != ID_HSHD || BE32(g + 12) < 16 || BE32(g + 12) > block - 8)
    ReportError(e, "Sound %d must begin with an HSHD block of 8 bytes", sound);
  // Priority is byte 2 and rate is the 16-bit word at byte 6 of the HSHD body.
  l.priority = g[18];
  l.rate = static_cast<int32_t>(LE16(g + 22));
  // The walk starts at HSHD itself, so HSHD is stepped over as the first child.
  int32_t at = 8;
  while (at < l.blockSize) {
    const int32_t room = l.blockSize - at;
    // With fewer than 8 bytes left, the size reads as 0 and fails the check.
    const uint32_t child = room >= 8 ? BE32(g + at + 4) : 0;
    if (child < 8 || child > static_cast<uint32_t>(room))
      ReportError(e, "Sound %d: block '%s' at %d runs past the sound", sound,
                  room >= 4 ? blockIdText(e, static_cast<uint32_t>(LE32(g + at))) : "?", at);
    const uint32_t id = static_cast<uint32_t>(LE32(g + at));
    if (id == ID_SBNG && l.codeBody < 0) {
      l.codeBody = at + 8;
      l.codeEnd = at + static_cast<int32_t>(child);
    } else if (id == ID_SDAT && l.samples < 0) {
      l.samples = at + 8;
      l.sampleCount = static_cast<int32_t>(child) - 8;
    }
    at += static_cast<int32_t>(child);
  }
  return l;
}

// Returns the lowest slot playing the sound, or -1.
int32_t FindPlaySlot(Engine& e, int32_t sound) {
  for (int i = 0; i < kPlaySlots; ++i)
    if (e.sound.slots[i].sound == sound) return i;
  return -1;
}

// A channel of -1 means channel 1. Without kSoundAllowDuplicate, a sound already queued is not
// queued again, and a full queue drops the request silently.
void QueueActorSound(Engine& e, int32_t sound, int32_t offset, int32_t channel, int32_t volume, int32_t flags) {
  SoundState& s = e.sound;
  if (channel == -1) channel = 1;
  // A queued request indexes the play slots later: its channel is checked now.
  CheckChannel(e, sound, channel);
  if (!(flags & kSoundAllowDuplicate))
    for (int i = 0; i < s.queueCount; ++i)
      if (s.queue[i].sound == sound) return;
  if (s.queueCount >= kSoundQueueSize) return;
  s.queue[s.queueCount++] = {sound, offset, channel, volume, flags};
}

void QueueSound(Engine& e, int32_t sound, int32_t offset, int32_t channel, int32_t volume, int32_t flags) {
  WriteVar(e, kVarLastSound, sound);
  // Immediate requests skip the queue, and their volume is not used.
  if (flags & kSoundImmediate) {
    StartDigitalSound(e, sound, offset, channel, flags);
    return;
  }
  QueueActorSound(e, sound, offset, channel, volume, flags);
}

void ProcessSoundQueue(Engine& e) {
  SoundState& s = e.sound;
  for (int i = 0; i < s.queueCount && i < kSoundQueueSize; ++i) {
    const SoundRequest r = s.queue[i];
    // Entries cancelled by StopSound have sound 0 and are skipped.
    if (r.sound == 0) continue;
    if (r.flags & kSoundVolumeRequest) {
      // A volume request names either a channel, as kChannelSoundBase + k, or a sound whose slot
      // is used; a sound that is not playing is skipped.
      const int32_t ch = IsChannelName(r.sound) ? r.sound - kChannelSoundBase : FindPlaySlot(e, r.sound);
      if (ch < 0 || ch >= kPlaySlots) continue;
      SetChannelVolume(e, ch, r.volume, 1);
      continue;
    }
    ErrorContext ctx(e, 10);
    PlaySound(e, r.sound, r.offset, r.channel, r.flags);
  }
  // The whole queue is emptied after one pass.
  s.queueCount = 0;
}

void PlaySound(Engine& e, int32_t sound, int32_t offset, int32_t channel, int32_t flags) {
  // Numbers past the glob count are spooled, and the start result goes to the operation-result
  // variable.
  if (sound >= SoundCount(e)) {
    WriteVar(e, kVarOperationResult, StartSpoolingSound(e, sound, offset, channel));
    return;
  }
  uint32_t id;
  {
    ErrorContext ctx(e, 2);
    int32_t size = 0;
    const uint8_t* g = SoundGlob(e, sound, size);
    // A glob shorter than 4 bytes gets id 0, which fails the type check.
    id = size >= 4 ? static_cast<uint32_t>(LE32(g)) : 0;
  }
  if (id != ID_DIGI && id != ID_TALK) ReportError(e, "Illegal sound %d type %s", sound, blockIdText(e, id));
  StartDigitalSound(e, sound, offset, channel, flags);
}

int32_t StartDigitalSound(Engine& e, int32_t sound, int32_t offset, int32_t channel, int32_t flags) {
  SoundState& s = e.sound;
  CheckChannel(e, sound, channel);
  // A talkie line holds its channel against every other sound. A refused sound returns 0.
  if (s.slots[channel].sound == kTalkieSound && sound != kTalkieSound) return 0;
  SoundLayout l;
  {
    ErrorContext ctx(e, 3);
    int32_t size = 0;
    const uint8_t* g = SoundGlob(e, sound, size);
    l = ReadSoundLayout(e, sound, g, size);
  }
  const PlaySlot& old = s.slots[channel];
  // Otherwise a playing sound of higher priority keeps the channel, and one of equal or lower
  // priority is replaced. A talkie on either side skips this check.
  if (old.sound != 0 && old.sound != kTalkieSound && sound != kTalkieSound && old.priority > l.priority) return 0;
  if (l.samples < 0) ReportError(e, "Can't find SDAT in sound %d", sound);
  const int32_t n = l.sampleCount;
  // An offset outside the samples starts the sound from its beginning.
  if (offset >= n || offset < 0) offset = 0;
  int32_t mixerFlags = kChannelActive | kChannelEndAdjust;
  if (flags & kSoundLoop) mixerFlags |= kChannelLoop;
  if (flags & kSoundSoftStart) mixerFlags |= kChannelSoftStart;
  StartChannel(e, channel, kGlobSound, sound, l.samples + offset, n - offset, 11025, 255, channel, mixerFlags,
               ReadVar(e, static_cast<uint32_t>(kVarChannelEndAdjust0 + channel)));
  StartScriptTimer(e, channel + 4);
  PlaySlot& slot = s.slots[channel];
  slot.sound = sound;
  slot.priority = l.priority;
  slot.codeOffset = l.codeBody;
  slot.hasCode = l.codeBody != -1 ? 1 : 0;
  if (flags & kSoundLoop) {
    // A timeout of 0 means none: UpdateSounds skips such slots.
    slot.timeout = 0;
  } else {
    // In 64 bits: a long sound must not wrap into a timeout that is already past. A rate
    // of 0 is taken as the output rate.
    const int64_t rate = l.rate > 0 ? l.rate : 11025;
    // For example, 22050 samples from offset 0 at rate 11025 gives 2000 + 2000 = 4000 ms.
    const int64_t t = static_cast<int64_t>(n - offset) * 1000 / rate + 2000;
    slot.timeout = t > INT32_MAX ? INT32_MAX : static_cast<int32_t>(t);
  }
  // A new sound's code variables all start at 0.
  std::memset(slot.vars, 0, sizeof slot.vars);
  return 1;
}

// Code runs first, so records that are due still run in the same call that times the slot out.
void UpdateSounds(Engine& e) {
  SoundState& s = e.sound;
  RunSoundCode(e);
  for (int k = 0; k < kPlaySlots; ++k) {
    PlaySlot& slot = s.slots[k];
    if (slot.sound == 0 || slot.timeout == 0) continue;
    if (ElapsedOnTimer(e, k) <= slot.timeout) continue;
    ++s.inCallback;
    const int32_t sound = slot.sound;
    if (sound == kTalkieSound) EndOfTalk(e);
    // The slot is cleared before AddCallback, which gets the sound number saved above.
    slot = PlaySlot{};
    AddCallback(e, sound, k);
    --s.inCallback;
    ++s.timeoutCount;
  }
}

// For each slot with code, runs in order every record due before the channel's elapsed samples
// plus the look-ahead variable, and stops at the first record not yet due. For example, 1000 ms
// elapsed with a look-ahead of 500 gives a limit of 11525: a record due at 11000 runs, while one
// due at 12000 waits.
void RunSoundCode(Engine& e) {
  SoundState& s = e.sound;
  for (int k = 0; k < kPlaySlots; ++k) {
    PlaySlot& slot = s.slots[k];
    // A codeOffset of -1 means the slot has no more code.
    if (slot.sound == 0 || slot.codeOffset == -1) continue;
    int64_t limit = static_cast<int64_t>(ElapsedOnTimer(e, k)) * 11025 / 1000 + ReadVar(e, kVarSoundLookAhead);
    if (limit < 0) limit = 0;
    const int32_t sound = slot.sound;
    for (;;) {
      const uint8_t* end = nullptr;
      const uint8_t* base = SlotCode(e, slot, end);  // fetched again: sound code may move globs
      if (!base) {
        slot.codeOffset = -1;
        break;
      }
      const int32_t at = slot.codeOffset;
      const uint32_t size = RecordSize(e, sound, base, at, end);
      // A first record of size 0 still runs (its instructions end at their lead word 0, within the
      // code), and then the code is finished. With no room for its due position the list is only
      // its terminator: there is nothing to run.
      if (size == 0 && end - (base + at) < 6) {
        slot.codeOffset = -1;
        break;
      }
      if (LE32(base + at + 2) >= limit) break;
      // A record of size 0 runs to the end of the code; any other record runs to its own end.
      InterpretSoundCode(e, sound, k, base + at + 6, size == 0 ? end : base + at + size);
      if (slot.sound != sound) break;  // the code's slot was emptied meanwhile
      // After the step the code is fetched again. A terminator, or code that is gone, finishes the
      // slot.
      slot.codeOffset = at + static_cast<int32_t>(size);
      const uint8_t* end2 = nullptr;
      const uint8_t* base2 = SlotCode(e, slot, end2);
      if (!base2 || RecordSize(e, sound, base2, slot.codeOffset, end2) == 0) {
        slot.codeOffset = -1;
        break;
      }
    }
  }
}

// Only types 1 to 3 and valid channels are handled. The slot is cleared and a callback is recorded
// with the sound it held, which is 0 if the slot was already empty.
void SoundChannelDone(Engine& e, int32_t type, int32_t channel) {
  SoundState& s = e.sound;
  if (type < 1 || type > 3) return;
  if (channel < 0 || channel >= kPlaySlots) return;
  ++s.inCallback;
  PlaySlot& slot = s.slots[channel];
  const int32_t old = slot.sound;
  if (old == kTalkieSound) EndOfTalk(e);
  slot = PlaySlot{};
  --s.inCallback;
  AddCallback(e, old, channel);
}

// x is either a channel name (kChannelSoundBase + k) or a sound number. The mixer channel is
// stopped and the slot cleared. Queued requests are cancelled by setting their sound to 0, which
// ProcessSoundQueue skips.
void StopSound(Engine& e, int32_t x) {
  SoundState& s = e.sound;
  bool stoppedTalkie = false;
  if (IsChannelName(x)) {
    const int32_t k = x - kChannelSoundBase;
    const int32_t sound = s.slots[k].sound;
    if (sound != 0) {
      if (sound == kTalkieSound) {
        SetTalkEnded(e);
        stoppedTalkie = true;
      }
      // The channel named is the one stopped (not the first slot that plays the same sound).
      StopChannel(e, k);
      s.slots[k] = PlaySlot{};
    }
    // Every queued request for this channel is cancelled, whatever its sound.
    for (SoundRequest& r : s.queue)
      if (r.channel == k) r.sound = 0;
    if (stoppedTalkie || ReadVar(e, kVarTalkieChannel) == k) ClearTalkDelay(e);
    return;
  }
  const int32_t i = FindPlaySlot(e, x);
  if (i != -1) {
    if (x == kTalkieSound) {
      SetTalkEnded(e);
      stoppedTalkie = true;
    }
    StopChannel(e, i);
    s.slots[i] = PlaySlot{};
  }
  for (SoundRequest& r : s.queue)
    if (r.sound == x) r.sound = 0;
  // In the sound-number case, the talk delay is also cleared when the talkie channel variable is
  // -1.
  if (stoppedTalkie || ReadVar(e, kVarTalkieChannel) == -1) ClearTalkDelay(e);
}

int32_t StopAllSounds(Engine& e) {
  SoundState& s = e.sound;
  // Stops each channel, then wipes the whole queue; the result is always 0.
  for (int k = 0; k < kPlaySlots; ++k) StopSound(e, kChannelSoundBase + k);
  s.queueCount = 0;
  for (SoundRequest& r : s.queue) r = SoundRequest{};
  return 0;
}

// Returns the sound number when it is queued or playing, otherwise 0. For a channel name, it
// checks the channel's sound, or when the channel is idle, the first queued request for that
// channel.
int32_t IsSoundRunning(Engine& e, int32_t x) {
  SoundState& s = e.sound;
  if (IsChannelName(x)) {
    const int32_t k = x - kChannelSoundBase;
    x = s.slots[k].sound;
    if (x == 0)
      for (int i = 0; i < s.queueCount && i < kSoundQueueSize; ++i)
        if (s.queue[i].channel == k) {
          x = s.queue[i].sound;
          break;
        }
  }
  if (x == 0) return 0;
  // The queue is searched newest-first, bounded by kSoundQueueSize.
  for (int i = (s.queueCount < kSoundQueueSize ? s.queueCount : kSoundQueueSize) - 1; i >= 0; --i)
    if (s.queue[i].sound == x) return x;
  return FindPlaySlot(e, x) != -1 ? x : 0;
}

// n is a 1-based channel, so 1 means channel 0. Returns a spooled sound number in use on that
// channel or waiting in the queue, otherwise 0.
int32_t IsSpoolBufferInUse(Engine& e, int32_t n) {
  SoundState& s = e.sound;
  // Spooled sounds are those at or above the number of sound globs, whatever that number is.
  const int32_t count = SoundCount(e);
  if (n >= 1 && n <= kPlaySlots) {
    const int32_t k = n - 1;
    if (s.slots[k].sound != 0 && s.slots[k].sound >= count) return s.slots[k].sound;
    // The ring is read while its channel streams, and again by remixes of buffers still queued.
    auto streams = [](const MixChannel& c) { return (c.flags & (kChannelActive | kChannelSpooled)) ==
                                                    (kChannelActive | kChannelSpooled); };
    // The mixer channel's globNum is returned while it streams, and also for any queued buffer
    // whose snapshot streams on that channel.
    if (streams(e.mixer.channels[k])) return e.mixer.channels[k].globNum;
    for (SampleNode* node = e.mixer.active.head; node; node = node->next)
      if (streams(node->snapshot[k])) return node->snapshot[k].globNum;
  }
  // A queued spooled sound counts whatever n is. An n outside 1..kPlaySlots checks only the queue.
  for (int i = (s.queueCount < kSoundQueueSize ? s.queueCount : kSoundQueueSize) - 1; i >= 0; --i)
    if (s.queue[i].sound != 0 && s.queue[i].sound >= count) return s.queue[i].sound;
  return 0;
}

int32_t SoundHasCode(Engine& e, int32_t sound) {
  const int32_t i = FindPlaySlot(e, sound);
  return i != -1 && e.sound.slots[i].hasCode ? 1 : 0;
}

int32_t GetSoundPosition(Engine& e, int32_t sound) {
  const int32_t i = FindPlaySlot(e, sound);
  if (i == -1) return 0;
  // Elapsed time is counted at 11025 samples per second, whatever the sound's own rate.
  return SamplesAt(static_cast<uint32_t>(ElapsedOnTimer(e, i)));
}

int32_t GetSoundLength(Engine& e, int32_t sound) {
  // Spooled numbers are asked of the spooler. Otherwise the length is the SDAT size, or 0 when the
  // sound cannot load or has no samples.
  if (sound >= SoundCount(e)) return SpooledSoundLength(e, sound);
  if (sound < 1) return 0;  // no glob
  ErrorContext ctx(e, 4);
  const uint8_t* g = GetGlobAddr(e, kGlobSound, sound);
  if (!g) return 0;
  const SoundLayout l = ReadSoundLayout(e, sound, g, GetGlobHeapSize(e, kGlobSound, sound));
  return l.samples < 0 ? 0 : l.sampleCount;
}

int32_t GetSoundVariable(Engine& e, int32_t sound, int32_t var) {
  if (var < 0 || var >= kSoundVariables) ReportError(e, "Illegal sound %d variable %d", sound, var);
  SoundState& s = e.sound;
  // Before any sound code ran there are no current variables: they read as 0.
  const int32_t i = sound == -1 ? s.currentVarsSlot : FindPlaySlot(e, sound);
  return i == -1 ? 0 : s.slots[i].vars[var];
}

void SetSoundVariable(Engine& e, int32_t sound, int32_t var, int32_t value) {
  if (var < 0 || var >= kSoundVariables) ReportError(e, "Illegal sound %d variable %d", sound, var);
  SoundState& s = e.sound;
  const int32_t i = sound == -1 ? s.currentVarsSlot : FindPlaySlot(e, sound);
  // Writing to a sound that is not playing is dropped silently.
  if (i != -1) s.slots[i].vars[var] = value;
}

// Appends the source sound's code and samples to target, which serves as a ring. ringWrite is
// where the next samples go, and ringTotal counts the samples appended since the ring started,
// which shifts the due positions of the appended code. A source of -1, or a new target, restarts
// the ring.
void AppendSoundData(Engine& e, int32_t target, int32_t source) {
  SoundState& s = e.sound;
  if (source == -1) {
    s.ringWrite = 0;
    s.ringTotal = 0;
    return;
  }
  if (target != s.ringTarget) {
    s.ringTarget = target;
    s.ringWrite = 0;
    s.ringTotal = 0;
  }
  GLOBLOCKED(e, kGlobSound, target);
  GLOBLOCKED(e, kGlobSound, source);
  // Both globs stay locked and in place while their bytes are copied.
  StuckGlob stuckTarget(e, kGlobSound, target), stuckSource(e, kGlobSound, source);
  GetGlobAddr(e, kGlobSound, target);
  uint8_t* S = GetGlobAddr(e, kGlobSound, source);
  uint8_t* T = GetRawGlobAddr(e, kGlobSound, target);  // again: loading the source may have moved it
  if (!T || !S) ReportError(e, "Bad sound %d data", !T ? target : source);
  const SoundLayout lt = ReadSoundLayout(e, target, T, GetGlobHeapSize(e, kGlobSound, target));
  const SoundLayout ls = ReadSoundLayout(e, source, S, GetGlobHeapSize(e, kGlobSound, source));
  const int32_t i = FindPlaySlot(e, target);

  if (lt.codeBody >= 0 && ls.codeBody >= 0) {
    const uint8_t* tEnd = T + lt.codeEnd;
    int32_t append = lt.codeBody;
    // If the target's code has moved past its first record, the records not yet run are moved to
    // the front of the SBNG body and new code goes after them. Otherwise the slot restarts at the
    // body start, and new code overwrites the old code from there.
    if (i != -1 && s.slots[i].codeOffset > 0 && s.slots[i].codeBase == 0) {
      const int32_t from = s.slots[i].codeOffset;
      if (from < lt.codeBody || from > lt.codeEnd) ReportError(e, "Sound %d code runs past its block", target);
      std::memmove(T + lt.codeBody, T + from, static_cast<size_t>(lt.codeEnd - from));
      s.slots[i].codeOffset = lt.codeBody;
      for (uint32_t size; (size = RecordSize(e, target, T, append, tEnd)) != 0;) append += static_cast<int32_t>(size);
    } else if (i != -1) {
      s.slots[i].codeOffset = lt.codeBody;
    }
    // The source's records with their terminator.
    const uint8_t* sEnd = S + ls.codeEnd;
    int32_t len = 0;
    for (uint32_t size; (size = RecordSize(e, source, S, ls.codeBody + len, sEnd)) != 0;)
      len += static_cast<int32_t>(size);
    // The 2 bytes are the source's terminator, and everything must fit before codeEnd.
    len += 2;
    if (append + len > lt.codeEnd)
      ReportError(e, "Sound %d has no room for the sound code of sound %d", target, source);
    std::memcpy(T + append, S + ls.codeBody, static_cast<size_t>(len));
    for (int32_t at = append; ;) {
      const uint32_t size = RecordSize(e, target, T, at, tEnd);
      if (size == 0) break;
      // For example, with ringTotal 5000, a source record due at 100 is rewritten as due at 5100,
      // then stored back little-endian.
      const int32_t due = static_cast<int32_t>(static_cast<uint32_t>(LE32(T + at + 2)) + static_cast<uint32_t>(s.ringTotal));
      for (int b = 0; b < 4; ++b) T[at + 2 + b] = static_cast<uint8_t>(static_cast<uint32_t>(due) >> (8 * b));
      at += static_cast<int32_t>(size);
    }
  }

  if (lt.samples < 0) ReportError(e, "Bad sound %d data", target);
  if (ls.samples < 0) ReportError(e, "Bad sound %d data", source);
  const int32_t cap = lt.sampleCount, len = ls.sampleCount;
  if (len > cap) ReportError(e, "Sound %d of %d samples does not fit the ring of sound %d (%d samples)", source, len,
                             target, cap);
  // A ringWrite outside the ring is reset to 0.
  if (s.ringWrite < 0 || s.ringWrite > cap) s.ringWrite = 0;
  const int32_t room = cap - s.ringWrite;
  uint8_t* ring = T + lt.samples;
  const uint8_t* from = S + ls.samples;
  // Wrap example: cap 8000, ringWrite 6000 and len 3000 give room 2000, so 2000 bytes go at the
  // end, 1000 at the start, and ringWrite becomes 1000. A len equal to room also takes the second
  // branch and ends at 0.
  if (len < room) {
    std::memcpy(ring + s.ringWrite, from, static_cast<size_t>(len));
    s.ringWrite += len;
  } else {
    std::memcpy(ring + s.ringWrite, from, static_cast<size_t>(room));
    std::memcpy(ring, from + room, static_cast<size_t>(len - room));
    s.ringWrite = len - room;
  }
  // The total wraps at 32 bits.
  s.ringTotal = static_cast<int32_t>(static_cast<uint32_t>(s.ringTotal) + static_cast<uint32_t>(len));
  GLOBUNLOCKED(e, kGlobSound, target);
  GLOBUNLOCKED(e, kGlobSound, source);
  RemixQueuedOutput(e);
}

// Writes every queue entry, including those past queueCount, and every play slot.
void DumpSoundState(Engine& e, std::FILE* f) {
  const SoundState& s = e.sound;
  std::fputs(Format("SoundQuePointer=%d\n", s.queueCount).c_str(), f);
  for (int i = 0; i < kSoundQueueSize; ++i) {
    const SoundRequest& r = s.queue[i];
    std::fputs(Format("SoundQue %d, sound %d, offset %d, channel %d, flags %d\n", i, r.sound, r.offset, r.channel,
                      r.flags).c_str(), f);
  }
  for (int i = 0; i < kPlaySlots; ++i) {
    const PlaySlot& p = s.slots[i];
    std::fputs(Format("PlaySounds %d, sound %d, channel %d, type %d, priority %d\n", i, p.sound, p.channel, p.type,
                      p.priority).c_str(), f);
  }
}

}  // namespace qm
