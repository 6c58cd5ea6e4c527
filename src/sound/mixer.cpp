#include "sound/mixer.h"

#include <algorithm>
#include <cstring>

#include "core/engine.h"
#include "platform/platform.h"
#include "platform/reports.h"
#include "platform/settings.h"
#include "resources/globs.h"
#include "sound/sound.h"
#include "sound/spool.h"

namespace qm {

namespace {

uint32_t Now(Engine& e) { return e.platform->Milliseconds(); }

bool ChannelInRange(Engine& e, int32_t ch, const char* where) {
  if (ch >= 0 && ch < kMixerChannels) return true;
  DebugPrint(e, "mixer: %s: channel %d outside 0..%d (MAX_CHANNELS)\n", where, ch, kMixerChannels - 1);
  return false;
}

// A channel restored from a snapshot: a spooled one keeps its live file
// position and its primed mark, which only the live channel knows.
void RestoreChannel(MixChannel& live, const MixChannel& snap) {
  MixChannel c = snap;
  if (snap.flags & kChannelSpooled) {
    c.sdUsed = live.sdUsed;
    c.sdFileHandle = live.sdFileHandle;
    c.sdSpoolSampleLen = live.sdSpoolSampleLen;
    c.sdNextFileReadPos = live.sdNextFileReadPos;
    c.sdUntilFileReadPos = live.sdUntilFileReadPos;
    c.sdFileBase = live.sdFileBase;
    c.flags = (c.flags & ~kChannelPrimed) | (live.flags & kChannelPrimed);
  }
  live = c;
}

void Append(NodeList& list, SampleNode* node) {
  node->next = nullptr;
  SampleNode** at = &list.head;
  while (*at) at = &(*at)->next;
  *at = node;
  ++list.count;
}

void Unlink(NodeList& list, SampleNode* node) {
  for (SampleNode** at = &list.head; *at; at = &(*at)->next) {
    if (*at == node) {
      *at = node->next;
      node->next = nullptr;
      --list.count;
      return;
    }
  }
}

// A node that left the device: back to the available list, or destroyed.
void ReleaseNode(Engine& e, SampleNode* node) {
  node->wh.done.store(0);
  for (MixChannel& c : node->snapshot) c = MixChannel{};
  if (e.mixer.createSamples) DestroySampleNode(e, node);
  else Append(e.mixer.available, node);
}

SampleNode* TakeNode(Engine& e, int32_t target) {
  MixerState& m = e.mixer;
  if (m.active.count >= target) return nullptr;
  if (m.createSamples) return CreateSampleNode(e);
  SampleNode* node = m.available.head;
  if (node) Unlink(m.available, node);
  return node;
}

// Mixes and queues buffers while fewer than `target` are queued and a channel plays.
void Refill(Engine& e, int32_t target) {
  MixerState& m = e.mixer;
  while (SampleNode* node = TakeNode(e, target)) {
    if (!MixSample(e, *node, true)) {
      if (m.createSamples) DestroySampleNode(e, node);
      else Append(m.available, node);
      return;
    }
    Append(m.active, node);
  }
}

// Mixes again, without writing, every node from `from` to the end of the
// active list: the device still holds them and plays the new contents.
void Remix(Engine& e, SampleNode* from) {
  for (SampleNode* n = from; n; n = n->next) {
    AudioLock lock(e.mixer.device.get());
    MixSample(e, *n, false);
  }
}

// Every node of the active list leaves the device; `report` sends the end
// reports of the sounds that ended in them.
void RetireAll(Engine& e, bool report) {
  MixerState& m = e.mixer;
  while (SampleNode* node = m.active.head) {
    if (report)
      for (const MixChannel& s : node->snapshot)
        if ((s.flags & (kChannelActive | kChannelAtEnd)) == (kChannelActive | kChannelAtEnd))
          ChannelCallbackReport(e, s, 2);
    Unlink(m.active, node);
    ReleaseNode(e, node);
  }
}

// The next read position after `len` more samples, and whether the channel
// passes its end within them.
bool PassesEnd(const MixChannel& c, int64_t len) {
  if (c.flags & kChannelSpooled) return c.sdSpoolSampleLen < c.nextReadPosition + len;
  return !(c.flags & kChannelLoop) && c.sampleSize < c.nextReadPosition + len;
}

void AdvanceChannel(MixChannel& c, int64_t len) {
  if (!(c.flags & kChannelActive)) return;
  const int64_t m = std::min<int64_t>(len, c.leadingSilenceSize > 0 ? c.leadingSilenceSize : 0);
  c.leadingSilenceSize -= static_cast<int32_t>(m);
  len -= m;
  if (len <= 0) return;
  c.lastReadPosition = c.nextReadPosition;
  const int64_t p = static_cast<int64_t>(c.nextReadPosition) + len;
  if (c.flags & kChannelSpooled) {
    if (p < c.sdSpoolSampleLen) {
      c.nextReadPosition = static_cast<int32_t>(p);
    } else {
      c.flags &= ~kChannelActive;
      c.nextReadPosition = 0;
    }
    return;
  }
  if (c.sampleSize <= 0) {
    c.flags &= ~kChannelActive;
    c.nextReadPosition = 0;
    return;
  }
  c.nextReadPosition = static_cast<int32_t>(p % c.sampleSize);
  if (p >= c.sampleSize && !(c.flags & kChannelLoop)) {
    c.flags &= ~kChannelActive;
    c.nextReadPosition = 0;
  }
}

// The channel's next `len` samples into `dest` (silence where it has none).
void CopyChannelChunk(Engine& e, uint8_t* dest, MixChannel& c, int32_t len) {
  MixerState& m = e.mixer;
  if (!(c.flags & kChannelActive)) {
    std::memset(dest, kAudioSilence, static_cast<size_t>(len));
    return;
  }
  m.inFetch = 1;
  const uint8_t* glob = c.globType ? GetRawGlobAddr(e, c.globType, c.globNum) : nullptr;
  const int32_t globSize = glob ? GetGlobHeapSize(e, c.globType, c.globNum) : 0;
  m.inFetch = 0;
  // The samples must lie inside the glob as it is now (a glob may have been replaced since the start).
  if (!glob || c.dataOffset < 0 || c.sampleSize < 0 ||
      static_cast<int64_t>(c.dataOffset) + c.sampleSize > globSize) {
    std::memset(dest, kAudioSilence, static_cast<size_t>(len));
    DebugNote(e, "Sound %d channel %d missing", c.globNum, c.number);
    return;
  }
  const uint8_t* src = glob + c.dataOffset;
  if (c.leadingSilenceSize > 0) {
    const int32_t quiet = std::min(len, c.leadingSilenceSize);
    std::memset(dest, kAudioSilence, static_cast<size_t>(quiet));
    dest += quiet;
    len -= quiet;
    if (len <= 0) return;
  }
  const bool loop = (c.flags & kChannelLoop) != 0;
  const bool spooled = (c.flags & kChannelSpooled) != 0;
  const int32_t size = c.sampleSize;
  const int32_t pos = size > 0 ? c.nextReadPosition % size : 0;
  int64_t available = (loop || spooled) ? size : size - pos;
  if (spooled && static_cast<int64_t>(c.nextReadPosition) + len >= c.sdSpoolSampleLen)
    available = static_cast<int64_t>(c.sdSpoolSampleLen) - c.nextReadPosition;
  if (available <= 0 || size <= 0) {
    std::memset(dest, kAudioSilence, static_cast<size_t>(len));
    c.flags |= kChannelAtEnd;
    return;
  }
  // A looping sound never reaches an end, whatever its end adjustment says.
  if (!loop && available - std::max(c.endSampleAdjustment, 0) <= len) c.flags |= kChannelAtEnd;
  // A looping sound fills the whole chunk, going round its data as often as it takes.
  int64_t count = loop ? len : std::min<int64_t>(len, available);
  int32_t at = pos, out = 0;
  while (count > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, size - at));
    std::memcpy(dest + out, src + at, static_cast<size_t>(n));
    out += n;
    count -= n;
    at = (at + n) % size;
  }
  if (out < len) std::memset(dest + out, kAudioSilence, static_cast<size_t>(len - out));
}

