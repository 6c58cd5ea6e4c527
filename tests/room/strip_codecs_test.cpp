#include "room/strip_codecs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "packer/bit_writer.h"
#include "packer/strip_encoder.h"

namespace qm {
namespace {

using Pixels = std::vector<uint8_t>;

constexpr int kPitch = 640;
constexpr uint8_t kSentinel = 0xEE;

// A buffer with a margin row above and below and the block at column 16, so
// writes outside the width x height block show up. Pitch 640 for strips.
struct Canvas {
  explicit Canvas(int height, uint8_t background = 0, int width = 8)
      : h(height), w(width), pitch(width + 32 > kPitch ? width + 32 : kPitch) {
    bytes.assign(static_cast<size_t>(height + 2) * pitch, kSentinel);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) at(x, y) = background;
  }
  uint8_t* dst() { return &at(0, 0); }
  uint8_t& at(int x, int y) { return bytes[static_cast<size_t>(y + 1) * pitch + 16 + x]; }
  Pixels block() {
    Pixels p;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.push_back(at(x, y));
    return p;
  }
  // Every byte outside the block still holds the sentinel.
  bool OutsideUntouched() const {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const int y = static_cast<int>(i / pitch) - 1, x = static_cast<int>(i % pitch) - 16;
      const bool inside = y >= 0 && y < h && x >= 0 && x < w;
      if (!inside && bytes[i] != kSentinel) return false;
    }
    return true;
  }
  int h, w, pitch;
  Pixels bytes;
};

// Decodes a strip that starts at its code byte, with the bytes copied to a
// buffer of exactly `available` bytes.
StripStatus Decode(const Bytes& strip, size_t available, Canvas& c, uint8_t transparent) {
  const Bytes exact(strip.begin(), strip.begin() + static_cast<ptrdiff_t>(available));
  return DecodeStripAt(exact.data(), exact.size(), c.dst(), c.pitch, c.h, transparent);
}

// A bit stream after a first byte, fields least significant bit first.
Bytes Stream(std::vector<uint8_t> head, std::initializer_list<std::pair<uint32_t, int>> fields) {
  Bytes out = std::move(head);
  BitWriter bits(out);
  for (auto [v, w] : fields) bits.Put(v, w);
  bits.Flush();
  return out;
}

std::vector<uint8_t> AllCodes() {
  std::vector<uint8_t> codes;
  for (int c = 0; c < 256; ++c)
    if (StripCodecFor(static_cast<uint8_t>(c))) codes.push_back(static_cast<uint8_t>(c));
  return codes;
}

struct Pattern {
  const char* name;
  int height;
  // Codecs that must accept the pattern besides those without colour bits
  // or with 8 (which accept anything).
  bool (*mustEncode)(const StripCodec&);
  Pixels pixels;
};

uint32_t StripLcg(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 24;
}

std::vector<Pattern> Patterns() {
  auto all = [](const StripCodec&) { return true; };
  auto deltas = [](const StripCodec& c) { return c.kind == StripCodecKind::DeltaRun || c.kind == StripCodecKind::Delta; };
  auto stepColumns = [](const StripCodec& c) { return c.kind == StripCodecKind::Step && c.order == StripOrder::Columns; };
  std::vector<Pattern> ps;
  ps.push_back({"flat", 3, all, Pixels(24, 5)});
  {  // a gradient in steps of -2..+3 that wraps through 255 and 0
    Pixels p;
    int c = 250;
    for (int i = 0; i < 8 * 40; ++i) p.push_back(static_cast<uint8_t>(c += (i % 6) - 2));
    ps.push_back({"gradient", 40, deltas, p});
  }
  {  // steps of exactly 1 up and down the columns, through 255 and 0
    Pixels p(8 * 24);
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 24; ++y) {
        const int i = x * 24 + y;
        p[y * 8 + x] = static_cast<uint8_t>(250 + (i % 20 < 10 ? i % 20 : 20 - i % 20));
      }
    ps.push_back({"ramps", 24, stepColumns, p});
  }
  {  // noise in 4 bits
    Pixels p;
    uint32_t s = 1;
    for (int i = 0; i < 8 * 17; ++i) p.push_back(static_cast<uint8_t>(StripLcg(s) & 15));
    ps.push_back({"noise4", 17, all, p});
  }
  {  // noise in 8 bits
    Pixels p;
    uint32_t s = 7;
    for (int i = 0; i < 8 * 9; ++i) p.push_back(static_cast<uint8_t>(StripLcg(s)));
    ps.push_back({"noise8", 9, [](const StripCodec&) { return false; }, p});
  }
  {  // long runs crossing row ends, longer than every count field
    Pixels p;
    for (int i = 0; i < 8 * 480; ++i) p.push_back(static_cast<uint8_t>(i < 700 ? 9 : i < 701 ? 3 : i < 3000 ? 12 : i % 5));
    ps.push_back({"runs", 480, all, p});
  }
  return ps;
}

