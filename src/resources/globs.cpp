/*
 * Tracks resources by type and number. For each registered type it keeps a table of heap
 * addresses, an age byte whose high bit is a lock, status bits for stuck, clean and modified, and
 * the disk places and sizes. GetGlobAddr loads a file-backed glob on first use and marks it used.
 * AllocateGlob makes room when the heap is short, first by purging with rising score thresholds
 * and then by ranking blocks by score. A redirect points a type and number at memory outside the
 * heap; getters check it first, and purges and NukeGlob leave it alone.
 */
#include "resources/globs.h"

#include "core/engine.h"
#include "core/sound_calls.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/settings.h"
#include "resources/blocks.h"
#include "resources/heap.h"
#include "resources/index.h"
#include "resources/queued_loader.h"
#include "resources/tables.h"

namespace qm {

namespace {

// Returned by GlobTypeName for a type that is neither registered nor in the static type table.
constexpr const char* kUnassignedName = "";

// Type numbers start at 1; null for 0, negatives and kGlobTypeCount or more, so callers reject bad
// types without indexing.
GlobTypeRecord* Record(Engine& e, int32_t type) {
  if (type < 1 || type >= kGlobTypeCount) return nullptr;
  return &e.globs.types[type];
}

// A linear scan of the redirect slots, skipped outright when none are in use so the common lookup
// stays cheap.
Redirect* FindRedirect(Engine& e, int32_t type, int32_t n) {
  if (e.globs.redirectCount == 0) return nullptr;
  for (Redirect& r : e.globs.redirects)
    if (r.inUse && r.type == type && r.number == n) return &r;
  return nullptr;
}

// The address table is null for a type never registered, so this test must come before indexing.
bool Resident(const GlobTypeRecord& t, int32_t n) { return t.addr && t.addr[n] != nullptr; }

// Keeps the lock bit and replaces the 7-bit age, e.g. 0x85 (locked, age 5) with age 1 becomes
// 0x81.
void SetAge(GlobTypeRecord& t, int32_t n, uint8_t age) {
  t.timeStamp[n] = static_cast<uint8_t>((t.timeStamp[n] & kGlobLockedBit) | (age & kGlobAgeMask));
}

// Frees a resident glob's memory and forgets it (the purge and nuke step).
void Discard(Engine& e, GlobTypeRecord& t, int32_t type, int32_t n) {
  // A pending queued read of the glob is cancelled before its block is freed; the modified bit is
  // cleared because the data is gone.
  QL_KillGlobInQueue(e, type, n);
  if (t.addr[n]) FreeHeapBlock(e, t.addr[n]);
  t.addr[n] = nullptr;
  t.status[n] &= static_cast<uint8_t>(~kGlobModifiedBit);
}

// Only file-backed, resident globs are checked, and ones still queued for reading are skipped;
// number 0 is never used.
void ValidateHeapIds(Engine& e) {
  for (int32_t type = 1; type < kGlobTypeCount; ++type) {
    GlobTypeRecord& t = e.globs.types[type];
    if (!t.registered || !t.fileBacked) continue;
    for (int32_t n = 1; n < t.count; ++n) {
      const uint8_t* p = t.addr[n];
      if (!p || QL_IsQueued(e, type, n)) continue;
      if (!IsIdentifierText(p))
        ReportError(e, "Glob %s number %d failed ID check (0x%08lx)", t.name, n, ReadLE32(p));
    }
  }
}

// Whether a purge may take this resident glob at all.
bool Purgeable(Engine& e, GlobTypeRecord& t, int32_t type, int32_t n) {
  // Stuck or modified globs, in-use globs of keepWhileInUse types and redirected globs are never
  // taken.
  if (t.status[n] & (kGlobStuckBit | kGlobModifiedBit)) return false;
  if (t.keepWhileInUse && IsGlobInUse(e, type, n)) return false;
  if (FindRedirect(e, type, n)) return false;
  return true;
}

}  // namespace

// The registered record's name comes first, then the static type table's name, then the empty
// name.
const char* GlobTypeName(Engine& e, int32_t type) {
  const GlobTypeRecord* t = Record(e, type);
  if (t && t->registered) return t->name;
  const GlobTypeInfo* info = GlobTypeInfoFor(type);
  return info ? info->name : kUnassignedName;
}

int32_t GlobCount(Engine& e, int32_t type) {
  const GlobTypeRecord* t = Record(e, type);
  return t ? t->count : 0;
}

// Valid numbers run from 1 to count - 1; number 0 is rejected.
void CheckGlob(Engine& e, const char* label, int32_t type, int32_t n) {
  GlobTypeRecord* t = Record(e, type);
  if (!t) ReportError(e, "%s Illegal Glob type %d, %d", label, type, n);
  if (n < 1 || n >= t->count) ReportError(e, "%s Illegal Glob %s %d", label, GlobTypeName(e, type), n);
}

void RegisterGlobType(Engine& e, int32_t type, uint32_t id, int32_t count, const char* name, bool fileBacked,
                      bool keepWhileInUse) {
  // Registering a type again frees its previous tables and clears the record before building new
  // ones.
  GlobTypeRecord& t = e.globs.types[type];
  for (void* table : {static_cast<void*>(t.addr), static_cast<void*>(t.timeStamp), static_cast<void*>(t.status),
                      static_cast<void*>(t.diskNumber), static_cast<void*>(t.diskOffset),
                      static_cast<void*>(t.globSize)})
    if (table) FreeTable(e, table);
  t = GlobTypeRecord{};
  t.id = id;
  // A negative count becomes zero tables.
  t.count = count < 0 ? 0 : count;
  t.name = name;
  t.registered = true;
  t.fileBacked = fileBacked;
  t.keepWhileInUse = keepWhileInUse;
  // The address entries are owner variables: heap compaction writes a block's new address back
  // into its entry when it moves it.
  t.addr = static_cast<uint8_t**>(AllocateTable(e, t.count * static_cast<int32_t>(sizeof(uint8_t*)), "AddrTable[]"));
  t.timeStamp = static_cast<uint8_t*>(AllocateTable(e, t.count, "TimeStamp[]"));
  t.status = static_cast<uint8_t*>(AllocateTable(e, t.count, "Status[]"));
  // Only file-backed types get disk tables; GetGlobDisk tests diskNumber for null.
  if (fileBacked) {
    t.diskNumber = static_cast<uint8_t*>(AllocateTable(e, t.count, "DiskNumber[]"));
    t.diskOffset = static_cast<int32_t*>(AllocateTable(e, t.count * 4, "DiskOffset[]"));
  }
  t.globSize = static_cast<int32_t*>(AllocateTable(e, t.count * 4, "GlobSize[]"));
}

void RegisterGlobTypes(Engine& e, const int32_t (&maxima)[kMaxCount]) {
  for (const GlobTypeInfo& info : kGlobTypes) {
    // A non-negative maxIndex takes the count from the maxima; otherwise the type's fixed count is
    // used.
    const int32_t count = info.maxIndex >= 0 ? maxima[info.maxIndex] : info.fixedCount;
    RegisterGlobType(e, info.type, info.id, count, info.name, info.fileBacked, info.keepWhileInUse);
  }
}

// No loading, aging or heap check; null when the glob is not resident and not redirected.
uint8_t* GetRawGlobAddr(Engine& e, int32_t type, int32_t n) {
  CheckGlob(e, "GetRawGlobAddr", type, n);
  if (Redirect* r = FindRedirect(e, type, n)) return r->address;
  return e.globs.types[type].addr[n];
}

// The redirect's recorded size, else the heap block's size (rounded up to the heap granularity),
// else -1 when not resident.
int32_t GetGlobHeapSize(Engine& e, int32_t type, int32_t n) {
  CheckGlob(e, "GetGlobHeapSize", type, n);
  if (Redirect* r = FindRedirect(e, type, n)) return r->size;
  const uint8_t* p = e.globs.types[type].addr[n];
  return p ? GetHeapBlockSize(e, p) : -1;
}

// The setting is read once, since validateHeap starts at -1; with bit 0 set, every call ID-checks
// all globs. A queued read is finished before the residency test so the glob is not loaded a
// second time. Only file-backed types load; a memory-only glob not yet allocated returns null.
uint8_t* GetGlobAddr(Engine& e, int32_t type, int32_t n) {
  CheckGlob(e, "GetGlobAddr", type, n);
  if (e.globs.validateHeap < 0) e.globs.validateHeap = GetSettingNumber(e, keys::ValidateHeap);
  if (e.globs.validateHeap & 1) ValidateHeapIds(e);
  GlobTypeRecord& t = e.globs.types[type];
  if (Redirect* r = FindRedirect(e, type, n)) {
    SetAge(t, n, 1);
    t.status[n] &= static_cast<uint8_t>(~kGlobCleanBit);
    return r->address;
  }
  if (QL_IsQueued(e, type, n)) {
    ErrorContext ctx(e, 6);
    QL_FinishGlobRead(e, type, n);
  }
  if (!t.addr[n] && t.fileBacked) {
    ErrorContext ctx(e, 7);
    LoadGlob(e, type, n);
  }
  SetAge(t, n, 1);
  t.status[n] &= static_cast<uint8_t>(~kGlobCleanBit);
  return t.addr[n];
}

// Declines while the setting is unread, while heap checks are on, and whenever any redirect
// exists, so that GetGlobAddr handles those cases.
uint8_t* GetResidentGlobAddr(Engine& e, int32_t type, int32_t n, int32_t& size) {
  GlobTypeRecord* t = Record(e, type);
  if (!t || n < 1 || n >= t->count || t->fileBacked) return nullptr;
  if (e.globs.validateHeap < 0 || (e.globs.validateHeap & 1) || e.globs.redirectCount != 0) return nullptr;
  uint8_t* p = t->addr[n];
  if (!p) return nullptr;
  SetAge(*t, n, 1);
  t->status[n] &= static_cast<uint8_t>(~kGlobCleanBit);
  size = GetHeapBlockSize(e, p);
  return p;
}

// A redirected glob's memory is reused when it is at least `size` bytes; a smaller one is
// reported.
uint8_t* AllocateGlob(Engine& e, int32_t type, int32_t n, int32_t size) {
  if (Redirect* r = FindRedirect(e, type, n)) {
    if (r->size < size) ReportError(e, "AllocateGlob():Redirected glob size mismatch (%d < %d)!", r->size, size);
    return r->address;
  }
  if (size < 0 || size > kMaxGlobSize)
    ReportError(e, "Invalid size allocating %s %d size %ld", GlobTypeName(e, type), n, size);
  CheckGlob(e, "Allocating", type, n);
  GlobTypeRecord& t = e.globs.types[type];
  uint8_t* address = nullptr;
  // An existing block is kept only when its heap size equals `size` exactly; otherwise it is freed
  // and a new one allocated.
  if (t.addr[n] && GetHeapBlockSize(e, t.addr[n]) == size) {
    address = t.addr[n];
  } else {
    QL_KillGlobInQueue(e, type, n);
    if (t.addr[n]) {
      FreeHeapBlock(e, t.addr[n]);
      t.addr[n] = nullptr;
      t.status[n] &= static_cast<uint8_t>(~kGlobModifiedBit);
    }
    // Type in the high 16 bits and number in the low 16, e.g. type 3 number 10 gives 0x0003000A;
    // PurgeGlobsByScore splits tags the same way.
    const uint32_t tag = static_cast<uint32_t>(type) * 65536u + (static_cast<uint32_t>(n) & 0xFFFFu);
    int32_t largest = GetLargestFree(e);
    // Up to 22 rounds with thresholds 127, 123, … 43. Each round allocates once the largest free
    // segment fits; otherwise it purges globs scoring at or above the threshold and measures
    // again. A failed allocation inside the loop still breaks out to the fallback.
    for (int32_t threshold = 127; threshold >= 43 && !address; threshold -= 4) {
      if (largest >= size) {
        address = AllocateHeapBlock(e, size, tag, &t.addr[n]);
        break;
      }
      if (PurgeGlobsByAge(e, threshold) > 0) largest = GetLargestFree(e);
    }
    if (!address) {
      // As a last resort, blocks are purged by score until total free reaches size + 8;
      // AllocateHeapBlock compacts the heap itself when no single segment fits.
      if (static_cast<int64_t>(GetTotalFree(e)) - 8 < size) PurgeGlobsByScore(e, size + 8);
      address = AllocateHeapBlock(e, size, tag, &t.addr[n]);
      if (!address)
        ReportError(e, "OUT OF MEMORY(%s %d)! total %dK need %ldK free %ldK", GlobTypeName(e, type), n,
                    e.heap.arenaSize / 1024, size / 1024, GetTotalFree(e) / 1024);
    }
  }
  // Every other glob ages one step; the new one starts at age 1 with the clean bit, which the next
  // GetGlobAddr clears.
  t.addr[n] = address;
  AgeAllGlobs(e);
  SetAge(t, n, 1);
  t.status[n] |= kGlobCleanBit;
  return address;
}

// 1 means in use. Buffer-like types count as in use whenever resident. Room images and images
// never do. Temp, new name and unassigned types always do, so a purge treats them as busy.
int32_t IsGlobInUse(Engine& e, int32_t type, int32_t n) {
  CheckGlob(e, "IsGlobInUse", type, n);
  switch (type) {
    case kGlobRoom:
      return n == e.room.currentRoom ? 1 : 0;
    case kGlobScript:
      // Only global scripts run from script globs; objects and local scripts share their numbers.
      for (const ScriptSlot& s : e.script.slots)
        if (s.status != 0 && s.number == n && s.where == kWhereGlobal) return 1;
      return 0;
    case kGlobCostume:
      return CostumeWornInRoom(e.actors, e.room.currentRoom, n) ? 1 : 0;
    case kGlobSound:
      return IsSoundRunning(e, n) != 0 ? 1 : 0;
    case kGlobSpoolBuffer:
      return IsSpoolBufferInUse(e, n) != 0 ? 1 : 0;
    case kGlobInventory:
    case kGlobCharset:
    case kGlobArray:
    case kGlobActorName:
    case kGlobBuffer:
    case kGlobScaleTable:
    case kGlobFlobject:
    case kGlobBoxes:
      return e.globs.types[type].addr[n] ? 1 : 0;
    case kGlobRoomImage:
    case kGlobImages:
      return 0;
    default:  // temp, new name and the unassigned numbers
      return 1;
  }
}

// A higher score means more purgeable: the age minus one penalty, checked in order. E.g. age 100
// gives 20 when in use, 70 when locked and 90 when queued or clean.
int32_t GlobPurgeScore(Engine& e, int32_t type, int32_t n) {
  GlobTypeRecord& t = e.globs.types[type];
  const int32_t age = t.timeStamp[n] & kGlobAgeMask;
  if (IsGlobInUse(e, type, n)) return age - 80;
  if (t.timeStamp[n] & kGlobLockedBit) return age - 30;
  if (QL_IsQueued(e, type, n) || (t.status[n] & kGlobCleanBit)) return age - 10;
  return age;
}

// Only file-backed types are purged; returns how many globs were freed.
int32_t PurgeGlobsByAge(Engine& e, int32_t threshold) {
  int32_t taken = 0;
  for (int32_t type = 1; type < kGlobTypeCount; ++type) {
    GlobTypeRecord& t = e.globs.types[type];
    if (!t.registered || !t.fileBacked) continue;
    for (int32_t n = 1; n < t.count; ++n) {
      if (!Resident(t, n) || GlobPurgeScore(e, type, n) < threshold || !Purgeable(e, t, type, n)) continue;
      Discard(e, t, type, n);
      ++taken;
    }
  }
  return taken;
}

// Scores are computed once, before anything is freed. Each round stops once total free reaches
// `needed`. It frees the highest scorer that is not modified and not a keepWhileInUse glob in use;
// on a tie the later entry wins.
void PurgeGlobsByScore(Engine& e, int32_t needed) {
  static constexpr uint32_t kTypes[] = {kGlobRoom << 16,  kGlobRoomImage << 16, kGlobSound << 16,
                                        kGlobScript << 16, kGlobCostume << 16,  kGlobImages << 16};
  uint32_t tags[256];
  int32_t scores[256];
  // The mask compares only the type half of each tag, so every number of the six listed types
  // matches, up to 256 blocks.
  int32_t listed = ListHeapTags(e, tags, 256, kTypes, 6, 0xFFFF0000u);
  int32_t count = 0;
  for (int32_t i = 0; i < listed; ++i) {
    const int32_t type = static_cast<int32_t>(tags[i] >> 16), n = static_cast<int32_t>(tags[i] & 0xFFFF);
    // Numbers outside the type's table and stuck globs are never candidates.
    if (n >= GlobCount(e, type) || (e.globs.types[type].status[n] & kGlobStuckBit)) continue;
    tags[count] = tags[i];
    scores[count++] = GlobPurgeScore(e, type, n);
  }
  for (int32_t round = 0, rounds = count; round < rounds; ++round) {
    if (GetTotalFree(e) >= needed) return;
    int32_t best = -1;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t type = static_cast<int32_t>(tags[i] >> 16), n = static_cast<int32_t>(tags[i] & 0xFFFF);
      GlobTypeRecord& t = e.globs.types[type];
      if (t.status[n] & kGlobModifiedBit) continue;
      if (t.keepWhileInUse && IsGlobInUse(e, type, n)) continue;
      if (best < 0 || scores[i] >= scores[best]) best = i;
    }
    if (best < 0) return;
    const int32_t type = static_cast<int32_t>(tags[best] >> 16), n = static_cast<int32_t>(tags[best] & 0xFFFF);
    Discard(e, e.globs.types[type], type, n);
    // The freed entry is closed up so tags and scores stay paired.
    for (int32_t i = best; i + 1 < count; ++i) {
      tags[i] = tags[i + 1];
      scores[i] = scores[i + 1];
    }
    --count;
  }
}