const uint8_t* VolumeRow(const MixerState& m, int32_t v) {
  // Volumes 0 to 63 take row v / 8; 64 to 254 the loudest scaled row.
  const int32_t r = std::min<int32_t>(m.rowIndex[v & 255], 7);
  return m.volumeRows[r];
}

// What plays on a channel: music streamed from the music file or on the
// game's music channel, the talkie line (sound 1) a voice, anything else an effect.
SoundKind KindOf(const MixerState& m, const MixChannel& c) {
  if (c.flags & kChannelSpooled) return SoundKind::kMusic;
  if (c.globType == kGlobSound && c.globNum == kTalkieSound) return SoundKind::kVoice;
  if (m.player.musicChannel >= 0 && c.number == m.player.musicChannel) return SoundKind::kMusic;
  return SoundKind::kEffect;
}

// The player's gain for a channel, in ten-thousandths: its kind's volume times the master volume.
int32_t PlayerGain(const MixerState& m, const MixChannel& c) {
  const PlayerSound& p = m.player;
  int32_t kind = p.effects;
  switch (KindOf(m, c)) {
    case SoundKind::kMusic: kind = p.music; break;
    case SoundKind::kVoice: kind = p.voices; break;
    case SoundKind::kEffect: break;
  }
  return kind * p.master;
}

