// A cursor made from an image of the input, in both forms, with any
// transparent colour: the image is read only within its own pixels, and the
// cursor's picture is always one the platform can take.
//
// Input: a 2-byte header (the transparent colour, the form), then the bytes
// of image glob 1 (an "AWIZ" block).
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/cursor.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "resources/tables.h"

namespace {

using namespace qm;
using fuzz::Guarded;

struct World {
  std::unique_ptr<Engine> e;
  World() {
    e = fuzz::MakeEngineWithGlobs({{kMaxRooms, 2}, {kMaxImages, 4}});
    PC_InitCursorSubSystem(*e);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  Engine& e = *world.e;
  if (size < 2) return 0;
  std::vector<uint8_t> glob(data + 2, data + size);
  if (glob.empty()) glob.push_back(0);
  if (!Guarded([&] { AllocateRedirectGlob(e, kGlobImages, 1, static_cast<int32_t>(glob.size()), glob.data()); }))
    return 0;
  Guarded([&] { SetCursorImage(e, 1, data[0], data[1] & 1); });
  Guarded([&] { SetCursorShown(e, data[1] >> 1 & 1); });
  CursorPicture c;
  if (e.platform->ReadGameCursor(c) && !CursorPictureValid(c)) __builtin_trap();
  return 0;
}