// Redirected globs are left as they are; any other glob is freed whatever its stuck, locked or
// modified bits.
void NukeGlob(Engine& e, int32_t type, int32_t n) {
  CheckGlob(e, "NukeGlob", type, n);
  if (FindRedirect(e, type, n)) return;
  Discard(e, e.globs.types[type], type, n);
}

// An earlier redirect of the same glob is dropped, and its memory is freed only if the redirect
// allocated it. A caller's `address` stays the caller's (ownsMemory 0); without one, the memory is
// allocated here and owned.
uint8_t* AllocateRedirectGlob(Engine& e, int32_t type, int32_t n, int32_t size, uint8_t* address) {
  if (Redirect* old = FindRedirect(e, type, n)) {
    if (old->ownsMemory) PM_free(e, old->address);
    *old = Redirect{};
    --e.globs.redirectCount;
  }
  Redirect* r = nullptr;
  for (Redirect& c : e.globs.redirects)
    if (!c.inUse) {
      r = &c;
      break;
    }
  if (!r) ReportError(e, "AllocateRedirectGlob():Out of handles!");
  uint8_t* p = address;
  if (!p) {
    p = static_cast<uint8_t*>(PM_alloc(e, size, "Redirected glob"));
    if (!p) ReportError(e, "AllocateRedirectGlob():Out of memory!");
  }
  *r = Redirect{1, address ? 0 : 1, type, n, size, p};
  ++e.globs.redirectCount;
  return p;
}