// Every codec on every pattern: the encoder accepts what fits its colour
// bits, the decoder gives back the pixels from exactly the encoded bytes (a
// transparent codec leaves pixels of the transparent colour as they were),
// writes nothing outside the block, and one byte less is too few.
TEST(StripCodecs, EveryCodecRoundTripsEveryPattern) {
  for (const Pattern& pat : Patterns()) {
    const uint8_t transparent = pat.pixels[5];
    for (uint8_t code : AllCodes()) {
      SCOPED_TRACE(std::string(pat.name) + " code " + std::to_string(code));
      const StripCodec codec = *StripCodecFor(code);
      const std::optional<Bytes> enc = EncodeStrip(code, pat.pixels, pat.height);
      const bool must = codec.colourBits == 0 || codec.colourBits == 8 || pat.mustEncode(codec);
      ASSERT_TRUE(enc.has_value() || !must);
      if (!enc) continue;
      EXPECT_EQ((*enc)[0], code);

      Canvas c(pat.height, 0x5A);
      ASSERT_EQ(Decode(*enc, enc->size(), c, transparent), StripStatus::Ok);
      Pixels want = pat.pixels;
      for (uint8_t& p : want)
        if (codec.transparent && p == transparent) p = 0x5A;
      EXPECT_EQ(c.block(), want);
      EXPECT_TRUE(c.OutsideUntouched());

      Canvas shortCanvas(pat.height);
      EXPECT_EQ(Decode(*enc, enc->size() - 1, shortCanvas, transparent), StripStatus::OutOfData);
      EXPECT_TRUE(shortCanvas.OutsideUntouched());
    }
  }
}

TEST(StripCodecs, EncoderRefusesColoursWiderThanItsBits) {
  const Pixels p = {0, 100, 0, 100, 0, 100, 0, 100};
  for (uint8_t code : {24, 14, 64, 104, 134, 144})
    EXPECT_FALSE(EncodeStrip(code, p, 1).has_value()) << int(code);
  for (uint8_t code : {1, 9, 28, 68, 138}) EXPECT_TRUE(EncodeStrip(code, p, 1).has_value()) << int(code);
}

TEST(StripCodecs, SmallestIsNoLargerThanAnyApplicableCodec) {
  for (const Pattern& pat : Patterns()) {
    SCOPED_TRACE(pat.name);
    const Bytes best = EncodeStripSmallest(pat.pixels, pat.height);
    for (uint8_t code : AllCodes()) {
      if (StripCodecFor(code)->transparent) continue;
      const std::optional<Bytes> b = EncodeStrip(code, pat.pixels, pat.height);
      EXPECT_LE(best.size(), b ? b->size() : best.size());
    }
    Canvas c(pat.height);
    ASSERT_EQ(Decode(best, best.size(), c, 0), StripStatus::Ok);
    EXPECT_EQ(c.block(), pat.pixels);

    // With holes only the transparent codecs apply.
    const uint8_t t = pat.pixels[1];
    const Bytes holes = EncodeStripSmallest(pat.pixels, pat.height, t);
    EXPECT_TRUE(StripCodecFor(holes[0])->transparent);
    for (uint8_t code : AllCodes()) {
      if (!StripCodecFor(code)->transparent) continue;
      const std::optional<Bytes> b = EncodeStrip(code, pat.pixels, pat.height);
      EXPECT_LE(holes.size(), b ? b->size() : holes.size()) << int(code);
    }
    Canvas h(pat.height, t);
    ASSERT_EQ(Decode(holes, holes.size(), h, t), StripStatus::Ok);
    EXPECT_EQ(h.block(), pat.pixels);
  }
}

