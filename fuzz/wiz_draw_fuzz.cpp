// A Wiz image from the input drawn with each draw flag (palette, remap,
// front buffer, mark only, private buffer, z-plane set and clear, printing),
// at a place from the input, then queued and flushed, and captured back.
//
// The screen buffers, the mask buffer and the image glob are redirected to
// separate allocations of exactly their size, so any access outside one is
// seen by the address sanitizer.
//
// Input: an 8-byte header (below), then the bytes of image glob 1 (an "AWIZ" block).
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/wiz.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "resources/tables.h"
#include "room/drawing.h"

namespace {

using namespace qm;
using fuzz::Guarded;

constexpr size_t kHeader = 8;

struct World {
  std::unique_ptr<Engine> e;
  World() { e = fuzz::MakeEngineWithGlobs({{kMaxRooms, 2}, {kMaxImages, 4}}); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  Engine& e = *world.e;
  const auto u8 = [&](size_t at) -> uint32_t { return at < size ? data[at] : 0; };
  const auto s16 = [&](size_t at) { return static_cast<int32_t>(static_cast<int16_t>(u8(at) | (u8(at + 1) << 8))); };
  std::vector<uint8_t> glob(data + std::min(size, kHeader), data + size);
  if (glob.empty()) glob.push_back(0);

  const int32_t height = 1 + static_cast<int32_t>(u8(0) % 480);
  const int32_t planes = 1 + static_cast<int32_t>(u8(1) % kMaxPlanes);
  const int32_t firstStrip = static_cast<int32_t>(u8(2) % 241);
  const int32_t x = s16(3), y = s16(5);
  const int32_t extra = static_cast<int32_t>(u8(7));

  e.image.wizQueueLength = 0;
  const auto buffers = fuzz::SetUpScreens(e, height, planes, firstStrip);
  if (!buffers) return 0;
  if (!Guarded([&] { AllocateRedirectGlob(e, kGlobImages, 1, static_cast<int32_t>(glob.size()), glob.data()); }))
    return 0;

  const int32_t flags[] = {0, kWizLoadPalette, kWizRemap, kWizFront, kWizMarkOnly, kWizPrivate,
                           kWizSetZ, kWizClearZ, kWizPrint, kWizRemap | kWizPrivate, extra};
  for (int32_t f : flags) Guarded([&] { DrawWizImage(e, 1, x, y, f & ~kWizPolygon); });
  Guarded([&] {
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    DecodeWizImage(e, 1, pixels, w, h);
    int32_t hx = 0, hy = 0;
    GetWizHotspot(e, 1, hx, hy);
  });
  Guarded([&] {
    QueueWizImage(e, 1, x, y, extra & ~kWizPolygon);
    FlushWizQueue(e);
  });
  // The picture captured back into image 2, from a rectangle of the input.
  Guarded([&] { CaptureWizImage(e, 2, x, y, s16(4), s16(6)); });
  Guarded([&] { DrawWizImage(e, 2, y, x, 0); });
  Guarded([&] { NukeGlob(e, kGlobImages, 2); });
  return 0;
}
