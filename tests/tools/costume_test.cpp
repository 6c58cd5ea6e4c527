// Costumes from their parts: the cel encoders against decoders written here
// from the codecs' description, the built "AKOS" read back by a small reader
// of its own, the animation words, and the manifest's costume entries with
// their errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "packer/costume_builder.h"
#include "packer/costume_encoders.h"
#include "packer/costume_source.h"
#include "packer/dump.h"
#include "packer/manifest.h"
#include "packer/png_image.h"
#include "packer/render.h"
#include "resources/blocks.h"
#include "room/runlength.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using Pixels = std::vector<uint8_t>;
using ::testing::HasSubstr;

uint32_t CostumeLcg(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 24;
}

// ------------------------------------------------------------ decoders

// Codec 1: run bytes down the columns, left column first; the index in the
// high bits (4, 5 or 6 of them), the length in the rest, 0 taking the next byte.
std::optional<Pixels> DecodeColumns(const Bytes& data, int w, int h, int colours) {
  const int shift = colours == 64 ? 2 : colours == 32 ? 3 : 4;
  Pixels out(static_cast<size_t>(w) * h, 0xEE);
  size_t at = 0;
  int placed = 0;
  while (placed < w * h) {
    if (at >= data.size()) return std::nullopt;
    const uint8_t b = data[at++];
    int n = b & ((1 << shift) - 1);
    if (n == 0) {
      if (at >= data.size()) return std::nullopt;
      n = data[at++];
    }
    for (int k = 0; k < n; ++k, ++placed) {
      if (placed >= w * h) return std::nullopt;  // a run past the last pixel
      const int x = placed / h, y = placed % h;
      out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(b >> shift);
    }
  }
  if (at != data.size()) return std::nullopt;
  return out;
}

// Codec 16: bits count, first colour, then codes least significant bit first.
std::optional<Pixels> DecodeBits(const Bytes& data, int w, int h) {
  if (data.size() < 2) return std::nullopt;
  const int n = data[0];
  size_t bit = 16;  // position in bits from the start of the data
  const auto read = [&](int count) -> std::optional<uint32_t> {
    uint32_t v = 0;
    for (int k = 0; k < count; ++k, ++bit) {
      if (bit / 8 >= data.size()) return std::nullopt;
      v |= ((data[bit / 8] >> (bit % 8)) & 1u) << k;
    }
    return v;
  };
  Pixels out;
  uint8_t col = data[1];
  const size_t total = static_cast<size_t>(w) * h;
  out.push_back(col);
  while (out.size() < total) {
    const auto b = read(1);
    if (!b) return std::nullopt;
    if (*b == 0) {
      out.push_back(col);
      continue;
    }
    const auto kind = read(1);
    if (!kind) return std::nullopt;
    if (*kind == 0) {
      const auto c = read(n);
      if (!c) return std::nullopt;
      col = static_cast<uint8_t>(*c);
      out.push_back(col);
      continue;
    }
    const auto v = read(3);
    if (!v) return std::nullopt;
    if (*v != 4) {
      col = static_cast<uint8_t>(col + *v - 4);
      out.push_back(col);
      continue;
    }
    const auto m = read(8);
    if (!m || *m < 2) return std::nullopt;  // the encoder never writes the to-the-end counts
    // A run stays within its row.
    if (out.size() / w != (out.size() + *m - 1) / w) return std::nullopt;
    for (uint32_t k = 0; k < *m; ++k) out.push_back(col);
  }
  if (out.size() != total) return std::nullopt;
  return out;
}

struct Picture {
  const char* name;
  int w, h;
  Pixels px;
};

// Pictures for the codecs: flat, noise, small steps, stripes, runs longer
// than 255, a single pixel, the largest cel.
std::vector<Picture> Pictures(int colours) {
  std::vector<Picture> out;
  uint32_t seed = 17;
  const auto make = [&](const char* name, int w, int h, auto f) {
    Picture p{name, w, h, Pixels(static_cast<size_t>(w) * h)};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(f(x, y) % colours);
    out.push_back(std::move(p));
  };
  make("flat", 40, 60, [](int, int) { return 3; });
  make("noise", 33, 17, [&](int, int) { return CostumeLcg(seed); });
  make("steps", 64, 30, [](int x, int y) { return (x / 3 + y / 5) % 7 + 1; });
  make("stripes", 9, 80, [](int x, int) { return x % 2 ? 0 : 5; });
  make("long runs", 200, 200, [](int x, int) { return x < 150 ? 0 : 2; });
  make("one pixel", 1, 1, [](int, int) { return 1; });
  make("largest", 255, 255, [&](int x, int y) { return (x * y) % 11 == 0 ? CostumeLcg(seed) : 4; });
  return out;
}

TEST(CostumeCodecs, ColumnRunsRoundTrip) {
  for (int colours : {16, 32, 64})
    for (const Picture& p : Pictures(colours)) {
      SCOPED_TRACE(std::string(p.name) + " " + std::to_string(colours));
      const Bytes data = EncodeCelColumns(p.px, p.w, p.h, colours);
      EXPECT_EQ(DecodeColumns(data, p.w, p.h, colours), p.px);
    }
  EXPECT_THROW(EncodeCelColumns(Pixels{16}, 1, 1, 16), PackError);  // index past the colour count
  EXPECT_THROW(EncodeCelColumns(Pixels(256, 1), 256, 1, 16), PackError);
  EXPECT_THROW(EncodeCelColumns(Pixels{1}, 1, 1, 24), PackError);
}

