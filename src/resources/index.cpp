/*
 * Reads the index file into the maxima, the master tables and the per-type glob directories, opens
 * room files, and reads file-backed globs out of a room's area. WalkIndex checks each top-level
 * block header and hands the block to ReadIndexMaxima or ReadIndexDirectories. ReadIndexMaxima
 * must run first, because it registers the glob types and allocates the tables that the
 * directories fill. OpenRoomFile keeps a small table of room/handle pairs so an open handle can be
 * reused, and OpenRoom records the area start for the main handle. ReadGlob repeats ReadGlobOnce
 * in rounds, asking the user between rounds, and the room-name list in temp glob 7 supplies the
 * per-room file names.
 */
#include "resources/index.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/engine.h"
#include "core/sound_calls.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "resources/globs.h"
#include "resources/queued_loader.h"
#include "resources/tables.h"

namespace qm {

namespace {

// Shows the file-open dialog and then throws ProgramExit, so it never returns and callers can rely
// on a usable path or handle after it.
[[noreturn]] void CannotOpen(Engine& e, const std::string& path) {
  ShowMessageDialog(e, kDlgFileOpen, path);
  throw ProgramExit{1};
}

// The path of room r's file (0: the index).
std::string RoomFilePath(Engine& e, int32_t r) {
  if (PerRoomMode(e)) {
    // In per-room mode the index is the fixed file "00000000.lfl" in the folder; it is not looked
    // up in the room-name list.
    if (r == 0) return e.settings.looseRoomPath + "00000000.lfl";
    const std::string name = RoomName(e, r);
    // An empty name means the list has no record for r, or that the list is not readable yet
    // because RoomName needs the maxima read and temp glob 7 present.
    if (name.empty()) ReportError(e, "Invalid room %d\n", r);
    // The name is game data: a file outside the per-room folder is missing.
    const std::string path = e.settings.looseRoomPath + name + ".lfl";
    if (!StaysInside(name)) CannotOpen(e, path);
    return path;
  }
  // With shared data files, dataFiles[0] holds the index and dataFiles[1] holds every room's area.
  return e.settings.dataFiles[r == 0 ? 0 : 1];
}

// Reads a block's payload after its header, checked against the file's end.
std::vector<uint8_t> ReadPayload(Engine& e, int32_t h, uint32_t id, int32_t blockStart, int32_t size) {
  // WalkIndex has already ensured size >= 8 and that the block fits the file, so the payload is
  // size - 8 bytes and the file stands just after the 8-byte header.
  std::vector<uint8_t> payload(static_cast<size_t>(size - 8));
  if (!payload.empty() && PF_Read(e, h, payload.data(), size - 8) != size - 8)
    ReportError(e, "Index file '%s' ends inside block %s at offset %ld", PF_Path(e, h), blockIdText(e, id), blockStart);
  return payload;
}

// Walks the index file's top-level blocks, calling `fn(id, blockStart, size)`
// with the file positioned after the header; returns the number of blocks.
template <class F>
int32_t WalkIndex(Engine& e, F&& fn) {
  IndexState& x = e.index;
  // The main handle is closed first, so the OpenRoom below looks for a free pair instead of
  // meeting an untracked open handle, which OpenRoomFile treats as fatal.
  OpenRoomFile(e, -1, x.mainHandle);
  OpenRoom(e, 0);
  const int32_t h = x.mainHandle;
  const int32_t fileSize = PF_Size(e, h);
  int32_t pos = 0, count = 0;
  while (pos < fileSize) {
    // Each header needs 8 bytes: a little-endian id, then a big-endian size that includes the
    // header itself.
    if (fileSize - pos < 8)
      ReportError(e, "Index file '%s' ends inside a block header at offset %ld", PF_Path(e, h), pos);
    // The walk seeks to pos on every block, so it does not depend on how much of the previous
    // payload fn read or skipped.
    PF_Seek(e, h, pos, 0);
    const uint32_t id = PF_ReadLongLE(e, h);
    const int32_t size = static_cast<int32_t>(PF_ReadLongBE(e, h));
    // A size below 8 would stop pos from advancing, and one beyond the remaining bytes would
    // overrun the file. For example, a 30-byte file with blocks of 10 and 20 bytes is visited at 0
    // and 10 and gives a count of 2.
    if (size < 8 || size > fileSize - pos)
      ReportError(e, "Index file '%s': block %s at offset %ld has size %ld, outside the file", PF_Path(e, h),
                  blockIdText(e, id), pos, size);
    ++count;
    fn(id, pos, size);
    pos += size;
  }
  return count;
}

// This is the MAXS entry for rooms, so it is 0 until ReadIndexMaxima has run.
int32_t RoomCount(Engine& e) { return e.index.maxima[kMaxRooms]; }

}  // namespace

bool PerRoomMode(Engine& e) { return !e.settings.looseRoomPath.empty(); }

void ReadIndexMaxima(Engine& e) {
  IndexState& x = e.index;
  bool sawMaxs = false;
  // Only MAXS is decoded, but every block is counted, so the block-count check below covers the
  // whole index.
  const int32_t count = WalkIndex(e, [&](uint32_t id, int32_t pos, int32_t size) {
    if (id != ID_MAXS) return;
    const std::vector<uint8_t> p = ReadPayload(e, x.mainHandle, id, pos, size);
    // Sixteen u16 values need 32 bytes; any extra bytes in the block are ignored.
    if (p.size() < 2 * kMaxCount)
      ReportError(e, "Index file '%s': block MAXS at offset %ld holds %ld bytes, not %d", PF_Path(e, x.mainHandle),
                  pos, static_cast<int32_t>(p.size()), 2 * kMaxCount);
    for (int i = 0; i < kMaxCount; ++i) x.maxima[i] = ReadLE16(&p[2 * i]);
    sawMaxs = true;
  });
  // A missing or extra block is fatal even when MAXS itself was read correctly.
  if (count != kIndexBlockCount)
    ReportError(e, "Not enough blocks read from directory max got %d need %d", count, kIndexBlockCount);
  if (!sawMaxs) ReportError(e, "Index file '%s' has no MAXS block", e.settings.dataFiles[0]);
  OpenRoomFile(e, -1, x.mainHandle);

  // The glob types are registered with the maxima before any directory is read;
  // ReadIndexDirectories checks each directory's entry count against these counts.
  RegisterGlobTypes(e, x.maxima);
  const int32_t objects = x.maxima[kMaxObjects];
  x.objectState = static_cast<uint8_t*>(AllocateTable(e, objects, "MasterObjectStateList"));
  x.objectOwner = static_cast<uint8_t*>(AllocateTable(e, objects, "MasterObjectOwnerList"));
  x.objectRoom = static_cast<uint8_t*>(AllocateTable(e, objects, "MasterObjectRoomList"));
  // AllocateTable takes a byte count. The per-object byte lists take the object count as it is,
  // the int32 tables take the count times 4 (500 inventory objects give 2000 bytes), and Objects
  // takes kObjectRowSize bytes per room object.
  x.inventoryObjects = static_cast<int32_t*>(AllocateTable(e, x.maxima[kMaxInventory] * 4, "InventoryObjectNumber"));
  x.arrayLocalScript = static_cast<int32_t*>(AllocateTable(e, x.maxima[kMaxArrays] * 4, "ArrayLocalScriptNumber"));
  x.objects = static_cast<uint8_t*>(AllocateTable(e, x.maxima[kMaxRoomObjects] * kObjectRowSize, "Objects"));
  e.vars.globalCount = x.maxima[kMaxGlobalVars];
  e.vars.globals = static_cast<int32_t*>(AllocateTable(e, e.vars.globalCount * 4, "TorvoVariables"));
  e.vars.roomLocalCount = x.maxima[kMaxRoomLocalVars];
  e.vars.roomLocals = static_cast<int32_t*>(AllocateTable(e, e.vars.roomLocalCount * 4, "RoomLocalVariables"));
  x.newNameObjects = static_cast<int32_t*>(AllocateTable(e, 10 * 4, "NewNameObjectsNum"));
  // Holds one area start per room, indexed by room number and filled from DLFL; OpenRoomFile
  // returns these entries for rooms 1 and up.
  x.lflOffsets = static_cast<int32_t*>(AllocateTable(e, RoomCount(e) * 4, "MasterLFLOffsets"));
  x.charsetColors = static_cast<uint8_t*>(AllocateTable(e, x.maxima[kMaxCharsets] * 64, "CharsetColorArray"));
  x.objectClass = static_cast<uint32_t*>(AllocateTable(e, objects * 4, "MasterObjectClassList"));
  x.firstLocalScript = kFirstLocalScript;
  x.maximaRead = true;
  // The engine's fixed tables exist: the access check may scan globs from now on.
  e.memory.globScanEnabled = true;
}

// Only the first block is examined. The call returns quietly when the file is shorter than a
// header or when the first block is not RNAM.
void LoadRoomNames(Engine& e) {
  IndexState& x = e.index;
  OpenRoomFile(e, -1, x.mainHandle);
  OpenRoom(e, 0);
  const int32_t h = x.mainHandle;
  const int32_t fileSize = PF_Size(e, h);
  if (fileSize < 8) return;
  PF_Seek(e, h, 0, 0);
  const uint32_t id = PF_ReadLongLE(e, h);
  const int32_t size = static_cast<int32_t>(PF_ReadLongBE(e, h));
  if (id != ID_RNAM) return;
  if (size < 8 || size > fileSize || size > kMaxGlobSize)
    ReportError(e, "Index file '%s': block RNAM at offset 0 has size %ld, outside the file", PF_Path(e, h), size);
  // The limit of kMaxGlobSize in the check above is applied because the whole block becomes one
  // glob.
  uint8_t* p = AllocateGlob(e, kGlobTemp, 7, size);
  // The read goes back to offset 0 so the 8-byte header is stored as well; RoomNameRecords skips
  // it.
  PF_Seek(e, h, 0, 0);
  if (PF_Read(e, h, p, size) != size) ReportError(e, "Index file '%s' ends inside block RNAM", PF_Path(e, h));
}

void ReadIndexDirectories(Engine& e) {
  IndexState& x = e.index;
  // The list is cleared so that a repeated call replaces the arrays instead of appending them a
  // second time.
  x.startupArrays.clear();
  const int32_t count = WalkIndex(e, [&](uint32_t id, int32_t pos, int32_t size) {
    // RNAM and MAXS are handled elsewhere; they are skipped here but still counted.
    if (id == ID_RNAM || id == ID_MAXS) return;
    const int32_t h = x.mainHandle;
    const std::string path = PF_Path(e, h);
    const std::vector<uint8_t> p = ReadPayload(e, h, id, pos, size);
    // Reports a fatal error when the payload is shorter than the bytes the layout requires.
    auto need = [&](size_t bytes) {
      if (p.size() < bytes)
        ReportError(e, "Index file '%s': block %s at offset %ld holds %ld bytes, needs %ld", path, blockIdText(e, id),
                    pos, static_cast<int32_t>(p.size()), static_cast<int32_t>(bytes));
    };
    // A directory is recognised by its id in kGlobTypes. Any other id that is not DLFL, DOBJ or
    // AARY falls through to the fatal "Bad ID" report.
    if (const GlobTypeInfo* info = GlobTypeByDirectory(id)) {
      need(2);
      const int32_t n = ReadLE16(p.data());
      GlobTypeRecord& t = e.globs.types[info->type];
      // The entry count may not exceed the registered glob count. Entries from n up to that count
      // keep whatever values they held before.
      if (n > t.count)
        ReportError(e, "Index file '%s': directory %s has %d entries, more than the %d %s globs", path,
                    blockIdText(e, id), n, t.count, t.name);
      // The layout is columnar: n room bytes, then n offsets, then n sizes. For n = 3 the rooms
      // occupy bytes 2..4, the offsets 5..16 and the sizes 17..28, so 29 bytes are needed.
      need(2 + static_cast<size_t>(n) * kDirectoryEntrySize);
      const uint8_t* rooms = p.data() + 2;
      const uint8_t* offsets = rooms + n;
      const uint8_t* sizes = offsets + 4 * n;
      for (int32_t i = 0; i < n; ++i) {
        t.diskNumber[i] = rooms[i];
        t.diskOffset[i] = static_cast<int32_t>(ReadLE32(offsets + 4 * i));
        t.globSize[i] = static_cast<int32_t>(ReadLE32(sizes + 4 * i));
      }
    } else if (id == ID_DLFL) {
      // The leading u16 count is skipped; the room count from MAXS decides how many offsets are
      // read.
      need(2 + static_cast<size_t>(RoomCount(e)) * 4);
      for (int32_t r = 0; r < RoomCount(e); ++r) x.lflOffsets[r] = static_cast<int32_t>(ReadLE32(&p[2 + 4 * r]));
    } else if (id == ID_DOBJ) {
      const int32_t objects = x.maxima[kMaxObjects];
      // The layout is three byte columns followed by a column of u32 class bits, so 100 objects
      // need 2 + 700 bytes.
      need(2 + static_cast<size_t>(objects) * kObjectRecordSize);
      const uint8_t* q = p.data() + 2;
      for (int32_t i = 0; i < objects; ++i) x.objectState[i] = q[i];
      q += objects;
      for (int32_t i = 0; i < objects; ++i) x.objectOwner[i] = q[i];
      q += objects;
      for (int32_t i = 0; i < objects; ++i) x.objectRoom[i] = q[i];
      q += objects;
      for (int32_t i = 0; i < objects; ++i) x.objectClass[i] = ReadLE32(q + 4 * i);
    } else if (id == ID_AARY) {
      // The records are 8 bytes each and end at a variable number of 0. Kind 1 stays 1 and every
      // other kind becomes 6.
      size_t k = 0;
      for (;;) {
        need(k + 2);
        const int32_t var = ReadLE16(&p[k]);
        if (var == 0) break;
        need(k + 8);
        const int32_t b1 = ReadLE16(&p[k + 2]), b2 = ReadLE16(&p[k + 4]), kind = ReadLE16(&p[k + 6]);
        x.startupArrays.push_back(IndexArray{var, b1, b2, kind == 1 ? 1 : 6});
        k += 8;
      }
    } else {
      ReportError(e, "Bad ID (%08x) %s found in directory", id, blockIdText(e, id));
    }
  });
  if (count != kIndexBlockCount)
    ReportError(e, "Not enough blocks read from directory got %d need %d", count, kIndexBlockCount);
  OpenRoomFile(e, -1, x.mainHandle);
}

// Returns the area start of room r within the file now on h. Passing r = -1 closes h and releases
// every pair that held it.
int32_t OpenRoomFile(Engine& e, int32_t r, int32_t& h) {
  IndexState& x = e.index;
  if (r == -1) {
    for (RoomFilePair& p : x.roomFiles)
      if (p.handle == h) p = RoomFilePair{};
    h = PF_Close(e, h);
    return 0;
  }
  RoomFilePair* pair = nullptr;
  // The pair that already owns h is found, if there is one; a closed handle (-1) never matches.
  for (RoomFilePair& p : x.roomFiles)
    if (p.handle == h && h != -1) pair = &p;
  if (!pair) {
    if (h != -1) ReportError(e, "Opening room with already open file handle");
    // A free pair is taken from the kRoomFilePairs slots, and running out of free pairs is fatal.
    for (RoomFilePair& p : x.roomFiles)
      if (p.handle == -1) {
        pair = &p;
        break;
      }
    if (!pair) ReportError(e, "Out of room file handles");
  }
  // Room numbers index the area table: 0 (the index) up to the last room.
  CheckRange(e, "Room %d out of bounds", r, 0, RoomCount(e) > 0 ? RoomCount(e) - 1 : 0);
  if (PerRoomMode(e)) {
    // Each per-room file is its own area, so its start is 0, and a handle already on this room is
    // reused as it is.
    if (pair->handle != -1 && pair->room == r) return 0;
    h = PF_Close(e, h);
    pair->handle = -1;
    const std::string path = RoomFilePath(e, r);
    h = PF_Open(e, path, "rb", 0, PathOrigin::Host);
    if (h == -1) CannotOpen(e, path);
    *pair = RoomFilePair{r, h};
    // dataFileSize follows the file just opened; ReadGlobOnce and ReadGlobSizeFromData check their
    // reads against it.
    x.dataFileSize = PF_Size(e, h);
    return 0;
  }
  if (pair->handle != -1) {
    if (r == 0 && pair->room == 0) return 0;
    // All rooms share one data file, so any room-1-or-above handle serves another room without
    // reopening, and only the area start changes. Switching between the index and a room does
    // reopen the file.
    if (r >= 1 && pair->room >= 1) return x.lflOffsets[r];
  }
  h = PF_Close(e, h);
  pair->handle = -1;
  const std::string path = RoomFilePath(e, r);
  // Shared data files are opened with kDataFileKey, while loose per-room files are opened with key
  // 0.
  h = PF_Open(e, path, "rb", kDataFileKey, PathOrigin::Host);
  if (h == -1) CannotOpen(e, path);
  *pair = RoomFilePair{r, h};
  // Opening the index leaves dataFileSize at the room data file's size, so the size stays that of
  // the file that globs are read from.
  if (r >= 1) x.dataFileSize = PF_Size(e, h);
  return r >= 1 ? x.lflOffsets[r] : 0;
}

// currentAreaStart keeps the main handle's area start for later readers.
int32_t OpenRoom(Engine& e, int32_t room) {
  const int32_t start = OpenRoomFile(e, room, e.index.mainHandle);
  e.index.currentAreaStart = start;
  return start;
}

int32_t RoomGlobNumber(Engine& e, int32_t room) {
  if (room >= 0) return room;
  // Compared before it is negated: room -2147483648 has no positive alias.
  if (room < 1 - kRoomAliases)
    ReportError(e, "Room alias %s out of range (min %d, max %d)", std::to_string(-int64_t{room}).c_str(), 1,
                kRoomAliases - 1);
  // A room of -k reads entry k of the alias table; for example, -3 reads aliases[3]. Only -1
  // through -(kRoomAliases - 1) get this far.
  return e.room.aliases[-room];
}

// Glob number 0, given directly or produced by an empty alias entry, is ignored. A glob that
// QL_QueueGlob allocated is already resident while its bytes are still arriving, so a resident
// glob that is still queued is completed through the loader.
void LoadGlob(Engine& e, int32_t type, int32_t n) {
  if (type == kGlobRoom || type == kGlobRoomImage) n = RoomGlobNumber(e, n);
  if (n == 0) return;
  CheckGlob(e, "Load glob:", type, n);
  if (!e.globs.types[type].addr[n]) {
    ErrorContext ctx(e, 1);
    ReadGlob(e, type, n);
  } else if (QL_IsQueued(e, type, n)) {
    QL_FinishGlobRead(e, type, n);
  }
}

namespace {

// A sound glob is the "DIGI" or "TALK" block inside its "SOUN" block with the
// 8 bytes that follow it; the file is positioned at the "SOUN" block.
bool ReadSoundGlobOnce(Engine& e, int32_t n, int64_t at) {
  IndexState& x = e.index;
  const int32_t h = x.mainHandle;
  // The outer block id is skipped unchecked; only the outer size is used, to bound the inner
  // block.
  PF_ReadLongLE(e, h);
  const int32_t outer = static_cast<int32_t>(PF_ReadLongBE(e, h));
  if (PF_Failed(e, h)) return false;
  const uint32_t id = PF_ReadLongLE(e, h);
  const int32_t size = static_cast<int32_t>(PF_ReadLongBE(e, h));
  if (PF_Failed(e, h)) return false;
  // For example, with at = 1000 and an inner size of 200, the outer size must be at least 208 and
  // bytes up to 1216 must lie within the file.
  if (size < 8 || size > kMaxGlobSize - 8 || outer < size + 8 || at + 16 + size > x.dataFileSize)
    ReportError(e, "sound %d in '%s': its '%s' block of %ld bytes does not fit its sound block of %ld bytes", n,
                PF_Path(e, h), blockIdText(e, id), size, outer);
  {
    ErrorContext ctx(e, 19);
    // The glob starts at the inner block (at + 8) and takes size + 8 bytes; ReadGlobSizeFromData
    // and QL_QueueGlob use the same span.
    PF_Seek(e, h, static_cast<int32_t>(at + 8), 0);
    uint8_t* p = AllocateGlob(e, kGlobSound, n, size + 8);
    PF_Read(e, h, p, size + 8);
  }
  // The partly filled glob is freed so that the next attempt allocates and reads it again from the
  // start.
  if (PF_Failed(e, h)) {
    NukeGlob(e, kGlobSound, n);
    return false;
  }
  return true;
}

// One attempt at reading glob (type, n) at area + offset; false on a short read.
bool ReadGlobOnce(Engine& e, int32_t type, int32_t n, int32_t room, int32_t offset) {
  IndexState& x = e.index;
  GlobTypeRecord& t = e.globs.types[type];
  const int32_t area = OpenRoom(e, room);
  const int32_t h = x.mainHandle;
  // Clearing the failure flag makes PF_Failed reflect only this attempt's reads.
  PF_ClearFailed(e, h);
  // The position is computed in 64 bits so that area + offset cannot wrap before the bounds check.
  const int64_t at = static_cast<int64_t>(area) + offset;
  if (area < 0 || offset < 0 || at + 8 > x.dataFileSize)
    ReportError(e, "%s %d lies outside '%s' (area %ld + offset %ld, file size %ld)", t.name, n, PF_Path(e, h), area,
                offset, static_cast<int32_t>(x.dataFileSize));
  PF_Seek(e, h, static_cast<int32_t>(at), 0);
  if (type == kGlobSound) return ReadSoundGlobOnce(e, n, at);
  const uint32_t id = PF_ReadLongLE(e, h);
  if (PF_Failed(e, h)) return false;
  // A wrong block id is fatal and is not treated as a short read, so it is never retried.
  if (id != t.id) ReportError(e, "%s %d not in room %d at %ld+%ld", t.name, n, room, area, offset);
  const int32_t size = static_cast<int32_t>(PF_ReadLongBE(e, h));
  if (PF_Failed(e, h)) return false;
  if (size < 8 || size > kMaxGlobSize || at + size > x.dataFileSize)
    ReportError(e, "%s %d in '%s' at %ld+%ld has size %ld, outside the file", t.name, n, PF_Path(e, h), area, offset,
                size);
  // A directory size of -1 means the size is unknown, and it is accepted as read from the file.
  if (t.globSize[n] != -1 && t.globSize[n] != size)
    ReportError(e, "%s %d in '%s' at %ld+%ld has size %ld, its directory says %ld", t.name, n, PF_Path(e, h), area,
                offset, size, t.globSize[n]);
  {
    ErrorContext ctx(e, 19);
    // The read goes back to the block start so the glob includes its 8-byte header.
    PF_Seek(e, h, static_cast<int32_t>(at), 0);
    uint8_t* p = AllocateGlob(e, type, n, size);
    PF_Read(e, h, p, size);
  }
  if (PF_Failed(e, h)) {
    NukeGlob(e, type, n);  // "Failed to load %s %d, trying again."
    return false;
  }
  return true;
}

}  // namespace

int32_t ReadGlob(Engine& e, int32_t type, int32_t n) {
  IndexState& x = e.index;
  ServiceMixer(e);
  PrequeueBeforeLoad(e);
  GlobTypeRecord& t = e.globs.types[type];
  if (e.settings.showGlobLoads) {
    const std::string text = Format("Loading %s %d", t.name, n);
    e.platform->SetTitle(text);
    if (e.settings.stopOnGlobLoads) ShowMessageBoxText(e, text);
  }
  // A room of 0 marks a glob that is not defined in the directories.
  const int32_t room = GetGlobDisk(e, type, n);
  if (room == 0 || n >= t.count) ReportError(e, "%s %d undefined", t.name, n);
  const int32_t offset = t.diskOffset[n];
  // An offset of -1 means the glob is not in the data; nothing is loaded and 0 is returned.
  if (offset == -1) return 0;
  // -1 marks the setting as not yet read, so the setting is fetched only once.
  if (x.loadGlobWarning < 0) x.loadGlobWarning = GetSettingNumber(e, keys::LoadGlobWarning);
  if (x.loadGlobWarning) {
    const uint32_t until = ClockNow(e) + 1000;
    // This waits one second of engine clock, ending early if the clock is paused. The signed
    // difference keeps the comparison right when the millisecond counter wraps.
    while (static_cast<int32_t>(until - ClockNow(e)) > 0 && !e.clock.paused)
      e.platform->WaitUntil(e.platform->Milliseconds() + (until - ClockNow(e)));
  }
  // Each round makes kLoadAttempts tries; the loop leaves only by a successful read or by the
  // fatal report after a refused dialog.
  for (;;) {
    for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
      if (ReadGlobOnce(e, type, n, room, offset)) {
        e.frame.globLoadCount = 0;
        ++x.loadsFromDisk;
        if (e.settings.showGlobLoads) e.platform->SetTitle(Format("Loaded %s %d", t.name, n));
        return 1;
      }
    }
    const std::string path = PF_Path(e, x.mainHandle);
    const std::string what = Format("%s (%s %d)", path, blockIdText(e, t.id), n);
    // "No" (the headless answer) ends the program instead of asking forever.
    if (!ShowMessageDialog(e, kDlgFileRead, what, 0))
      ReportError(e, "Cannot read %s %d from '%s'", t.name, n, path);
  }
}