// Mixes the channels with the player's gains: each channel's samples through
// the game's volume and then the gain, added around silence and clamped; and,
// for a device that takes them, the same to 16 bits without the 8-bit clamp
// between channels.
void MixScaled(Engine& e, uint8_t* out, int16_t* wideOut, const int32_t* listed, const int32_t* gains, int32_t count,
               int32_t len) {
  MixerState& m = e.mixer;
  uint8_t* work = m.work.data();
  int32_t* acc = wideOut ? m.wideWork.data() : nullptr;
  std::memset(out, kAudioSilence, static_cast<size_t>(len));
  if (acc) std::fill(acc, acc + len, 0);
  for (int i = 0; i < count; ++i) {
    MixChannel& c = m.channels[listed[i]];
    const int32_t v = c.volume;
    CopyChannelChunk(e, work, c, len);  // read also when muted: its end is noticed
    if (v == 0 || gains[i] == 0) continue;
    const uint8_t* row = v == 255 ? nullptr : VolumeRow(m, v);
    const int32_t eighths = v == 255 ? 8 : std::min<int32_t>(m.rowIndex[v & 255], 7);
    uint8_t narrow[256];
    int32_t wide[256];
    for (int32_t s = 0; s < 256; ++s) {
      const int32_t game = row ? row[s] : s;
      narrow[s] = static_cast<uint8_t>(128 + (game - 128) * gains[i] / kFullPlayerGain);
      wide[s] = static_cast<int32_t>(int64_t{s - 128} * 256 * eighths * gains[i] / (8 * kFullPlayerGain));
    }
    for (int32_t j = 0; j < len; ++j) {
      const int32_t s = out[j] + narrow[work[j]] - 128;
      out[j] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
    }
    if (acc)
      for (int32_t j = 0; j < len; ++j) acc[j] += wide[work[j]];
  }
  if (acc) {
    for (int32_t j = 0; j < len; ++j) wideOut[j] = static_cast<int16_t>(std::clamp(acc[j], -32768, 32767));
  }
}

void InstallRecord(MixerState& m, int32_t ch, const MixChannel* rec, int32_t volume) {
  if (rec) m.channels[ch] = *rec;
  m.channels[ch].volume = volume;
  m.channels[ch].number = ch;
}

int32_t StartChannelLowLevel(Engine& e, int32_t ch, const MixChannel* rec, int32_t volume);

int32_t SoftStartChannel(Engine& e, int32_t ch, const MixChannel& rec) {
  MixerState& m = e.mixer;
  FlushDoneWaveOutSamples(e);
  SampleNode* node = m.active.head;
  for (int32_t i = 0; i < m.samplesAhead && node; ++i) node = node->next;
  if (!node) return StartChannelLowLevel(e, ch, &rec, rec.volume);
  m.channels[ch] = rec;
  for (int k = 0; k < kMixerChannels; ++k) {
    if (k == ch) continue;
    RestoreChannel(m.channels[k], node->snapshot[k]);
    m.channels[k].leadingSilenceSize = 0;
  }
  m.virtualSamplePos = node->virtualSamplePos;
  Remix(e, node);
  return 1;
}