TEST(CostumeCodecs, BitStreamRoundTripsWithTheFewestColourBits) {
  for (int colours : {2, 16, 200, 256})
    for (const Picture& p : Pictures(colours)) {
      SCOPED_TRACE(std::string(p.name) + " " + std::to_string(colours));
      const Bytes data = EncodeCelBits(p.px, p.w, p.h);
      const uint8_t highest = *std::max_element(p.px.begin(), p.px.end());
      int bits = 1;
      while (bits < 8 && (highest >> bits)) ++bits;
      EXPECT_EQ(data[0], bits);
      EXPECT_EQ(DecodeBits(data, p.w, p.h), p.px);
    }
  // Flat rows cost runs, not a bit a pixel.
  EXPECT_LT(EncodeCelBits(Pixels(255 * 40, 9), 255, 40).size(), 255u * 40 / 8 / 4);
}

TEST(CostumeCodecs, RunLengthRowsDrawBackThroughTheEngine) {
  test::TestEngine t(0);
  for (const Picture& p : Pictures(256)) {
    SCOPED_TRACE(p.name);
    const Bytes data = EncodeCelRows(p.px, p.w, p.h, 0);
    Pixels screen(p.px.size(), 0);
    DrawRunLengthImage(*t, screen.data(), {data.data(), data.size()}, p.w, p.h, 0, 0, p.w, p.h, nullptr);
    EXPECT_EQ(screen, p.px);
  }
}

// ------------------------------------------------------------ reading back

// The children of the "AKOS" block by identifier (payloads).
std::map<std::string, Bytes> Children(const Bytes& akos) {
  std::map<std::string, Bytes> out;
  EXPECT_EQ(std::string(akos.begin(), akos.begin() + 4), "AKOS");
  EXPECT_EQ(BlockSize(akos.data()), akos.size());
  for (size_t at = 8; at < akos.size();) {
    const uint32_t size = BlockSize(&akos[at]);
    EXPECT_GE(size, 8u);
    EXPECT_LE(at + size, akos.size());
    if (size < 8 || at + size > akos.size()) break;
    out[std::string(akos.begin() + static_cast<ptrdiff_t>(at), akos.begin() + static_cast<ptrdiff_t>(at) + 4)] =
        Bytes(akos.begin() + static_cast<ptrdiff_t>(at) + 8, akos.begin() + static_cast<ptrdiff_t>(at + size));
    at += size;
  }
  return out;
}