int32_t ReadGlobSizeFromData(Engine& e, int32_t type, int32_t n) {
  IndexState& x = e.index;
  GlobTypeRecord& t = e.globs.types[type];
  const int32_t room = GetGlobDisk(e, type, n);
  const int32_t offset = t.diskOffset[n];
  const int32_t area = OpenRoom(e, room);
  const int32_t h = x.mainHandle;
  const int64_t at = static_cast<int64_t>(area) + offset;
  // 16 bytes are required because a sound needs both its outer and its inner header.
  if (area < 0 || offset < 0 || at + 16 > x.dataFileSize)
    ReportError(e, "%s %d lies outside '%s' (area %ld + offset %ld, file size %ld)", t.name, n, PF_Path(e, h), area,
                offset, static_cast<int32_t>(x.dataFileSize));
  PF_Seek(e, h, static_cast<int32_t>(at), 0);
  if (type == kGlobSound) {
    // For a sound, the outer id, the outer size and the inner id (12 bytes) are skipped, and the
    // inner size plus 8 is returned, matching the span ReadSoundGlobOnce reads. The result is not
    // range-checked here.
    PF_Seek(e, h, 12, 1);
    return static_cast<int32_t>(PF_ReadLongBE(e, h) + 8);
  }
  if (PF_ReadLongLE(e, h) != t.id) ReportError(e, "%s %d not in room %d at %ld+%ld", t.name, n, room, area, offset);
  return static_cast<int32_t>(PF_ReadLongBE(e, h));
}

