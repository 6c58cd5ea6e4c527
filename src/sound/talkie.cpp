/*
 * Loads voice and streamed music for the sound manager. InitSpoolingMusic reads the music file's
 * table of spooled sounds into the voice state. StartSpoolingSound later looks a sound up in that
 * table, walks its DIGI block in the file and hands the sample range to StartSpoolingChannel, so
 * the table must be read first. Talkie lines are read into sound glob 1, either from an offset in
 * the talkie file or from a file of their own, and are then queued as sound 1 for the frame loop
 * to start. The file handles stay in the voice state until CloseVoiceFiles closes them.
 */
#include "sound/talkie.h"

#include <algorithm>
#include <string>

#include "core/engine.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/reports.h"
#include "platform/settings.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "core/vars.h"
#include "sound/mixer.h"
#include "sound/sound.h"
#include "sound/spool.h"

namespace qm {

namespace {

constexpr int32_t kSpoolNameLimit = 260;  // PF_ReadString's limit for an entry's file name

// Game variables are read only once their globals exist; before that the fallback is returned.
int32_t VarOr(Engine& e, uint32_t var, int32_t fallback) { return e.vars.globals ? ReadVar(e, var) : fallback; }

// Queues sound 1 on the talkie channel unless it is queued already.
void QueueTalkie(Engine& e) {
  SoundState& s = e.sound;
  bool queued = false;
  // The queue is scanned up to queueCount but never past its size. The talkie is added once, on
  // the talkie channel variable's channel (channel 1 when that is -1), at volume 255.
  for (int i = 0; i < s.queueCount && i < kSoundQueueSize; ++i) queued |= s.queue[i].sound == kTalkieSound;
  if (!queued && s.queueCount < kSoundQueueSize) {
    int32_t channel = VarOr(e, kVarTalkieChannel, -1);
    if (channel == -1) channel = 1;
    s.queue[s.queueCount++] = {kTalkieSound, 0, channel, 255, 0};
  }
  // talkieActive is set even when the queue was full and nothing was added; IsTalkiePlaying still
  // checks the queue and the play slots.
  s.voice.talkieActive = 1;
}

// A file name from game data, joined to a folder from the settings; empty when the name would leave the folder.
std::string JoinedPath(const std::string& folder, const std::string& name) {
  // Rejects empty names, names starting with a slash or backslash, names with a colon as their
  // second character, and names StaysInside refuses.
  if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() >= 2 && name[1] == ':') || !StaysInside(name))
    return {};
  std::string path = folder;
  // A separator is added only when the folder lacks one: "music" and "a.sng" give "music/a.sng",
  // and an empty folder leaves the name as it is.
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + name;
}

// Reads a block header at the handle's position: false past the file's end.
bool ReadHeader(Engine& e, int32_t h, int64_t fileSize, uint32_t& id, int64_t& size) {
  // At least 8 bytes must remain. The id is read little-endian and the size big-endian; callers
  // subtract 8 from the size, so it counts the header.
  if (PF_Tell(e, h) + int64_t{8} > fileSize) return false;
  id = PF_ReadLongLE(e, h);
  size = PF_ReadLongBE(e, h);
  return !PF_Failed(e, h);
}

}  // namespace