int U16(const Bytes& b, size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
int S16(const Bytes& b, size_t at) { return static_cast<int16_t>(U16(b, at)); }
uint32_t U32(const Bytes& b, size_t at) { return static_cast<uint32_t>(U16(b, at)) | static_cast<uint32_t>(U16(b, at + 2)) << 16; }

// A limb's record entry.
struct Limb {
  int command, start, length;
};
// Sequence -> limb -> entry, from "AKCH".
std::map<int, std::map<int, Limb>> Sequences(const Bytes& akch, int count) {
  std::map<int, std::map<int, Limb>> out;
  for (int s = 0; s < count; ++s) {
    size_t at = static_cast<size_t>(U16(akch, 2 * static_cast<size_t>(s)));
    if (!at) continue;
    const int mask = U16(akch, at);
    at += 2;
    for (int limb = 0; limb < 16; ++limb) {
      if (!(mask & (0x8000 >> limb))) continue;
      Limb l{akch.at(at++), 0, 0};
      if (l.command != 1 && l.command != 4 && l.command != 5) {
        l.start = U16(akch, at);
        l.length = U16(akch, at + 2);
        at += 4;
      }
      out[s][limb] = l;
    }
  }
  return out;
}

// The items of a stream from `start` in words: "cel 3", "0xc015 2", "frame 1 (x,y,cel)".
std::vector<std::string> Items(const Bytes& aksq, size_t at, size_t count) {
  std::vector<std::string> out;
  for (size_t k = 0; k < count && at < aksq.size(); ++k) {
    if (aksq[at] < 0x80) {
      out.push_back("cel " + std::to_string(aksq[at++]));
      continue;
    }
    const int item = aksq[at] << 8 | aksq.at(at + 1);
    if (item < 0xC000) {
      out.push_back("cel " + std::to_string(item & 0xFFF));
      at += 2;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", item);
    std::string s = std::string("0x") + hex;
    if (item == 0xC020 || item == 0xC025) {
      size_t p = at + 2;
      if (item == 0xC025) {
        s += " move " + std::to_string(S16(aksq, p)) + "," + std::to_string(S16(aksq, p + 2));
        p += 4;
      }
      const int n = aksq.at(p++);
      for (int e = 0; e < n; ++e) {
        s += " (" + std::to_string(S16(aksq, p)) + "," + std::to_string(S16(aksq, p + 2)) + ",";
        p += 4;
        if (aksq.at(p) < 0x80) {
          s += std::to_string(aksq[p++]) + ")";
        } else {
          s += std::to_string((aksq[p] << 8 | aksq.at(p + 1)) & 0xFFF) + ")";
          p += 2;
        }
      }
      out.push_back(s);
      at = p;
      continue;
    }
    // Token lengths as the token table gives them.
    static const std::map<int, int> kLength = {
        {0xC001, 2}, {0xC010, 5}, {0xC015, 3}, {0xC016, 5}, {0xC018, 5}, {0xC030, 4}, {0xC031, 5}, {0xC040, 5},
        {0xC060, 2}, {0xC070, 7}, {0xC075, 7}, {0xC080, 3}, {0xC082, 7}, {0xC087, 6}, {0xC088, 3}, {0xC090, 5},
        {0xC09F, 2}, {0xC0A0, 4}, {0xC0A1, 4}};
    int length = 0;
    if (item == 0xC045 || item == 0xC046 || item == 0xC047 || item == 0xC048 || item == 0xC0A6 || item == 0xC0A7)
      length = aksq.at(at + 2);
    else if (kLength.count(item))
      length = kLength.at(item);
    if (length < 2) {
      out.push_back(s + " ?");
      return out;
    }
    for (int b = 2; b < length; ++b) s += " " + std::to_string(aksq.at(at + static_cast<size_t>(b)));
    out.push_back(s);
    at += static_cast<size_t>(length);
  }
  return out;
}

// A small costume: three cels of a few colours, two limbs.
CostumeParts SmallCostume() {
  CostumeParts c;
  c.colours.assign(16, 0);
  c.colours[1] = 40;
  c.colours[2] = 41;
  c.colours[3] = 200;
  const auto cel = [](const char* name, int w, int h, int16_t x, int16_t y, uint8_t colour) {
    CostumeCel k{name, w, h, Pixels(static_cast<size_t>(w) * h, colour), x, y, 0, 0};
    k.indices[0] = 0;  // a transparent corner
    k.indices.back() = 3;
    return k;
  };
  c.cels = {cel("a", 5, 9, -2, -8, 1), cel("b", 6, 4, -3, -3, 2), cel("c", 3, 3, 0, 0, 3)};
  c.cels[1].moveX = 2;
  const std::map<std::string, int, std::less<>> names = {{"a", 0}, {"b", 1}, {"c", 2}};
  const auto anim = [&](const char* text, const char* where, bool mirrored = false) {
    LimbAnim a = ParseLimbAnim(text, names);
    a.where = where;
    a.mirrored = mirrored;
    return a;
  };
  c.sequences[3 * 4 + 1][0] = anim("a b loop", "stand right body");
  c.sequences[3 * 4 + 1][1] = anim("hide", "stand right head");
  c.sequences[3 * 4 + 0][0] = anim("a b loop", "stand right body", true);  // left mirrors right
  c.sequences[2 * 4 + 2][0] = anim("start: a sound 2 b if var 3 == -7 goto start [a c@4,-1 move 1,2] hold", "walk down");
  c.sequences[2 * 4 + 2][1] = anim("c", "walk down head");
  return c;
}

TEST(CostumeBuilder, BlocksReadBack) {
  const CostumeParts parts = SmallCostume();
  for (int codec : {1, 16, 32}) {
    SCOPED_TRACE(codec);
    const Bytes akos = BuildCostumeWithCodec(parts, codec);
    std::map<std::string, Bytes> b = Children(akos);
    for (const char* id : {"AKHD", "AKPL", "AKCH", "AKSQ", "AKOF", "AKCI", "AKCD"}) EXPECT_TRUE(b.count(id)) << id;
    const Bytes& hd = b["AKHD"];
    const int sequences = U16(hd, 4);
    EXPECT_EQ(sequences, 3 * 4 + 2);
    EXPECT_EQ(U16(hd, 8), codec);
    // With codec 1 and 16 the engine flips left-facing cels itself; codec 32 cannot.
    EXPECT_EQ(U16(hd, 2) & 1, codec == 32 ? 1 : 0);
    EXPECT_EQ(b["AKPL"], parts.colours);

    const auto seq = Sequences(b["AKCH"], sequences);
    ASSERT_EQ(seq.size(), 3u);
    const Bytes& sq = b["AKSQ"];
    const Limb stand = seq.at(13).at(0);
    EXPECT_EQ(seq.at(13).at(1).command, 4);
    const Limb walk = seq.at(10).at(0);
    EXPECT_EQ(walk.command, 6);
    if (codec == 32) {
      // Cels drawn only in frames: every cel is a frame, every stream a token stream.
      EXPECT_EQ(stand.command, 6);
      EXPECT_EQ(Items(sq, static_cast<size_t>(stand.start), 3),
                (std::vector<std::string>{"0xc020 (-2,-8,0)", "0xc025 move 2,0 (-3,-3,1)",
                                          "0xc030 " + std::to_string(stand.start) + " 0"}));
      // A plain cel without an ending stays on it.
      const Limb head = seq.at(10).at(1);
      EXPECT_EQ(Items(sq, static_cast<size_t>(head.start), 2),
                (std::vector<std::string>{"0xc020 (0,0,2)", "0xc030 " + std::to_string(head.start) + " 0"}));
      EXPECT_EQ(head.length, 8);
      // Left: the same cels flipped by the packer (new cels 3 and 4).
      const Limb left = seq.at(12).at(0);
      EXPECT_NE(left.start, stand.start);
      EXPECT_EQ(Items(sq, static_cast<size_t>(left.start), 2),
                (std::vector<std::string>{"0xc020 (-2,-8,3)", "0xc025 move -2,0 (-2,-3,4)"}));
    } else {
      EXPECT_EQ(stand.command, 2);
      EXPECT_EQ(Items(sq, static_cast<size_t>(stand.start), 2), (std::vector<std::string>{"cel 0", "cel 1"}));
      EXPECT_EQ(stand.length, 1);  // the last item's position from the start
      EXPECT_EQ(seq.at(12).at(0).start, stand.start);  // left shares right's stream
      const int w = walk.start;
      const std::string lo = std::to_string(w & 0xFF), hi = std::to_string(w >> 8);
      EXPECT_EQ(Items(sq, static_cast<size_t>(w), 6),
                (std::vector<std::string>{"cel 0", "0xc015 2", "cel 1", "0xc070 " + lo + " " + hi + " 3 249 255",
                                          "0xc025 move 1,2 (-2,-8,0) (4,-1,2)",
                                          "0xc030 " + std::to_string(w + 12) + " 0"}));  // hold: back to the frame
      EXPECT_EQ(walk.length, 29);  // the position of the last item
    }
    // Cels: the headers, and the data decoded back.
    const Bytes& of = b["AKOF"];
    const Bytes& ci = b["AKCI"];
    const Bytes& cd = b["AKCD"];
    const size_t cels = of.size() / 6;
    EXPECT_EQ(cels, codec == 32 ? 5u : 3u);
    for (size_t k = 0; k < 3; ++k) {
      const CostumeCel& want = parts.cels[k];
      const size_t h = static_cast<size_t>(U16(of, 6 * k + 4));
      EXPECT_EQ((std::vector<int>{U16(ci, h), U16(ci, h + 2), S16(ci, h + 4), S16(ci, h + 6), S16(ci, h + 8), S16(ci, h + 10)}),
                (std::vector<int>{want.width, want.height, want.x, want.y, want.moveX, want.moveY}));
      const size_t from = U32(of, 6 * k), to = k + 1 < cels ? U32(of, 6 * (k + 1)) : cd.size();
      const Bytes data(cd.begin() + static_cast<ptrdiff_t>(from), cd.begin() + static_cast<ptrdiff_t>(to));
      Pixels engine(want.indices.size());
      for (size_t i = 0; i < engine.size(); ++i) engine[i] = parts.colours[want.indices[i]];
      if (codec == 1) {
        EXPECT_EQ(DecodeColumns(data, want.width, want.height, 16), want.indices);
      }
      if (codec == 16) {
        EXPECT_EQ(DecodeBits(Bytes(data.begin(), data.end() - 2), want.width, want.height), engine);
      }
    }
  }
  // The smallest codec when none is named.
  size_t smallest = SIZE_MAX;
  for (int codec : {1, 16, 32}) smallest = std::min(smallest, BuildCostumeWithCodec(parts, codec).size());
  EXPECT_EQ(BuildCostume(parts).size(), smallest);
}

TEST(CostumeBuilder, FrameTablesGiveEveryStreamItsEntry) {
  CostumeParts c = SmallCostume();
  const std::map<std::string, int, std::less<>> names = {{"a", 0}, {"b", 1}, {"c", 2}};
  LimbAnim a = ParseLimbAnim("one: a two: b frames (two one) goto frame var 4 goto one", names);
  a.where = "frames";
  c.sequences[5 * 4 + 1][2] = a;
  const auto b = Children(BuildCostumeWithCodec(c, 1));
  ASSERT_TRUE(b.count("AKSF") && b.count("AKFO"));
  const Bytes& sf = b.at("AKSF");
  const auto seq = Sequences(b.at("AKCH"), U16(b.at("AKHD"), 4));
  const Limb limb = seq.at(21).at(2);
  std::map<int, std::pair<int, int>> entries;  // start -> (offset, count)
  for (size_t at = 0; at + 6 <= sf.size(); at += 6) entries[U16(sf, at)] = {U16(sf, at + 2), U16(sf, at + 4)};
  for (const auto& [s, limbs] : seq)
    for (const auto& [l, e] : limbs)
      if (e.command != 1 && e.command != 4 && e.command != 5) {
        EXPECT_TRUE(entries.count(e.start)) << s << " " << l;
      }
  const auto [offset, count] = entries.at(limb.start);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(U16(b.at("AKFO"), static_cast<size_t>(offset)), limb.start + 1);
  EXPECT_EQ(U16(b.at("AKFO"), static_cast<size_t>(offset) + 2), limb.start);
}

TEST(CostumeBuilder, AuxiliaryFramesReadBackAndDrawThroughTheEngine) {
  CostumeParts c = SmallCostume();
  CostumeAuxFrame f;
  f.width = 7;
  f.height = 5;
  f.x = -3;
  f.y = -10;
  f.transparent = 0;
  f.copy = 1;
  uint32_t seed = 3;
  for (int i = 0; i < 35; ++i) f.colours.push_back(static_cast<uint8_t>(CostumeLcg(seed) % 4 == 0 ? 0 : i % 5 == 0 ? 1 : 50 + i));
  c.auxFrames = {f, f};
  c.auxFrames[1].erase = false;
  const std::map<std::string, int, std::less<>> names = {{"a", 0}};
  LimbAnim a = ParseLimbAnim("a aux 1 goto x x: a aux 0 hold", names);
  a.where = "aux";
  c.sequences[6 * 4 + 1][0] = a;
  const auto b = Children(BuildCostumeWithCodec(c, 1));
  ASSERT_TRUE(b.count("AKAX"));
  // AKAX: WRAP with OFFS (offsets from its first byte) and a block a frame.
  const Bytes& ax = b.at("AKAX");
  ASSERT_EQ(std::string(ax.begin(), ax.begin() + 4), "WRAP");
  const Bytes wrap(ax.begin() + 8, ax.end());
  ASSERT_EQ(std::string(wrap.begin(), wrap.begin() + 4), "OFFS");
  ASSERT_EQ(BlockSize(wrap.data()), 16u);
  for (size_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    const size_t at = U32(wrap, 8 + 4 * n);
    const Bytes frame(wrap.begin() + static_cast<ptrdiff_t>(at), wrap.begin() + static_cast<ptrdiff_t>(at + BlockSize(&wrap[at])));
    std::map<std::string, Bytes> k;
    for (size_t p = 8; p + 8 <= frame.size(); p += BlockSize(&frame[p]))
      k[std::string(frame.begin() + static_cast<ptrdiff_t>(p), frame.begin() + static_cast<ptrdiff_t>(p) + 4)] =
          Bytes(frame.begin() + static_cast<ptrdiff_t>(p) + 8, frame.begin() + static_cast<ptrdiff_t>(p + BlockSize(&frame[p])));
    const Bytes& fd = k["AXFD"];
    EXPECT_EQ((std::vector<int>{U16(fd, 0), S16(fd, 2), S16(fd, 4), U16(fd, 6), U16(fd, 8)}),
              (std::vector<int>{1, -3, -10, 7, 5}));
    EXPECT_EQ((std::vector<int>{U16(k["AXUR"], 0), S16(k["AXUR"], 2), S16(k["AXUR"], 4), S16(k["AXUR"], 6), S16(k["AXUR"], 8)}),
              (std::vector<int>{1, -3, -10, 3, -5}));
    if (n == 0) {
      EXPECT_EQ((std::vector<int>{S16(k["AXER"], 0), S16(k["AXER"], 2), S16(k["AXER"], 4), S16(k["AXER"], 6)}),
                (std::vector<int>{-3, -10, 3, -6}));
    } else {
      EXPECT_FALSE(k.count("AXER"));
    }
    // The rows through the engine's auxiliary decoder: copied pixels show the background.
    test::TestEngine t(0);
    Pixels front(35, 0xEE), back(35);
    for (size_t i = 0; i < back.size(); ++i) back[i] = static_cast<uint8_t>(200 + i);
    const Bytes rows(fd.begin() + 10, fd.end());
    DrawAuxImage(*t, front.data(), back.data(), {rows.data(), rows.size()}, 7, 5, 0, 0, 7, 5, nullptr);
    for (size_t i = 0; i < 35; ++i)
      EXPECT_EQ(front[i], f.colours[i] == 0 ? 0xEE : f.colours[i] == 1 ? back[i] : f.colours[i]) << i;
  }
  LimbAnim bad = ParseLimbAnim("a aux 2 hold", names);
  bad.where = "chore 6";
  c.sequences[6 * 4 + 1][0] = bad;
  EXPECT_THAT([&] { BuildCostumeWithCodec(c, 1); },
              ::testing::ThrowsMessage<PackError>(HasSubstr("chore 6: aux 2: the costume has 2 auxiliary frames")));
}

// ------------------------------------------------------------ words

TEST(CostumeWords, CommandsAndTheirErrors) {
  const std::map<std::string, int, std::less<>> cels = {{"stand", 0}, {"step", 1}};
  const LimbAnim a = ParseLimbAnim(
      "top: stand  # a comment\n"
      "sound 3 sound var 4 flagged var 2 = random -5 9\n"
      "when var 1 >= 2 step end when talking random (top again) else goto top\n"
      "again: [stand step@1,2] talkie 300 goto top",
      cels);
  ASSERT_EQ(a.ops.size(), 13u);
  EXPECT_EQ(a.ops[2].token, 0xC015);
  EXPECT_EQ(a.ops[3].token, 0xC044);
  EXPECT_EQ(a.ops[4].token, 0xC082);
  EXPECT_EQ((std::vector<int32_t>{a.ops[4].values[0], a.ops[4].values[1], a.ops[4].values[2]}),
            (std::vector<int32_t>{-5, 9, 2}));
  EXPECT_EQ(a.ops[5].token, 0xC095);
  EXPECT_EQ(a.ops[8].kind, AnimOp::Kind::Random);
  EXPECT_EQ(a.ops[8].targets, (std::vector<std::string>{"top", "again"}));
  EXPECT_EQ(a.ops[10].cels[1].dx, 1);
  EXPECT_EQ(ParseLimbAnim("off", cels).command, LimbAnim::Command::Off);
  EXPECT_FALSE(ParseLimbAnim("nodraw empty sound 1 goto x x: empty goto x", cels).drawn);

  const struct {
    const char* text;
    int line;
    const char* says;
  } bad[] = {
      {"stand\nwalk", 1, "'walk': no cel or command of that name"},
      {"stand loop step", 0, "nothing may follow 'loop'"},
      {"sound 3 stand loop", 0, "the first item of a stream is shown"},
      {"stand goto nowhere", 0, "no label 'nowhere'"},
      {"stand x: sound 1 goto x", 0, "put a cel, a frame or 'empty' after it"},
      {"stand sound 1", 0, "ends with 'loop', 'hold' or a 'goto'"},
      {"stand\n\nvar 27 = 1 goto a a: stand", 2, "'27': outside 0..26"},
      {"stand when var 1 == 1 step loop", 0, "has no 'end'"},
      {"stand [step@1 ] loop", 0, "expected cel@x,y"},
      {"", 0, "no animation"},
      {"hold", 0, "need a cel before them"},
  };
  for (const auto& c : bad) {
    try {
      ParseLimbAnim(c.text, cels);
      ADD_FAILURE() << c.text;
    } catch (const AnimTextError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.says)) << c.text;
      EXPECT_EQ(e.line, c.line) << c.text;
    }
  }
  EXPECT_FALSE(UsableCelName("loop"));
  EXPECT_FALSE(UsableCelName("sound"));
  EXPECT_FALSE(UsableCelName("2b"));
  EXPECT_TRUE(UsableCelName("walk_2"));
}

