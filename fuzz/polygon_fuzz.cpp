// Polygons from arbitrary script operands and damaged tables: polygons
// added with arbitrary corners (small ones inside the screen, or anywhere in
// 32 bits), deleted by ranges, looked up at arbitrary points, and an
// arbitrary image warped into each of them, into arbitrary screen bands and
// scroll offsets; also slots as a damaged saved table might hold them
// (corners, box and point count that disagree), warped directly.
//
// The screen buffers are redirected to separate allocations of exactly their
// size, so a write outside one is seen by the address sanitizer.
//
// Input: an 8-byte header (below), then records of 37 bytes: a kind byte and
// nine 32-bit values; the bytes after the last whole record are the image's
// pixels (repeated to fill it).
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/polygon.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/drawing.h"

namespace {

using namespace qm;
using fuzz::Guarded;

constexpr size_t kHeader = 8;
constexpr size_t kRecord = 37;
constexpr size_t kMaxRecords = 64;

struct World {
  std::unique_ptr<Engine> e;
  World() {
    e = fuzz::MakeEngine(fuzz::ScratchFolder() + "/GAME.KZ0");
    int32_t maxima[kMaxCount] = {};
    RegisterGlobTypes(*e, maxima);
    InitHeap(*e, 1 << 20, 1);
  }
};

int32_t S32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  Engine& e = *world.e;
  if (size < kHeader) return 0;

  // Header: band top, band height (two bytes), scroll offset in strips, flags, image width and height.
  const int32_t top = data[0] % 481;
  const int32_t height = static_cast<int32_t>((data[1] | (data[2] << 8)) % static_cast<uint32_t>(481 - top));
  const int32_t scrollStrips = data[3] % 330;
  const int32_t flags = data[4] | (data[5] << 8);
  const int32_t width = 1 + data[6] % 96, imageHeight = 1 + data[7] % 96;
  size_t records = std::min((size - kHeader) / kRecord, kMaxRecords);
  const uint8_t* rest = data + kHeader + records * kRecord;
  const size_t restSize = size - kHeader - records * kRecord;
  std::vector<uint8_t> image(static_cast<size_t>(width) * imageHeight, 5);
  for (size_t i = 0; restSize && i < image.size(); ++i) image[i] = rest[i % restSize];

  e.screen = ScreenState{};
  ClearPolygons(e);
  const int32_t bytes = height * kScreenPitch + (height > 0 ? kScrollSpare : 0);
  std::vector<uint8_t> front(static_cast<size_t>(bytes) + 1), back(static_cast<size_t>(bytes) + 1);
  Guarded([&] {
    AllocateRedirectGlob(e, kGlobBuffer, 1, bytes, front.data());
    AllocateRedirectGlob(e, kGlobBuffer, 5, bytes, back.data());
    SetScreenLayout(e, top, top + height);
  });
  e.screen.bands[0].scrollOffset = 8 * scrollStrips;

  for (size_t r = 0; r < records; ++r) {
    const uint8_t* p = data + kHeader + r * kRecord;
    int32_t v[9];
    const bool small = p[0] & 0x80;
    for (int k = 0; k < 9; ++k) {
      v[k] = S32(p + 1 + 4 * k);
      if (small && k > 0) v[k] = static_cast<int32_t>(static_cast<uint32_t>(v[k]) % 700) - 30;
    }
    switch (p[0] & 7) {
      case 0:
      case 1:
        Guarded([&] { AddPolygon(e, v[0], p[0] & 1, v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]); });
        break;
      case 2:
        DeletePolygons(e, v[0], v[1]);
        break;
      case 3:
        Guarded([&] {
          FindPolygonAt(e, v[1], v[2]);
          IsPointInPolygonId(e, v[0], v[3], v[4]);
          PolygonExists(e, v[0]);
        });
        break;
      case 4: {
        // A slot as a damaged table may hold it: corners, box and count that need not agree.
        PolygonSlot s{};
        for (int k = 0; k < 4; ++k) s.points[k] = {v[1 + 2 * k], v[2 + 2 * k]};
        s.points[4] = s.points[0];
        s.left = v[1] & 0x3FF;
        s.top = v[2] & 0x1FF;
        s.right = v[3] & 0x3FF;
        s.bottom = v[4] & 0x1FF;
        s.id = v[0];
        s.pointCount = v[0] & 7;
        Guarded([&] { WarpPixelsIntoPolygon(e, image.data(), width, imageHeight, s, flags); });
        break;
      }
      case 5:
        if (v[0] >= 0 && v[0] < kPolygonSlots) e.image.polygons[v[0]].pointCount = v[1] & 7;
        break;
      default:
        Guarded([&] { FindPolygonAt(e, v[0], v[1]); });
        break;
    }
  }
  // Every polygon in the table, warped.
  for (const PolygonSlot& s : e.image.polygons)
    if (s.id != 0) Guarded([&] { WarpPixelsIntoPolygon(e, image.data(), width, imageHeight, s, flags); });
  DeleteRoomPolygons(e);
  return 0;
}
