// Actors on an arbitrary costume: placing, starting a chore, drawing and
// animating for some frames (redraw marking, background restore, depth
// order, cel codecs 1, 16 and 32, scaling, mirroring, clipping, z-planes,
// animation events, auxiliary frames), with the actor's settings from the input.
//
// The screen buffers, the mask buffer and the costume glob are redirected to
// separate allocations of exactly their size, so any access outside one is
// seen by the address sanitizer.
//
// Input: a 32-byte header (below), then the bytes of costume glob 1 (an "AKOS" block).
#include <cstring>
#include <vector>

#include "actor/actors.h"
#include "actor/akos.h"
#include "actor/aux_queue.h"
#include "fuzz/fuzz_support.h"
#include "game/frame.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/drawing.h"

namespace {

using namespace qm;
using fuzz::Guarded;

constexpr size_t kHeader = 32;

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  uint32_t U8(size_t at) const { return at < n_ ? p_[at] : 0; }
  int32_t S16(size_t at) const { return static_cast<int16_t>(U8(at) | (U8(at + 1) << 8)); }

 private:
  const uint8_t* p_;
  size_t n_;
};

struct World {
  std::unique_ptr<Engine> e;
  World() {
    e = fuzz::MakeEngineWithGlobs({{kMaxRooms, 2}, {kMaxCostumes, 3}, {kMaxSounds, 4}, {kMaxObjects, 8}});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  Engine& e = *world.e;
  const Reader in(data, size);
  std::vector<uint8_t> glob(data + std::min(size, kHeader), data + size);
  if (glob.empty()) glob.push_back(0);

  const int32_t height = 1 + static_cast<int32_t>(in.U8(0) % 480);
  const int32_t planes = 1 + static_cast<int32_t>(in.U8(1) % kMaxPlanes);
  const int32_t firstStrip = static_cast<int32_t>(in.U8(2) % 241);

  const auto buffers = fuzz::SetUpScreens(e, height, planes, firstStrip);
  if (!buffers) return 0;
  std::vector<uint8_t>& mask = buffers->mask;
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(in.U8(3 + i % 4) & (i * 37));
  Guarded([&] { AllocateRedirectGlob(e, kGlobCostume, 1, static_cast<int32_t>(glob.size()), glob.data()); });
  e.screen.cameraX = 8 * firstStrip + 320;

  ResetActors(e);
  const int32_t frames = 1 + static_cast<int32_t>(in.U8(7) % 6);
  Guarded([&] {
    PutActor(e, 1, in.S16(8), in.S16(10), 1);
    SetActorCostume(e, 1, 1);
    Actor& a = e.actors.actors[1];
    a.flip = static_cast<uint8_t>(in.U8(12) & 1);
    a.ignoreBoxes = 1;
    a.scaleX = static_cast<uint8_t>(in.U8(13));
    a.scaleY = static_cast<uint8_t>(in.U8(14));
    a.forcedPlane = static_cast<uint8_t>(in.U8(15) % 8);
    a.elevation = in.S16(16);
    a.animPeriod = static_cast<uint8_t>(in.U8(18) % 4);
    a.conditions = static_cast<int32_t>(in.U8(19) << 16) | 1 << (in.U8(19) % 10);
    a.conditionFixed = 1;
    if (in.U8(20) & 1) SetActorClipRect(e, 1, in.S16(21), in.S16(23), in.S16(25), in.S16(27));
    for (int i = 0; i < kActorSoundEntries; ++i) a.sounds[i] = i % 4;
    StartAnim(e, 1, static_cast<int32_t>(in.U8(29) % kChores), static_cast<int32_t>(in.U8(30) % 4));
  });
  for (int32_t f = 0; f < frames; ++f) {
    Guarded([&] {
      e.actors.actors[1].conditionFixed = 1;
      MarkActorsForRedraw(e);
      RestoreActorBackgrounds(e);
      FlushAuxEraseQueue(e);
      DrawActors(e);
      KZFlushAuxQueue(e);
    });
  }
  e.actors.eventCount = 0;
  e.actors.auxFrameCount = e.actors.auxEraseCount = 0;
  return 0;
}