// ------------------------------------------------------------ the manifest

// A picture of `w` x `h` in `colour` with a transparent (index 0) border of one pixel.
Image Framed(int w, int h, uint8_t colour, uint8_t corner = 0) {
  Image p;
  p.width = w;
  p.height = h;
  p.pixels.assign(static_cast<size_t>(w) * h, 0);
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1; x + 1 < w; ++x) p.pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(colour + (x + y) % 2);
  p.pixels[0] = corner;
  for (int i = 0; i < 256; ++i) {
    p.palette[3 * i] = static_cast<uint8_t>(i);
    p.palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
    p.palette[3 * i + 2] = static_cast<uint8_t>(i / 2);
  }
  return p;
}

class CostumeManifest : public ::testing::Test {
 protected:
  void SetUp() override {
    SavePngImage(dir.file("stand.png"), Framed(12, 20, 30));
    SavePngImage(dir.file("sheet.png"), Framed(48, 20, 50));
  }
  std::string Pack(const std::string& manifest) {
    dir.write("game.toml", manifest);
    try {
      files = PackGame(dir.path());
    } catch (const PackError& e) {
      return e.what();
    }
    return "";
  }
  test::TempDir dir;
  GameFiles files;
};

// The manifest with one piece of it replaced.
std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

const std::string kCostume =
    "[[costumes]]\n"       // 1
    "number = 2\n"         // 2
    "room = 1\n"           // 3
    "sheet = \"sheet.png\"\n"
    "grid = [16, 20]\n"    // 5
    "limbs = [\"body\", \"head\"]\n"
    "\n"
    "[[costumes.cels]]\n"  // 8
    "name = \"stand\"\n"
    "file = \"stand.png\"\n"
    "hotspot = [6, 19]\n"  // 11
    "\n"
    "[[costumes.cels]]\n"  // 13
    "name = \"step1\"\n"
    "cell = 1\n"
    "move = [4, 0]\n"
    "\n"
    "[[costumes.cels]]\n"  // 18
    "name = \"step2\"\n"
    "cell = [2, 0]\n"
    "\n"
    "[[costumes.chores]]\n"  // 22
    "chore = \"walk\"\n"
    "right = \"step1 step2 loop\"\n"
    "down = { body = \"stand\", head = \"hide\" }\n"
    "\n"
    "[[costumes.chores]]\n"  // 27
    "chore = 9\n"
    "all = \"\"\"\n"
    "start: stand\n"
    "sound 1 step1 aux 0 goto start\"\"\"\n"
    "\n"
    "[[costumes.aux]]\n"  // 33
    "file = \"stand.png\"\n"
    "hotspot = [0, 0]\n"
    "copy = 31\n";