int32_t InitSpoolingMusic(Engine& e) {
  VoiceState& v = e.sound.voice;
  v.dontShowNotes = GetSettingNumber(e, "DontShowTalkieNotes", 0);
  v.dontShowWarnings = GetSettingNumber(e, "DontShowTalkieWarnings", 0);
  v.music.clear();
  // The table and the music file's handle are rebuilt on every call.
  v.musicHandle = PF_Close(e, v.musicHandle);
  const std::string& path = e.settings.dataFiles[4];
  const int32_t h = PF_Open(e, path, "rb", 0, PathOrigin::Host);
  // A missing music file only leaves the table empty; the function returns 1 on every path.
  if (h == -1) {
    DebugNote(e, "Can't open spooling music file '%s'", path);
    return 1;
  }
  v.musicHandle = h;
  if (PF_ReadLongLE(e, h) != ID_SONG) {
    ReportWarning(e, "Invalid file '%s'", path);
    return 1;
  }
  // The SONG block's size is read and ignored.
  PF_ReadLongBE(e, h);
  const uint32_t id = PF_ReadLongLE(e, h);
  const int64_t s = PF_ReadLongBE(e, h);
  if (id != ID_SGHD || PF_Failed(e, h)) {
    v.musicHandle = PF_Close(e, h);
    DebugNote(e, "(1)Invalid spooling file '%s'", path);
    return 1;
  }
  // The count is not trusted: entries are read while they are there.
  const uint32_t count = PF_ReadLongLE(e, h);
  // The SGHD size counts its 8-byte header and the 4-byte count, so anything past those 12 bytes
  // is skipped to reach the first entry.
  if (s > 12) PF_Seek(e, h, static_cast<int32_t>(std::min<int64_t>(s - 12, INT32_MAX)), 1);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = PF_ReadLongLE(e, h);
    // The entry's block size is ignored. Its fields follow in order: sound, offset in the music
    // file, length in samples, file name.
    PF_ReadLongBE(e, h);
    if (entry != ID_SGEN || PF_Failed(e, h)) {
      // The handle stays open: the entries read so far stream from it.
      DebugNote(e, "(2)Invalid spooling file '%s'", path);
      break;
    }
    SpooledSound m;
    m.sound = static_cast<int32_t>(PF_ReadLongLE(e, h));
    m.offset = static_cast<int32_t>(PF_ReadLongLE(e, h));
    m.length = static_cast<int32_t>(PF_ReadLongLE(e, h));
    char name[kSpoolNameLimit + 1];
    // The name buffer holds the limit plus one byte.
    PF_ReadString(e, h, name, kSpoolNameLimit);
    if (PF_Failed(e, h)) {
      DebugNote(e, "(2)Invalid spooling file '%s'", path);
      break;
    }
    m.file = name;
    v.music.push_back(std::move(m));
  }
  return 1;
}

// The first table entry for the sound is used; the result is 0 when the sound is not in the table.
int32_t SpooledSoundLength(Engine& e, int32_t sound) {
  for (const SpooledSound& m : e.sound.voice.music)
    if (m.sound == sound) return m.length;
  return 0;
}