int32_t StartChannelLowLevel(Engine& e, int32_t ch, const MixChannel* rec, int32_t volume) {
  MixerState& m = e.mixer;
  if (!ChannelInRange(e, ch, "StartChannelLowLevel")) return 0;
  FlushDoneWaveOutSamples(e);
  SampleNode* node = m.active.head;
  const bool soft = m.dontResetOnMix != 0;
  if (soft && node) {
    m.codeFlow |= 1;
    for (int32_t i = 0; i < m.samplesAhead && node; ++i) node = node->next;
  } else if (soft) {
    node = nullptr;
  }
  while (node) {
    m.codeFlow |= 2;
    for (int k = 0; k < kMixerChannels; ++k) {
      if (rec && k == ch) continue;
      const MixChannel* src = &node->snapshot[k];
      if ((src->flags & kChannelActive) && !(src->flags & kChannelSpooled)) {
        // A sound started further down the queue (soft start) is the one to continue.
        for (SampleNode* later = node; later; later = later->next)
          if ((later->snapshot[k].flags & kChannelActive) && later->snapshot[k].globNum != node->snapshot[k].globNum)
            src = &later->snapshot[k];
      }
      RestoreChannel(m.channels[k], *src);
      m.channels[k].leadingSilenceSize = 0;
    }
    if (!soft) {
      m.codeFlow |= 4;
      // The samples of this node the listener has already heard (64-bit: no wrap in long runs),
      // counted as the device counts them: whole samples since it opened, so that the rounding of
      // each restart's time does not move the sounds that go on by a sample.
      auto since = [&](uint32_t t) { return int64_t{static_cast<uint32_t>(t - m.deviceOpenTime)} * m.sampleRate / 1000; };
      const int64_t played = since(Now(e)) - since(m.virtualSampleStartTime) - node->virtualSamplePos;
      if (played >= 0) {
        for (int k = 0; k < kMixerChannels; ++k) {
          if (rec && k == ch) continue;
          MixChannel& c = m.channels[k];
          if (!(c.flags & kChannelActive)) continue;
          if (PassesEnd(c, played)) ChannelCallbackReport(e, c, 2);
          AdvanceChannel(c, played);
        }
      }
    }
    if (node->wh.done.load() && m.samplesAhead != 0) node = node->next;
    else break;
  }
  if (!soft && (m.alwaysResetBeforeFirstMix || m.active.count > 0)) {
    m.codeFlow |= 8;
    m.device->Reset();
    RetireAll(e, false);
  }
  InstallRecord(m, ch, rec, volume);
  if (soft) {
    bool anyActive = false;
    for (const MixChannel& c : m.channels) anyActive |= (c.flags & kChannelActive) != 0;
    if (!anyActive && (m.alwaysResetBeforeFirstMix || m.active.count > 0)) {
      m.codeFlow |= 0x10;
      m.device->Reset();
      RetireAll(e, true);
      node = nullptr;
    } else if (node) {
      m.virtualSamplePos = 0;
      m.virtualSampleStartTime = Now(e);
      m.codeFlow |= 0x20;
      Remix(e, node);
      return 1;
    }
  }
  m.virtualSamplePos = 0;
  m.rampUpPending = 1;
  if (!m.pauseAndRestartOnMix) {
    m.codeFlow |= 0x40;
    m.virtualSampleStartTime = Now(e);
    FlushDoneWaveOutSamples(e);
    Refill(e, m.activeTarget / 2);
  } else {
    m.codeFlow |= 0x80;
    m.device->Pause();
    FlushDoneWaveOutSamples(e);
    Refill(e, m.activeTarget);
    m.device->Restart();
    m.virtualSampleStartTime = Now(e);
  }
  return 1;
}

}  // namespace

void LogMixerEvent(MixerState& m, int32_t type, int32_t channel, int32_t cbid, int32_t cbtype, int32_t sound,
                   int32_t flags, uint32_t time) {
  m.eventIndex = (m.eventIndex + 1) % kMixerEvents;
  MixerEvent& ev = m.events[m.eventIndex];
  ev = MixerEvent{};
  ev.number = m.eventCount++;
  ev.type = type;
  ev.valid = 2;
  ev.cbid = cbid;
  ev.cbtype = cbtype;
  ev.channel = channel;
  ev.sound = sound;
  ev.flags = flags;
  ev.time = static_cast<int32_t>(time);
}