TEST(StripCodecs, CodesWithoutCodecLeaveTheDestinationAlone) {
  const Bytes data(64, 0x3C);
  for (int code : {0, 2, 7, 10, 13, 19, 23, 29, 50, 63, 69, 99, 103, 110, 114, 133, 139, 149, 255}) {
    Canvas c(4, 0x11);
    EXPECT_EQ(DecodeStrip(static_cast<uint8_t>(code), data.data(), data.size(), c.dst(), kPitch, 4, 0),
              StripStatus::NoCodec)
        << code;
    EXPECT_EQ(c.block(), Pixels(32, 0x11)) << code;
  }
  Canvas c(4, 0x11);
  EXPECT_EQ(DecodeBitmapPicture(24, data.data(), data.size(), c.dst(), kPitch, 8, 4), StripStatus::NoCodec);
  EXPECT_EQ(c.block(), Pixels(32, 0x11));
}

// Hand-built bit streams whose result is stated pixel by pixel.
TEST(StripCodecs, HandBuiltStreams) {
  struct Case {
    const char* what;
    Bytes strip;
    int height;
    Pixels want;
  };
  const std::pair<uint32_t, int> keep{0, 1}, down{0b011, 3}, turn{0b111, 3};
  auto colour4 = [](uint32_t c) { return std::pair<uint32_t, int>{0b01 | (c << 2), 6}; };
  auto delta = [](uint32_t v) { return std::pair<uint32_t, int>{0b11 | (v << 2), 5}; };
  auto run = [](uint32_t m) { return std::pair<uint32_t, int>{0b11 | (4u << 2) | (m << 5), 13}; };
  const Case cases[] = {
      {"step: 110 after a new colour subtracts, 111 adds, 110 then adds again",
       Stream({24, 10}, {colour4(2), down, turn, down, keep, down, turn}), 1, {10, 2, 1, 2, 3, 3, 4, 3}},
      {"step: colours wrap", Stream({24, 0}, {down, turn, turn, down, keep, keep, keep}), 1,
       {0, 255, 0, 255, 254, 254, 254, 254}},
      {"delta-run: count 0 places one pixel, a run crosses the row end",
       Stream({64, 5}, {run(0), delta(5), run(12), delta(5)}), 2, {5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7}},
      {"delta-run: a run ends the strip within its count", Stream({64, 7}, {delta(3), run(200)}), 2,
       Pixels{7, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}},
      {"delta-run: deltas -4..+3 wrap", Stream({64, 254}, {delta(7), delta(0), delta(6), keep, colour4(9), keep, delta(3)}),
       1, {254, 1, 253, 255, 255, 9, 9, 8}},
      {"delta: deltas -4..-1 and +1..+4", Stream({134, 100}, {delta(0), delta(3), delta(4), delta(7), keep, colour4(1), delta(2)}),
       1, {100, 96, 95, 96, 100, 100, 1, 255}},
      {"byte run-length: a repeat count past the end is cut", Bytes{9, (20 - 1) * 2 + 1, 7}, 1, Pixels(8, 7)},
      {"byte run-length: a literal count past the end is cut", Bytes{9, 3, 4, (10 - 1) * 2, 1, 2, 3, 4, 5, 6}, 1,
       {4, 4, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Canvas c(k.height);
    EXPECT_EQ(Decode(k.strip, k.strip.size(), c, 0), StripStatus::Ok);
    EXPECT_EQ(c.block(), k.want);
    EXPECT_TRUE(c.OutsideUntouched());
  }
}

TEST(StripCodecs, ColumnsOrderFillsColumnsTopToBottom) {
  const std::pair<uint32_t, int> keep{0, 1}, down{0b011, 3}, turn{0b111, 3};
  const std::pair<uint32_t, int> c1{0b01 | (1 << 2), 6}, c9{0b01 | (9 << 2), 6};
  Bytes rows = Stream({24, 3}, {c1, keep, down, turn, c9, keep, down, keep, keep, turn, keep, keep, down, keep, c1});
  Bytes cols = rows;
  cols[0] = 14;
  Canvas r(2), c(2);
  ASSERT_EQ(Decode(rows, rows.size(), r, 0), StripStatus::Ok);
  ASSERT_EQ(Decode(cols, cols.size(), c, 0), StripStatus::Ok);
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 2; ++y) EXPECT_EQ(c.at(x, y), r.block()[x * 2 + y]) << x << "," << y;
}

// Read-ahead past the end reads 0; only a pixel that needs such a byte
// makes the strip bad.
TEST(StripCodecs, BytesPastTheEnd) {
  struct Case {
    Bytes strip;
    int height;
    StripStatus want;
  };
  const Case cases[] = {
      {{134, 9, 0x00}, 1, StripStatus::Ok},  // 7 keep bits; the reader loads 3 bytes ahead
      {{134, 9}, 1, StripStatus::OutOfData},
      {{64, 9, 0x00}, 1, StripStatus::Ok},
      {{64, 9}, 1, StripStatus::OutOfData},
      {{24, 9, 0x00}, 1, StripStatus::Ok},  // the code after the last pixel is not needed
      {{24, 9}, 1, StripStatus::OutOfData},
      {{24}, 1, StripStatus::OutOfData},
      {{9, 15, 7}, 1, StripStatus::Ok},
      {{9, 15}, 1, StripStatus::OutOfData},
      {{9}, 1, StripStatus::OutOfData},
      {{1, 1, 2, 3, 4, 5, 6, 7, 8}, 1, StripStatus::Ok},
      {{1, 1, 2, 3, 4, 5, 6, 7}, 1, StripStatus::OutOfData},
      {{}, 1, StripStatus::OutOfData},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.strip));
    Canvas c(k.height);
    EXPECT_EQ(Decode(k.strip, k.strip.size(), c, 0), k.want);
    EXPECT_TRUE(c.OutsideUntouched());
  }
}