int32_t StartSpoolingSound(Engine& e, int32_t sound, int32_t /*offset*/, int32_t channel) {
  SoundState& s = e.sound;
  VoiceState& v = s.voice;
  if (channel < 0 || channel >= kPlaySlots)
    ReportError(e, "Illegal channel %d for sound %d (channels 0 to 3)", channel, sound);
  const SpooledSound* m = nullptr;
  for (const SpooledSound& x : v.music)
    if (x.sound == sound) {
      m = &x;
      break;
    }
  if (!m) return -1;
  // The channel's own sound is stopped (its end reported), whichever slot plays the same sound.
  if (s.slots[channel].sound != 0) {
    StopChannel(e, channel);
    s.slots[channel] = PlaySlot{};
  }
  int32_t h = v.musicHandle;
  // A nonzero offset streams from the shared music file. That handle's failed state is cleared and
  // it is sought to the entry's DIGI block, so the parsing below starts there.
  if (m->offset != 0) {
    if (h == -1) return -1;
    PF_ClearFailed(e, h);
    PF_Seek(e, h, m->offset, 0);
  } else {
    // A sound in a file of its own streams from its own handle; the music file's stays for the others.
    v.ownHandles[channel] = PF_Close(e, v.ownHandles[channel]);
    const std::string path = JoinedPath(e.settings.musicPath, m->file);
    // Each channel has its own handle slot, and the handle previously opened for this channel was
    // closed above.
    h = path.empty() ? -1 : PF_Open(e, path, "rb", 0, PathOrigin::Host);
    if (h == -1) {
      ReportWarning(e, "Can't open music file '%s'", e.settings.musicPath + m->file);
      return -1;
    }
    v.ownHandles[channel] = h;
  }
  const int64_t fileSize = PF_Size(e, h);
  if (m->offset < 0 || m->offset > fileSize) ReportError(e, "Illegal spooling sound %d", sound);
  PlaySlot& slot = s.slots[channel];
  // The code fields are reset before parsing, so a sound without an SBNG block runs no sound code.
  slot.codeOffset = -1;
  slot.codeBase = 0;
  slot.hasCode = 0;
  uint32_t id;
  int64_t size;
  if (!ReadHeader(e, h, fileSize, id, size) || id != ID_DIGI) ReportError(e, "Illegal spooling sound %d", sound);
  // HSHD must be the first child, at least 8 bytes long, with its body inside the file; the body
  // is skipped unread.
  if (!ReadHeader(e, h, fileSize, id, size) || id != ID_HSHD || size < 8 || PF_Tell(e, h) + size - 8 > fileSize)
    ReportError(e, "Illegal spooling sound %d", sound);
  PF_Seek(e, h, static_cast<int32_t>(size - 8), 1);
  if (!ReadHeader(e, h, fileSize, id, size)) ReportError(e, "Illegal spooling sound %d", sound);
  // SBNG is optional. Its body goes into the spool code buffer, and codeBase 1 makes the slot's
  // sound code read from there, starting at offset 0. The block may be at most 3000 bytes
  // including its header; a 408-byte block gives 400 bytes of code.
  if (id == ID_SBNG) {
    if (size > kSpoolCodeSize) ReportError(e, "Spooling sound %d code too large", sound);
    if (size < 8) ReportError(e, "Illegal spooling sound %d", sound);
    const int32_t n = static_cast<int32_t>(size - 8);
    if (PF_Read(e, h, s.spoolCode, n) != n) ReportError(e, "Illegal spooling sound %d", sound);
    s.spoolCodeSize = n;
    slot.codeOffset = 0;
    slot.codeBase = 1;
    slot.hasCode = 1;
    if (!ReadHeader(e, h, fileSize, id, size)) ReportError(e, "Illegal spooling sound %d", sound);
  }
  // The samples must all be in the file: a stream never runs past its end.
  if (id != ID_SDAT || size <= 8 || PF_Tell(e, h) + size - 8 > fileSize)
    ReportError(e, "Illegal spooling sound %d", sound);
  // The handle now sits at the first sample, which StartSpoolingChannel takes as the stream's
  // base. The stream plays at 11025 per second and full volume, with the channel as callback id.
  const int32_t n = static_cast<int32_t>(size - 8);
  if (!StartSpoolingChannel(e, channel, h, n, 11025, 255, channel, kChannelActive)) {
    // Not started (no device, or no ring): the slot must not look busy for ever.
    slot = PlaySlot{};
    return -1;
  }
  // The slot is filled only after the start succeeded: priority 255, no timeout and cleared
  // variables.
  StartScriptTimer(e, channel + 4);
  slot.sound = sound;
  slot.channel = channel;
  slot.type = 0;
  slot.priority = 255;
  slot.timeout = 0;
  for (int32_t& x : slot.vars) x = 0;
  // 0 on success; -1 when the sound is not in the table, its file cannot be opened or the channel
  // did not start.
  return 0;
}

void PlayTalkieLine(Engine& e, int32_t offset, int32_t size) {
  VoiceState& v = e.sound.voice;
  // An offset or size of 0 means the script has no line. A note is shown unless notes are turned
  // off, and the talkie is marked inactive.
  if (offset == 0 || size == 0) {
    if (!v.dontShowNotes) DebugNote(e, "Talkie line doesn't exist in script %d", CurrentScriptNumber(e.script));
    v.talkieActive = 0;
    return;
  }
  if (VarOr(e, kVarNoVoice, 0) != 0) {
    v.talkieActive = 0;
    return;
  }
  // The talkie file is opened for the first line and kept open, with its size recorded for the
  // range check.
  if (v.talkieHandle == -1) {
    const std::string& path = e.settings.dataFiles[2];
    v.talkieHandle = PF_Open(e, path, "rb", 0, PathOrigin::Host);
    if (v.talkieHandle == -1) ReportError(e, "Can't open %s", path);
    v.talkieFileSize = PF_Size(e, v.talkieHandle);
  }
  // Checked before anything is freed, allocated or read.
  if (offset < 0 || size < 0 || int64_t{offset} + size > v.talkieFileSize)
    ReportError(e, "Talkie line at %d of %d bytes lies outside the talkie file '%s' of %d bytes", offset, size,
                e.settings.dataFiles[2], v.talkieFileSize);
  // Sound glob 1 is replaced by a glob of exactly the line's size. The range check above adds in
  // 64 bits, so offset plus size cannot wrap.
  NukeGlob(e, kGlobSound, kTalkieSound);
  uint8_t* p = AllocateGlob(e, kGlobSound, kTalkieSound, size);
  PF_ClearFailed(e, v.talkieHandle);
  PF_Seek(e, v.talkieHandle, offset, 0);
  const int32_t got = PF_Read(e, v.talkieHandle, p, size);
  if (got != size) ReportError(e, "Talkie read failure at %d wanted %d bytes got %d", offset, size, got);
  v.lastTalkieOffset = offset;
  QueueTalkie(e);
}