// --- the room-name list ---

namespace {

// The records of the room-name list (temp glob 7 holds the whole "RNAM" block).
const uint8_t* RoomNameRecords(Engine& e, int32_t& size) {
  size = 0;
  if (!e.index.maximaRead) return nullptr;
  const uint8_t* p = GetRawGlobAddr(e, kGlobTemp, 7);
  if (!p) return nullptr;
  size = GetGlobHeapSize(e, kGlobTemp, 7) - 8;
  return size > 0 ? p + 8 : nullptr;
}

}  // namespace

namespace {

// Calls fn(number, name) for each record until it returns true; returns that record's number, or -1.
template <class F>
int32_t FindRoomRecord(Engine& e, F&& fn) {
  int32_t size = 0;
  const uint8_t* p = RoomNameRecords(e, size);
  int32_t pos = 0;
  while (p && pos + 2 <= size) {
    const int32_t number = ReadLE16(p + pos);
    if (number == 0) break;
    pos += 2;
    const int32_t start = pos;
    while (pos < size && p[pos]) ++pos;
    if (fn(number, std::string_view(reinterpret_cast<const char*>(p + start), static_cast<size_t>(pos - start))))
      return number;
    ++pos;
  }
  return -1;
}

}  // namespace

// Returns an empty string when no record has this number.
std::string RoomName(Engine& e, int32_t room) {
  std::string name;
  FindRoomRecord(e, [&](int32_t number, std::string_view entry) {
    if (number != room) return false;
    name = entry;
    return true;
  });
  return name;
}

// The first matching record in list order wins, and -1 means no match. An empty name matches the
// first record.
int32_t RoomNumberByName(Engine& e, const std::string& name) {
  // The given text against as many first characters of each name as it has.
  return FindRoomRecord(e, [&](int32_t, std::string_view entry) { return entry.substr(0, name.size()) == name; });
}

}  // namespace qm
