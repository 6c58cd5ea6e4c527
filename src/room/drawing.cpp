/*
 * Draws rooms and their objects into the screen's bands and keeps the camera and the dirty ranges.
 * Each band has a front buffer glob (band + 1) and, when it has two, a background glob (band + 5).
 * Pictures are decoded into the background and copied to the front, and z-planes go into the mask
 * buffer glob. DrawRoom picks the whole-picture BMAP or the strip SMAP path, then draws the
 * objects. Strip pictures pass through DrawStrips, which reads currentBand, stripRoom, stripTop
 * and stripHeight set by its caller.
 */
#include "room/drawing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/engine.h"
#include "core/int32.h"
#include "core/sound_calls.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "room/runlength.h"
#include "room/strip_codecs.h"
#include "core/vars.h"

namespace qm {

namespace {

constexpr int32_t kScreenRows = 480;
constexpr int32_t kRoomViewHalf = 320;  // camera x is the centre of the 640 pixels shown
// Index p gives plane p's block id. The plane loops start at 1, so entry 0 is never used as an id.
constexpr uint32_t kZPlaneIds[kMaxPlanes] = {0, ID_ZP01, ID_ZP02, ID_ZP03};

// --- what other layers provide ---
// The talk text on screen: its rectangle, when there is one.
bool TalkTextShown(const Engine& e, Rect& r) { return TalkTextOnScreen(e.text, r.left, r.top, r.right, r.bottom); }
// The room x of the actor the camera follows; a number that names no actor
// leaves the camera where it looks.
int32_t FollowedActorX(Engine& e, int32_t actor) {
  return actor >= 0 && actor < kActors ? e.actors.actors[actor].x : e.screen.cameraX;
}

struct Buffer {
  uint8_t* p = nullptr;
  int64_t size = 0;
};

Buffer BufferGlob(Engine& e, int32_t n) {
  uint8_t* p = GetRawGlobAddr(e, kGlobBuffer, n);
  // A missing glob gives a null pointer and size 0, which every bounds check below then fails.
  return {p, p ? GetGlobHeapSize(e, kGlobBuffer, n) : 0};
}

VirtualScreen& Band(Engine& e, int32_t band) {
  // The band number is checked against kBands before use, so a bad number is reported instead of
  // indexing past the array.
  if (band < 0 || band >= kBands) ReportError(e, "Illegal virtual screen %d", band);
  return e.screen.bands[band];
}

// A band's front and drawing target: the background buffer when the band has
// two, else the front buffer itself.
struct BandBuffers {
  Buffer front, back;
};
BandBuffers BandBuffersOf(Engine& e, int32_t band) {
  const VirtualScreen& vs = e.screen.bands[band];
  BandBuffers b;
  b.front = BufferGlob(e, band + 1);
  // Background and front are buffer globs band + 5 and band + 1, as InitVirtScreen allocates them.
  // A band with one buffer draws straight into its front.
  b.back = vs.twoBuffers ? BufferGlob(e, band + 5) : b.front;
  if (!b.front.p || !b.back.p) ReportError(e, "Screen buffers of virtual screen %d missing", band);
  return b;
}

// The box of width x height bytes at `offset` (pitch 640) must lie inside the buffer.
bool BoxInside(const Buffer& b, int64_t offset, int64_t width, int64_t height) {
  // The last row ends at offset + 640 x (height - 1) + width; for example, a box 8 wide and 10
  // high at offset 0 needs 5768 bytes. A zero height fits anywhere.
  return offset >= 0 && width >= 0 && height >= 0 &&
         (height == 0 || offset + kScreenPitch * (height - 1) + width <= b.size);
}

// CopyBufferBox between two buffers at the same byte offset, checked against both.
void CopyBox(Engine& e, const Buffer& dst, const Buffer& src, int64_t offset, int32_t width, int32_t height) {
  if (width < 1 || width > kScreenPitch || height < 1 || height > kScreenRows)
    ReportError(e, "Invalid dimension (%d,%d) passed to CopyBufferBox()", width, height);
  // Both buffers are checked at the same offset, since the copy uses one offset for both.
  if (!BoxInside(dst, offset, width, height) || !BoxInside(src, offset, width, height))
    ReportError(e, "Screen copy of %d x %d bytes at byte %d outside its buffers", width, height,
                static_cast<int32_t>(offset));
  CopyBufferBox(e, dst.p + offset, src.p + offset, width, height);
}

// An image block found again from its glob, checked to lie inside the glob so
// that the block searches within it stay inside too.
struct Block {
  const uint8_t* p = nullptr;
  int64_t size = 0;
};

// A GlobRef holds only type, number and offset, so the address is taken from the glob again on
// each call. The block's 8-byte header must fit, and its declared size must end inside the glob.
Block ResolveImage(Engine& e, const GlobRef& ref, const char* what, int32_t number) {
  const uint8_t* base = GetRawGlobAddr(e, ref.type, ref.number);
  if (!base) ReportError(e, "%s %d image: %s %d is not in memory", what, number, GlobTypeName(e, ref.type), ref.number);
  const int64_t globSize = GetGlobHeapSize(e, ref.type, ref.number);
  if (ref.offset < 0 || ref.offset + int64_t{8} > globSize)
    ReportError(e, "%s %d image block at offset %d outside %s %d (%d bytes)", what, number, ref.offset,
                GlobTypeName(e, ref.type), ref.number, static_cast<int32_t>(globSize));
  const uint8_t* p = base + ref.offset;
  const int64_t size = BlockSize(p);
  if (size < 8 || size > globSize - ref.offset)
    ReportError(e, "%s %d image block '%s' of %d bytes runs past the end of %s %d", what, number,
                blockIdText(e, BlockId(p)), static_cast<int32_t>(size), GlobTypeName(e, ref.type), ref.number);
  return {p, size};
}

// A strip's data inside its block: the entry for `strip` of the offset table
// after the block header (entries of `entryBytes` bytes), and the bytes from
// there to the block's end.
struct StripData {
  const uint8_t* p = nullptr;
  size_t available = 0;
};

// The strip's data, or nothing when its entry or offset lies outside the block.
std::optional<StripData> FindStrip(const uint8_t* block, int64_t strip, int32_t entryBytes) {
  const int64_t size = BlockSize(block);
  // Each entry sits at 8 + entryBytes x strip; with 4-byte entries, strip 3's offset is at bytes
  // 20-23. The offset counts from the block's start, and the data are allowed to run to the
  // block's end, so the decoders get a byte limit rather than the strip's own length.
  const int64_t entry = 8 + entryBytes * strip;
  if (strip < 0 || entry + entryBytes > size) return std::nullopt;
  // Four-byte entries serve SMAP and two-byte entries serve z-planes and TMSK.
  const int64_t offset = entryBytes == 4 ? ReadLE32(block + entry) : ReadLE16(block + entry);
  if (offset >= size) return std::nullopt;
  return StripData{block + offset, static_cast<size_t>(size - offset)};
}

StripData StripAt(Engine& e, const uint8_t* block, int64_t strip, int32_t entryBytes, const char* what, int32_t number) {
  // The same lookup as FindStrip, but a failure is reported with which of the two checks failed.
  if (const std::optional<StripData> d = FindStrip(block, strip, entryBytes)) return *d;
  const int64_t size = BlockSize(block);
  const int64_t entry = 8 + entryBytes * strip;
  if (strip < 0 || entry + entryBytes > size)
    ReportError(e, "%s %d strip %d: no offset for it in its %s block", what, number, static_cast<int32_t>(strip),
                blockIdText(e, BlockId(block)));
  const int64_t offset = entryBytes == 4 ? ReadLE32(block + entry) : ReadLE16(block + entry);
  ReportError(e, "%s %d strip %d: offset %d outside its %s block (%d bytes)", what, number,
              static_cast<int32_t>(strip), static_cast<int32_t>(offset), blockIdText(e, BlockId(block)),
              static_cast<int32_t>(size));
}

// Whether rows top to top + height - 1 of strip column r of mask plane
// `plane` lie inside the mask buffer.
bool PlaneStripInside(const Engine& e, const Buffer& mask, int32_t plane, int64_t top, int64_t height, int64_t r) {
  // Plane `plane` starts at planeStarts[plane] in the mask buffer. A mask row holds one byte per
  // strip, one bit per pixel, so the rows of column r lie kMaskPitch bytes apart.
  const int64_t start = e.room.planeStarts[plane] + kMaskPitch * top + r;
  const int64_t last = start + kMaskPitch * (height - 1);
  return mask.p && start >= 0 && last < mask.size;
}

uint8_t* PlaneStrip(Engine& e, const Buffer& mask, int32_t plane, int64_t top, int64_t height, int64_t r,
                    const char* what, int32_t number) {
  if (!PlaneStripInside(e, mask, plane, top, height, r))
    ReportError(e, "%s %d strip %d: rows %d to %d of mask plane %d lie outside the mask buffer", what, number,
                static_cast<int32_t>(r), static_cast<int32_t>(top), static_cast<int32_t>(top + height - 1), plane);
  return mask.p + e.room.planeStarts[plane] + kMaskPitch * top + r;
}

int32_t PlaneCount(Engine& e) {
  const int32_t planes = e.room.planeCount;
  // Plane 0 counts as one: a room with only plane 0 has count 1 and gets no z-planes drawn.
  if (planes < 1 || planes > kMaxPlanes)
    ReportError(e, "Room %d has %d mask planes (1 to %d)", e.room.currentRoom, planes, kMaxPlanes);
  return planes;
}

// One strip's z-planes: plane p from the image's "ZP0p" (skipped when absent),
// limited by "TMSK" when the image has one.
void DrawStripPlanes(Engine& e, const Buffer& mask, const uint8_t* const* zplanes, const uint8_t* tmask,
                     int32_t planes, int64_t strip, int64_t r, int64_t top, int64_t height, bool orPlanes,
                     const char* what, int32_t number) {
  StripData t;
  // The TMSK strip is fetched once and shared by every plane; without TMSK, t stays empty and
  // unused.
  if (tmask) t = StripAt(e, tmask, strip, 2, what, number);
  for (int32_t p = 1; p < planes; ++p) {
    if (!zplanes[p]) continue;
    const StripData z = StripAt(e, zplanes[p], strip, 2, what, number);
    // PlaneStrip reports the strip's rows when they fall outside the mask buffer, before anything
    // is decoded.
    uint8_t* dst = PlaneStrip(e, mask, p, top, height, r, what, number);
    StripStatus st;
    // With TMSK the plane is combined with it and orPlanes plays no part; without TMSK, orPlanes
    // chooses between OR-ing into the mask and replacing it.
    if (tmask)
      st = DecodeZPlaneStripMasked(z.p, z.available, t.p, t.available, dst, kMaskPitch, static_cast<int>(height));
    else
      st = DecodeZPlaneStrip(z.p, z.available, dst, kMaskPitch, static_cast<int>(height),
                             orPlanes ? ZPlaneMode::Or : ZPlaneMode::Replace);
    if (st == StripStatus::OutOfData)
      ReportError(e, "%s %d strip %d: data runs past the end of its %s%s block", what, number,
                  static_cast<int32_t>(strip), blockIdText(e, kZPlaneIds[p]), tmask ? " or TMSK" : "");
  }
}

// The planes of eight strips side by side (room strips r..r+7, no "TMSK"),
// as DrawStripPlanes draws them one by one, but a mask row of eight bytes at
// a time. strips[k][0]: the image strip; strips[k][1]: the room strip.
void DrawEightStripsPlanes(Engine& e, const Buffer& mask, const uint8_t* const* zplanes, int32_t planes,
                           const int64_t (*strips)[2], int64_t top, int64_t height, bool orPlanes, const char* what,
                           int32_t number) {
  for (int32_t p = 1; p < planes; ++p) {
    if (!zplanes[p]) continue;
    const uint8_t* data[kZPlaneStripsAtOnce];
    size_t available[kZPlaneStripsAtOnce];
    // A missing offset for any of the eight strips is reported here, before anything of the plane
    // is decoded.
    for (int k = 0; k < kZPlaneStripsAtOnce; ++k) {
      const StripData z = StripAt(e, zplanes[p], strips[k][0], 2, what, number);
      data[k] = z.p;
      available[k] = z.available;
    }
    // Checking the eighth column as well as the first means the rows of all eight consecutive
    // columns lie inside the mask buffer. Only the first column's pointer is decoded into.
    PlaneStrip(e, mask, p, top, height, strips[kZPlaneStripsAtOnce - 1][1], what, number);
    uint8_t* dst = PlaneStrip(e, mask, p, top, height, strips[0][1], what, number);
    if (DecodeZPlaneStrips8(data, available, dst, kMaskPitch, static_cast<int>(height),
                            orPlanes ? ZPlaneMode::Or : ZPlaneMode::Replace) != StripStatus::Ok) {
      // One by one, which names the strip at fault (drawing a plane again changes nothing).
      for (int k = 0; k < kZPlaneStripsAtOnce; ++k)
        DrawStripPlanes(e, mask, zplanes, nullptr, planes, strips[k][0], strips[k][1], top, height, orPlanes, what,
                        number);
    }
  }
}

// Whether DrawStripPlanes draws the strip without a fault: its checks, none
// of them reported.
bool StripPlanesSound(const Engine& e, const Buffer& mask, const uint8_t* const* zplanes, const uint8_t* tmask,
                      int32_t planes, int64_t strip, int64_t r, int64_t top, int64_t height) {
  std::optional<StripData> t;
  // Runs the same lookups as DrawStripPlanes through FindStrip and ZPlaneStripWithin, which report
  // nothing. DrawStrips can therefore defer a strip's planes only when drawing them cannot fault.
  if (tmask && !(t = FindStrip(tmask, strip, 2))) return false;
  for (int32_t p = 1; p < planes; ++p) {
    if (!zplanes[p]) continue;
    const std::optional<StripData> z = FindStrip(zplanes[p], strip, 2);
    if (!z || !PlaneStripInside(e, mask, p, top, height, r)) return false;
    if (!ZPlaneStripWithin(z->p, z->available, static_cast<int>(height))) return false;
    // TMSK is checked against the height once for each plane present; when no plane is present,
    // TMSK is not checked.
    if (t && !ZPlaneStripWithin(t->p, t->available, static_cast<int>(height))) return false;
  }
  return true;
}

// The room's whole-picture "BMAP": decoded into band 0 at the camera, then
// its z-planes.
void DrawRoomBitmap(Engine& e, const GlobRef& image) {
  ScreenState& s = e.screen;
  const VirtualScreen& b0 = s.bands[0];
  const int32_t room = e.room.currentRoom;
  ServiceMixer(e);
  Block img = ResolveImage(e, image, "Room", room);
  const uint8_t* bmap = findInnerBlock(e, ID_BMAP, img.p);
  // Reached only when DrawRoom found BMAP in the same image, so this report needs the image to
  // have changed in between.
  if (!bmap) ReportError(e, "Room %d has no compressed image?", room);
  // The z-planes below are as tall as the band and the mask planes as tall as the room.
  if (b0.height > e.room.height) ReportError(e, "Screen Y size %d > Room height %d", b0.height, e.room.height);
  const BandBuffers bb = BandBuffersOf(e, 0);
  // The picture lands at the camera's first visible strip, kStripWidth x firstStrip bytes into the
  // room-wide background. For example, firstStrip 40 gives offset 320.
  const int64_t offset = int64_t{kStripWidth} * s.firstStrip;
  if (!BoxInside(bb.back, offset, kScreenPitch, b0.height))
    ReportError(e, "Room %d picture at strip %d outside the screen buffer", room, s.firstStrip);
  const int64_t size = BlockSize(bmap);
  if (size > 8 && b0.height > 0) {
    // Byte 8 of the block goes to the decoder apart from the data, which start at byte 9. Each row
    // is 640 pixels wide at a 640-byte pitch.
    const StripStatus st = DecodeBitmapPicture(bmap[8], bmap + 9, static_cast<size_t>(size - 9), bb.back.p + offset,
                                               kScreenPitch, kScreenPitch, b0.height);
    if (st == StripStatus::OutOfData) ReportError(e, "Room %d: data runs past the end of its BMAP block", room);
  }
  ServiceMixer(e);
  // Copies the whole band from background to front and marks it dirty.
  if (b0.height > 0) RestoreBackgroundRect(e, 0, 0, kScreenPitch - 1, b0.height - 1);

  const int32_t planes = PlaneCount(e);
  if (planes <= 1 || b0.height <= 0) return;
  // The image is resolved again before the z-planes, so their blocks are searched in the glob as
  // it is now.
  img = ResolveImage(e, image, "Room", room);
  const uint8_t* zplanes[kMaxPlanes] = {};
  for (int32_t p = 1; p < planes; ++p) zplanes[p] = findInnerBlock(e, kZPlaneIds[p], img.p);
  // stripHeight is left at the band's height after this call.
  s.stripHeight = b0.height;
  const Buffer mask = BufferGlob(e, kMaskBuffer);
  // BMAP z-plane strips are numbered by screen strip i and drawn into room strip firstStrip + i.
  // Room strips outside the room are skipped.
  for (int32_t i = 0; i < kScreenStrips; ++i) {
    const int64_t r = int64_t{s.firstStrip} + i;
    if (r < 0 || r >= kRoomStrips) continue;
    DrawStripPlanes(e, mask, zplanes, nullptr, planes, i, r, 0, b0.height, false, "Room", room);
  }
}

// A row of the room object table, checked against the table's size.
ObjectRow RowAt(Engine& e, int32_t slot) {
  const int32_t rows = e.index.maxima[kMaxRoomObjects];
  if (!e.index.objects || slot < 0 || slot >= rows)
    ReportError(e, "Object row %d outside the room object table (%d rows)", slot, e.index.objects ? rows : 0);
  ObjectRow row;
  // The table is raw bytes, so each row is copied out as a whole ObjectRow.
  std::memcpy(&row, e.index.objects + static_cast<size_t>(slot) * sizeof(ObjectRow), sizeof row);
  return row;
}

int32_t MasterState(Engine& e, int32_t object) {
  const int32_t count = e.index.maxima[kMaxObjects];
  // Both the state table and the object number are checked before the read.
  if (!e.index.objectState || object < 0 || object >= count)
    ReportError(e, "Object %d out of range (room drawing, %d objects)", object, count);
  return e.index.objectState[object];
}

// The object's image block for `state` inside its "OBIM": the flobject
// glob's, or the room glob's at the row's image offset. False when the
// object has no image for the state.
bool FindObjectImage(Engine& e, const ObjectRow& row, int32_t state, GlobRef& out) {
  int32_t type, number;
  const uint8_t* obim;
  const uint8_t* base;
  // A flobject is a glob of its own whose header block must fit the glob; its OBIM is found inside
  // it.
  if (row.flobject != 0) {
    type = kGlobFlobject;
    number = row.flobject;
    base = GetGlobAddr(e, type, number);
    if (!base) ReportError(e, "Flobject %d of object %d is missing", number, row.number);
    const int64_t size = GetGlobHeapSize(e, type, number);
    if (size < 8 || BlockSize(base) < 8 || BlockSize(base) > size)
      ReportError(e, "Flobject %d of object %d: header size %d outside its %d bytes", number, row.number,
                  static_cast<int32_t>(size >= 8 ? BlockSize(base) : 0), static_cast<int32_t>(size));
    obim = findBlock(e, ID_OBIM, base);
    if (!obim) return false;
  } else {
    // Image offset 0 means the object has no image in the room glob.
    if (row.imagePos == 0) return false;
    type = kGlobRoom;
    number = e.room.roomResource;
    base = GetGlobAddr(e, type, number);
    if (!base) ReportError(e, "Room %d is not loaded for object %d", number, row.number);
    const int64_t size = GetGlobHeapSize(e, type, number);
    const int64_t pos = row.imagePos;
    // The room-glob path requires an OBIM block header exactly at imagePos, with a size that ends
    // inside the glob.
    if (pos < 0 || pos + 8 > size || BlockId(base + pos) != ID_OBIM || BlockSize(base + pos) < 8 ||
        BlockSize(base + pos) > size - pos)
      ReportError(e, "Object %d: no OBIM block at offset %d in room %d", row.number, row.imagePos, number);
    obim = base + pos;
  }
  // The state's low byte picks the image block id from objectImageIds; for example, state 0x102
  // uses entry 2.
  const uint8_t* image = findBlock(e, e.frame.objectImageIds[state & 0xFF], obim);
  if (!image) return false;
  // Kept as an offset from the glob's start, so that the reference still holds after globs move.
  out = GlobRef{type, number, static_cast<int32_t>(image - base)};
  return true;
}

}  // namespace

// --- bands, buffers and dirty ranges ---

void InitVirtScreen(Engine& e, int32_t band, int32_t top, int32_t height, int32_t twoBuffers, int32_t scrollable) {
  VirtualScreen& vs = Band(e, band);
  // Checked in 64 bits: a band must fit rows 0..479.
  if (height < 0 || top < 0 || int64_t{top} + height > kScreenRows)
    ReportError(e, "Illegal virtual screen %d (top %d, height %d)", band, top, height);
  vs.top = top;
  vs.width = kScreenPitch;
  vs.height = height;
  vs.size = kScreenPitch * height;
  vs.twoBuffers = twoBuffers ? 1 : 0;
  vs.scrollable = scrollable ? 1 : 0;
  vs.scrollOffset = 0;
  if (vs.size != 0) {
    // A scrollable band gets kScrollSpare extra bytes in each of its buffers.
    const int32_t bytes = vs.size + (vs.scrollable ? kScrollSpare : 0);
    // The front is filled with colorTranslation[0] and the background with colorTranslation[1].
    QM_FILL(e, AllocateGlob(e, kGlobBuffer, band + 1, bytes), e.frame.colorTranslation[0], static_cast<size_t>(bytes));
    if (vs.twoBuffers)
      QM_FILL(e, AllocateGlob(e, kGlobBuffer, band + 5, bytes), e.frame.colorTranslation[1],
              static_cast<size_t>(bytes));
    else
      NukeGlob(e, kGlobBuffer, band + 5);
  } else {
    NukeGlob(e, kGlobBuffer, band + 1);
    NukeGlob(e, kGlobBuffer, band + 5);
  }
  // Band 3 is never marked dirty here; every other band starts wholly dirty, rows 0 to height.
  if (band != 3) SetScreenDirtyRange(e, band, 0, height);
}

void SetScreenLayout(Engine& e, int32_t top, int32_t bottom) {
  if (top < 0 || bottom < top || bottom > kScreenRows)
    ReportError(e, "Illegal screen layout (%d,%d)", top, bottom);
  // Band 3 (rows 80-92, one buffer) is created only while its front glob, buffer 4, is absent.
  if (!GetRawGlobAddr(e, kGlobBuffer, 4)) InitVirtScreen(e, 3, 80, 13, 0, 0);
  // Band 0 is two-buffered and scrollable, with band 1 above it and band 2 below. For example,
  // (40, 440) gives band 1 rows 0-39, band 0 rows 40-439 and band 2 rows 440-479.
  InitVirtScreen(e, 0, top, bottom - top, 1, 1);
  InitVirtScreen(e, 1, 0, top, 0, 0);
  InitVirtScreen(e, 2, bottom, kScreenRows - bottom, 0, 0);
}

void SetUpVirtualScreens(Engine& e) { SetScreenLayout(e, 0, kScreenRows); }

int32_t FindVirtScreen(Engine& e, int32_t row) {
  ScreenState& s = e.screen;
  // Only bands 0-2 are searched. The result is also stored as currentBand, and a row in none of
  // them, such as 480, stores -1.
  for (int32_t band = 0; band < 3; ++band) {
    const VirtualScreen& vs = s.bands[band];
    if (vs.top <= row && row < int64_t{vs.top} + vs.height) return s.currentBand = band;
  }
  return s.currentBand = -1;
}

void SetScreenDirtyRange(Engine& e, int32_t band, int32_t top, int32_t bottom) {
  VirtualScreen& vs = Band(e, band);
  for (int32_t i = 0; i < kScreenStrips; ++i) {
    // Sets each screen strip's range outright, rather than widening it as MarkDirtyRect does.
    vs.topDirty[i] = top;
    vs.bottomDirty[i] = bottom;
  }
}

void MarkDirtyRect(Engine& e, int32_t band, int32_t left, int32_t right, int32_t top, int32_t bottom, uint64_t usage) {
  ScreenState& s = e.screen;
  VirtualScreen& vs = Band(e, band);
  // `bottom` is exclusive, and rows are clipped to 0..height.
  if (top > vs.height || bottom < 0) return;
  top = std::max(top, 0);
  bottom = std::min(bottom, vs.height);
  // For example, left 16 and right 31 give strips 2 to 3.
  const int32_t lo = left / kStripWidth, hi = right / kStripWidth;  // toward zero: -7..7 is strip 0
  // Usage bits go to room strips, offset by firstStrip and clamped to the room, and only for band
  // 0.
  if (band == 0 && usage != 0) {
    const int64_t first = std::max<int64_t>(int64_t{s.firstStrip} + lo, 0);
    const int64_t last = std::min<int64_t>(int64_t{s.firstStrip} + hi, kRoomStrips - 1);
    for (int64_t r = first; r <= last; ++r) s.stripUsage[r] |= usage;
  }
  // A rectangle wholly left of the screen marks nothing, even within 7 pixels of it.
  if (lo >= kScreenStrips || right < 0) return;
  const int32_t first = std::max(lo, 0), last = std::min(hi, kScreenStrips - 1);
  for (int32_t u = first; u <= last; ++u) {
    // Dirty ranges only widen: the smaller top and the larger bottom are kept.
    vs.topDirty[u] = std::min(vs.topDirty[u], top);
    vs.bottomDirty[u] = std::max(vs.bottomDirty[u], bottom);
  }
}

void RestoreBackgroundRect(Engine& e, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const VirtualScreen& vs = e.screen.bands[0];
  // The rectangle is inclusive and in screen coordinates; one wholly outside band 0 does nothing.
  if (vs.height <= 0 || top > vs.height || bottom < 0 || left > kScreenPitch || right < 0) return;
  left = std::clamp(left, 0, kScreenPitch - 1);
  right = std::clamp(right, 0, kScreenPitch - 1);
  top = std::clamp(top, 0, vs.height - 1);
  bottom = std::clamp(bottom, 0, vs.height - 1);
  if (right < left || bottom < top) return;  // an inverted rectangle holds nothing
  const BandBuffers bb = BandBuffersOf(e, 0);
  // The band's buffers are room-wide, so scrollOffset moves the screen rectangle to the camera.
  // For example, scrollOffset 320, top 10 and left 0 copy from byte 6720.
  CopyBox(e, bb.front, bb.back, int64_t{vs.scrollOffset} + int64_t{kScreenPitch} * top + left, right - left + 1,
          bottom - top + 1);
  // Adds 1 because MarkDirtyRect's bottom is exclusive; usage 0 leaves the strip usage alone.
  MarkDirtyRect(e, 0, left, right, top, bottom + 1, 0);
}

void CopyBufferBox(Engine& e, uint8_t* dst, const uint8_t* src, int32_t width, int32_t height) {
  if (width < 1 || width > kScreenPitch || height < 1 || height > kScreenRows)
    ReportError(e, "Invalid dimension (%d,%d) passed to CopyBufferBox()", width, height);
  // Bytes from the first pixel to the last one touched: 640 x (height - 1) + width.
  const int32_t span = kScreenPitch * (height - 1) + width;
  if (e.memory.checkLevel > 0) {
    PM_CheckAccess(e, dst, span, __FILE_NAME__, __LINE__, 1);
    PM_CheckAccess(e, src, span, __FILE_NAME__, __LINE__, 1);
  }
  // memmove row by row, so the source and destination may overlap.
  for (int32_t y = 0; y < height; ++y, dst += kScreenPitch, src += kScreenPitch)
    std::memmove(dst, src, static_cast<size_t>(width));
}

void RestoreStripKeepingText(Engine& e) {
  const ScreenState& s = e.screen;
  const int32_t band = s.currentBand;
  const VirtualScreen& vs = Band(e, band);
  // Reads the strip DrawStrips is drawing: room strip stripRoom, rows stripTop to stripTop +
  // stripHeight - 1.
  const int64_t r = s.stripRoom, top = s.stripTop, height = s.stripHeight;
  if (height <= 0) return;
  const int64_t u = vs.scrollable ? r - s.firstStrip : r;
  if (r < 0 || r >= kRoomStrips || u < 0 || u >= kScreenStrips || top < 0 || top + height > vs.height)
    ReportError(e, "Strip %d rows %d to %d outside virtual screen %d", static_cast<int32_t>(r),
                static_cast<int32_t>(top), static_cast<int32_t>(top + height - 1), band);
  const BandBuffers bb = BandBuffersOf(e, band);
  // The buffer offset uses the room strip r, as DrawStrips does, because the buffers are
  // room-wide.
  const int64_t offset = kScreenPitch * top + kStripWidth * r;
  if (!BoxInside(bb.front, offset, kStripWidth, height) || !BoxInside(bb.back, offset, kStripWidth, height))
    ReportError(e, "Strip %d outside the screen buffers of virtual screen %d", static_cast<int32_t>(r), band);
  const Buffer mask = BufferGlob(e, kMaskBuffer);
  // Plane 0 of the mask gives one byte per row, with bit 0x80 for the strip's leftmost pixel.
  const uint8_t* m = PlaneStrip(e, mask, 0, top, height, r, "Room", e.room.currentRoom);
  uint8_t* dst = bb.front.p + offset;
  const uint8_t* src = bb.back.p + offset;
  for (int64_t y = 0; y < height; ++y, dst += kScreenPitch, src += kScreenPitch, m += kMaskPitch) {
    const uint8_t bits = *m;
    // A zero mask byte copies the whole row; otherwise only pixels whose bit is clear are copied,
    // and set bits keep what the front already shows.
    if (bits == 0) {
      std::memcpy(dst, src, kStripWidth);
      continue;
    }
    for (int32_t x = 0; x < kStripWidth; ++x)
      if (!(bits & (0x80 >> x))) dst[x] = src[x];
  }
}

// --- rectangles ---

int32_t IntersectRect(Rect& rect, const Rect& clip) {
  // Edges are inclusive, so rectangles that only touch still intersect. When there is no overlap,
  // `rect` is left unchanged.
  if (rect.left > clip.right || rect.right < clip.left || rect.top > clip.bottom || rect.bottom < clip.top) return 0;
  rect.left = std::max(rect.left, clip.left);
  rect.top = std::max(rect.top, clip.top);
  rect.right = std::min(rect.right, clip.right);
  rect.bottom = std::min(rect.bottom, clip.bottom);
  return 1;
}

// Each cut of dst moves the matching edge of src by the same amount, keeping the two aligned; for
// example, dst.left -5 against clip.left 0 adds 5 to src.left. Whether anything remains is not
// checked.
void ClipRectPair(Rect& src, Rect& dst, const Rect& clip) {
  if (dst.left < clip.left) {
    src.left += clip.left - dst.left;
    dst.left = clip.left;
  }
  if (dst.top < clip.top) {
    src.top += clip.top - dst.top;
    dst.top = clip.top;
  }
  if (dst.right > clip.right) {
    src.right -= dst.right - clip.right;
    dst.right = clip.right;
  }
  if (dst.bottom > clip.bottom) {
    src.bottom -= dst.bottom - clip.bottom;
    dst.bottom = clip.bottom;
  }
}

int32_t PointInRect(const Rect& rect, const Point& point) {
  return rect.left <= point.x && point.x <= rect.right && rect.top <= point.y && point.y <= rect.bottom ? 1 : 0;
}

// --- camera ---

namespace {

void SetVisibleStrips(ScreenState& s) {
  // cameraX is the centre of the view, so the first visible strip lies kScreenStrips / 2 strips
  // left of the camera's strip.
  s.firstStrip = s.cameraX / kStripWidth - kScreenStrips / 2;
  s.lastStrip = s.firstStrip + kScreenStrips - 1;
  // The scroll offset is in bytes: kStripWidth per strip.
  s.bands[0].scrollOffset = kStripWidth * s.firstStrip;
}

void ClampCameraToRoom(Engine& e) {
  ScreenState& s = e.screen;
  // Keeps the 640 shown pixels within the room: cameraX runs from 320 to the room's width - 320.
  // The minimum is applied first, so a room narrower than 640 ends below 320.
  if (s.cameraX < kRoomViewHalf) s.cameraX = kRoomViewHalf;
  const int64_t roomWidth = int64_t{e.room.widthStrips} * kStripWidth;
  if (roomWidth < int64_t{s.cameraX} + kRoomViewHalf) s.cameraX = static_cast<int32_t>(roomWidth - kRoomViewHalf);
}

}  // namespace

bool StepCamera(Engine& e) {
  ScreenState& s = e.screen;
  const int32_t old = s.cameraX;
  const int32_t minX = ReadVar(e, kVarCameraMinX), maxX = ReadVar(e, kVarCameraMaxX);
  // Rounds down to a strip and also drops every bit above 15; for example, 1037 becomes 1032.
  s.cameraX &= 0xFFF8;
  if (minX > s.cameraX || maxX < s.cameraX) {
    // Outside the script's limits the camera takes one strip back toward them. It returns false
    // even though it moved, and kVarCameraX is not written.
    s.cameraX += minX > s.cameraX ? kStripWidth : -kStripWidth;
    ClampCameraToRoom(e);
    SetVisibleStrips(s);
    return false;
  }
  if (s.cameraMode == 2) {
    const int32_t actorX = FollowedActorX(e, s.followedActor);
    // The followed actor's strip is counted from the first visible strip. Leaving
    // leftTrigger..rightTrigger starts a move toward the actor that lasts across calls.
    const int32_t strip = actorX / kStripWidth - s.firstStrip;
    if (strip < s.leftTrigger || strip > s.rightTrigger) s.movingToActor = 1;
    if (s.movingToActor) s.destX = actorX;
  }
  // destX is held within the limits, and the camera moves at most one strip per call toward it.
  if (s.destX < minX) s.destX = minX;
  if (s.destX > maxX) s.destX = maxX;
  if (s.destX > s.cameraX) s.cameraX += kStripWidth;
  if (s.destX < s.cameraX) s.cameraX -= kStripWidth;
  // The move to the actor ends once the camera and the actor share a strip.
  if (s.movingToActor && FollowedActorX(e, s.followedActor) / kStripWidth == s.cameraX / kStripWidth)
    s.movingToActor = 0;
  ClampCameraToRoom(e);
  SetVisibleStrips(s);
  WriteVar(e, kVarCameraX, s.cameraX);
  return s.cameraX != old;
}

void ResetCamera(Engine& e) {
  ScreenState& s = e.screen;
  // Camera fields are copied from a default-constructed ScreenState; bands, dirty ranges, usage
  // and queues are left as they are.
  const ScreenState fresh;
  s.cameraX = fresh.cameraX;
  s.destX = fresh.destX;
  s.cameraMode = fresh.cameraMode;
  s.followedActor = fresh.followedActor;
  s.leftTrigger = fresh.leftTrigger;
  s.rightTrigger = fresh.rightTrigger;
  s.movingToActor = fresh.movingToActor;
  s.firstStrip = fresh.firstStrip;
  s.lastStrip = fresh.lastStrip;
}

void PointCameraAt(Engine& e, int32_t x) {
  ScreenState& s = e.screen;
  // In follow mode 2, a target within 320 pixels only becomes destX, and StepCamera glides the
  // camera there a strip at a time; otherwise the camera jumps.
  if (s.cameraMode != 2 || std::abs(int64_t{x} - s.cameraX) > kRoomViewHalf) s.cameraX = x;
  s.destX = x;
  const int32_t minX = ReadVar(e, kVarCameraMinX), maxX = ReadVar(e, kVarCameraMaxX);
  // Only the jump is held to the script's limits; firstStrip and the scroll offset wait for the
  // next StepCamera.
  if (s.cameraX < minX) s.cameraX = minX;
  if (s.cameraX > maxX) s.cameraX = maxX;
  WriteVar(e, kVarCameraX, s.cameraX);
}

void PlaceCamera(Engine& e, int32_t x) {
  ScreenState& s = e.screen;
  s.cameraX = x;
  ClampCameraToRoom(e);
  // Clamped first, then aligned down to a strip; for example, 1005 becomes 1000. destX follows, so
  // StepCamera has no distance left to cover.
  s.cameraX -= s.cameraX % kStripWidth;
  s.destX = s.cameraX;
  SetVisibleStrips(s);
}

int32_t CameraX(const Engine& e) { return e.screen.cameraX; }
int32_t ScrollOffset(const Engine& e) { return e.screen.bands[0].scrollOffset; }
int32_t MainScreenTop(const Engine& e) { return e.screen.bands[0].top; }
int32_t MainScreenHeight(const Engine& e) { return e.screen.bands[0].height; }

// --- room and objects ---

bool FullRedrawPending(const Engine& e) { return e.screen.fullRedraw != 0; }
void RequestFullRedraw(Engine& e) { e.screen.fullRedraw = 1; }
void ClearFullRedraw(Engine& e) { e.screen.fullRedraw = 0; }

void DrawRoom(Engine& e) {
  ScreenState& s = e.screen;
  const int32_t room = e.room.currentRoom;
  int32_t mode = kDrawAll;
  // Loading the room image may move every glob: nothing is held across it.
  if (!GetGlobAddr(e, kGlobRoomImage, e.room.roomResource)) ReportError(e, "Room %d has no room image", room);
  const GlobRef image{kGlobRoomImage, e.room.roomResource, e.room.imagePos};
  const Block img = ResolveImage(e, image, "Room", room);
  // A BMAP room picture is drawn only on a full redraw; otherwise the background keeps what it
  // already holds.
  if (findInnerBlock(e, ID_BMAP, img.p)) {
    if (s.fullRedraw) DrawRoomBitmap(e, image);
  } else if (findInnerBlock(e, ID_SMAP, img.p)) {
    const VirtualScreen& b0 = s.bands[0];
    s.currentBand = 0;
    s.stripTop = 0;
    s.stripHeight = b0.height;
    if (b0.height > e.room.height) ReportError(e, "Screen Y size %d > Room height %d", b0.height, e.room.height);
    // A one-strip scroll since the last drawn frame redraws only the strip that came into view:
    // lastStrip on a step right, firstStrip on a step left. Any other change redraws every visible
    // strip. For example, camera 968 after 960 draws only lastStrip.
    const int64_t step = int64_t{s.cameraX} - e.frame.lastDrawnCameraX;
    int32_t first = s.firstStrip, count = kScreenStrips;
    if (!s.fullRedraw && step == kStripWidth) {
      first = s.lastStrip;
      count = 1;
      mode = kDrawLastStrip;
    } else if (!s.fullRedraw && step == -kStripWidth) {
      count = 1;
      mode = kDrawFirstStrip;
    }
    if (first >= 0 && first < kRoomStrips) s.stripUsage[first] |= kUsageBackground;
    s.stripRoom = first;
    // Room SMAP strips are numbered by room strip, so the first image strip is the first room
    // strip.
    DrawStrips(e, image, first, count, 0, "Room", room);
  }
  // Objects get the same mode, so a one-strip scroll redraws only that strip of each object.
  DrawRoomObjects(e, mode);
}

void DrawStrips(Engine& e, const GlobRef& image, int32_t firstImageStrip, int32_t count, int32_t orPlanes,
                const char* what, int32_t number) {
  ScreenState& s = e.screen;
  // Uses currentBand, stripTop, stripHeight and stripRoom as the caller set them. stripRoom
  // advances strip by strip and ends one past the last strip handled.
  const int32_t band = s.currentBand;
  if (band < 0 || band >= kBands) ReportError(e, "%s %d drawn with no current virtual screen", what, number);
  VirtualScreen& vs = s.bands[band];
  const int64_t top = s.stripTop, height = s.stripHeight;
  if (top < 0) ReportError(e, "%s %d strip drawn from row %d above window top", what, number, s.stripTop);
  if (top + height > vs.height)
    ReportError(e, "%s %d strip drawn to %d below window bottom %d", what, number, static_cast<int32_t>(top + height),
                vs.height);
  // Nothing is drawn, and stripRoom is left unchanged.
  if (count <= 0 || height <= 0) return;

  const Block img = ResolveImage(e, image, what, number);
  const uint8_t* smap = findInnerBlock(e, ID_SMAP, img.p);
  // An image without SMAP draws nothing here.
  if (!smap) return;
  const int32_t planes = PlaneCount(e);
  const uint8_t* zplanes[kMaxPlanes] = {};
  const uint8_t* tmask = nullptr;
  // z-plane and TMSK blocks are looked for only when the room has planes beyond plane 0.
  if (planes > 1) {
    for (int32_t p = 1; p < planes; ++p) zplanes[p] = findInnerBlock(e, kZPlaneIds[p], img.p);
    tmask = findInnerBlock(e, ID_TMSK, img.p);
  }
  const BandBuffers bb = BandBuffersOf(e, band);
  const Buffer mask = planes > 1 ? BufferGlob(e, kMaskBuffer) : Buffer{};
  Rect text;
  // The talk text's rectangle matters only for two-buffer bands, where the front is copied from
  // the background.
  const bool textShown = vs.twoBuffers && TalkTextShown(e, text);
  bool textMet = false;
  // lo..hi is the run of screen strips still to be copied to the front in one CopyBox, and
  // loOffset is the run's buffer offset.
  int64_t lo = -1, hi = -1, loOffset = 0;
  // The z-planes are drawn after the pictures, eight strips side by side at
  // once where they can be: then the mask takes a row of eight bytes at a
  // time and stays cached, which a picture strip between two strips' planes
  // would push out. Faults come in the order of drawing strip by strip: a
  // strip whose planes would fault, or a fault in a picture, first draws the
  // planes of the strips before it.
  int64_t pending[kScreenStrips][2];  // strip, room strip
  int32_t pendingCount = 0;
  auto drawPending = [&] {
    for (int32_t j = 0; j < pendingCount;) {
      constexpr int32_t kAtOnce = kZPlaneStripsAtOnce;
      // Eight pending strips with consecutive room strips and no TMSK are drawn at once. Pending
      // room strips 10 to 17 make one call, while 10 to 16 followed by 18 are drawn one by one.
      if (!tmask && j + kAtOnce <= pendingCount && pending[j + kAtOnce - 1][1] - pending[j][1] == kAtOnce - 1) {
        DrawEightStripsPlanes(e, mask, zplanes, planes, pending + j, top, height, orPlanes != 0, what, number);
        j += kAtOnce;
      } else {
        DrawStripPlanes(e, mask, zplanes, tmask, planes, pending[j][0], pending[j][1], top, height, orPlanes != 0,
                        what, number);
        ++j;
      }
    }
    pendingCount = 0;
  };

  int64_t ahead = -1;  // the strip (by k) whose picture was drawn with the one before it
  StripStatus aheadStatus = StripStatus::Ok;
  try {
    for (int64_t k = 0; k < count; ++k) {
      const int64_t r = s.stripRoom;
      // Screen strip u; a band that does not scroll uses the room strip as it is.
      const int64_t u = vs.scrollable ? r - s.firstStrip : r;
      // Drawing stops at the first strip past the right edge of the screen.
      if (u >= kScreenStrips) break;
      const int64_t strip = int64_t{firstImageStrip} + k;
      // A strip left of the screen, outside the room or before the image still advances stripRoom.
      if (u < 0 || r < 0 || r >= kRoomStrips || strip < 0) {
        s.stripRoom = static_cast<int32_t>(r + 1);
        continue;
      }
      // The screen strip's dirty range widens to cover the rows drawn.
      vs.topDirty[u] = static_cast<int32_t>(std::min<int64_t>(vs.topDirty[u], top));
      vs.bottomDirty[u] = static_cast<int32_t>(std::max<int64_t>(vs.bottomDirty[u], top + height));

      // Offset by room strip r into the room-wide buffers.
      const int64_t offset = kScreenPitch * top + kStripWidth * r;
      if (!BoxInside(bb.front, offset, kStripWidth, height) || !BoxInside(bb.back, offset, kStripWidth, height))
        ReportError(e, "%s %d strip %d outside the screen buffers of virtual screen %d", what, number,
                    static_cast<int32_t>(r), band);
      const StripData d = StripAt(e, smap, strip, 4, what, number);
      StripStatus st = StripStatus::Ok;
      // This picture was already decoded beside the previous strip, and its saved status is
      // reported now, in its own turn.
      if (ahead == k) {
        st = aheadStatus;
      } else {
        // The next strip's picture is drawn now, beside this one, when the
        // next pass would draw it and finds its data: decoding two strips
        // side by side is faster. Its faults still come in their turn.
        const int64_t next = offset + kStripWidth;
        std::optional<StripData> d1;
        if (k + 1 < count && u + 1 < kScreenStrips && r + 1 < kRoomStrips &&
            BoxInside(bb.front, next, kStripWidth, height) && BoxInside(bb.back, next, kStripWidth, height))
          d1 = FindStrip(smap, strip + 1, 4);
        if (d1) {
          StripStatus two[2];
          // Each strip's first byte goes to the decoder apart from its data. FindStrip's offset
          // check leaves at least one byte, so available - 1 cannot wrap.
          DecodeTwoStrips(d.p[0], d.p + 1, d.available - 1, bb.back.p + offset, d1->p[0], d1->p + 1,
                          d1->available - 1, bb.back.p + next, kScreenPitch, static_cast<int>(height),
                          e.room.transparent, two);
          st = two[0];
          aheadStatus = two[1];
          ahead = k + 1;
        } else {
          st = DecodeStrip(d.p[0], d.p + 1, d.available - 1, bb.back.p + offset, kScreenPitch,
                           static_cast<int>(height), e.room.transparent);
        }
      }
      // Only OutOfData is reported.
      if (st == StripStatus::OutOfData)
        ReportError(e, "%s %d strip %d: data runs past the end of its SMAP block", what, number,
                    static_cast<int32_t>(strip));

      // Until a strip meets the talk text, strips gather into one run copied at the end. A strip
      // meeting the text keeps its masked pixels, and every strip after that is copied on its own.
      if (vs.twoBuffers) {
        const Rect stripRect{static_cast<int32_t>(kStripWidth * u), static_cast<int32_t>(top),
                             static_cast<int32_t>(kStripWidth * u + kStripWidth), static_cast<int32_t>(top + height)};
        Rect cut = stripRect;
        // The intersection is taken on a copy, so stripRect stays as it was.
        if (textShown && IntersectRect(cut, text)) {
          // RestoreStripKeepingText reads stripRoom, which still names this strip because it
          // advances only at the end of the loop.
          RestoreStripKeepingText(e);
          textMet = true;
        } else if (textMet) {
          CopyBox(e, bb.front, bb.back, offset, kStripWidth, static_cast<int32_t>(height));
        } else {
          if (lo < 0) {
            lo = u;
            loOffset = offset;
          }
          hi = u;
        }
      }
      if (planes > 1) {
        // A strip whose planes could fault, or one arriving after the pending array is full, first
        // flushes the pending strips. Earlier strips therefore have their planes before this
        // strip's fault is reported.
        if (pendingCount < kScreenStrips && StripPlanesSound(e, mask, zplanes, tmask, planes, strip, r, top, height)) {
          pending[pendingCount][0] = strip;
          pending[pendingCount][1] = r;
          ++pendingCount;
        } else {
          drawPending();
          DrawStripPlanes(e, mask, zplanes, tmask, planes, strip, r, top, height, orPlanes != 0, what, number);
        }
      }
      s.stripRoom = static_cast<int32_t>(r + 1);
    }
  } catch (...) {
    // Planes of strips already drawn are completed before the fault goes on.
    drawPending();
    throw;
  }
  drawPending();
  // The run is copied only after every picture in it has been decoded.
  if (lo >= 0)
    CopyBox(e, bb.front, bb.back, loOffset, static_cast<int32_t>(kStripWidth * (hi - lo + 1)),
            static_cast<int32_t>(height));
}

void DrawObject(Engine& e, int32_t slot, int32_t mode) {
  ScreenState& s = e.screen;
  // Only slots 1..objectCount are drawn, and objectDrawingOff suppresses every object.
  if (s.objectDrawingOff || slot < 1 || slot > e.room.objectCount) return;
  const ObjectRow row = RowAt(e, slot);
  s.currentBand = 0;
  const int64_t x = row.x, width = row.width;
  // x and width are in strips; an object wholly off the visible strips is skipped.
  if (width <= 0 || x > s.lastStrip || x + width < s.firstStrip) return;
  GlobRef image;
  // May load the room glob: every address is taken again after it.
  if (!FindObjectImage(e, row, MasterState(e, row.number), image)) return;

  // The visible strips the mode asks for: a range of consecutive room strips.
  int64_t first = std::max<int64_t>(x, s.firstStrip), last = std::min<int64_t>(x + width - 1, s.lastStrip);
  // A one-strip mode narrows the range to that screen edge and empties it when the object does not
  // cover it. For example, an object on strips 10-14 with firstStrip 12 draws only strip 12 in
  // kDrawFirstStrip mode.
  if (mode == kDrawFirstStrip) last = first = s.firstStrip;
  if (mode == kDrawLastStrip) first = last = s.lastStrip;
  if (first < x || last > x + width - 1) last = first - 1;
  for (int64_t r = first; r <= last; ++r)
    if (r >= 0 && r < kRoomStrips) s.stripUsage[r] |= kUsageObject;
  const int64_t count = last >= first ? last - first + 1 : 0;

  const Block img = ResolveImage(e, image, "Object", row.number);
  if (findInnerBlock(e, ID_SMAP, img.p)) {
    // An SMAP object with nothing visible stops here, while a BMAP object goes on.
    if (count == 0) return;
    // y and height are in units of kStripWidth rows; for example, y 5 and height 3 give rows 40 to
    // 63.
    const int64_t top = int64_t{kStripWidth} * row.y, height = int64_t{kStripWidth} * row.height;
    if (top < INT32_MIN || top > INT32_MAX || height > INT32_MAX)
      ReportError(e, "Object %d rows %d at %d outside the screen", row.number, row.height, row.y);
    s.stripRoom = static_cast<int32_t>(first);
    s.stripTop = static_cast<int32_t>(top);
    s.stripHeight = static_cast<int32_t>(std::max<int64_t>(height, 0));
    // Image strips count from the object's left edge, hence first - x. Bit 0 of the flags makes
    // the planes OR into the mask.
    DrawStrips(e, image, static_cast<int32_t>(first - x), static_cast<int32_t>(count), row.flags & 1, "Object",
               row.number);
  } else if (findInnerBlock(e, ID_BMAP, img.p)) {
    // A BMAP object is drawn in pixels, each value clamped to the int32 range.
    DrawBitmapObject(e, image, slot, ClampToInt32(kStripWidth * x), ClampToInt32(int64_t{kStripWidth} * row.y),
                     ClampToInt32(kStripWidth * width), ClampToInt32(int64_t{kStripWidth} * row.height));
  } else {
    ReportError(e, "Can't locate object (%d) compression type", slot);
  }
}

void DrawRoomObjects(Engine& e, int32_t mode) {
  const int32_t count = e.room.objectCount;
  // Rows without a flobject are drawn in the first pass and flobject rows in the second, each pass
  // running from the highest slot down. Rows with number 0 or state 0 are skipped.
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32_t slot = count; slot >= 1; --slot) {
      const ObjectRow row = RowAt(e, slot);
      if ((row.flobject != 0) != (pass == 1) || row.number == 0 || row.state == 0) continue;
      bool drawn = true;
      ObjectRow cur = row;
      // Every ancestor's state must equal its child's parentState. For example, if row 5 has
      // parent 3 and parentState 1 while row 3 is in state 2, row 5 is not drawn. A chain longer
      // than the row count is reported as a loop.
      for (int32_t steps = 0; cur.parent != 0; ++steps) {
        if (cur.parent < 1 || cur.parent > count)
          ReportError(e, "Object %d has parent row %d outside rows 1..%d", cur.number, cur.parent, count);
        if (steps >= count) ReportError(e, "Object %d: its parent rows form a loop", row.number);
        const ObjectRow parent = RowAt(e, cur.parent);
        if (parent.state != cur.parentState) {
          drawn = false;
          break;
        }
        cur = parent;
      }
      if (drawn) DrawObject(e, slot, mode);
    }
  }
}