void PlayTalkieFile(Engine& e, const char* name) {
  VoiceState& v = e.sound.voice;
  // Without a talkie folder the call does nothing and leaves talkieActive as it was.
  if (e.settings.talkiePath.empty()) return;
  // The line "intro.tlk" lives in the folder named after it: "intro/intro.tlk".
  const std::string file = name ? name : "";
  // Everything before the first dot names the folder; a name without a dot uses itself whole, so
  // "intro" gives "intro/intro".
  const std::string stem = file.substr(0, file.find('.'));
  const std::string path = JoinedPath(e.settings.talkiePath, stem + "/" + file);
  if (!v.dontShowNotes) DebugNote(e, "Playing talkie file '%s'", path);
  // A path JoinedPath rejected, or a file that cannot be opened, only marks the talkie inactive.
  const int32_t h = path.empty() ? -1 : PF_Open(e, path, "rb", 0, PathOrigin::Host);
  if (h == -1) {
    v.talkieActive = 0;
    return;
  }
  const int64_t fileSize = PF_Size(e, h);
  uint32_t id = 0;
  int64_t size = 0;
  // The file must start with a block header whose size lies within the file and which, with its 8
  // spare bytes, fits a glob.
  if (!ReadHeader(e, h, fileSize, id, size) || size < 8 || size > fileSize || size + 8 > kMaxGlobSize) {
    PF_Close(e, h);
    ReportError(e, "Talkie file '%s' holds no sound block (its block of %ld bytes, the file %ld bytes)", path,
                static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)), static_cast<int32_t>(fileSize));
  }
  NukeGlob(e, kGlobSound, kTalkieSound);
  uint8_t* p = AllocateGlob(e, kGlobSound, kTalkieSound, static_cast<int32_t>(size + 8));
  // The glob is zeroed first, so the spare bytes and any part the file lacks read as 0. A
  // 1000-byte file whose block says 1000 gives a 1008-byte glob whose last 8 bytes are zero.
  std::fill(p, p + size + 8, uint8_t{0});
  // The glob takes the file from its first byte, so it starts with the block header.
  PF_Seek(e, h, 0, 0);
  // The block and its 8 spare bytes, as far as the file has them.
  const int32_t want = static_cast<int32_t>(std::min<int64_t>(size + 8, fileSize));
  const int32_t got = PF_Read(e, h, p, want);
  PF_Close(e, h);
  if (got != want) ReportError(e, "Talkie read failure in '%s' wanted %d bytes got %d", path, want, got);
  QueueTalkie(e);
}

int32_t IsTalkiePlaying(Engine& e) {
  SoundState& s = e.sound;
  // Without the flag the answer is 0 whatever plays. With it, the talkie counts as playing while
  // sound 1 is queued or held by a play slot.
  if (!s.voice.talkieActive) return 0;
  for (int i = 0; i < s.queueCount && i < kSoundQueueSize; ++i)
    if (s.queue[i].sound == kTalkieSound) return 1;
  return FindPlaySlot(e, kTalkieSound) != -1 ? 1 : 0;
}

void StopTalkie(Engine& e) {
  // Inside a sound callback (inCallback nonzero) the talkie is not stopped.
  if (e.sound.inCallback == 0) StopSound(e, kTalkieSound);
}

void CloseVoiceFiles(Engine& e) {
  VoiceState& v = e.sound.voice;
  v.musicHandle = PF_Close(e, v.musicHandle);
  v.talkieHandle = PF_Close(e, v.talkieHandle);
  // The music file, the talkie file and every channel's own music file are closed.
  for (int32_t& h : v.ownHandles) h = PF_Close(e, h);
}

}  // namespace qm