const std::string kRoom = "\n[[rooms]]\nnumber = 1\nname = \"r\"\n";

TEST_F(CostumeManifest, BuildsTheCostumeFromItsFrames) {
  ASSERT_EQ(Pack(kCostume + kRoom), "");
  // The costume glob, found in the data file through the dump.
  Bytes data = files.data;
  ApplyKey(data, kDataFileKey);
  std::ostringstream out;
  DumpGameFile(files.data, out);
  const std::string dump = out.str();
  EXPECT_THAT(dump, HasSubstr("chore 2 (walk) right: limb 0 (loop)"));
  EXPECT_THAT(dump, HasSubstr("chore 2 (walk) down: limb 0"));
  EXPECT_THAT(dump, HasSubstr("chore 2 (walk) down: limb 1 hide"));
  EXPECT_THAT(dump, HasSubstr("sound 1"));
  EXPECT_THAT(dump, HasSubstr("aux frame 0: type 1, 12 x 20 at 0,0, update 0,0,11,20, erase 0,0,11,19"));
  const size_t at = std::string(data.begin(), data.end()).find("AKOS");
  ASSERT_NE(at, std::string::npos);
  const Bytes akos(data.begin() + static_cast<ptrdiff_t>(at),
                   data.begin() + static_cast<ptrdiff_t>(at + BlockSize(&data[at])));
  const auto b = Children(akos);
  // Colours 30, 31 (the frame), 50, 51 (the sheet) and the transparent 0.
  EXPECT_EQ(Bytes(b.at("AKPL").begin(), b.at("AKPL").begin() + 5), (Bytes{0, 30, 31, 50, 51}));
  EXPECT_EQ(b.at("AKPL").size(), 16u);
  // The stand cel: trimmed to its opaque 10 x 18 pixels, placed from the hot spot.
  const Bytes& ci = b.at("AKCI");
  const size_t h = static_cast<size_t>(U16(b.at("AKOF"), 4));
  EXPECT_EQ((std::vector<int>{U16(ci, h), U16(ci, h + 2), S16(ci, h + 4), S16(ci, h + 6)}),
            (std::vector<int>{10, 18, 1 - 6, 1 - 19}));
  const size_t h1 = static_cast<size_t>(U16(b.at("AKOF"), 10));
  EXPECT_EQ(S16(ci, h1 + 4), 0 - 8);  // the cell's default hot spot: bottom centre
  EXPECT_EQ(S16(ci, h1 + 8), 4);
  // Chore 9 in every direction, chore 2 left mirroring right.
  const auto seq = Sequences(b.at("AKCH"), U16(b.at("AKHD"), 4));
  for (int d = 0; d < 4; ++d) EXPECT_TRUE(seq.count(9 * 4 + d)) << d;
  EXPECT_EQ(seq.at(9 * 4 + 1).at(0).start, seq.at(9 * 4 + 2).at(0).start);  // "all" is the same stream facing right and down
  EXPECT_TRUE(seq.count(2 * 4 + 0));
  EXPECT_FALSE(seq.count(2 * 4 + 3));
}