// For rooms and room images the disk number is the glob number itself; types without a disk table
// report 0.
int32_t GetGlobDisk(Engine& e, int32_t type, int32_t n) {
  if (type == kGlobRoom || type == kGlobRoomImage) return n;
  const GlobTypeRecord& t = e.globs.types[type];
  return t.diskNumber ? t.diskNumber[n] : 0;
}

// A stored size of -1 means unknown, so it is read from the glob's data.
int32_t GetGlobSize(Engine& e, int32_t type, int32_t n) {
  CheckGlob(e, "GetGlobSize", type, n);
  const GlobTypeRecord& t = e.globs.types[type];
  if (t.globSize[n] != -1) return t.globSize[n];
  return ReadGlobSizeFromData(e, type, n);
}

// Both are stuck before either loads, so loading the second cannot purge the first. The first
// address is fetched again because that allocation may have compacted the heap and moved it.
uint8_t* StickGlobPair(Engine& e, int32_t t1, int32_t n1, int32_t t2, int32_t n2) {
  GLOBSTUCK(e, t1, n1);
  GLOBSTUCK(e, t2, n2);
  GetGlobAddr(e, t1, n1);
  GetGlobAddr(e, t2, n2);
  return GetGlobAddr(e, t1, n1);
}

void UnstickGlobPair(Engine& e, int32_t t1, int32_t n1, int32_t t2, int32_t n2) {
  GLOBUNSTUCK(e, t1, n1);
  GLOBUNSTUCK(e, t2, n2);
}

