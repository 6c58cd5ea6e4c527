// A frame of 16 actors of 64 x 128 pixels (four at full size, four at half
// size, four mirrored, four behind a z-plane): redraw marking, background
// restore and drawing, next to memcpy of the same pixel count; and one
// animation step of a costume with 16 token-stream limbs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "actor/actors.h"
#include "actor/akos.h"
#include "bench/bench_support.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/drawing.h"
#include "tests/actor/costume_writer.h"

namespace qm {
namespace {

using bench::kHeight;

constexpr int kCelWidth = 64, kCelHeight = 128;
constexpr int kActorCount = 16;

// A figure: an ellipse of bands of colour, transparent around it.
test::TestCel Figure() {
  test::TestCel c;
  c.width = kCelWidth;
  c.height = kCelHeight;
  c.xOffset = -kCelWidth / 2;
  c.yOffset = -kCelHeight;
  for (int y = 0; y < kCelHeight; ++y)
    for (int x = 0; x < kCelWidth; ++x) {
      const int dx = x - kCelWidth / 2, dy = y - kCelHeight / 2;
      const bool inside = dx * dx * 16 + dy * dy * 4 < 32 * 32 * 16;
      c.pixels.push_back(static_cast<uint8_t>(inside ? 1 + (y / 6 + x / 16) % 15 : 0));
    }
  return c;
}

struct Scene {
  std::unique_ptr<Engine> e = bench::MakeEngine();
  explicit Scene(const test::CostumeSource& costume) {
    Engine& en = *e;
    int32_t maxima[kMaxCount] = {};
    maxima[kMaxRooms] = 2;
    maxima[kMaxCostumes] = 2;
    maxima[kMaxObjects] = 2;
    for (int i = 0; i < kMaxCount; ++i) en.index.maxima[i] = maxima[i];
    RegisterGlobTypes(en, maxima);
    InitHeap(en, 3 << 20, 1);
    SetScreenLayout(en, 0, kHeight);
    const int32_t plane = kHeight * kMaskPitch + 320;
    uint8_t* mask = AllocateGlob(en, kGlobBuffer, kMaskBuffer, 2 * plane);
    std::memset(mask, 0, 2 * plane);
    for (int i = plane; i < 2 * plane; ++i) mask[i] = static_cast<uint8_t>(i % 5 == 0 ? 0xF0 : 0);
    RoomState& r = en.room;
    r.currentRoom = r.roomResource = 1;
    r.widthStrips = 80;
    r.height = kHeight;
    r.planeCount = 2;
    r.planeStarts[1] = plane;
    PlaceCamera(en, 320);
    const Bytes b = test::BuildCostume(costume);
    std::memcpy(AllocateGlob(en, kGlobCostume, 1, static_cast<int32_t>(b.size())), b.data(), b.size());
    ResetActors(en);
  }
};

test::CostumeSource OneCel() {
  test::CostumeSource c;
  c.stream = test::Stream().Cel(0).bytes();
  c.cels.push_back(Figure());
  test::AddChore(c, 1, {test::TestLimb{0, 3, 0, 0}});
  return c;
}

// Argument: 4 for the mix of the four kinds, else 16 actors of one kind.
void BM_ActorsFrame16(benchmark::State& state) {
  Scene scene(OneCel());
  Engine& e = *scene.e;
  for (int a = 1; a <= kActorCount; ++a) {
    // 0 full size, 1 half size, 2 mirrored, 3 behind the z-plane
    const int kind = state.range(0) == 4 ? (a - 1) / 4 : static_cast<int>(state.range(0));
    PutActor(e, a, 40 + 36 * (a - 1), 150 + 20 * (a % 4) + 60 * ((a - 1) / 4), 1);
    SetActorCostume(e, a, 1);
    StartAnim(e, a, 62, kind == 2 ? 0 : 1);
    Actor& r = e.actors.actors[a];
    r.ignoreBoxes = 1;
    if (kind == 1) r.scaleX = r.scaleY = 128;
    if (kind == 3) r.forcedPlane = 1;
  }
  for (auto _ : state) {
    MarkEveryActorForRedraw(e);
    MarkActorsForRedraw(e);
    RestoreActorBackgrounds(e);
    DrawActors(e);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kActorCount * kCelWidth * kCelHeight);
}
BENCHMARK(BM_ActorsFrame16)->Arg(4)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// The reference: memcpy of the same 16 x 64 x 128 pixels.
void BM_ActorsFrameMemcpy(benchmark::State& state) {
  std::vector<uint8_t> src(kActorCount * kCelWidth * kCelHeight, 7), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_ActorsFrameMemcpy)->Unit(benchmark::kMicrosecond);

// One AnimateActor step: 16 limbs, each a token stream of a cel, a variable set, a cel and a jump.
void BM_AnimateActor16Limbs(benchmark::State& state) {
  test::CostumeSource c;
  test::Stream s;
  std::vector<test::TestLimb> limbs;
  for (int n = 0; n < 16; ++n) {
    const int start = static_cast<int>(s.size());
    s.Cel(0).Token(0xC040).U16(1).U8(n % 27).Cel(0).Token(0xC030).U16(start);
    limbs.push_back(test::TestLimb{n, 6, static_cast<uint16_t>(start), 10});
  }
  c.stream = s.bytes();
  c.cels.push_back(Figure());
  test::AddChore(c, 1, limbs);
  Scene scene(c);
  Engine& e = *scene.e;
  PutActor(e, 1, 320, 300, 1);
  SetActorCostume(e, 1, 1);
  for (auto _ : state) {
    AnimateActor(e, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AnimateActor16Limbs)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace qm