void DrawBitmapObject(Engine& e, const GlobRef& image, int32_t slot, int32_t x, int32_t y, int32_t width,
                      int32_t height) {
  const ScreenState& s = e.screen;
  const VirtualScreen& b0 = s.bands[0];
  const Block img = ResolveImage(e, image, "Object", slot);
  const uint8_t* bmap = findInnerBlock(e, ID_BMAP, img.p);
  if (!bmap) ReportError(e, "No image for item (%d)?", slot);
  const int64_t left = int64_t{kStripWidth} * s.firstStrip;
  const int64_t size = BlockSize(bmap);
  // Only pictures whose byte 8 is 8 or 9 are drawn as run-length rows; any other picture draws
  // nothing but still restores below.
  if (size > 8 && (bmap[8] == 8 || bmap[8] == 9) && b0.height > 0) {
    // Transparent run-length rows into the background at the camera. Nothing
    // between here and the decoding allocates, so the block stays put.
    const BandBuffers bb = BandBuffersOf(e, 0);
    // The decode starts at the camera (scrollOffset), so x is moved from room to screen
    // coordinates by subtracting `left`.
    const int64_t offset = b0.scrollOffset;
    if (!BoxInside(bb.back, offset, kScreenPitch, b0.height))
      ReportError(e, "Object %d picture at strip %d outside the screen buffer", slot, s.firstStrip);
    const RunLengthData rows{bmap + 9, static_cast<size_t>(size - 9)};
    DrawRunLengthImage(e, bb.back.p + offset, rows, kScreenPitch, b0.height,
                       static_cast<int32_t>(std::clamp<int64_t>(x - left, INT32_MIN, INT32_MAX)), y, width, height,
                       nullptr);
  }
  // The visible part is clipped to the screen window and the band's height, then copied to the
  // front in screen coordinates. For example, left 320 with x 300 and width 100 restores columns 0
  // to 79.
  const int64_t x1 = std::max<int64_t>(x, left), x2 = std::min<int64_t>(int64_t{x} + width - 1, left + kScreenPitch - 1);
  const int64_t y1 = std::max<int64_t>(y, 0), y2 = std::min<int64_t>(int64_t{y} + height - 1, s.bands[0].height - 1);
  if (x1 > x2 || y1 > y2) return;
  RestoreBackgroundRect(e, static_cast<int32_t>(x1 - left), static_cast<int32_t>(y1), static_cast<int32_t>(x2 - left),
                        static_cast<int32_t>(y2));
}