// The once-only end report of the playing that `rec` describes.
int32_t ChannelCallbackReport(Engine& e, const MixChannel& rec, int32_t type) {
  MixerState& m = e.mixer;
  const int32_t ch = rec.number;
  if (ch < 0 || ch >= kMixerChannels) return 0;
  MixChannel& live = m.channels[ch];
  if (live.timeStamp == rec.timeStamp) {
    if (live.flags & kChannelReported) return 0;
    live.flags |= kChannelReported;
  }
  for (SampleNode* n = m.active.head; n; n = n->next) {
    MixChannel& s = n->snapshot[ch];
    if (s.timeStamp != rec.timeStamp) continue;
    if (s.flags & kChannelReported) return 0;
    s.flags |= kChannelReported;
  }
  LogMixerEvent(m, kEventCallback, ch, rec.callbackID, type, rec.globNum, rec.flags, Now(e));
  SoundChannelDone(e, type, rec.callbackID);
  return 1;
}

void BuildVolumeTables(MixerState& m) {
  for (int r = 0; r < 8; ++r)
    for (int s = 0; s < 256; ++s) m.volumeRows[r][s] = static_cast<uint8_t>(r * (s - 128) / 8 + 128);
  for (int v = 0; v < 256; ++v) m.rowIndex[v] = static_cast<uint8_t>(v / 8);
}

SampleNode* CreateSampleNode(Engine& e) {
  MixerState& m = e.mixer;
  auto node = std::make_unique<SampleNode>();
  node->data.assign(static_cast<size_t>(m.sampleSize), kAudioSilence);
  if (m.wide) node->wide.assign(static_cast<size_t>(m.sampleSize), 0);
  node->wh.data = node->data.data();
  node->wh.length = m.sampleSize;
  node->prepared = 1;
  SampleNode* p = node.get();
  m.nodes.push_back(std::move(node));
  return p;
}

void DestroySampleNode(Engine& e, SampleNode* node) {
  auto& nodes = e.mixer.nodes;
  for (auto it = nodes.begin(); it != nodes.end(); ++it) {
    if (it->get() == node) {
      nodes.erase(it);
      return;
    }
  }
}

int32_t MixSample(Engine& e, SampleNode& node, bool write) {
  MixerState& m = e.mixer;
  int32_t listed[kMixerChannels];
  int32_t gains[kMixerChannels];
  int32_t count = 0;
  bool spooled = false, full = true;
  for (int k = 0; k < kMixerChannels; ++k) {
    if (m.channels[k].flags & kChannelActive) {
      gains[count] = PlayerGain(m, m.channels[k]);
      full &= gains[count] == kFullPlayerGain;
      listed[count++] = k;
      spooled |= (m.channels[k].flags & kChannelSpooled) != 0;
    }
  }
  if (count == 0) return 0;
  if (spooled) SpoolMusic(e, 0);
  const int32_t len = m.sampleSize;
  uint8_t* out = node.data.data();
  uint8_t* work = m.work.data();
  if (full && !m.wide) {
    for (int i = 0; i < count; ++i) {
      MixChannel& c = m.channels[listed[i]];
      const int32_t v = c.volume;
      if (i == 0) {
        if (v == 255) {
          CopyChannelChunk(e, out, c, len);
          continue;
        }
        std::memset(out, kAudioSilence, static_cast<size_t>(len));
      }
      // A muted channel still reads its chunk, so that its end is noticed and reported.
      CopyChannelChunk(e, work, c, len);
      if (v == 0) continue;
      if (v == 255) {
        for (int32_t j = 0; j < len; ++j) {
          const int32_t s = out[j] + work[j] - 128;
          out[j] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
        }
      } else {
        const uint8_t* row = VolumeRow(m, v);
        for (int32_t j = 0; j < len; ++j) {
          const int32_t s = out[j] + row[work[j]] - 128;
          out[j] = static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
        }
      }
    }
  } else {
    MixScaled(e, out, m.wide ? node.wide.data() : nullptr, listed, gains, count, len);
  }
  for (int k = 0; k < kMixerChannels; ++k) node.snapshot[k] = m.channels[k];
  for (int i = 0; i < count; ++i) AdvanceChannel(m.channels[listed[i]], len);
  node.mixerCodeFlow = m.codeFlow;
  node.virtualSamplePos = m.virtualSamplePos;
  node.wh.data = node.data.data();
  node.wh.length = len;
  if (m.rampUpPending) {
    const int32_t ramp = std::min(m.rampUpSampleCount, len);
    for (int32_t k = 0; k < ramp; ++k) out[k] = static_cast<uint8_t>((out[k] - 128) * k / ramp + 128);
    if (m.wide) for (int32_t k = 0; k < ramp; ++k) node.wide[k] = static_cast<int16_t>(node.wide[k] * k / ramp);
    m.rampUpPending = 0;
  }
  node.wh.wide = m.wide ? node.wide.data() : nullptr;
  if (write) {
    if (!m.device->Write(node.wh)) {
      ++m.writeFailCount;
      if (++m.writeFailStreak >= 10) {
        PutMachineString(e, "LastSoundErrorString", m.device->ErrorText());
        ShowSoundProblem(e, 118);
        throw ProgramExit{1};
      }
    } else {
      m.writeFailStreak = std::max(0, m.writeFailStreak - 2);
    }
  }
  m.virtualSamplePos += len;
  return 1;
}