// The codecs as their format reads, one bit at a time: the pixels in the
// codec's order, and whether any needed a byte past `available`.
struct ReferenceStrip {
  Pixels pixels;
  bool outOfData = false;
};

ReferenceStrip ReferenceDecode(const StripCodec& codec, const uint8_t* data, size_t available, int height) {
  ReferenceStrip out;
  const int n = 8 * height;
  size_t pos = 0;  // in bytes, or in bits for the bit codecs
  auto byte = [&]() -> uint32_t {
    const uint32_t b = pos < available ? data[pos] : 0;
    ++pos;
    return b;
  };
  auto bit = [&]() -> uint32_t {
    const size_t at = pos / 8;
    const uint32_t b = at < available ? (data[at] >> (pos % 8)) & 1u : 0;
    ++pos;
    return b;
  };
  auto field = [&](int w) {
    uint32_t v = 0;
    for (int k = 0; k < w; ++k) v |= bit() << k;
    return v;
  };
  switch (codec.kind) {
    case StripCodecKind::Uncompressed:
      for (int i = 0; i < n; ++i) out.pixels.push_back(static_cast<uint8_t>(byte()));
      out.outOfData = pos > available;
      return out;
    case StripCodecKind::ByteRun:
      while (static_cast<int>(out.pixels.size()) < n) {
        const uint32_t k = byte();
        const uint32_t colour = k & 1u ? byte() : 0;
        for (uint32_t m = 0; m <= k >> 1 && static_cast<int>(out.pixels.size()) < n; ++m)
          out.pixels.push_back(static_cast<uint8_t>(k & 1u ? colour : byte()));
      }
      out.outOfData = pos > available;
      return out;
    default:
      break;
  }
  uint8_t col = static_cast<uint8_t>(available ? data[0] : 0);
  pos = 8;
  int d = 1;
  uint32_t run = 0;
  out.pixels.push_back(col);
  while (static_cast<int>(out.pixels.size()) < n) {
    if (codec.kind == StripCodecKind::Step) {
      if (bit()) {
        if (!bit()) {
          col = static_cast<uint8_t>(field(codec.colourBits));
          d = 1;
        } else {
          if (bit()) d = -d;
          col = static_cast<uint8_t>(col - d);
        }
      }
    } else if (run) {
      --run;
    } else if (bit()) {
      if (!bit()) {
        col = static_cast<uint8_t>(field(codec.colourBits));
      } else {
        const int v = static_cast<int>(field(3));
        if (codec.kind == StripCodecKind::Delta) {
          col = static_cast<uint8_t>(col + (v < 4 ? v - 4 : v - 3));
        } else if (v != 4) {
          col = static_cast<uint8_t>(col + v - 4);
        } else {
          const uint32_t m = field(8);
          run = m ? m - 1 : 0;
        }
      }
    }
    out.pixels.push_back(col);
  }
  out.outOfData = pos > available * 8;
  return out;
}

