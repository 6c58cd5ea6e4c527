/*
 * Keeps the rings of spooled mixer channels filled from their files. StartSpoolingChannel
 * allocates a channel's ring glob, loads the first chunk and hands the record to the mixer. After
 * that, SpoolMusic and FillSpoolBuffers top the ring up, each moving sdNextFileReadPos ahead of
 * the mixer's nextReadPosition. PrequeueBeforeLoad lets the mixer queue as many output buffers as
 * the loaded samples cover. A ring offset is the file sample position modulo the ring size. Every
 * read seeks to sdFileBase plus its sample number first, so readers that share a handle do not
 * depend on where it was left.
 */
#include "sound/spool.h"

#include <algorithm>

#include "core/engine.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/reports.h"
#include "resources/globs.h"
#include "resources/queued_loader.h"
#include "sound/mixer.h"

namespace qm {

namespace {

// A channel counts as streaming only with both the active and the spooled flag, so a spooled
// record the mixer has deactivated is skipped by every reader here.
bool Streaming(const MixChannel& c) {
  return (c.flags & (kChannelActive | kChannelSpooled)) == (kChannelActive | kChannelSpooled);
}

// The ring of a spooled channel, checked against the size the channel reads it with.
uint8_t* Ring(Engine& e, const MixChannel& c) {
  // The ring must be at least as large as the sampleSize the channel wraps with, or a modulo
  // offset could land outside it; a missing or smaller glob goes to ReportError.
  uint8_t* ring = GetRawGlobAddr(e, kGlobSpoolBuffer, c.globNum);
  if (!ring || GetGlobHeapSize(e, kGlobSpoolBuffer, c.globNum) < c.sampleSize || c.sampleSize <= 0)
    ReportError(e, "Lost music buffer channel %d", c.number);
  return ring;
}

// Reads `count` samples of the sound, from sample `from` on, into the ring at
// `at`. The file is positioned first: a handle may be shared by several
// spooled sounds. Returns the bytes read.
int32_t ReadSamples(Engine& e, const MixChannel& c, uint8_t* ring, int32_t at, int32_t from, int32_t count) {
  // The position is computed in 64 bits. One past INT32_MAX reads nothing, which the caller sees
  // as a short read whenever count is above zero.
  const int64_t pos = int64_t{c.sdFileBase} + from;
  if (pos > INT32_MAX) return 0;
  PF_Seek(e, c.sdFileHandle, static_cast<int32_t>(pos), 0);
  return PF_Read(e, c.sdFileHandle, ring + at, count);
}

[[noreturn]] void ReadFailure(Engine& e, const MixChannel& c, int32_t number, int32_t wanted, int32_t got) {
  ReportError(e, "Music read failure %d at %d wanted %d bytes got %d", number, PF_Tell(e, c.sdFileHandle), wanted,
              got);
}

// The play position: where the first buffer the device has not finished
// begins for this channel, or the live position when nothing is queued.
int32_t PlayPosition(Engine& e, int32_t ch) {
  // Only the first buffer the device has not finished is looked at. Its snapshot is used only when
  // it belongs to the same start of the channel (equal timeStamp) and is spooled. A snapshot left
  // by an earlier sound on the channel falls back to the live position.
  for (SampleNode* n = e.mixer.active.head; n; n = n->next) {
    if (n->wh.done.load()) continue;
    const MixChannel& s = n->snapshot[ch];
    if (s.timeStamp == e.mixer.channels[ch].timeStamp && (s.flags & kChannelSpooled)) return s.nextReadPosition;
    break;
  }
  return e.mixer.channels[ch].nextReadPosition;
}

}  // namespace

int32_t SpoolBufferSize(const Engine& e) {
  // The chunk count is clamped to 2..16; with the default 3 the ring is 3 * 65536 = 196608 bytes.
  return std::clamp(e.mixer.spoolChunkCount, kMinSpoolChunks, kMaxSpoolChunks) * kSpoolChunkSize;
}

int32_t StartSpoolingChannel(Engine& e, int32_t ch, int32_t handle, int32_t length, int32_t frequency, int32_t volume,
                             int32_t callbackId, int32_t flags) {
  MixerState& m = e.mixer;
  if (ch < 0 || ch >= kMixerChannels) {
    DebugPrint(e, "mixer: StartSpoolingChannel: channel %d outside 0..%d (MAX_CHANNELS)\n", ch, kMixerChannels - 1);
    return 0;
  }
  // Without a device nothing would ever play the samples or end the sound.
  if (!m.device || length <= 0) return 0;
  // A channel still in use is reported as cut off (type 1) before its record is replaced, even
  // when the ring allocation below then fails.
  if (m.channels[ch].flags != 0) ChannelCallbackReport(e, m.channels[ch], 1);
  const uint32_t now = e.platform->Milliseconds();
  LogMixerEvent(m, kEventSpooling, ch, callbackId, handle, 0, flags, now);
  const int32_t size = SpoolBufferSize(e);
  MixChannel rec;
  rec.number = ch;
  rec.volume = std::clamp(volume, 0, 255);
  rec.frequency = frequency;
  rec.callbackID = callbackId;
  rec.sampleSize = size;
  rec.dataOffset = 0;
  rec.globType = kGlobSpoolBuffer;
  // The ring glob is numbered channel + 1, the number Ring later reads through globNum.
  rec.globNum = ch + 1;
  // Start stamps strictly increase: with the last stamp 5000 and the clock still at 5000, this
  // start gets 5001. PlayPosition relies on this to tell this start's snapshots from older ones.
  int32_t stamp = static_cast<int32_t>(now);
  if (stamp - m.lastTimeStamp <= 0 && m.lastTimeStamp != 0) stamp = m.lastTimeStamp + 1;
  m.lastTimeStamp = stamp;
  rec.timeStamp = stamp;
  rec.leadingSilenceSize = m.leadingSilenceSize;
  rec.endSampleAdjustment = 0;
  rec.flags = flags | kChannelSpooled;
  if (!AllocateGlob(e, kGlobSpoolBuffer, ch + 1, size)) return 0;
  // Only the first chunk (at most 65536 samples) is read here. sdNextFileReadPos records how far
  // the file is loaded, and sdFileBase is where the caller left the handle, at the first sample.
  const int32_t n = std::min(length, kSpoolChunkSize);
  rec.sdUsed = 1;
  rec.sdFileHandle = handle;
  rec.sdSpoolSampleLen = length;
  rec.sdNextFileReadPos = n;
  rec.sdFileBase = PF_Tell(e, handle);
  uint8_t* ring = GetRawGlobAddr(e, kGlobSpoolBuffer, ch + 1);
  if (!ring) ReportError(e, "Spooling buffer (%s %d) not on heap", GlobTypeName(e, kGlobSpoolBuffer), ch + 1);
  // The first chunk must be there before anything is mixed: a short read never plays stale ring data.
  const int32_t got = ReadSamples(e, rec, ring, 0, 0, n);
  if (got != n) ReadFailure(e, rec, 3, n, got);
  return StartChannelRecord(e, ch, rec);
}

int32_t SpoolMusic(Engine& e, int32_t budgetMs) {
  MixerState& m = e.mixer;
  if (!m.device || m.paused) return 0;
  const int64_t budget = std::max(budgetMs, 0);
  // The budget in milliseconds times this rate is compared below with a byte count.
  const int64_t rate = DriveReadRate(e);
  int32_t result = 0;
  for (int ch = 0; ch < kMixerChannels; ++ch) {
    MixChannel& c = m.channels[ch];
    if (!Streaming(c)) continue;
    // Samples loaded but not yet mixed; the three tiers below are chosen from this.
    const int64_t ahead = int64_t{c.sdNextFileReadPos} - c.nextReadPosition;
    int64_t n = 0;
    if (ahead < kSpoolStartLoadPosition) {
      c.flags &= ~kChannelPrimed;
      // Below 16384 ahead, the rest of the current chunk is read at once: with 100000 loaded,
      // 100000 % 65536 = 34464, so 31072 samples are read, up to 131072.
      n = kSpoolChunkSize - c.sdNextFileReadPos % kSpoolChunkSize;
    } else if (c.flags & kChannelPrimed) {
      // While primed, reads stay within the primed range and take as much as the time budget
      // allows; a zero budget reads nothing, and a used-up range drops the prime.
      const int64_t room = int64_t{c.sdUntilFileReadPos} - c.sdNextFileReadPos;
      if (room <= 0) c.flags &= ~kChannelPrimed;
      else n = std::min(budget * rate, room);
    } else if (ahead < kSpoolCriticalLoadPosition) {
      // A prime is cheap (a seek and a one-byte read): made also with no time to spare.
      c.flags |= kChannelPrimed;
      // The primed range ends half a ring's chunks past the start of the loaded position's chunk:
      // with 3 chunks (3 / 2 = 1) and 100000 loaded, until = (1 + 1) * 65536 = 131072, capped at
      // the sound's length. A prime reads nothing now, since n stays 0.
      const int64_t until =
          (int64_t{SpoolBufferSize(e) / kSpoolChunkSize / 2} + c.sdNextFileReadPos / kSpoolChunkSize) * kSpoolChunkSize;
      c.sdUntilFileReadPos = static_cast<int32_t>(std::min<int64_t>(until, c.sdSpoolSampleLen));
      const int64_t at = int64_t{c.sdFileBase} + c.sdNextFileReadPos;
      if (at <= INT32_MAX) PF_PrimeAt(e, c.sdFileHandle, static_cast<int32_t>(at));
      result = 1;
    }
    // No read goes past the sound's last sample; a fully loaded stream leaves n below 1 and is
    // skipped.
    n = std::min<int64_t>(n, int64_t{c.sdSpoolSampleLen} - c.sdNextFileReadPos);
    if (n < 1) continue;
    const int32_t size = c.sampleSize;
    uint8_t* ring = Ring(e, c);
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(n, size));
    // A range crossing the ring's end is split into a read up to the end and a read from offset 0.
    const int32_t off = c.sdNextFileReadPos % size;
    const int32_t over = off + count - size;
    if (over <= 0) {
      const int32_t got = ReadSamples(e, c, ring, off, c.sdNextFileReadPos, count);
      if (got != count) ReadFailure(e, c, 6, count, got);
    } else {
      const int32_t first = count - over;
      const int32_t got = ReadSamples(e, c, ring, off, c.sdNextFileReadPos, first);
      if (got != first) ReadFailure(e, c, 4, count, got);
      const int32_t got2 = ReadSamples(e, c, ring, 0, c.sdNextFileReadPos + first, over);
      if (got2 != over) ReadFailure(e, c, 5, count, got2);
    }
    c.sdNextFileReadPos += count;
    result = 1;
  }
  return result;
}