void FlushDoneWaveOutSamples(Engine& e) {
  MixerState& m = e.mixer;
  if (!m.device) return;
  m.device->Poll();
  for (SampleNode* node = m.active.head; node;) {
    if (!node->wh.done.load()) {
      node = node->next;
      continue;
    }
    for (const MixChannel& s : node->snapshot)
      if ((s.flags & (kChannelActive | kChannelAtEnd)) == (kChannelActive | kChannelAtEnd))
        ChannelCallbackReport(e, s, 2);
    Unlink(m.active, node);
    ReleaseNode(e, node);
    node = m.active.head;
  }
}

int32_t StartChannel(Engine& e, int32_t ch, int32_t globType, int32_t globNum, int32_t dataOffset, int32_t n,
                     int32_t frequency, int32_t volume, int32_t callbackId, int32_t flags, int32_t adjustment) {
  MixerState& m = e.mixer;
  if (!m.device) return 0;
  if (!ChannelInRange(e, ch, "StartChannel")) return 0;
  if (m.channels[ch].flags != 0) ChannelCallbackReport(e, m.channels[ch], 1);
  const uint32_t now = Now(e);
  LogMixerEvent(m, kEventNormal, ch, callbackId, 0, globNum, flags, now);
  // Any sound of one sample or more may loop: a short loop goes round as often as a buffer needs.
  if (flags != 0 && n <= 0) ReportError(e, "Sample invalid size %d", n);
  MixChannel rec;
  rec.number = ch;
  rec.volume = std::clamp(volume, 0, 255);
  rec.frequency = frequency;
  rec.globType = globType;
  rec.globNum = globNum;
  rec.callbackID = callbackId;
  rec.leadingSilenceSize = m.leadingSilenceSize;
  rec.endSampleAdjustment = (flags & kChannelEndAdjust) ? adjustment : 0;
  rec.sampleSize = n;
  rec.dataOffset = dataOffset;
  // One playing, one stamp: two starts within one millisecond must not look alike.
  int32_t stamp = static_cast<int32_t>(now);
  if (stamp - m.lastTimeStamp <= 0 && m.lastTimeStamp != 0) stamp = m.lastTimeStamp + 1;
  m.lastTimeStamp = stamp;
  rec.timeStamp = stamp;
  rec.flags = flags;
  if ((flags & kChannelSoftStart) && m.allowSoftRemix) return SoftStartChannel(e, ch, rec);
  return StartChannelLowLevel(e, ch, &rec, rec.volume);
}

int32_t StartChannelRecord(Engine& e, int32_t ch, const MixChannel& rec) {
  return StartChannelLowLevel(e, ch, &rec, rec.volume);
}