// Random streams (mostly keep bits, or any bits), whole and cut short, in
// every codec and at several heights: the decoders give the reference's
// pixels and status.
TEST(StripCodecs, RandomStreamsDecodeAsTheFormatReads) {
  uint32_t seed = 12345;
  for (uint8_t code : AllCodes()) {
    const StripCodec codec = *StripCodecFor(code);
    for (int height : {1, 3, 17, 64, 480}) {
      for (int variant = 0; variant < 6; ++variant) {
        Bytes data(static_cast<size_t>(height) * (variant < 3 ? 3 : 9));
        for (uint8_t& b : data) {
          b = static_cast<uint8_t>(StripLcg(seed));
          if (variant % 3 != 2) b &= static_cast<uint8_t>(StripLcg(seed) & StripLcg(seed));  // mostly 0 bits
        }
        const size_t available = variant % 3 == 1 ? data.size() / 2 : data.size();
        const uint8_t transparent = static_cast<uint8_t>(StripLcg(seed) & 3);
        SCOPED_TRACE("code " + std::to_string(code) + " height " + std::to_string(height) + " variant " +
                     std::to_string(variant));
        const ReferenceStrip ref = ReferenceDecode(codec, data.data(), available, height);
        Pixels want(static_cast<size_t>(8 * height), 0x77);
        for (int i = 0; i < 8 * height; ++i) {
          const int x = codec.order == StripOrder::Rows ? i % 8 : i / height;
          const int y = codec.order == StripOrder::Rows ? i / 8 : i % height;
          if (!codec.transparent || ref.pixels[i] != transparent) want[y * 8 + x] = ref.pixels[i];
        }
        Canvas c(height, 0x77);
        const Bytes exact(data.begin(), data.begin() + static_cast<ptrdiff_t>(available));
        const StripStatus st = DecodeStrip(code, exact.data(), exact.size(), c.dst(), c.pitch, height, transparent);
        EXPECT_EQ(st, ref.outOfData ? StripStatus::OutOfData : StripStatus::Ok);
        EXPECT_EQ(c.block(), want);
        EXPECT_TRUE(c.OutsideUntouched());
      }
    }
  }
}