TEST_F(CostumeManifest, ErrorsNameTheLineAndKey) {
  const struct {
    std::string manifest;
    std::string says;
  } cases[] = {
      {Replaced(kCostume, "hotspot = [6, 19]", "hotspot = [6]"), "game.toml:11: costumes[0].cels[0].hotspot: must be a pair [x, y]"},
      {Replaced(kCostume, "cell = 1", "cell = 3"), "game.toml:15: costumes[0].cels[1].cell: outside the sheet's 3 x 1 cells"},
      {Replaced(kCostume, "file = \"stand.png\"", "file = \"none.png\""), "game.toml:10: costumes[0].cels[0].file: "},
      {Replaced(kCostume, "step1 step2 loop", "step1 stepp loop"),
       "game.toml:24: costumes[0].chores[0].right: 'stepp': no cel or command of that name"},
      {Replaced(kCostume, "sound 1 step1", "sound 40 step1"), "game.toml:31: costumes[0].chores[1].all: '40': outside 0..31"},
      {Replaced(kCostume, "copy = 31", "copy = \"#000000\""), "game.toml:36: costumes[0].aux[0].copy: must be an integer"},
      {Replaced(kCostume, "head = \"hide\"", "hat = \"hide\""), "costumes[0].chores[0].down.hat: no limb 'hat'"},
      {Replaced(kCostume, "chore = 9", "chore = \"walk\""), "game.toml:28: costumes[0].chores[1].chore: chore 2 is already given by costumes[0].chores[0]"},
      {Replaced(kCostume, "name = \"step2\"", "name = \"loop\""), "game.toml:19: costumes[0].cels[2].name: 'loop': a cel name"},
      {Replaced(kCostume, "grid = [16, 20]", "grid = [16, 20]\ncodec = 8"), "costumes[0].codec: 8 is not one of 1, 16, 32"},
      {Replaced(kCostume, "room = 1", "room = 1\nflip = 1"), "game.toml:4: costumes[0].flip: unknown key"},
  };
  for (const auto& c : cases) EXPECT_THAT(Pack(c.manifest + kRoom), HasSubstr(c.says)) << c.manifest;
}