int32_t StopChannel(Engine& e, int32_t ch) {
  if (!e.mixer.device) return 0;
  return StartChannel(e, ch, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

int32_t SetChannelVolume(Engine& e, int32_t ch, int32_t volume, int32_t mode) {
  MixerState& m = e.mixer;
  if (!m.device) return 1;
  volume = std::clamp(volume, 0, 255);
  if (mode != 1) return StartChannelLowLevel(e, ch, nullptr, volume);
  if (!ChannelInRange(e, ch, "SetChannelVolume")) return 1;
  FlushDoneWaveOutSamples(e);
  SampleNode* head = m.active.head;
  if (head) {
    for (int k = 0; k < kMixerChannels; ++k) RestoreChannel(m.channels[k], head->snapshot[k]);
    m.virtualSamplePos = head->virtualSamplePos;
  }
  // Also with nothing queued: the channel keeps the volume for what it plays next.
  m.channels[ch].volume = volume;
  if (head) Remix(e, head);
  return 1;
}

void RemixQueuedOutput(Engine& e) {
  MixerState& m = e.mixer;
  if (!m.device) return;
  FlushDoneWaveOutSamples(e);
  if (m.active.count < 2) return;
  SampleNode* second = m.active.head->next;
  for (int k = 0; k < kMixerChannels; ++k) RestoreChannel(m.channels[k], second->snapshot[k]);
  // The virtual clock stays: the remixed nodes keep their places in the timeline.
  m.virtualSamplePos = second->virtualSamplePos;
  Remix(e, second);
}

bool ReadPlayerSound(Engine& e) {
  PlayerSound& p = e.mixer.player;
  p.settingsSeen = e.settings.writes;
  PlayerSound now = p;
  auto volume = [&](const char* key) { return std::clamp(GetSettingNumber(e, key, 100), 0, 100); };
  now.master = volume("VolumeMaster");
  now.music = volume("VolumeMusic");
  now.effects = volume("VolumeEffects");
  now.voices = volume("VolumeVoices");
  now.mono = GetSettingNumber(e, "Mono", 0) != 0 ? 1 : 0;
  const int32_t music = GetSettingNumber(e, "MusicChannel", -1);
  now.musicChannel = music >= 0 && music < kMixerChannels ? music : -1;
  const bool changed = now.master != p.master || now.music != p.music || now.effects != p.effects ||
                       now.voices != p.voices || now.musicChannel != p.musicChannel;
  p = now;
  return changed;
}

void FollowPlayerSound(Engine& e) {
  MixerState& m = e.mixer;
  if (m.player.settingsSeen == e.settings.writes) return;
  if (!ReadPlayerSound(e) || !m.device) return;
  // Heard at once: what is queued and not yet played is mixed again with the new volumes.
  FlushDoneWaveOutSamples(e);
  SampleNode* head = m.active.head;
  if (!head) return;
  for (int k = 0; k < kMixerChannels; ++k) RestoreChannel(m.channels[k], head->snapshot[k]);
  m.virtualSamplePos = head->virtualSamplePos;
  Remix(e, head);
}

void ServiceMixer(Engine& e) {
  MixerState& m = e.mixer;
  if (m.device && !m.paused && !m.inFetch && !e.sound.inCallback) FollowPlayerSound(e);
  // Not while the sound manager empties a play slot: ending a talk there may load a glob, whose load
  // services the mixer, maybe in the middle of retiring the buffer that reported the end.
  if (!m.device || m.paused || m.inFetch || e.sound.inCallback) return;
  FlushDoneWaveOutSamples(e);
  Refill(e, m.activeTarget);
}

void ServiceMixerFully(Engine& e) {
  MixerState& m = e.mixer;
  m.activeTarget = m.maxSamples - 1;
  ServiceMixer(e);
}

void ResetMixerQueueTarget(Engine& e) {
  MixerState& m = e.mixer;
  m.activeTarget = std::min(m.maxSamples / 4, m.maxSamples - 1);
}

int32_t PauseMixer(Engine& e, int32_t on) {
  MixerState& m = e.mixer;
  if (!m.device) return 0;
  if (on) {
    ++m.pauseCount;
    if (!m.paused) {
      m.device->Pause();
      m.paused = 1;
    }
    return 1;
  }
  if (m.pauseCount > 0) --m.pauseCount;
  if (m.paused && m.pauseCount == 0) {
    m.device->Restart();
    int32_t total = 0;
    for (SampleNode* n = m.active.head; n; n = n->next) {
      n->virtualSamplePos = total;
      total += m.sampleSize;
    }
    m.virtualSamplePos = total;
    m.paused = 0;
    m.virtualSampleStartTime = Now(e);
  }
  return 1;
}

}  // namespace qm