// The bit codecs with new colour fields of 1 to 8 bits through their own
// entry points, on streams dense in new colour codes.
TEST(StripCodecs, EveryColourWidthDecodesAsTheFormatReads) {
  uint32_t seed = 777;
  const StripCodecKind kinds[] = {StripCodecKind::Step, StripCodecKind::Delta, StripCodecKind::DeltaRun};
  for (StripCodecKind kind : kinds)
    for (int bits = 1; bits <= 8; ++bits)
      for (int variant = 0; variant < 4; ++variant) {
        const int height = 40;
        Bytes data(static_cast<size_t>(height) * 6);
        for (uint8_t& b : data) {
          b = static_cast<uint8_t>(StripLcg(seed));
          // '1' then '0' pairs are common when every other bit is cleared.
          if (variant % 2 == 0) b &= 0x55 | static_cast<uint8_t>(StripLcg(seed));
        }
        const size_t available = variant < 2 ? data.size() : data.size() / 3;
        const StripCodec codec{kind, StripOrder::Rows, bits, false};
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + " bits " + std::to_string(bits) +
                     " variant " + std::to_string(variant));
        const ReferenceStrip ref = ReferenceDecode(codec, data.data(), available, height);
        Canvas c(height, 0x77);
        const Bytes exact(data.begin(), data.begin() + static_cast<ptrdiff_t>(available));
        StripStatus st;
        if (kind == StripCodecKind::Step)
          st = DecodeStepStrip(exact.data(), exact.size(), c.dst(), c.pitch, height, StripOrder::Rows, bits, false, 0);
        else if (kind == StripCodecKind::Delta)
          st = DecodeDeltaStrip(exact.data(), exact.size(), c.dst(), c.pitch, height, bits, false, 0);
        else
          st = DecodeDeltaRunStrip(exact.data(), exact.size(), c.dst(), c.pitch, height, bits, false, 0);
        EXPECT_EQ(st, ref.outOfData ? StripStatus::OutOfData : StripStatus::Ok);
        EXPECT_EQ(c.block(), ref.pixels);
        EXPECT_TRUE(c.OutsideUntouched());
      }
}

// A byte per row, `pitch` 80 as in the mask planes.
Pixels ZRows(const Bytes& data, int height, ZPlaneMode mode, uint8_t before, StripStatus want = StripStatus::Ok) {
  Pixels plane(static_cast<size_t>(height) * 80, before);
  EXPECT_EQ(DecodeZPlaneStrip(data.data(), data.size(), plane.data(), 80, height, mode), want);
  Pixels rows;
  for (int y = 0; y < height; ++y) rows.push_back(plane[y * 80]);
  for (size_t i = 0; i < plane.size(); ++i) EXPECT_EQ(plane[i], i % 80 == 0 ? plane[i] : before);
  return rows;
}

TEST(StripCodecs, ZPlaneCounts) {
  struct Case {
    Bytes data;
    Pixels want;
  };
  const Case cases[] = {
      {{128, 0xAA}, Pixels(6, 0xAA)},                        // repeat to the bottom
      {{0, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},           // literal to the bottom
      {{2, 1, 2, 128, 0x55}, {1, 2, 0x55, 0x55, 0x55, 0x55}},
      {{130, 9, 0, 7, 8, 9, 10}, {9, 9, 7, 8, 9, 10}},
      {{255, 3}, Pixels(6, 3)},                               // a run past the bottom is cut
      {{1, 4, 20, 5, 6, 7, 8, 9}, {4, 5, 6, 7, 8, 9}},
      {{131, 0, 128, 5}, {0, 0, 0, 5, 5, 5}},                // a repeat of 0
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.data));
    EXPECT_EQ(ZRows(k.data, 6, ZPlaneMode::Replace, 0x0F), k.want);
    Pixels ored = k.want;
    for (uint8_t& b : ored) b |= 0x0F;
    EXPECT_EQ(ZRows(k.data, 6, ZPlaneMode::Or, 0x0F), ored);
  }
  ZRows({134, 4}, 6, ZPlaneMode::Replace, 0, StripStatus::Ok);
  ZRows({131}, 6, ZPlaneMode::Replace, 0, StripStatus::OutOfData);
  ZRows({3, 1, 2, 3}, 6, ZPlaneMode::Replace, 0, StripStatus::OutOfData);
  // Literal bytes past the end read as 0, and so does the code after them.
  EXPECT_EQ(ZRows({4, 1, 2}, 6, ZPlaneMode::Replace, 0x0F, StripStatus::OutOfData), Pixels({1, 2, 0, 0, 0, 0}));
  EXPECT_EQ(ZRows({4, 1, 2}, 6, ZPlaneMode::Or, 0x30, StripStatus::OutOfData),
            Pixels({0x31, 0x32, 0x30, 0x30, 0x30, 0x30}));
}

