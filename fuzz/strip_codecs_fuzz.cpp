// The strip codecs on arbitrary bytes: every decoder writes only its block
// (the destination is sized exactly, pitch 8 or 640, and the bytes between
// the rows are checked) and reads only the bytes it is given. Bytes past the
// end must decode as zeros, and a strip reported good must not depend on
// what follows it. The encoders' output must decode to their input.
//
// Input: byte 0 picks the test, bytes 1.. its parameters, the rest is data.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "packer/strip_encoder.h"
#include "room/strip_codecs.h"

namespace {

using namespace qm;
using Buf = std::vector<uint8_t>;

void Require(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr uint8_t kGap = 0xA5;

// A destination of exactly (height - 1) * pitch + width bytes.
Buf Destination(int pitch, int width, int height, uint8_t fill) {
  return Buf(static_cast<size_t>(height - 1) * static_cast<size_t>(pitch) + static_cast<size_t>(width), fill);
}

bool GapsUntouched(const Buf& b, int pitch, int width) {
  for (size_t i = 0; i < b.size(); ++i)
    if (static_cast<int>(i % static_cast<size_t>(pitch)) >= width && b[i] != kGap) return false;
  return true;
}

// The data followed by `extra` bytes of `value`.
Buf Padded(const uint8_t* data, size_t size, size_t extra, uint8_t value) {
  Buf b(data, data + size);
  b.resize(size + extra, value);
  return b;
}

uint32_t U16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// Decodes with `decode(data, size, dst)` three ways (as given, padded with
// zeros, padded with 0xFF) and checks the rules that tie them together.
template <class F>
void CheckPadding(const uint8_t* data, size_t size, size_t need, int pitch, int width, int height, F decode) {
  Buf a = Destination(pitch, width, height, kGap);
  const StripStatus s = decode(data, size, a.data());
  Require(GapsUntouched(a, pitch, width));
  if (s == StripStatus::NoCodec) {
    Require(a == Destination(pitch, width, height, kGap));
    return;
  }
  const Buf zeros = Padded(data, size, need, 0);
  Buf b = Destination(pitch, width, height, kGap);
  Require(decode(zeros.data(), zeros.size(), b.data()) == StripStatus::Ok);
  Require(a == b);
  if (s == StripStatus::Ok) {
    const Buf ones = Padded(data, size, need, 0xFF);
    Buf c = Destination(pitch, width, height, kGap);
    Require(decode(ones.data(), ones.size(), c.data()) == StripStatus::Ok);
    Require(a == c);
  }
}

void Strip(const uint8_t* p, const uint8_t* data, size_t size) {
  const uint8_t code = p[0];
  const int height = 1 + static_cast<int>(U16(p + 1) % 480);
  const int pitch = (p[3] & 1) ? 640 : 8;
  const uint8_t transparent = p[4];
  const size_t need = 16 * static_cast<size_t>(height) + 16;  // past every codec's worst case
  CheckPadding(data, size, need, pitch, 8, height, [&](const uint8_t* d, size_t n, uint8_t* dst) {
    return DecodeStrip(code, d, n, dst, pitch, height, transparent);
  });
  // Two strips side by side at once, as one by one: the second with code
  // p[5], reading from the middle of the data to its end as the strips of a
  // block do; some taller than one chunk.
  const int tall = height + ((p[3] & 2) ? 120 : 0);
  const size_t half = size / 2;
  Buf one = Destination(640, 16, tall, transparent), two = one;
  const StripStatus s0 = DecodeStrip(code, data, size, one.data(), 640, tall, transparent);
  const StripStatus s1 = DecodeStrip(p[5], data + half, size - half, one.data() + 8, 640, tall, transparent);
  StripStatus st[2];
  DecodeTwoStrips(code, data, size, two.data(), p[5], data + half, size - half, two.data() + 8, 640, tall, transparent,
                  st);
  Require(st[0] == s0 && st[1] == s1 && one == two);
}

void ZPlane(const uint8_t* p, const uint8_t* data, size_t size) {
  const int height = 1 + static_cast<int>(U16(p) % 480);
  const int pitch = (p[2] & 1) ? 80 : 1;
  const ZPlaneMode mode = (p[2] & 2) ? ZPlaneMode::Or : ZPlaneMode::Replace;
  const size_t need = 2 * static_cast<size_t>(height) + 2;
  CheckPadding(data, size, need, pitch, 1, height, [&](const uint8_t* d, size_t n, uint8_t* dst) {
    return DecodeZPlaneStrip(d, n, dst, pitch, height, mode);
  });
  // With a mask: the first `split` bytes are the z-plane, the rest the mask.
  const size_t split = size ? p[3] % (size + 1) : 0;
  Buf plane = Destination(pitch, 1, height, kGap);
  const Buf z(data, data + split), t(data + split, data + size);
  DecodeZPlaneStripMasked(z.data(), z.size(), t.data(), t.size(), plane.data(), pitch, height);
  Require(GapsUntouched(plane, pitch, 1));
  // Eight strips side by side at once, as one by one: strip k reads from
  // k eighths into the data to its end, as the strips of a block do; some
  // taller than the eight-at-once decoder's buffer.
  const int tall = height + ((p[3] & 1) ? 120 : 0);
  const uint8_t* eight[kZPlaneStripsAtOnce];
  size_t available[kZPlaneStripsAtOnce];
  for (int k = 0; k < kZPlaneStripsAtOnce; ++k) {
    const size_t start = size * static_cast<size_t>(k) / kZPlaneStripsAtOnce;
    eight[k] = data + start;
    available[k] = size - start;
  }
  Buf one = Destination(80, 8, tall, p[4]), all = one;
  StripStatus s = StripStatus::Ok;
  for (int k = 0; k < kZPlaneStripsAtOnce; ++k)
    if (DecodeZPlaneStrip(eight[k], available[k], one.data() + k, 80, tall, mode) != StripStatus::Ok)
      s = StripStatus::OutOfData;
  Require(DecodeZPlaneStrips8(eight, available, all.data(), 80, tall, mode) == s);
  Require(all == one);
}

void Picture(const uint8_t* p, const uint8_t* data, size_t size) {
  const uint8_t code = p[0];
  const int width = 1 + static_cast<int>(U16(p + 1) % 640);
  int height = 1 + static_cast<int>(U16(p + 3) % 480);
  if (width * height > 65536) height = 65536 / width;
  const int pitch = (p[5] & 1) ? 640 : width;
  const size_t need = 2 * static_cast<size_t>(width) * height + 16;
  CheckPadding(data, size, need, pitch, width, height, [&](const uint8_t* d, size_t n, uint8_t* dst) {
    return DecodeBitmapPicture(code, d, n, dst, pitch, width, height);
  });
}

// Strip pixels from the data, repeated as needed.
Buf Pixels(const uint8_t* data, size_t size, size_t count) {
  Buf px(count, 0);
  for (size_t i = 0; size && i < count; ++i) px[i] = data[i % size];
  return px;
}

bool DecodesTo(const Bytes& enc, const Buf& px, int height, uint8_t transparent) {
  Buf dst(px.size(), transparent);
  const Buf exact(enc.begin(), enc.end());
  if (DecodeStripAt(exact.data(), exact.size(), dst.data(), 8, height, transparent) != StripStatus::Ok) return false;
  return dst == px;
}

void Encoders(const uint8_t* p, const uint8_t* data, size_t size) {
  const uint8_t code = p[0];
  const int height = 1 + p[1] % 64;
  const uint8_t transparent = p[2];
  const Buf px = Pixels(data, size, 8 * static_cast<size_t>(height));
  if (const std::optional<Bytes> enc = EncodeStrip(code, px, height)) Require(DecodesTo(*enc, px, height, transparent));
  const Bytes best = EncodeStripSmallest(px, height, transparent);
  Require(DecodesTo(best, px, height, transparent));
  // The smallest is measured apart from being written: no applicable codec
  // of the same transparency may be shorter.
  const bool holes = std::find(px.begin(), px.end(), transparent) != px.end();
  for (int c = 0; c < 256; ++c) {
    const std::optional<StripCodec> codec = StripCodecFor(static_cast<uint8_t>(c));
    if (!codec || codec->transparent != holes) continue;
    if (const std::optional<Bytes> enc = EncodeStrip(static_cast<uint8_t>(c), px, height))
      Require(best.size() <= enc->size());
  }

  const Buf rows(data, data + size);
  const Bytes z = EncodeZPlaneStrip(rows);
  if (!rows.empty()) {
    Buf plane(rows.size(), 0);
    Require(DecodeZPlaneStrip(z.data(), z.size(), plane.data(), 1, static_cast<int>(rows.size()),
                              ZPlaneMode::Replace) == StripStatus::Ok);
    Require(plane == rows);
  }

  const int width = 1 + p[3] % 80;
  const int h = 1 + p[4] % 8;
  const Buf pic = Pixels(data, size, static_cast<size_t>(width) * h);
  const uint8_t picCode = static_cast<uint8_t>(((p[5] & 1) ? 144 : 134) + p[5] / 2 % 5);
  if (const std::optional<Bytes> enc = EncodeDeltaPicture(picCode, pic, width, h)) {
    Buf dst(pic.size(), 0);
    const Buf exact(enc->begin() + 1, enc->end());
    Require(DecodeBitmapPicture((*enc)[0], exact.data(), exact.size(), dst.data(), width, width, h) ==
            StripStatus::Ok);
    Require(dst == pic);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 7;
  if (size < kHead) return 0;
  const uint8_t* p = data + 1;
  const uint8_t* rest = data + kHead;
  const size_t n = size - kHead;
  switch (data[0] % 4) {
    case 0: Strip(p, rest, n); break;
    case 1: ZPlane(p, rest, n); break;
    case 2: Picture(p, rest, n); break;
    default: Encoders(p, rest, n); break;
  }
  return 0;
}