int32_t FillSpoolBuffers(Engine& e) {
  MixerState& m = e.mixer;
  if (!m.device) return 0;
  int32_t result = 0;
  for (int ch = 0; ch < kMixerChannels; ++ch) {
    MixChannel& c = m.channels[ch];
    if (!Streaming(c)) continue;
    // Any streaming channel makes the result 1, even when its ring is already full.
    result = 1;
    const int32_t size = c.sampleSize;
    if (size <= 0) ReportError(e, "Lost music buffer channel %d", ch);
    const int64_t p = PlayPosition(e, ch);
    // The ring is filled up to one byte short of a full ring past the start of the play position's
    // chunk, so only played chunks are overwritten. Example: ring 196608 and play position 70000
    // (chunk start 65536) give a limit of 262143. With 200000 loaded, 62143 samples go to offset
    // 200000 % 196608 = 3392.
    const int64_t limit =
        std::min<int64_t>(size + (p / kSpoolChunkSize) * kSpoolChunkSize - 1, c.sdSpoolSampleLen);
    if (limit <= c.sdNextFileReadPos) continue;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(limit - c.sdNextFileReadPos, size));
    const int32_t off = c.sdNextFileReadPos % size;
    uint8_t* ring = Ring(e, c);
    // One read unless the range crosses the ring's end (a single byte never does).
    if (off + n <= size) {
      const int32_t got = ReadSamples(e, c, ring, off, c.sdNextFileReadPos, n);
      if (got != n) ReadFailure(e, c, 1, n, got);
    } else {
      const int32_t first = size - off;
      const int32_t got = ReadSamples(e, c, ring, off, c.sdNextFileReadPos, first);
      if (got != first) ReadFailure(e, c, 2, first, got);
      const int32_t r = n - first;
      const int32_t got2 = ReadSamples(e, c, ring, 0, c.sdNextFileReadPos + first, r);
      if (got2 != r)
        ReportError(e, "Music read failure 4 at %d wanted %d bytes got %d (%d,%d)", PF_Tell(e, c.sdFileHandle), r,
                    got2, n, first);
    }
    // The prime is dropped, so that SpoolMusic's next call picks its tier afresh from the new
    // loaded position.
    c.flags &= ~kChannelPrimed;
    c.sdNextFileReadPos += n;
  }
  return result;
}

void PrequeueBeforeLoad(Engine& e) {
  MixerState& m = e.mixer;
  if (!m.device || m.inFetch) return;
  // q starts at the mixer's maximum. It drops to the number of output buffers each spooled channel
  // can feed before falling under the immediate-read threshold: 81920 ahead with 2048-sample
  // buffers gives (81920 - 16384) / 2048 = 32.
  int64_t q = m.maxSamples;
  for (const MixChannel& c : m.channels) {
    if (!Streaming(c)) continue;
    const int64_t ahead = int64_t{c.sdNextFileReadPos} - c.nextReadPosition;
    q = std::min<int64_t>(q, (ahead - kSpoolStartLoadPosition) / std::max(m.sampleSize, 1));
  }
  // A channel already at or under the threshold leaves q at or below 0, and nothing is queued
  // ahead.
  if (q <= 0) return;
  // The target is raised only for this ServiceMixer call. The old target is put back afterwards,
  // also capped at maxSamples - 1.
  const int32_t saved = m.activeTarget;
  m.activeTarget = static_cast<int32_t>(std::min<int64_t>(q, m.maxSamples - 1));
  ServiceMixer(e);
  m.activeTarget = std::min(saved, m.maxSamples - 1);
}

}  // namespace qm