// Eight z-plane strips at once give what they give one by one, in both
// modes, with strips that run out, and taller than the buffer of eight.
TEST(StripCodecs, EightZPlaneStripsAtOnceAsOneByOne) {
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 24; };
  for (const int height : {1, 7, 480, 600}) {
    for (const ZPlaneMode mode : {ZPlaneMode::Replace, ZPlaneMode::Or}) {
      SCOPED_TRACE(testing::Message() << "height " << height << (mode == ZPlaneMode::Or ? " or" : " replace"));
      // Runs of 1 to 60 rows, repeats and literals; strip 5 cut short.
      std::vector<Bytes> strips(kZPlaneStripsAtOnce);
      for (int k = 0; k < kZPlaneStripsAtOnce; ++k)
        for (int y = 0; y < height;) {
          const uint32_t m = 1 + next() % 60;
          if (next() & 1) {
            strips[k].insert(strips[k].end(), {static_cast<uint8_t>(128 + m), static_cast<uint8_t>(next())});
          } else {
            strips[k].push_back(static_cast<uint8_t>(m));
            for (uint32_t j = 0; j < m; ++j) strips[k].push_back(static_cast<uint8_t>(next()));
          }
          y += static_cast<int>(m);
        }
      strips[5].resize(strips[5].size() / 2);
      const uint8_t* data[kZPlaneStripsAtOnce];
      size_t available[kZPlaneStripsAtOnce];
      for (int k = 0; k < kZPlaneStripsAtOnce; ++k) {
        data[k] = strips[k].data();
        available[k] = strips[k].size();
      }
      Pixels one(80 * static_cast<size_t>(height), 0x30), all = one;
      for (int k = 0; k < kZPlaneStripsAtOnce; ++k)
        EXPECT_EQ(DecodeZPlaneStrip(data[k], available[k], one.data() + k, 80, height, mode),
                  k == 5 ? StripStatus::OutOfData : StripStatus::Ok);
      EXPECT_EQ(DecodeZPlaneStrips8(data, available, all.data(), 80, height, mode), StripStatus::OutOfData);
      EXPECT_EQ(all, one);
    }
  }
}

// Two strips decoded side by side give what each gives alone, for every
// pair of the table-stepped codecs (rows, columns, transparent, runs), a
// strip cut short on either side, and pairs that fall back to one by one.
TEST(StripCodecs, TwoStripsAtOnceAsOneByOne) {
  uint32_t seed = 11;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u, static_cast<uint8_t>(seed >> 24); };
  const uint8_t codes[] = {14, 18, 26, 35, 47, 64, 88, 108, 124, 134, 138, 146, 1, 9, 99};
  for (const int height : {1, 7, 480, 600}) {
    for (const uint8_t code0 : codes) {
      for (const uint8_t code1 : codes) {
        SCOPED_TRACE(testing::Message() << "codes " << int(code0) << ", " << int(code1) << " height " << height);
        // Any bits are codes of these codecs. Exactly the bytes the strip
        // needs (so that a code read past its end would show), or too few
        // (which strip is short turns with the codes).
        Bytes data0(static_cast<size_t>(12 * height + 16)), data1(data0.size());
        for (uint8_t& b : data0) b = next();
        for (uint8_t& b : data1) b = next();
        Pixels one(640 * static_cast<size_t>(height), 0x30), two = one;
        for (auto [data, code] : {std::pair{&data0, code0}, std::pair{&data1, code1}}) {
          size_t lo = 0, hi = data->size();  // the shortest length that decodes Ok
          while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (DecodeStrip(code, data->data(), mid, one.data(), 640, height, 0x30) == StripStatus::Ok) hi = mid;
            else lo = mid + 1;
          }
          data->resize(hi);
        }
        (((code0 + code1) & 1) ? data0 : data1).resize(static_cast<size_t>(height) / 2);
        one.assign(one.size(), 0x30);
        const StripStatus s0 = DecodeStrip(code0, data0.data(), data0.size(), one.data() + 16, 640, height, 0x30);
        const StripStatus s1 = DecodeStrip(code1, data1.data(), data1.size(), one.data() + 24, 640, height, 0x30);
        StripStatus st[2];
        DecodeTwoStrips(code0, data0.data(), data0.size(), two.data() + 16, code1, data1.data(), data1.size(),
                        two.data() + 24, 640, height, 0x30, st);
        EXPECT_EQ(st[0], s0);
        EXPECT_EQ(st[1], s1);
        ASSERT_EQ(two, one);
      }
    }
  }
}