TEST_F(CostumeManifest, TrueColourFramesMapToTheGamePalette) {
  // The palette file's colours are the game's; a frame of 80 colours is
  // reduced to the 63 a costume holds, each one a colour of the palette.
  Image pal = Framed(8, 8, 1);
  SavePngImage(dir.file("palette.png"), pal);
  Image many = Framed(90, 3, 0);
  for (int x = 0; x < 90; ++x) many.pixels[90 + x] = static_cast<uint8_t>(100 + x % 80);
  SavePngImage(dir.file("many.png"), many);
  const std::string manifest =
      "[[rooms]]\nnumber = 1\nname = \"r\"\n\n[[costumes]]\nnumber = 1\nroom = 1\npalette = \"palette.png\"\n"
      "transparent = \"#00ff00\"\n\n[[costumes.cels]]\nname = \"many\"\nfile = \"many.png\"\n\n"
      "[[costumes.chores]]\nchore = 3\nright = \"many\"\n";
  ASSERT_EQ(Pack(manifest), "");
  Bytes data = files.data;
  ApplyKey(data, kDataFileKey);
  const size_t at = std::string(data.begin(), data.end()).find("AKPL");
  ASSERT_NE(at, std::string::npos);
  const Bytes akpl(data.begin() + static_cast<ptrdiff_t>(at + 8), data.begin() + static_cast<ptrdiff_t>(at + BlockSize(&data[at])));
  ASSERT_EQ(akpl.size(), 64u);
  EXPECT_EQ(akpl[0], 0);  // the transparent "#00ff00" is entry 0 of the palette
  for (size_t i = 1; i < 64; ++i) EXPECT_TRUE(akpl[i] >= 100 && akpl[i] < 180) << i;
}

// Writes a true-colour (RGB) PNG of w x h pixels, every pixel `rgb`.
void WriteRgbPng(const std::string& path, int w, int h, std::array<uint8_t, 3> rgb) {
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), rgb.begin(), rgb.end());
  px[0] = px[1] = px[2] = 0;  // a corner of another colour
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, px.data(), 0, nullptr)) << path;
}

