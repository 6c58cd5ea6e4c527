/*
 * Keeps a fixed table of queued glob reads that fill already-allocated glob memory a chunk at a
 * time through the loader's own handle. The pace is a drive read rate that is measured once per
 * machine and remembered. InitQueuedLoader sets the rate and empties the queue, and QL_QueueGlob
 * allocates the glob and records its entry. QL_Service picks the entry with the lowest priority
 * value and primes the file on one call, then reads a time-based number of bytes on later calls.
 * QL_FinishGlobRead completes an entry on demand, falling back to ReadGlob. `current` marks the
 * entry being read, and `queued` counts the entries in use.
 */
#include "resources/queued_loader.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/engine.h"
#include "core/sound_calls.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/reports.h"
#include "platform/settings.h"
#include "platform/window.h"
#include "resources/globs.h"
#include "resources/index.h"

namespace qm {

namespace {

constexpr int32_t kTestBytes = 2097152;   // read per pass of the drive test
// The block sizes are 64 << pass, so the last pass uses 64 << 11 = 131072 bytes, exactly the size
// of the test buffer.
constexpr int32_t kTestPasses = 12;       // block sizes 64 bytes to 128 KB
constexpr int32_t kTestSteps = 96;        // progress steps: 8 a pass
constexpr int32_t kTestFastest = 500;     // a measured speed above this is not believed

int32_t Find(const LoaderState& l, int32_t type, int32_t n) {
  // The early return relies on `queued` staying in step with the inUse flags, which FreeEntry and
  // QL_QueueGlob maintain.
  if (l.queued == 0) return -1;
  for (int32_t i = 0; i < kLoadQueueSize; ++i) {
    const LoadQueueEntry& q = l.entries[i];
    if (q.inUse && q.type == type && q.number == n) return i;
  }
  return -1;
}

void FreeEntry(LoaderState& l, int32_t i) {
  // The count drops only for an entry in use, so freeing a slot twice leaves `queued` correct.
  // Freeing the current entry also clears `current`.
  if (l.entries[i].inUse) --l.queued;
  l.entries[i] = LoadQueueEntry{};
  if (l.current == i) l.current = -1;
}

bool ValidGlob(Engine& e, int32_t type, int32_t n) {
  return type >= 1 && type < kGlobTypeCount && e.globs.types[type].registered && n >= 1 &&
         n < e.globs.types[type].count;
}

// The key of the remembered drive test in [MyComputer]: with the data file's drive letter when it has one.
std::string DriveTestKey(Engine& e) {
  const std::string& path = e.settings.dataFiles[1];
  // For example, "D:\game\data" gives "DriveDBufferingTestResult", and a path without a drive
  // letter uses the shared key.
  if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return Format("Drive%cBufferingTestResult", std::string(1, path[0]));
  return "DriveBufferingTestResult";
}

void ShowTestProgress(Engine& e, int32_t percent) {
  const std::string text = Format("Testing the drive: %d%%", percent);
  if (e.platform->IsHeadless()) {
    std::fprintf(stderr, "%s\n", text.c_str());
  } else {
    e.platform->SetTitle(text);
  }
}

}  // namespace

// Returns a fixed value when the data file cannot be opened.
int32_t TestDriveSpeed(Engine& e) {
  const int32_t h = PF_Open(e, e.settings.dataFiles[1], "rb", 0, PathOrigin::Host);
  if (h == -1) return 222;
  std::vector<uint8_t> buffer(131072);
  int64_t sum = 0;
  bool timed = false;
  int32_t step = 0;
  for (int32_t pass = 0; pass < kTestPasses; ++pass) {
    const int32_t block = 64 << pass;
    PF_Seek(e, h, 0, 0);
    int64_t total = 0, bytes = 0;
    for (int32_t done = 0; done < kTestBytes;) {
      const uint32_t start = e.platform->Milliseconds();
      const int32_t got = PF_Read(e, h, buffer.data(), block);
      total += static_cast<uint32_t>(e.platform->Milliseconds() - start);
      if (got <= 0) break;
      bytes += got;
      done += block;
      // A progress step comes every 262144 bytes requested, which is 8 steps per pass and 96 in
      // all, so each step adds about one percent.
      if (done % (kTestBytes / 8) == 0) ShowTestProgress(e, ++step * 100 / kTestSteps);
    }
    // A file shorter than a pass counts what it gave.
    if (total > 0) {
      // Each timed pass adds its bytes per millisecond to the sum.
      sum += bytes / total;
      timed = true;
    }
  }
  PF_Close(e, h);
  ShowTestProgress(e, 100);
  if (!e.platform->IsHeadless()) e.platform->SetTitle(e.window.title.empty() ? GameTitle(e) : e.window.title);
  if (!timed) return kFastDriveSpeed;  // faster than the clock can tell
  // The sum is averaged over all twelve passes and reduced to 80%. For example, 209 per pass gives
  // 167, while any result above kTestFastest is replaced by kFastDriveSpeed, and the minimum
  // returned is 1.
  const int64_t speed = sum / kTestPasses * 80 / 100;
  if (speed > kTestFastest) return kFastDriveSpeed;
  return static_cast<int32_t>(std::max<int64_t>(speed, 1));
}

void InitQueuedLoader(Engine& e) {
  LoaderState& l = e.loader;
  l.noBuffering = GetSettingNumber(e, "NoCDBuffering", 0);
  int32_t measured = kHeadlessDriveSpeed;
  // A repeatable platform never runs the test and uses kHeadlessDriveSpeed. Other platforms test
  // only when no result is stored for this drive, and then store it.
  if (!e.platform->IsRepeatable()) {
    const std::string key = DriveTestKey(e);
    measured = GetMachineNumber(e, key, kUntestedDriveSpeed);
    if (measured == kUntestedDriveSpeed) {
      measured = TestDriveSpeed(e);
      PutMachineNumber(e, key, measured);
    }
  }
  l.measuredSpeed = measured;
  // The setting overrides the measured value, which is scaled by 1024/1000 (500 becomes 512) and
  // clamped to 0..INT32_MAX.
  const int64_t speed = int64_t{GetSettingNumber(e, "CDROMBufferingSpeed", measured)} * 1024 / 1000;
  l.driveSpeed = static_cast<int32_t>(std::clamp<int64_t>(speed, 0, INT32_MAX));
  for (LoadQueueEntry& q : l.entries) q = LoadQueueEntry{};
  l.queued = 0;
  // A handle still open from earlier is closed through OpenRoomFile so its room pair is released
  // too.
  if (l.handle != -1) OpenRoomFile(e, -1, l.handle);
  l.current = -1;
}

int32_t DriveReadRate(Engine& e) {
  // A rate of 0, from a setting of 0, falls back to the scaled headless speed.
  return e.loader.driveSpeed > 0 ? e.loader.driveSpeed : kHeadlessDriveSpeed * 1024 / 1000;
}

void QL_QueueGlob(Engine& e, int32_t type, int32_t n) { QL_QueueGlob(e, type, n, 1); }

void QL_QueueGlob(Engine& e, int32_t type, int32_t n, int32_t priority) {
  LoaderState& l = e.loader;
  // With buffering off nothing is queued, and LoadGlob reads the glob whole when it is used.
  if (l.noBuffering) return;
  CheckGlob(e, "Queue glob:", type, n);
  GlobTypeRecord& t = e.globs.types[type];
  if (!t.fileBacked) ReportError(e, "%s %d undefined in loader", t.name, n);
  if (Find(l, type, n) != -1 || GetRawGlobAddr(e, type, n)) {
    GLOBTIME(e, type, n, 1);
    return;
  }
  int32_t slot = -1;
  for (int32_t i = 0; i < kLoadQueueSize && slot < 0; ++i)
    if (!l.entries[i].inUse) slot = i;
  if (slot < 0) return;  // a full queue: the glob is loaded when it is used
  const int32_t room = GetGlobDisk(e, type, n);
  if (room == 0) ReportError(e, "%s %d undefined in loader", t.name, n);
  int32_t offset = t.diskOffset[n];
  if (offset == -1) return;  // nothing to load: the glob loader says so when it is used
  int32_t size = t.globSize[n];
  // A directory size of a sound covers the outer SOUN block, so 8 is removed and the offset moves
  // past the outer header. For example, size 216 at offset 400 is queued as 208 bytes at 408. A
  // size read from the data is already the inner block plus 8, so only the offset moves.
  if (size == -1) {
    // The size from the data: for a sound, that of its inner block with the 8 spare bytes.
    size = ReadGlobSizeFromData(e, type, n);
    if (type == kGlobSound) offset += 8;
  } else if (type == kGlobSound) {
    size -= 8;
    offset += 8;
  }
  if (size < 8 || size > kMaxGlobSize)
    ReportError(e, "%s %d in room %d at offset %ld has size %ld, outside 8..%ld", t.name, n, room, offset, size,
                kMaxGlobSize);
  {
    ErrorContext ctx(e, 17);
    // The glob is allocated now, so it looks resident while its bytes are still arriving; this is
    // why LoadGlob checks the queue.
    AllocateGlob(e, type, n, size);
  }
  LoadQueueEntry& q = l.entries[slot];
  q = LoadQueueEntry{};
  q.priority = priority;
  q.number = n;
  q.type = type;
  q.room = room;
  q.offset = offset;
  q.size = size;
  q.bytesLeft = size;
  q.inUse = 1;
  ++l.queued;
}

void QL_Service(Engine& e, int32_t ms) {
  LoaderState& l = e.loader;
  if (ms <= 0) return;
  if (l.current == -1) {
    int32_t best = -1;
    for (int32_t i = 0; i < kLoadQueueSize; ++i)
      if (l.entries[i].inUse && (best < 0 || l.entries[i].priority < l.entries[best].priority)) best = i;
    // The first call after choosing an entry only opens the file and primes the read position; no
    // bytes are read until the next call.
    if (best < 0) return;
    l.current = best;
    const LoadQueueEntry& q = l.entries[best];
    const int32_t area = OpenRoomFile(e, q.room, l.handle);
    const int64_t at = int64_t{area} + q.offset;
    // A position beyond the int32 range is passed as -1.
    PF_PrimeAt(e, l.handle, at > INT32_MAX ? -1 : static_cast<int32_t>(at));
    return;
  }
  if (PF_IsLastTouched(e, l.handle)) {
    PrequeueBeforeLoad(e);
    QL_ReadGlobBytes(e, static_cast<int32_t>(std::min<int64_t>(int64_t{ms} * DriveReadRate(e), INT32_MAX)));
  } else {
    // When another read has touched the files since, the handle is re-primed at its own position
    // and no bytes are read on this call.
    PF_PrimeAt(e, l.handle, PF_Tell(e, l.handle));
  }
}

int32_t QL_ReadGlobBytes(Engine& e, int32_t count) {
  LoaderState& l = e.loader;
  if (count <= 0) return count;
  if (l.current < 0) return 0;
  LoadQueueEntry& q = l.entries[l.current];
  // The request is clamped to what the entry still needs; a request of zero or less is returned
  // unchanged at the top.
  count = std::min(count, q.bytesLeft);
  // The address is fetched on every call, and the heap size is checked against bytesDone + count,
  // so a glob whose memory changed does not receive bytes beyond its block.
  uint8_t* p = GetRawGlobAddr(e, q.type, q.number);
  if (!p) {
    ReportWarning(e, "QL_ReadGlobBytes():Glob(%s,%d) isn't allocated?", GlobTypeName(e, q.type), q.number);
    return 0;
  }
  const int32_t type = q.type, n = q.number;
  const int32_t got = GetGlobHeapSize(e, type, n) >= int64_t{q.bytesDone} + count
                          ? PF_Read(e, l.handle, p + q.bytesDone, count)
                          : -1;
  if (got != count) {
    // A short read (the data file ends early, or the glob's memory changed): the
    // partly read glob is dropped, and the glob loader reads it whole when it is used.
    FreeEntry(l, l.current);
    NukeGlob(e, type, n);
    return 0;
  }
  q.bytesDone += count;
  q.bytesLeft -= count;
  ++q.reads;
  if (q.bytesLeft <= 0) FreeEntry(l, l.current);
  return count;
}

void QL_FinishGlobRead(Engine& e, int32_t type, int32_t n) {
  LoaderState& l = e.loader;
  const int32_t i = Find(l, type, n);
  if (i == -1) {
    ReportWarning(e, "QL_FinishGlobRead(%s,%d):Not in queue?", GlobTypeName(e, type), n);
    return;
  }
  // Only the entry being read is finished from the queue. If its short read dropped the glob,
  // control falls through to the whole read below.
  if (i == l.current) {
    ServiceMixer(e);
    if (e.settings.showGlobLoads) e.platform->SetTitle(Format("Prematurely Loading %s %d", GlobTypeName(e, type), n));
    QL_ReadGlobBytes(e, l.entries[i].bytesLeft);
    if (e.settings.showGlobLoads) {
      const std::string text = Format("Loaded %s %d prematurely", GlobTypeName(e, type), n);
      e.platform->SetTitle(text);
      if (e.settings.stopOnGlobLoads) ShowMessageBoxText(e, text);
    }
    if (GetRawGlobAddr(e, type, n)) return;
    // The rest could not be read: the glob loader reads it whole (with its retries).
  }
  ErrorContext ctx(e, 5);
  // ReadGlob reads the whole glob, and any queue entry still left for it is freed afterwards.
  ReadGlob(e, type, n);
  const int32_t left = Find(l, type, n);
  if (left != -1) FreeEntry(l, left);
}

void QL_KillGlobInQueue(Engine& e, int32_t type, int32_t n) {
  const int32_t i = Find(e.loader, type, n);
  if (i != -1) FreeEntry(e.loader, i);
}

int32_t QL_IsQueued(Engine& e, int32_t type, int32_t n) { return Find(e.loader, type, n) != -1 ? 1 : 0; }

int32_t QL_Progress(Engine& e, int32_t type, int32_t n) {
  const int32_t i = Find(e.loader, type, n);
  if (i != -1) {
    const LoadQueueEntry& q = e.loader.entries[i];
    // In 64 bits: a glob of tens of megabytes must not wrap; an empty one is complete.
    if (q.size <= 0) return 100;
    // For example, size 1000 with 250 bytes left gives 75.
    return static_cast<int32_t>((int64_t{q.size} - q.bytesLeft) * 100 / q.size);
  }
  if (!ValidGlob(e, type, n)) return -1;
  // A valid glob that is not queued reports 100 when resident and -1 otherwise.
  return GetRawGlobAddr(e, type, n) ? 100 : -1;
}

}  // namespace qm