TEST(StripCodecs, MaskKeepsPlaneBitsOutsideIt) {
  const Bytes z = {128, 0b10101010};
  const Bytes t = {2, 0b00111100, 0b11111111, 128, 0};
  Pixels plane(4 * 80, 0b11110000);
  EXPECT_EQ(DecodeZPlaneStripMasked(z.data(), z.size(), t.data(), t.size(), plane.data(), 80, 4), StripStatus::Ok);
  EXPECT_EQ(plane[0], 0b11101000);
  EXPECT_EQ(plane[80], 0b10101010);
  EXPECT_EQ(plane[160], 0b11110000);
  EXPECT_EQ(plane[240], 0b11110000);
  EXPECT_EQ(plane[1], 0b11110000);
  EXPECT_EQ(DecodeZPlaneStripMasked(z.data(), z.size(), t.data(), 3, plane.data(), 80, 4), StripStatus::OutOfData);
}

TEST(StripCodecs, ZPlaneEncoderRoundTrips) {
  std::vector<Pixels> cases = {{}, {7}, Pixels(480, 0), Pixels(300, 0xFF)};
  Pixels mixed;
  for (int y = 0; y < 480; ++y) mixed.push_back(static_cast<uint8_t>(y < 200 ? y : y < 400 ? 0x81 : y * 7));
  cases.push_back(mixed);
  for (const Pixels& rows : cases) {
    const Bytes enc = EncodeZPlaneStrip(rows);
    if (rows.empty()) continue;
    EXPECT_EQ(ZRows(enc, static_cast<int>(rows.size()), ZPlaneMode::Replace, 0x33), rows);
  }
  EXPECT_EQ(EncodeZPlaneStrip(Pixels(480, 0)).size(), 2u);
}

TEST(StripCodecs, WholePictureDeltaRoundTrips) {
  for (auto [w, h, code] : {std::tuple{640, 3, 138}, std::tuple{40, 7, 148}, std::tuple{1, 5, 134}}) {
    Pixels p;
    uint32_t s = 3;
    for (int i = 0; i < w * h; ++i) p.push_back(static_cast<uint8_t>(i % 50 < 20 ? 8 : (StripLcg(s) & 3) + i / 3));
    p[0] = 0;
    const std::optional<Bytes> enc = EncodeDeltaPicture(static_cast<uint8_t>(code), p, w, h);
    ASSERT_TRUE(enc.has_value());
    Canvas c(h, 0x5A, w);
    const Bytes data(enc->begin() + 1, enc->end());
    EXPECT_EQ(DecodeBitmapPicture(static_cast<uint8_t>(code), data.data(), data.size(), c.dst(), c.pitch, w, h),
              StripStatus::Ok);
    EXPECT_EQ(c.block(), p);
    EXPECT_TRUE(c.OutsideUntouched());
    EXPECT_EQ(DecodeBitmapPicture(static_cast<uint8_t>(code), data.data(), data.size() - 1, c.dst(), c.pitch, w, h),
              StripStatus::OutOfData);
  }
}

}  // namespace
}  // namespace qm