void QueueObjectDraw(Engine& e, int32_t slot) {
  ScreenState& s = e.screen;
  // kObjectQueue slots at most; one more is reported.
  if (s.objectQueueLength < 0 || s.objectQueueLength >= kObjectQueue) ReportError(e, "Draw object que overflow");
  s.objectQueue[s.objectQueueLength++] = slot;
}

void UnqueueObjectDraw(Engine& e, int32_t slot) {
  ScreenState& s = e.screen;
  // Matches are zeroed in place across the whole array, and the length is kept.
  for (int32_t& entry : s.objectQueue)
    if (entry == slot) entry = 0;
}

void FlushObjectQueue(Engine& e) {
  ScreenState& s = e.screen;
  // Slots are drawn in queue order with kDrawAll, and zeroed entries are passed over; the queue is
  // emptied afterwards.
  const int32_t n = std::clamp(s.objectQueueLength, 0, kObjectQueue);
  for (int32_t i = 0; i < n; ++i)
    if (s.objectQueue[i]) DrawObject(e, s.objectQueue[i], kDrawAll);
  ClearObjectQueue(e);
}

void ClearObjectQueue(Engine& e) {
  ScreenState& s = e.screen;
  s.objectQueueLength = 0;
  // Every slot is zeroed, not only those in use.
  std::fill(std::begin(s.objectQueue), std::end(s.objectQueue), 0);
}

}  // namespace qm
