// A full-screen room redraw (80 strips of 480 rows, a mix of the codecs a
// packed room picks, one z-plane) into the background buffer, copied to the
// front, next to memcpy of the same 640 x 480 bytes; and the one-strip
// redraw after a camera step.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "bench/strip_data.h"
#include "platform/files.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/drawing.h"
#include "room/strip_codecs.h"
#include "world/view.h"

namespace qm {
namespace {

using bench::kHeight;

using bench::Data;

// 80 strips of 8 pixels make the 640-pixel width, and each strip holds 8 x 480 = 3840 pixels.
constexpr int kStrips = 80;
constexpr int kPixels = 8 * kHeight;

// A strip, code byte first, with a picture's habits.
Data MakeStrip(uint8_t code, uint32_t seed) {
  // The code byte goes before the encoded pixels from bench::MakeStrip, so that byte alone selects
  // the codec.
  Data out{code};
  const Data data = bench::MakeStrip(code, kPixels, seed);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The header is the id written little-endian and then a big-endian size that counts the 8 header
// bytes. A 100-byte payload gives a size of 108.
Data Block(uint32_t id, const Data& payload) {
  Data b(8);
  WriteLE32(b.data(), id);
  WriteBE32(b.data() + 4, static_cast<uint32_t>(payload.size() + 8));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// "IM00" with an "SMAP" of 80 strips and a "ZP01".
Data RoomImage() {
  // Strip s uses kCodes[s % 8], so strip 10 gets kCodes[2] and the eight codecs repeat ten times
  // across the room.
  static constexpr uint8_t kCodes[] = {68, 68, 28, 68, 18, 9, 108, 138};
  Data offsets, strips;
  for (int s = 0; s < kStrips; ++s) {
    Data entry(4);
    // Offsets count from the start of the SMAP block: its 8-byte header, the 4 x 80 table and all
    // earlier strips. Strip 0 therefore sits at 328.
    WriteLE32(entry.data(), static_cast<uint32_t>(8 + 4 * kStrips + strips.size()));
    offsets.insert(offsets.end(), entry.begin(), entry.end());
    const Data strip = MakeStrip(kCodes[s % 8], static_cast<uint32_t>(s + 1));
    strips.insert(strips.end(), strip.begin(), strip.end());
  }
  offsets.insert(offsets.end(), strips.begin(), strips.end());
  Data zOffsets, zStrips;
  std::mt19937 rng(5);
  for (int s = 0; s < kStrips; ++s) {
    Data entry(2);
    // The z table has 2-byte entries, so strip 0's data starts at 8 + 160 = 168.
    WriteLE16(entry.data(), static_cast<uint32_t>(8 + 2 * kStrips + zStrips.size()));
    zOffsets.insert(zOffsets.end(), entry.begin(), entry.end());
    // Each run is a byte of 128 + m (m from 1 to 60) and one random byte. Runs are added until
    // they cover at least 480 rows, so the last run can reach past the bottom.
    for (int y = 0; y < kHeight;) {
      const int m = 1 + static_cast<int>(rng() % 60);
      zStrips.push_back(static_cast<uint8_t>(128 + m));
      zStrips.push_back(static_cast<uint8_t>(rng()));
      y += m;
    }
  }
  zOffsets.insert(zOffsets.end(), zStrips.begin(), zStrips.end());
  // IM00 holds SMAP followed by ZP01.
  Data image = Block(ID_SMAP, offsets);
  const Data zp = Block(ID_ZP01, zOffsets);
  image.insert(image.end(), zp.begin(), zp.end());
  return Block(ID_IM00, image);
}

struct Room {
  std::unique_ptr<Engine> e = bench::MakeEngine();
  Room() {
    Engine& en = *e;
    int32_t maxima[kMaxCount] = {};
    maxima[kMaxRooms] = 2;
    maxima[kMaxRoomObjects] = 2;
    RegisterGlobTypes(en, maxima);
    InitHeap(en, 2 << 20, 1);
    SetScreenLayout(en, 0, kHeight);
    const Data image = RoomImage();
    std::memcpy(AllocateGlob(en, kGlobRoomImage, 1, static_cast<int32_t>(image.size())), image.data(), image.size());
    // Two zeroed mask planes are allocated back to back, and planeStarts[1] points at the second
    // one.
    const int32_t plane = (kHeight + 4) * kMaskPitch;
    std::memset(AllocateGlob(en, kGlobBuffer, kMaskBuffer, 2 * plane), 0, 2 * plane);
    RoomState& r = en.room;
    r.currentRoom = r.roomResource = 1;
    r.widthStrips = kStrips;
    r.height = kHeight;
    r.planeCount = 2;
    r.planeStarts[1] = plane;
    r.imagePos = 0;
  }
};

void BM_RoomRedrawFull(benchmark::State& state) {
  Room room;
  Engine& e = *room.e;
  for (auto _ : state) {
    // This is set on every pass, not once, so each iteration asks for a full redraw whatever
    // RedrawRoom leaves here.
    e.screen.fullRedraw = 1;
    RedrawRoom(e);
    benchmark::ClobberMemory();
  }
  // 80 x 3840 = 307200 bytes, the same as one 640 x 480 screen.
  state.SetBytesProcessed(state.iterations() * kStrips * kPixels);
}
BENCHMARK(BM_RoomRedrawFull)->Unit(benchmark::kMicrosecond);

// The strip a one-strip camera move exposes.
void BM_RoomRedrawScrolledStrip(benchmark::State& state) {
  Room room;
  Engine& e = *room.e;
  e.screen.fullRedraw = 0;
  for (auto _ : state) {
    // Setting the last drawn camera one strip (8 pixels) behind the camera on each pass makes
    // every iteration expose exactly one new strip.
    e.frame.lastDrawnCameraX = e.screen.cameraX - 8;
    RedrawRoom(e);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_RoomRedrawScrolledStrip)->Unit(benchmark::kMicrosecond);

// The reference: memcpy of one 640 x 480 screen.
void BM_RoomRedrawMemcpy(benchmark::State& state) {
  // kScreenPitch is used here so the copy matches the screen buffer's byte size.
  std::vector<uint8_t> src(kScreenPitch * kHeight, 7), dst(kScreenPitch * kHeight);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_RoomRedrawMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm
