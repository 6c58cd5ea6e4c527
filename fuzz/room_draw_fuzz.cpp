// Room drawing on an arbitrary room image: the room redraw (strips or whole
// bitmap, z-planes, objects), object drawing in every mode, the object queue
// and strip drawing with arbitrary strip state, for arbitrary room and band
// sizes, camera, plane counts and object rows.
//
// The screen buffers, the mask buffer and the image globs are redirected to
// separate allocations of exactly their size, so any access outside one is
// seen by the address sanitizer rather than landing in a neighbouring glob.
//
// Input: a 64-byte header (below; the third object row shares its bytes with
// the direct strip drawing's), then the bytes of the glob that serves as the
// room image, the room and the flobject at once.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/frame.h"
#include "fuzz/fuzz_support.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/drawing.h"
#include "world/view.h"

namespace {

using namespace qm;
using fuzz::Guarded;

constexpr size_t kHeader = 64;
constexpr int kRows = 4;  // rows of the room object table (row 0 unused)
constexpr int kObjects = 8;

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  uint32_t U8(size_t at) const { return at < n_ ? p_[at] : 0; }
  uint32_t U16(size_t at) const { return U8(at) | (U8(at + 1) << 8); }
  int32_t S16(size_t at) const { return static_cast<int16_t>(U16(at)); }
  int32_t S8(size_t at) const { return static_cast<int8_t>(U8(at)); }

 private:
  const uint8_t* p_;
  size_t n_;
};