// Ages 1 to 126 rise by one and stop at 127; age 0 stays 0. The add never reaches the lock bit,
// e.g. 0x85 becomes 0x86.
void AgeAllGlobs(Engine& e) {
  for (int32_t type = 1; type < kGlobTypeCount; ++type) {
    GlobTypeRecord& t = e.globs.types[type];
    for (int32_t n = 0; n < t.count; ++n) {
      const uint8_t age = t.timeStamp[n] & kGlobAgeMask;
      if (age >= 1 && age <= 126) t.timeStamp[n] = static_cast<uint8_t>(t.timeStamp[n] + 1);
    }
  }
}

// Frees every resident file-backed glob that is not in use, locked, stuck, modified or redirected.
// Compacting with the total free size then gathers the free space into one segment.
void PurgeUnusedGlobs(Engine& e) {
  for (int32_t type = 1; type < kGlobTypeCount; ++type) {
    GlobTypeRecord& t = e.globs.types[type];
    if (!t.registered || !t.fileBacked) continue;
    for (int32_t n = 1; n < t.count; ++n) {
      if (!Resident(t, n) || IsGlobInUse(e, type, n) || (t.timeStamp[n] & kGlobLockedBit) ||
          (t.status[n] & (kGlobStuckBit | kGlobModifiedBit)) || FindRedirect(e, type, n))
        continue;
      Discard(e, t, type, n);
    }
  }
  CompactWholeHeap(e);
}

