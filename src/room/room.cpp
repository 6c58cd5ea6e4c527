/*
 * Builds the current room's tables once its globs are loaded. SetUpRoomObjects fills the object
 * rows in three passes: code blocks set each row's number, image blocks are then matched to rows
 * by that number, and last each row is filled from its code header. MakeMaskBuffer sizes the mask
 * planes from the z-plane count in RMIH. BuildScaleTable fills one byte per screen row.
 */
#include "room/room.h"

#include "core/engine.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "resources/globs.h"
#include "room/objects.h"

namespace qm {

namespace {

constexpr int32_t kScaleRows = 480;

// A missing block gives offset 0.
int32_t Offset(const uint8_t* glob, const uint8_t* block) { return block ? static_cast<int32_t>(block - glob) : 0; }

}  // namespace

int32_t LocalScriptOffset(Engine& e, int32_t script) {
  // Scripts outside the local range give 0, as a room without that script does.
  if (script < kFirstGlobalLocalScript || script >= kFirstGlobalLocalScript + kLocalScriptCount) return 0;
  return e.room.localScripts[script - kFirstGlobalLocalScript];
}

void BuildScaleTable(Engine& e, int32_t slot, int32_t s1, int32_t y1, int32_t s2, int32_t y2) {
  uint8_t* table = AllocateGlob(e, kGlobScaleTable, slot, kScaleRows);
  if (y1 == y2) return;  // the bytes stay as allocated
  // acc stays (y - y1)(s2 - s1), kept in 64 bits. With s1 100 at y1 0 and s2 200 at y2 100: row 1
  // gives 100 + 100/100 = 101, and row 100 gives 200. The division truncates toward zero.
  int64_t acc = static_cast<int64_t>(y1) * (s1 - s2);
  for (int32_t y = 0; y < kScaleRows; ++y) {
    int64_t v = s1 + acc / (y2 - y1);
    table[y] = static_cast<uint8_t>(v < 1 ? 1 : v > 255 ? 255 : v);
    acc += s2 - s1;
  }
}

void MakeMaskBuffer(Engine& e) {
  RoomState& r = e.room;
  const uint8_t* image = GetGlobAddr(e, kGlobRoomImage, r.roomResource);
  const uint8_t* rmih = image ? findBlock(e, ID_RMIH, image) : nullptr;
  int32_t zplanes = 0;
  if (rmih) {
    if (BlockSize(rmih) < 10) ReportError(e, "RMIH of room %d holds %ld bytes, needs 2", r.roomResource,
                                          static_cast<int32_t>(BlockSize(rmih)) - 8);
    zplanes = ReadLE16(rmih + 8);
  }
  // The plane table holds the text mask plane and three z-planes.
  if (zplanes > kMaxPlanes - 1)
    ReportError(e, "Room %d has %d z-planes, at most %d", r.roomResource, zplanes, kMaxPlanes - 1);
  r.planeCount = zplanes + 1;
  // At 80 bytes a row, a 200-row room gives planes of 16320 bytes, so plane 2 starts at 32640.
  const int32_t planeSize = r.height * 80 + 320;
  uint8_t* mask = AllocateGlob(e, kGlobBuffer, 9, r.planeCount * planeSize);
  QM_FILL(e, mask, 0, static_cast<size_t>(r.planeCount * planeSize));
  for (int32_t p = 0; p < kMaxPlanes; ++p) r.planeStarts[p] = p * planeSize;
}

void SetUpRoomObjects(Engine& e) {
  RoomState& r = e.room;
  const int32_t n = r.roomResource;
  const uint8_t* room = GetGlobAddr(e, kGlobRoom, n);
  const uint8_t* rmhd = findBlock(e, ID_RMHD, room);
  const int32_t count = ReadLE16(rmhd + 12);
  // Rows start at 1, so row 0 is never filled here.
  if (count > ObjectRowCount(e) - 1) ReportError(e, "More than %d objects in room %d", ObjectRowCount(e) - 1, n);
  r.objectCount = count;
  ObjectRow* rows = ObjectRows(e);
  for (int32_t j = 1; j <= count; ++j) {
    const uint8_t* obcd = findBlock(e, ID_OBCD, j == 1 ? room : nullptr);
    if (!obcd) ReportError(e, "Room %d missing object code block(s)", n);
    rows[j] = ObjectRow{};
    rows[j].codePos = Offset(room, obcd);
    const uint8_t* cdhd = findInnerBlock(e, ID_CDHD, obcd);
    if (!cdhd) ReportError(e, "Object code %d of room %d has no CDHD", j, n);
    if (BlockSize(cdhd) < 10) ReportError(e, "CDHD of room %d holds %ld bytes, needs 2", n,
                                          static_cast<int32_t>(BlockSize(cdhd)) - 8);
    rows[j].number = ReadLE16(cdhd + 8);
  }
  for (int32_t k = 1; k <= count; ++k) {
    const uint8_t* obim = findBlock(e, ID_OBIM, k == 1 ? room : nullptr);
    if (!obim) ReportError(e, "Room %d missing object image block(s)", n);
    const uint8_t* imhd = findInnerBlock(e, ID_IMHD, obim);
    // Fifteen bytes are needed so that the flag byte at offset 14 lies inside the block.
    if (!imhd || BlockSize(imhd) < 15) ReportError(e, "Object image %d of room %d has no full IMHD", k, n);
    const int32_t number = ReadLE16(imhd + 8);
    // Every row with this number takes the image. An image whose number no row has is ignored.
    for (int32_t j = 1; j <= count; ++j) {
      if (rows[j].number != number) continue;
      rows[j].imagePos = Offset(room, obim);
      if (imhd[8 + 6] & 1) rows[j].flags |= 1;
    }
  }
  for (int32_t j = 1; j <= count; ++j) {
    // The code header is found again from the stored offset, and the row is completed only after
    // the image pass has set imagePos and the flag.
    const uint8_t* cdhd = findInnerBlock(e, ID_CDHD, room + rows[j].codePos);
    FillRowFromCodeHeader(e, rows[j], cdhd);
    rows[j].flobject = 0;
  }
}

}  // namespace qm
