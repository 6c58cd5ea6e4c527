// The transparent run-length decoders on arbitrary bytes with arbitrary
// positions, sizes and clip rectangles: every decoder writes only its target
// (sized exactly clip width x clip height, rows clip width apart; a mask
// plane clip width / 8 bytes a row) and reads only the data it is given
// (copied to an allocation of exactly its size). Rect draws get the
// rectangles a caller makes by clipping, and must draw what the positioned
// draw does.
//
// Input: a 24-byte header (below), then the code rows.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "room/drawing.h"
#include "room/runlength.h"

namespace {

using namespace qm;
using Buf = std::vector<uint8_t>;

constexpr size_t kHeader = 24;

void Require(bool ok) {
  if (!ok) __builtin_trap();
}

int32_t S16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<Engine> e = fuzz::MakeEngine(fuzz::ScratchFolder() + "/GAME.KZ0");
  if (size < kHeader) return 0;
  const uint8_t* h = data;
  // Bytes 0..1 clip width 1..700, 2..3 clip height 1..500, 4..11 x, y, width,
  // height (signed 16), 12..19 a clip rectangle, 20 flags (bit 0: use the
  // rectangle, bit 1: a size that reaches beyond 16 bits), 21 the mask mode,
  // 22 the access check level.
  const int32_t cw = 1 + (h[0] | (h[1] << 8)) % 700;
  const int32_t ch = 1 + (h[2] | (h[3] << 8)) % 500;
  int32_t x = S16(h + 4), y = S16(h + 6), w = S16(h + 8), ht = S16(h + 10);
  if (h[20] & 2) {
    x *= 65536;
    w *= 65536;
  }
  const Rect rect{S16(h + 12), S16(h + 14), S16(h + 16), S16(h + 18)};
  const Rect* clip = (h[20] & 1) ? &rect : nullptr;
  const int32_t mode = h[21] % 4;
  e->memory.checkLevel = h[22] % 2 ? 10 : 0;

  const Buf code(data + kHeader, data + size);
  const RunLengthData rows{code.data(), code.size()};
  const size_t pixels = static_cast<size_t>(cw) * static_cast<size_t>(ch);

  // Exactly sized targets, so that the sanitizer sees any write outside them.
  std::unique_ptr<uint8_t[]> front(new uint8_t[pixels]), back(new uint8_t[pixels]);
  std::memset(front.get(), 0x11, pixels);
  for (size_t i = 0; i < pixels; ++i) back[i] = static_cast<uint8_t>(i);
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i ^ 0x5A);

  fuzz::Guarded([&] { DrawRunLengthImage(*e, front.get(), rows, cw, ch, x, y, w, ht, clip); });
  const Buf plain(front.get(), front.get() + pixels);
  fuzz::Guarded([&] { DrawRunLengthRemapped(*e, front.get(), rows, cw, ch, x, y, w, ht, clip, table); });
  fuzz::Guarded([&] { DrawAuxImage(*e, front.get(), back.get(), rows, cw, ch, x, y, w, ht, clip); });
  const size_t maskBytes = static_cast<size_t>(cw / 8) * static_cast<size_t>(ch);
  std::unique_ptr<uint8_t[]> mask(new uint8_t[maskBytes + 1]);
  std::memset(mask.get(), 0xA5, maskBytes + 1);
  fuzz::Guarded([&] { DrawRunLengthMask(*e, mask.get(), rows, cw, ch, x, y, w, ht, clip, mode); });
  Require(mask[maskBytes] == 0xA5);

  // The rectangles a caller makes, drawn with DrawRunLengthRect: the same
  // pixels as the positioned draw (for 16-bit positions, which the caller's
  // clipping takes without overflow).
  if (h[20] & 2) return 0;
  Rect k{0, 0, cw - 1, ch - 1};
  if (clip && !IntersectRect(k, *clip)) return 0;
  Rect dst{x, y, x + w - 1, y + ht - 1}, src{0, 0, w - 1, ht - 1};
  ClipRectPair(src, dst, k);
  if (dst.right < dst.left || dst.bottom < dst.top || src.right < src.left || src.bottom < src.top) return 0;
  std::unique_ptr<uint8_t[]> other(new uint8_t[pixels]);
  std::memset(other.get(), 0x11, pixels);
  fuzz::Guarded([&] { DrawRunLengthRect(*e, other.get(), cw, dst, rows, src); });
  Require(std::memcmp(other.get(), plain.data(), pixels) == 0);
  return 0;
}