// File-backed types are only unlocked. Memory-only types lose every glob except buffers, temp
// numbers 2, 6 and 7, and redirected globs.
void ResetMemoryGlobs(Engine& e) {
  for (int32_t type = 1; type < kGlobTypeCount; ++type) {
    GlobTypeRecord& t = e.globs.types[type];
    if (!t.registered) continue;
    if (t.fileBacked) {
      for (int32_t n = 0; n < t.count; ++n) t.timeStamp[n] &= static_cast<uint8_t>(~kGlobLockedBit);
      continue;
    }
    if (type == kGlobBuffer) continue;
    for (int32_t n = 1; n < t.count; ++n) {
      if (type == kGlobTemp && (n == 2 || n == 6 || n == 7)) continue;
      if (FindRedirect(e, type, n)) continue;
      if (t.addr[n]) FreeHeapBlock(e, t.addr[n]);
      t.addr[n] = nullptr;
      t.status[n] &= static_cast<uint8_t>(~kGlobModifiedBit);
    }
  }
}

// --- flags ---

#define QM_FLAG_OPS(NAME, FIELD, BIT, SET)                                                        \
  void NAME(Engine& e, int32_t type, int32_t n) {                                                  \
    CheckGlob(e, #NAME, type, n);                                                                  \
    uint8_t& v = e.globs.types[type].FIELD[n];                                                     \
    v = SET ? static_cast<uint8_t>(v | (BIT)) : static_cast<uint8_t>(v & ~(BIT));                  \
  }
// Each setter and tester checks type and number first; the lock bit lives in the age byte and the
// other bits in status.
QM_FLAG_OPS(GLOBLOCKED, timeStamp, kGlobLockedBit, true)
QM_FLAG_OPS(GLOBUNLOCKED, timeStamp, kGlobLockedBit, false)
QM_FLAG_OPS(GLOBSTUCK, status, kGlobStuckBit, true)
QM_FLAG_OPS(GLOBUNSTUCK, status, kGlobStuckBit, false)
QM_FLAG_OPS(GLOBMODIFIED, status, kGlobModifiedBit, true)
QM_FLAG_OPS(GLOBUNMODIFIED, status, kGlobModifiedBit, false)
QM_FLAG_OPS(GLOBCLEAN, status, kGlobCleanBit, true)
QM_FLAG_OPS(GLOBDIRTY, status, kGlobCleanBit, false)
#undef QM_FLAG_OPS

#define QM_FLAG_TEST(NAME, FIELD, BIT)                     \
  int32_t NAME(Engine& e, int32_t type, int32_t n) {       \
    CheckGlob(e, #NAME, type, n);                          \
    return (e.globs.types[type].FIELD[n] & (BIT)) ? 1 : 0; \
  }
QM_FLAG_TEST(ISGLOBLOCKED, timeStamp, kGlobLockedBit)
QM_FLAG_TEST(ISGLOBSTUCK, status, kGlobStuckBit)
QM_FLAG_TEST(ISGLOBMODIFIED, status, kGlobModifiedBit)
QM_FLAG_TEST(ISGLOBCLEAN, status, kGlobCleanBit)
#undef QM_FLAG_TEST

void GLOBTIME(Engine& e, int32_t type, int32_t n, int32_t age) {
  // Unchecked, as every caller passes numbers it has just checked; still never outside the table.
  GlobTypeRecord* t = Record(e, type);
  // Out-of-range input is ignored silently, and number 0 is accepted, unlike CheckGlob.
  if (!t || n < 0 || n >= t->count) return;
  // The age is cut to 7 bits and the lock kept, e.g. age 200 is stored as 72.
  SetAge(*t, n, static_cast<uint8_t>(age));
}

// --- the glob part of the memory access check ---

void CheckGlobAccess(Engine& e, uintptr_t first, uintptr_t end, const char* file, int32_t line) {
  // Stops at the first glob whose block contains `first`, and reports if `end` lies past that
  // block's last byte. For a block at 1000 of size 100, hi is 1099, so first 1050 and end 1120
  // report 21 bytes. An address inside no glob passes.
  for (int32_t type = 1; type < kGlobTypeCount; ++type) {
    GlobTypeRecord& t = e.globs.types[type];
    for (int32_t n = 1; n < t.count; ++n) {
      const uint8_t* p = FindRedirect(e, type, n) ? FindRedirect(e, type, n)->address : t.addr[n];
      if (!p) continue;
      const int32_t size = GetGlobHeapSize(e, type, n);
      const uintptr_t lo = reinterpret_cast<uintptr_t>(p);
      const uintptr_t hi = lo + static_cast<uintptr_t>(size) - 1;
      if (lo <= first && first <= hi) {
        if (end > hi)
          ReportError(e, "%s line %d access would overindex Glob(%s,%d) by %d bytes", file, line, t.name, n, end - hi);
        return;
      }
    }
  }
}

}  // namespace qm