struct World {
  std::unique_ptr<Engine> e;
  std::vector<uint8_t> objects = std::vector<uint8_t>(kRows * sizeof(ObjectRow));
  std::vector<uint8_t> states = std::vector<uint8_t>(kObjects);
  World() {
    e = fuzz::MakeEngine(fuzz::ScratchFolder() + "/GAME.KZ0");
    int32_t maxima[kMaxCount] = {};
    maxima[kMaxRooms] = 2;
    maxima[kMaxFlobjects] = 2;
    maxima[kMaxObjects] = kObjects;
    maxima[kMaxRoomObjects] = kRows;
    for (int i = 0; i < kMaxCount; ++i) e->index.maxima[i] = maxima[i];
    RegisterGlobTypes(*e, maxima);
    InitHeap(*e, 4 << 20, 1);
    e->index.objects = objects.data();
    e->index.objectState = states.data();
    BuildFixedTables(*e);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  Engine& e = *world.e;
  const Reader in(data, size);

  // Header.
  const int32_t roomHeight = static_cast<int32_t>(in.U16(0) % 490);
  const int32_t top = static_cast<int32_t>(in.U16(2) % 481);
  const int32_t bottom = top + static_cast<int32_t>(in.U16(4) % static_cast<uint32_t>(481 - top));
  const int32_t widthStrips = static_cast<int32_t>(in.U16(6) % 330);
  const int32_t planes = 1 + static_cast<int32_t>(in.U8(8) % kMaxPlanes);
  const int32_t cameraX = in.S16(9);
  const uint32_t flags = in.U8(11);
  const int32_t objectCount = static_cast<int32_t>(in.U8(15) % kRows);

  // The glob: room image, room and flobject at once.
  std::vector<uint8_t> glob(data + std::min(size, kHeader), data + size);
  if (glob.empty()) glob.push_back(0);

  e.screen = ScreenState{};
  e.room = RoomState{};
  e.room.currentRoom = e.room.roomResource = 1;
  e.room.height = roomHeight;
  e.room.widthStrips = widthStrips;
  e.room.planeCount = planes;
  e.room.transparent = static_cast<uint8_t>(in.U8(12));
  e.room.imagePos = static_cast<int32_t>(in.U16(13));
  e.room.objectCount = objectCount;
  const int32_t planeSize = (roomHeight + 4) * kMaskPitch;
  for (int p = 0; p < kMaxPlanes; ++p) e.room.planeStarts[p] = p * planeSize;

  // Buffers of exactly their size.
  const int32_t band0 = (bottom - top) * kScreenPitch + (bottom > top ? kScrollSpare : 0);
  std::vector<uint8_t> front(static_cast<size_t>(band0) + 1), back(static_cast<size_t>(band0) + 1),
      mask(static_cast<size_t>(planes * planeSize) + 1);
  Guarded([&] {
    AllocateRedirectGlob(e, kGlobBuffer, 1, band0, front.data());
    AllocateRedirectGlob(e, kGlobBuffer, 5, band0, back.data());
    AllocateRedirectGlob(e, kGlobBuffer, kMaskBuffer, planes * planeSize, mask.data());
    const int32_t n = static_cast<int32_t>(glob.size());
    AllocateRedirectGlob(e, kGlobRoomImage, 1, n, glob.data());
    AllocateRedirectGlob(e, kGlobRoom, 1, n, glob.data());
    AllocateRedirectGlob(e, kGlobFlobject, 1, n, glob.data());
    SetScreenLayout(e, top, bottom);
  });
  // The redirects stay; only the screen layout may have failed.
  if (e.screen.bands[0].height != bottom - top) return 0;

  ScreenState& s = e.screen;
  s.cameraX = cameraX;
  s.firstStrip = cameraX / 8 - 40;
  s.lastStrip = s.firstStrip + 79;
  s.bands[0].scrollOffset = 8 * s.firstStrip;
  s.fullRedraw = flags & 1;
  e.frame.lastDrawnCameraX = cameraX + ((flags & 2) ? -8 : (flags & 4) ? 8 : 0);

  // Object rows.
  for (int r = 1; r < kRows; ++r) {
    const size_t at = 16 + 16 * static_cast<size_t>(r - 1);
    ObjectRow row{};
    row.imagePos = static_cast<int32_t>(in.U16(at));
    row.x = in.S16(at + 2);
    row.y = in.S8(at + 4);
    row.width = in.S8(at + 5);
    row.height = in.S8(at + 6);
    row.parent = static_cast<int32_t>(in.U8(at + 7) % kRows);
    row.parentState = static_cast<int32_t>(in.U8(at + 8));
    row.state = static_cast<int32_t>(in.U8(at + 9));
    row.flobject = static_cast<int32_t>(in.U8(at + 10) & 1);
    row.flags = static_cast<int32_t>(in.U8(at + 11));
    row.number = static_cast<int32_t>(in.U8(at + 12) % kObjects);
    world.states[static_cast<size_t>(row.number)] = static_cast<uint8_t>(in.U8(at + 13));
    std::memcpy(world.objects.data() + static_cast<size_t>(r) * sizeof(ObjectRow), &row, sizeof row);
  }

  Guarded([&] { RedrawRoom(e); });
  const int32_t mode = static_cast<int32_t>((flags >> 3) & 3);
  for (int32_t slot = 1; slot <= objectCount; ++slot) Guarded([&] { DrawObject(e, slot, mode); });
  Guarded([&] {
    for (int32_t slot = 0; slot <= objectCount; ++slot) QueueObjectDraw(e, slot);
    FlushObjectQueue(e);
  });
  if (flags & 0x20) {
    Guarded([&] {
      s.currentBand = 0;
      s.stripTop = in.S16(0x3A);
      s.stripHeight = in.S16(0x3C);
      s.stripRoom = in.S16(0x38);
      DrawStrips(e, GlobRef{kGlobRoomImage, 1, e.room.imagePos}, in.S16(0x3E), static_cast<int32_t>(in.U8(0x37)),
                 static_cast<int32_t>(flags >> 7), "Room", 1);
    });
  }
  Guarded([&] { RestoreBackgroundRect(e, in.S16(0x38), in.S16(0x3A), in.S16(0x3C), in.S16(0x3E)); });
  Guarded([&] { MarkDirtyRect(e, 0, in.S16(0x38), in.S16(0x3A), in.S16(0x3C), in.S16(0x3E), 1); });
  return 0;
}
