/*
 * Keeps the per-object master tables (room, state, owner, class bits) and the current room's
 * object rows, and answers where an object is and where its code, verbs and walk-to point lie.
 * WhereIsObject is the hub: it reads the owner table, then scans the room rows for room-owned
 * objects or the inventory list otherwise. GetObjectCodeLocation turns that answer into a glob
 * type, number and offset, which GetObjectCodeBase and FindVerbEntry build on. PickUpObject and
 * MakeFlobject copy an object's blocks out of a room glob into inventory or flobject globs,
 * pinning both globs with StuckGlob during the copy. Room rows run from 1 to e.room.objectCount;
 * every row scan here starts at 1 except SetFlobjectKeep's.
 */
#include "room/objects.h"

#include <cstdlib>
#include <cstring>

#include "core/engine.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "resources/globs.h"
#include "resources/tables.h"

namespace qm {

namespace {

// Valid object numbers run from 0 to ObjectCount-1; CheckRange reports any other with `message`,
// which carries the number.
void CheckObject(Engine& e, const char* message, int32_t obj) { CheckRange(e, message, obj, 0, ObjectCount(e) - 1); }

// A block's payload must hold `need` bytes.
void NeedPayload(Engine& e, const uint8_t* block, int32_t need, const char* what, int32_t number) {
  // Block sizes include the 8-byte id-and-size header, so the payload is the size less 8; e.g. a
  // 20-byte CDHD has a 12-byte payload and fails a need of 17.
  if (static_cast<int32_t>(BlockSize(block)) - 8 < need)
    ReportError(e, "%s of object %d holds %ld bytes, needs %d", blockIdText(e, BlockId(block)), number,
                static_cast<int32_t>(BlockSize(block)) - 8, need);
}

}  // namespace

ObjectRow* ObjectRows(Engine& e) { return reinterpret_cast<ObjectRow*>(e.index.objects); }
// ObjectRowCount bounds row numbers in the room table, while ObjectCount bounds object numbers in
// the master tables.
int32_t ObjectRowCount(Engine& e) { return e.index.maxima[kMaxRoomObjects]; }
int32_t ObjectCount(Engine& e) { return e.index.maxima[kMaxObjects]; }

int32_t getRoom(Engine& e, int32_t obj) {
  CheckObject(e, "object %d out of range in getRoom", obj);
  return e.index.objectRoom[obj];
}
int32_t getState(Engine& e, int32_t obj) {
  CheckObject(e, "object %d out of range in getState", obj);
  return e.index.objectState[obj];
}
void putState(Engine& e, int32_t obj, int32_t state) {
  CheckObject(e, "object %d out of range in putState", obj);
  // States are stored as one byte, hence the 0..255 check before the narrowing cast.
  CheckRange(e, "state %d out of range in putState", state, 0, 255);
  e.index.objectState[obj] = static_cast<uint8_t>(state);
}
int32_t getOwner(Engine& e, int32_t obj) {
  CheckObject(e, "object %d out of range in getOwner", obj);
  return e.index.objectOwner[obj];
}
void putOwner(Engine& e, int32_t obj, int32_t owner) {
  CheckObject(e, "object %d out of range in putOwner", obj);
  // Owners are limited to 0..15 before being stored as a byte.
  CheckRange(e, "owner %d out of range in putOwner", owner, 0, 15);
  e.index.objectOwner[obj] = static_cast<uint8_t>(owner);
}
int32_t getClass(Engine& e, int32_t obj, int32_t k) {
  CheckObject(e, "object %d out of range in getClass", obj);
  // k of -1 returns the whole 32-bit class mask; otherwise the low 7 bits of k pick class 1..32
  // and the result is that bit, 0 or 1, e.g. k = 131 masks to 3 and reads bit 2.
  if (k == -1) return static_cast<int32_t>(e.index.objectClass[obj]);
  const int32_t c = k & 127;
  CheckRange(e, "class %d out of range in getClass", c, 1, 32);
  return (e.index.objectClass[obj] >> (c - 1)) & 1;
}
void putClass(Engine& e, int32_t obj, int32_t k, int32_t on) {
  CheckObject(e, "object %d out of range in putClass", obj);
  const int32_t c = k & 127;
  CheckRange(e, "class %d out of range in putClass", c, 1, 32);
  // Class c maps to bit c-1, so class 1 is bit 0 and class 32 is bit 31; bit 7 of k is dropped by
  // the mask, so 133 sets or clears the same bit as 5.
  const uint32_t bit = 1u << (c - 1);
  if (on) {
    e.index.objectClass[obj] |= bit;
  } else {
    e.index.objectClass[obj] &= ~bit;
  }
}

int32_t FindObjectRow(Engine& e, int32_t obj) {
  ObjectRow* rows = ObjectRows(e);
  // Scans rows 1..objectCount upward and returns the first row holding obj, or -1; row 0 is never
  // matched.
  for (int32_t r = 1; r <= e.room.objectCount; ++r)
    if (rows[r].number == obj) return r;
  return -1;
}

void EmptyInventory(Engine& e) {
  // A null inventory table is left alone.
  if (e.index.inventoryObjects) ClearTable(e, e.index.inventoryObjects);
}

int32_t FindInventorySlot(Engine& e, int32_t obj) {
  // Slot 0 marks no object: object 0 is never in the inventory.
  if (obj == 0) return -1;
  // Scans every inventory slot, slot 0 included, and returns the first match.
  for (int32_t i = 0; i < e.index.maxima[kMaxInventory]; ++i)
    if (e.index.inventoryObjects[i] == obj) return i;
  return -1;
}

int32_t WhereIsObject(Engine& e, int32_t obj) {
  // Unlike the accessors above, an out-of-range number returns -1 instead of reporting an error.
  if (obj < 0 || obj >= ObjectCount(e)) return -1;
  // Room-owned objects are looked up by scanning rows downward, so if two rows hold the same
  // number the higher row decides; a row with a flobject gives 4, otherwise 1.
  if (e.index.objectOwner[obj] == kObjectOwnerRoom) {
    ObjectRow* rows = ObjectRows(e);
    for (int32_t r = e.room.objectCount; r >= 1; --r)
      if (rows[r].number == obj) return rows[r].flobject ? 4 : 1;
    return -1;
  }
  // Any other owner counts as held only if the object actually sits in an inventory slot.
  return FindInventorySlot(e, obj) >= 0 ? 0 : -1;
}

bool GetObjectCodeLocation(Engine& e, int32_t obj, int32_t& type, int32_t& number, int32_t& offset) {
  switch (WhereIsObject(e, obj)) {
    // The code lies inside the current room glob at the row's codePos.
    case 1: {
      const ObjectRow& row = ObjectRows(e)[FindObjectRow(e, obj)];
      type = kGlobRoom;
      number = e.room.roomResource;
      offset = row.codePos;
      return true;
    }
    case 4: {
      ObjectRow* rows = ObjectRows(e);
      // The search runs downward like WhereIsObject so it finds the same row; the flobject glob's
      // 8-byte header puts the copied OBCD at offset 8.
      for (int32_t r = e.room.objectCount; r >= 1; --r) {
        if (rows[r].number != obj) continue;
        type = kGlobFlobject;
        number = rows[r].flobject;
        offset = 8;
        return true;
      }
      return false;
    }
    case 0:
      // The inventory glob is the OBCD copy itself, so its offset is 0.
      type = kGlobInventory;
      number = FindInventorySlot(e, obj);
      offset = 0;
      // Requiring number >= 1 turns both a missing slot (-1) and slot 0 into failure.
      return number >= 1;
    default:
      return false;
  }
}

const uint8_t* GetObjectCodeBase(Engine& e, int32_t obj) {
  int32_t type, number, offset;
  // Null comes back when the object has no code location or its glob is not loaded.
  if (!GetObjectCodeLocation(e, obj, type, number, offset)) return nullptr;
  const uint8_t* glob = GetGlobAddr(e, type, number);
  if (!glob) return nullptr;
  const int32_t size = GetGlobHeapSize(e, type, number);
  // A full block header must fit at offset and the block's stated size must stay inside the glob;
  // widening to 64 bits keeps that comparison with the signed remaining size exact.
  if (offset < 0 || offset > size - 8 || static_cast<int64_t>(BlockSize(glob + offset)) > size - offset)
    ReportError(e, "Code of object %d lies outside its glob (%s %d at %d)", obj, GlobTypeName(e, type), number, offset);
  return glob + offset;
}

int32_t GetObjectCodeOffset(Engine& e, int32_t obj) {
  int32_t type, number, offset;
  // Inventory code and objects with no location report 0; room and flobject code report their
  // offset within their glob.
  if (!GetObjectCodeLocation(e, obj, type, number, offset) || type == kGlobInventory) return 0;
  return offset;
}

int32_t FindVerbEntry(Engine& e, int32_t obj, int32_t verb) {
  // Returns the offset of verb's script from the start of the object's code block, or 0 when the
  // object is nowhere or has no entry for the verb.
  if (WhereIsObject(e, obj) == -1) return 0;
  const uint8_t* base = GetObjectCodeBase(e, obj);
  if (!base) return 0;
  const uint8_t* verbs = findInnerBlock(e, ID_VERB, base);
  if (!verbs) ReportError(e, "No verb block in object %d", obj);
  const uint8_t* end = verbs + BlockSize(verbs);
  const uint32_t codeSize = BlockSize(base);
  // The entries must lie in the block and the code they name in the object's code.
  for (const uint8_t* p = verbs + 8; p + 3 <= end; p += 3) {
    if (p[0] == 0) return 0;
    if (p[0] == verb || p[0] == 255) {
      // The stored offset is relative to the VERB block; adding that block's distance from base
      // makes it relative to the code block, e.g. VERB at base+40 storing 0x30 gives 88.
      const int32_t offset = ReadLE16(p + 1) + static_cast<int32_t>(verbs - base);
      // Offsets below 8 would land in the code block's own header.
      if (offset < 8 || static_cast<uint32_t>(offset) >= codeSize)
        ReportError(e, "Verb %d of object %d points outside its code (%d)", p[0], obj, offset);
      return offset;
    }
  }
  return 0;
}

void GetWalkToPoint(Engine& e, int32_t obj, int32_t& x, int32_t& y, int32_t& dir) {
  const int32_t r = FindObjectRow(e, obj);
  if (r < 0) {
    x = y = dir = 0;
    return;
  }
  const ObjectRow row = ObjectRows(e)[r];
  const int32_t state = getState(e, obj);
  // State 0 uses the state-1 walk-to point.
  const int32_t s = state == 0 ? 1 : state;
  // Rows keep positions in 8-pixel units (FillRowFromCodeHeader divides by 8), so this scales back
  // to pixels, e.g. x 12 gives 96.
  x = row.x * 8;
  y = row.y * 8;
  // Only the low two bits of actorDir are kept as the direction.
  dir = row.actorDir & 3;
  const uint8_t* obim = nullptr;
  // A flobject glob holds an 8-byte header, then the OBCD copy, then the OBIM copy, so the image
  // is taken as the block after the code block, and only if it is an OBIM that fits in the glob.
  if (row.flobject) {
    if (const uint8_t* f = GetGlobAddr(e, kGlobFlobject, row.flobject)) {
      const int32_t size = GetGlobHeapSize(e, kGlobFlobject, row.flobject);
      // size >= 16 keeps size - 16 from going negative before the unsigned cast, and the bound
      // leaves 8 bytes after the code block for the next block's header.
      if (size >= 16 && BlockSize(f + 8) <= static_cast<uint32_t>(size - 16)) {
        const uint8_t* after = f + 8 + BlockSize(f + 8);
        if (BlockId(after) == ID_OBIM && BlockSize(after) <= static_cast<uint32_t>(f + size - after)) obim = after;
      }
    }
  } else if (row.imagePos) {
    const uint8_t* room = GetGlobAddr(e, kGlobRoom, e.room.roomResource);
    if (room) obim = room + row.imagePos;
  }
  const uint8_t* imhd = obim ? findInnerBlock(e, ID_IMHD, obim) : nullptr;
  if (!imhd) return;
  // The walk-to point of state s lies past the header's fixed fields; a state
  // whose point is not in the block keeps the object's corner.
  const int32_t at = 18 + 4 * (s - 1);
  if (static_cast<int32_t>(BlockSize(imhd)) - 8 < at + 4) return;
  x += ReadLE16s(imhd + 8 + at);
  y += ReadLE16s(imhd + 8 + at + 2);
}

int32_t ObjectDistanceBetweenPoints(int32_t x1, int32_t y1, int32_t s1, int32_t x2, int32_t y2, int32_t s2) {
  // Takes the larger of the two axis gaps, times 255, over the mean of the two scales, all in 64
  // bits so the product cannot overflow; e.g. gaps 30 and 10 at scales 128 and 128 give 7650 / 128
  // = 59.
  const int64_t dx = std::llabs(static_cast<int64_t>(x1) - x2), dy = std::llabs(static_cast<int64_t>(y1) - y2);
  const int64_t d = (dx > dy ? dx : dy) * 255;
  int64_t mean = (static_cast<int64_t>(s1) + s2) / 2;
  if (mean < 1) mean = 1;  // two scales of 0 would divide by zero
  return static_cast<int32_t>(d / mean);
}

void RefreshObjectStates(Engine& e) {
  ObjectRow* rows = ObjectRows(e);
  for (int32_t r = 1; r <= e.room.objectCount; ++r) {
    const int32_t n = rows[r].number;
    // Rows whose number is outside the master table get state 0.
    rows[r].state = n >= 0 && n < ObjectCount(e) ? e.index.objectState[n] : 0;
  }
}

int32_t ObjectsInRoom(Engine& e, int32_t* out, int32_t capacity) {
  int32_t n = 0;
  ObjectRow* rows = ObjectRows(e);
  // Emptied rows are included, so their 0 numbers appear in the output.
  for (int32_t r = 1; r <= e.room.objectCount && n < capacity; ++r) out[n++] = rows[r].number;
  return n;
}

void FillRowFromCodeHeader(Engine& e, ObjectRow& row, const uint8_t* cdhd) {
  // The payload must hold 17 bytes because the direction is read from byte 16.
  NeedPayload(e, cdhd, 17, "CDHD", row.number);
  const uint8_t* p = cdhd + 8;
  row.number = ReadLE16(p);
  // Position and size are stored in pixels and kept in 8-pixel units, with division truncating
  // toward zero for negatives.
  row.x = ReadLE16s(p + 2) / 8;
  row.y = ReadLE16s(p + 4) / 8;
  row.width = ReadLE16s(p + 6) / 8;
  row.height = ReadLE16s(p + 8) / 8;
  // A parent state byte of 128 maps to 16, others are multiplied by 16, e.g. 2 gives 32.
  row.parentState = p[10] == 128 ? 16 : p[10] * 16;
  row.parent = p[11];
  row.actorDir = p[16];
}

void SetFlobjectKeep(Engine& e, int32_t obj, int32_t on) {
  ObjectRow* rows = ObjectRows(e);
  // Unlike the other row scans this one includes row 0; only the first matching row changes, and
  // an unmatched object is ignored.
  for (int32_t r = 0; r <= e.room.objectCount; ++r) {
    if (rows[r].number != obj) continue;
    rows[r].flags = on ? (rows[r].flags | kObjectKeepFlag) : (rows[r].flags & ~kObjectKeepFlag);
    return;
  }
}

namespace {

// The room's object blocks: the next "OBCD" (or "OBIM") whose header names `obj`.
const uint8_t* FindObjectBlock(Engine& e, const uint8_t* room, uint32_t blockId, uint32_t headerId, int32_t obj,
                               int32_t count, const char* missing, int32_t roomNumber) {
  for (int32_t k = 0; k < count; ++k) {
    // The first findBlock call starts at the room and later ones pass null to continue from the
    // previous match, so iteration k examines the k-th block of that id.
    const uint8_t* b = findBlock(e, blockId, k == 0 ? room : nullptr);
    if (!b) ReportError(e, missing, roomNumber);
    const uint8_t* h = findInnerBlock(e, headerId, b);
    // A header must carry at least 2 payload bytes (10 in all) for its object number to be read.
    if (h && BlockSize(h) >= 10 && ReadLE16(h + 8) == obj) return b;
  }
  return nullptr;
}

int32_t RoomObjectCount(Engine& e, const uint8_t* room) {
  const uint8_t* rmhd = findBlock(e, ID_RMHD, room);
  if (!rmhd) ReportError(e, "Can't find ID_RMHD");
  if (BlockSize(rmhd) < 14) ReportError(e, "RMHD of room %d holds %ld bytes, needs 6", e.room.roomResource,
                                        static_cast<int32_t>(BlockSize(rmhd)) - 8);
  // The room's object count is the 16-bit field at payload offset 4 of RMHD, hence the 14-byte
  // minimum.
  return ReadLE16(rmhd + 12);
}

}  // namespace

void PickUpObject(Engine& e, int32_t obj, int32_t room) {
  CheckObject(e, "object %d out of range(1)", obj);
  const int32_t count = e.index.maxima[kMaxInventory];
  int32_t slot = -1;
  // Free slots are searched from 1 up; slot 0 stays unused, matching FindInventorySlot's refusal
  // of object 0 and GetObjectCodeLocation's refusal of slot 0.
  for (int32_t i = 1; i < count; ++i)
    if (e.index.inventoryObjects[i] == 0) {
      slot = i;
      break;
    }
  if (slot < 0) ReportError(e, "Inventory full, %d max items", count);
  if (WhereIsObject(e, obj) == 4) {
    const ObjectRow& row = ObjectRows(e)[FindObjectRow(e, obj)];
    const int32_t f = row.flobject;
    // A flobject's inventory copy is its OBCD, the block after the flobject glob's 8-byte header,
    // sized by that block's own size.
    const int32_t size = static_cast<int32_t>(BlockSize(GetGlobAddr(e, kGlobFlobject, f) + 8));
    e.index.inventoryObjects[slot] = obj;
    AllocateGlob(e, kGlobInventory, slot, size);
    // Both globs are pinned with StuckGlob for the copy, and their addresses are looked up only
    // after AllocateGlob.
    StuckGlob a(e, kGlobInventory, slot), b(e, kGlobFlobject, f);
    QM_COPY(e, GetGlobAddr(e, kGlobInventory, slot), GetGlobAddr(e, kGlobFlobject, f) + 8, static_cast<size_t>(size));
    return;
  }
  // For an object in a room, the room glob must be loaded and its code blocks are scanned for a
  // CDHD naming obj.
  CheckGlob(e, "Load glob:", kGlobRoom, room);
  const uint8_t* r = GetGlobAddr(e, kGlobRoom, room);
  const int32_t n = RoomObjectCount(e, r);
  if (n == 0) ReportError(e, "No object found in room %d", room);
  if (n > ObjectRowCount(e)) ReportError(e, "b) More than %d objects in room %d", ObjectRowCount(e), room);
  const uint8_t* obcd = FindObjectBlock(e, r, ID_OBCD, ID_CDHD, obj, n, "Not enough code blocks in room %d", room);
  if (!obcd) ReportError(e, "Object %d not found in room %d", obj, room);
  // The OBCD is kept as an offset into the room glob, not a pointer, across the allocation below.
  const int32_t offset = static_cast<int32_t>(obcd - r);
  const int32_t size = static_cast<int32_t>(BlockSize(obcd));
  e.index.inventoryObjects[slot] = obj;
  AllocateGlob(e, kGlobInventory, slot, size);
  StuckGlob a(e, kGlobInventory, slot), b(e, kGlobRoom, room);
  QM_COPY(e, GetGlobAddr(e, kGlobInventory, slot), GetGlobAddr(e, kGlobRoom, room) + offset, static_cast<size_t>(size));
}

int32_t MakeFlobject(Engine& e, int32_t obj, int32_t row) {
  CheckObject(e, "object %d out of range(2)", obj);
  if (row == -1) {
    // With row -1, an object that already has a room row returns that row without copying
    // anything.
    const int32_t existing = FindObjectRow(e, obj);
    if (existing >= 0) return existing;
  }
  for (int32_t i = 0; i < e.room.savedFlobjectCount; ++i)
    if (e.room.savedFlobjects[i].number == obj) return i;
  const int32_t room = getRoom(e, obj);
  CheckGlob(e, "Load glob:", kGlobRoom, room);
  const uint8_t* r = GetGlobAddr(e, kGlobRoom, room);
  const int32_t n = RoomObjectCount(e, r);
  if (n == 0) ReportError(e, "No objects found in room %d", room);
  if (n > ObjectRowCount(e)) ReportError(e, "c) More than %d objects in room %d", ObjectRowCount(e), room);
  const uint8_t* obcd =
      FindObjectBlock(e, r, ID_OBCD, ID_CDHD, obj, n, "Not enough flobject code blocks in room %d", room);
  if (!obcd) ReportError(e, "Object %d code not found in room %d", obj, room);
  const uint8_t* obim =
      FindObjectBlock(e, r, ID_OBIM, ID_IMHD, obj, n, "Not enough flobject image blocks in room %d", room);
  if (!obim) ReportError(e, "Object %d image not found in room %d", obj, room);
  const int32_t codeOffset = static_cast<int32_t>(obcd - r), imageOffset = static_cast<int32_t>(obim - r);
  const int32_t codeSize = static_cast<int32_t>(BlockSize(obcd)), imageSize = static_cast<int32_t>(BlockSize(obim));
  const uint8_t* imhd = findInnerBlock(e, ID_IMHD, obim);
  // Bit 0 of the IMHD payload byte 6 becomes the row's flag bit 0; a header under 15 bytes gives
  // 0.
  const int32_t imageFlag = imhd && BlockSize(imhd) >= 15 ? (imhd[8 + 6] & 1) : 0;

  ObjectRow* rows = ObjectRows(e);
  if (row == -1) {
    // Row -1 reuses the first emptied row (number 0), else appends one, refusing when objectCount
    // + 1 would reach the row count; e.g. with 50 rows, objectCount 48 can still grow to 49.
    for (int32_t k = 1; k <= e.room.objectCount; ++k)
      if (rows[k].number == 0) {
        row = k;
        break;
      }
    if (row == -1) {
      if (e.room.objectCount + 1 >= ObjectRowCount(e)) ReportError(e, "Too many objects in current room");
      row = ++e.room.objectCount;
    }
  }
  // Rows passed in by the caller must also lie in 1..ObjectRowCount-1.
  CheckRange(e, "Object row %d out of range", row, 1, ObjectRowCount(e) - 1);
  const int32_t count = GlobCount(e, kGlobFlobject);
  int32_t f = -1;
  // Flobject numbers start at 1; the first one with no glob is taken.
  for (int32_t k = 1; k < count; ++k)
    if (!GetRawGlobAddr(e, kGlobFlobject, k)) {
      f = k;
      break;
    }
  if (f < 0) ReportError(e, "Flobject table full, %d max items", count);
  rows = ObjectRows(e);
  rows[row].flobject = f;
  rows[row].flobjectRoom = room;
  // The glob holds an 8-byte BOLF header, then the OBCD and OBIM copies back to back, the layout
  // GetWalkToPoint and GetObjectCodeLocation read; e.g. 200 + 340 + 8 = 548 bytes.
  const int32_t size = codeSize + imageSize + 8;
  AllocateGlob(e, kGlobFlobject, f, size);
  {
    StuckGlob a(e, kGlobFlobject, f), b(e, kGlobRoom, room);
    uint8_t* dst = GetGlobAddr(e, kGlobFlobject, f);
    const uint8_t* src = GetGlobAddr(e, kGlobRoom, room);
    // The id is written little-endian and the size big-endian.
    WriteLE32(dst, ID_BOLF);
    WriteBE32(dst + 4, static_cast<uint32_t>(size));
    QM_COPY(e, dst + 8, src + codeOffset, static_cast<size_t>(codeSize));
    QM_COPY(e, dst + 8 + codeSize, src + imageOffset, static_cast<size_t>(imageSize));
  }
  const uint8_t* src = GetGlobAddr(e, kGlobRoom, room);
  ObjectRow& target = ObjectRows(e)[row];
  // The code header is read from the room glob rather than from the copy.
  const uint8_t* cdhd = findInnerBlock(e, ID_CDHD, src + codeOffset);
  if (cdhd) FillRowFromCodeHeader(e, target, cdhd);
  // number is set after FillRowFromCodeHeader, so obj replaces the header's number; imagePos and
  // codePos are cleared because the object is now found through its flobject.
  target.number = obj;
  target.flags = (target.flags & ~1) | imageFlag;
  target.imagePos = 0;
  target.codePos = 0;
  return row;
}

}  // namespace qm