// Without 'palette' a frame's colour numbers are the game's; a true-colour
// picture has none, and is refused with the cel (or auxiliary frame) named.
TEST_F(CostumeManifest, TrueColourFramesWithoutAPaletteAreRefused) {
  WriteRgbPng(dir.file("rgb.png"), 12, 20, {200, 120, 40});
  WriteRgbPng(dir.file("rgb_sheet.png"), 48, 20, {200, 120, 40});
  const struct {
    std::string manifest;
    std::string says;
  } cases[] = {
      {Replaced(kCostume, "file = \"stand.png\"\nhotspot", "file = \"rgb.png\"\nhotspot"),
       "game.toml:10: costumes[0].cels[0].file: cel 'stand': rgb.png is a true-colour picture"},
      {Replaced(kCostume, "sheet = \"sheet.png\"", "sheet = \"rgb_sheet.png\""),
       "game.toml:15: costumes[0].cels[1].cell: cel 'step1': rgb_sheet.png is a true-colour picture"},
      {Replaced(kCostume, "file = \"stand.png\"\nhotspot = [0, 0]", "file = \"rgb.png\"\nhotspot = [0, 0]"),
       "game.toml:34: costumes[0].aux[0].file: rgb.png is a true-colour picture"},
  };
  for (const auto& c : cases) {
    const std::string said = Pack(c.manifest + kRoom);
    EXPECT_THAT(said, HasSubstr(c.says)) << c.manifest;
    EXPECT_THAT(said, HasSubstr("'palette'")) << c.manifest;
  }
  // With a palette the same pictures map to its colours.
  SavePngImage(dir.file("palette.png"), Framed(8, 8, 1));
  const std::string withPalette =
      Replaced(Replaced(Replaced(kCostume, "sheet = \"sheet.png\"", "sheet = \"rgb_sheet.png\"\npalette = \"palette.png\""),
                      "file = \"stand.png\"\nhotspot", "file = \"rgb.png\"\nhotspot"),
              "copy = 31", "copy = \"#010101\"");
  EXPECT_EQ(Pack(withPalette + kRoom), "");
}

// An "offset X Y" moves the drawn figure on the screen, whichever way the
// actor faces. A side that mirrors the other must move it the mirrored way;
// a side the author drew and wrote out moves it as written, whether the
// engine or the packer flips its cels. The figure: two pixels right of the
// hot spot (bottom centre of a 5 x 2 picture), colour 31 one up and one
// right of the feet, colour 30 two right of them. With codecs 1 and 16 the
// engine flips the left sides of this costume (the packer would flip the
// cels of three sides either way, and then leaves it to the engine), and the
// packer flips the cels of the left sides written out; with codec 32 the
// packer flips the cels of every side that mirrors.
TEST_F(CostumeManifest, DrawOffsetsLandWhereTheAuthorPutThem) {
  Image fig = Framed(5, 2, 0);
  fig.pixels.assign(10, 0);
  fig.pixels[3] = 31;      // (3, 0)
  fig.pixels[5 + 4] = 30;  // (4, 1)
  SavePngImage(dir.file("fig.png"), fig);
  Image hall = Framed(640, 480, 0);
  hall.pixels.assign(640 * 480, 0);
  SavePngImage(dir.file("hall.png"), hall);
  const std::string stream = "\"fig offset 4 -2 fig hold\"";
  using Dots = std::set<std::tuple<int, int, int>>;  // x, y from the feet, colour
  // Before the offset (the first item is shown unperformed), then after it.
  const Dots asDrawn[] = {{{1, -1, 31}, {2, 0, 30}}, {{1 + 4, -1 - 2, 31}, {2 + 4, 0 - 2, 30}}};
  const Dots mirrored[] = {{{-1, -1, 31}, {-2, 0, 30}}, {{-1 - 4, -1 - 2, 31}, {-2 - 4, 0 - 2, 30}}};
  // Chore and direction (0 left, 1 right) -> whether the figure shows mirrored.
  const std::map<std::pair<int, int>, bool> expected = {
      {{10, 0}, true}, {{10, 1}, false},   // left mirrors right
      {{11, 0}, false}, {{11, 1}, false},  // both written out
      {{12, 0}, false}, {{12, 1}, true},   // right mirrors left
      {{13, 0}, true}, {{13, 1}, false},   // left left out: it mirrors right
  };
  for (int codec : {1, 16, 32}) {
    SCOPED_TRACE(codec);
    const std::string manifest =
        "[[rooms]]\nnumber = 1\nname = \"r\"\npicture = \"hall.png\"\n\n[[costumes]]\nnumber = 1\nroom = 1\ncodec = " + std::to_string(codec) +
        "\n\n[[costumes.cels]]\nname = \"fig\"\nfile = \"fig.png\"\n\n"
        "[[costumes.chores]]\nchore = 10\nright = " + stream + "\nleft = \"mirror\"\n\n"
        "[[costumes.chores]]\nchore = 11\nright = " + stream + "\nleft = " + stream + "\n\n"
        "[[costumes.chores]]\nchore = 12\nleft = " + stream + "\nright = \"mirror\"\n\n"
        "[[costumes.chores]]\nchore = 13\nright = " + stream + "\n";
    ASSERT_EQ(Pack(manifest), "");
    WriteGameFiles(files, dir.path(), "GAME");
    CostumeSheetLayout layout;
    const Image sheet = RenderCostume(dir.file("GAME.KZ0"), 1, 2, &layout);
    ASSERT_EQ(layout.rows.size(), expected.size());
    for (size_t r = 0; r < layout.rows.size(); ++r) {
      const CostumeSheetRow& row = layout.rows[r];
      const bool flipped = expected.at({row.chore, row.direction});
      for (int step = 0; step < 2; ++step) {
        Dots shown;
        for (int y = 0; y < layout.cellHeight; ++y)
          for (int x = 0; x < layout.cellWidth; ++x)
            if (const uint8_t p = sheet.pixels[(r * layout.cellHeight + y) * sheet.width + step * layout.cellWidth + x])
              shown.insert({x - layout.feetX, y - layout.feetY, p});
        EXPECT_EQ(shown, flipped ? mirrored[step] : asDrawn[step])
            << "chore " << row.chore << " facing " << row.direction << " step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace qm
