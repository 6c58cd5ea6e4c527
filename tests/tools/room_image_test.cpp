// Room and object image blocks: every strip, bitmap and z-plane decodes
// back with the engine's own decoders to the pictures they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "packer/room_image.h"
#include "packer/strip_encoder.h"
#include "platform/files.h"
#include "resources/blocks.h"
#include "room/strip_codecs.h"

namespace qm {
namespace {

// The first child block of `block` with the identifier, or null.
const uint8_t* Child(const uint8_t* block, uint32_t id) {
  // Walks the direct children, which start after the parent's 8-byte header of identifier and
  // size. The walk stops once fewer than 8 bytes are left, and it gives null on a child whose size
  // is under 8, which would stall or reverse the walk, or whose size runs past the parent's end.
  const uint8_t* end = block + BlockSize(block);
  for (const uint8_t* at = block + 8; at + 8 <= end; at += BlockSize(at)) {
    if (BlockSize(at) < 8 || BlockSize(at) > static_cast<size_t>(end - at)) return nullptr;
    if (BlockId(at) == id) return at;
  }
  return nullptr;
}

// Lists the direct children's identifiers in order. A size under 8 ends the list, so a zero size
// cannot stall the loop.
std::vector<uint32_t> Children(const uint8_t* block) {
  std::vector<uint32_t> out;
  const uint8_t* end = block + BlockSize(block);
  for (const uint8_t* at = block + 8; at + 8 <= end && BlockSize(at) >= 8; at += BlockSize(at))
    out.push_back(BlockId(at));
  return out;
}

// Pictures: flat areas, a gradient, noise of 256 colours, small colours only.
enum class Kind { Flat, Gradient, Noise, FourBit };
Image Picture(Kind kind, int width, int height) {
  Image im;
  im.width = width;
  im.height = height;
  // The seed is fixed and advances on every pixel, whatever the kind, so each call with the same
  // arguments gives the same picture.
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // A 32-bit linear congruential step that wraps on overflow; Noise keeps bits 16 to 23 of the
      // result.
      seed = seed * 1103515245u + 12345u;
      uint8_t v = 0;
      switch (kind) {
        // Flat: the left third is colour 7, and the rest is 200 above half height and 31 below. At
        // width 64, columns 0 to 20 are 7.
        case Kind::Flat: v = x < width / 3 ? 7 : (y < height / 2 ? 200 : 31); break;
        case Kind::Gradient: v = static_cast<uint8_t>(x + y / 4); break;
        case Kind::Noise: v = static_cast<uint8_t>(seed >> 16); break;
        // Only values 0 to 15, so codecs with 4 colour bits can hold every strip of it.
        case Kind::FourBit: v = static_cast<uint8_t>((x / 3 + y / 5) % 16); break;
      }
      im.pixels.push_back(v);
    }
  // The cast wraps: entry 52 gives 260, stored as 4.
  for (int i = 0; i < 768; ++i) im.palette[i] = static_cast<uint8_t>(i * 5);
  return im;
}

// One byte per 8-pixel column per row, row by row. Every third column byte is 0, the top half of
// the rows is 0xFF, and the lower half varies with `salt`, so different salts give different
// planes. A width that is not a multiple of 8 loses its last columns.
Mask MaskOf(int width, int height, int salt) {
  Mask m;
  m.width = width;
  m.height = height;
  for (int y = 0; y < height; ++y)
    for (int s = 0; s < width / 8; ++s)
      m.bits.push_back(s % 3 == 0 ? 0 : static_cast<uint8_t>(y < height / 2 ? 0xFF : (s * 17 + y * salt)));
  return m;
}

// Strip `s` as the encoder takes it: its 8 columns, row after row, so 8 x height bytes.
std::vector<uint8_t> StripOf(const Image& im, int s) {
  std::vector<uint8_t> out;
  for (int y = 0; y < im.height; ++y)
    out.insert(out.end(), im.pixels.begin() + y * im.width + 8 * s, im.pixels.begin() + y * im.width + 8 * s + 8);
  return out;
}

// Decodes every strip of an image block's "SMAP" into a picture; the
// destination starts filled with `background`. Also returns the codes.
Image DecodeStrips(const uint8_t* imageBlock, int width, int height, std::vector<uint8_t>* codes = nullptr,
                   uint8_t transparent = 255, uint8_t background = 0) {
  const uint8_t* smap = Child(imageBlock, ID_SMAP);
  EXPECT_NE(smap, nullptr);
  Image out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height, background);
  if (!smap) return out;
  const size_t size = BlockSize(smap);
  // SMAP holds one 32-bit offset per strip after its header, counted from the SMAP block's start:
  // 64 columns give 8 strips and at least 40 bytes.
  EXPECT_GE(size, 8u + 4u * (width / 8));
  for (int s = 0; s < width / 8; ++s) {
    const uint32_t offset = ReadLE32(smap + 8 + 4 * s);
    EXPECT_LT(offset, size);
    // A bad offset ends the decoding rather than reading past the block.
    if (offset >= size) break;
    // The first byte at each offset is the strip's codec code.
    if (codes) codes->push_back(smap[offset]);
    // The strip writes into its own 8 columns, with the picture's width as the row stride.
    EXPECT_EQ(DecodeStripAt(smap + offset, size - offset, &out.pixels[8 * s], width, height, transparent),
              StripStatus::Ok)
        << "strip " << s;
  }
  return out;
}

// The mask a z-plane or "TMSK" block holds.
Mask DecodeMask(const uint8_t* block, int width, int height) {
  Mask m;
  m.width = width;
  m.height = height;
  // Bytes the decoder never writes keep 0xAA rather than 0, so an all-zero row cannot pass
  // unwritten.
  m.bits.assign(static_cast<size_t>(m.Stride()) * height, 0xAA);
  const size_t size = BlockSize(block);
  for (int s = 0; s < m.Stride(); ++s) {
    // Z-plane strips use 16-bit offsets from the block's start, one per 8-pixel strip.
    const uint16_t offset = ReadLE16(block + 8 + 2 * s);
    EXPECT_LT(offset, size);
    // Each strip is one mask byte per row, so the destination steps by the stride between rows.
    EXPECT_EQ(DecodeZPlaneStrip(block + offset, size - offset, &m.bits[s], m.Stride(), height, ZPlaneMode::Replace),
              StripStatus::Ok);
  }
  return m;
}

// Returns the PackError's message, or "(no error)" so that a build that does not throw fails the
// comparison. Other exceptions pass through.
std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const PackError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(RoomImage, EveryStripDecodesBackWithTheSmallestCodec) {
  for (Kind kind : {Kind::Flat, Kind::Gradient, Kind::Noise, Kind::FourBit}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Image pic = Picture(kind, 64, 40);
    const Bytes rmim = BuildRoomImage(pic, {});
    ASSERT_EQ(BlockId(rmim.data()), ID_RMIM);
    ASSERT_EQ(BlockSize(rmim.data()), rmim.size());
    EXPECT_EQ(Children(rmim.data()), (std::vector<uint32_t>{ID_RMIH, ID_IM00}));
    const uint8_t* rmih = Child(rmim.data(), ID_RMIH);
    // RMIH is its 8-byte header and a 16-bit z-plane count, here 0.
    ASSERT_EQ(BlockSize(rmih), 10u);
    EXPECT_EQ(ReadLE16(rmih + 8), 0);
    const uint8_t* im00 = Child(rmim.data(), ID_IM00);
    EXPECT_EQ(Children(im00), std::vector<uint32_t>{ID_SMAP});
    std::vector<uint8_t> codes;
    EXPECT_EQ(DecodeStrips(im00, 64, 40, &codes).pixels, pic.pixels);
    // No strip is longer than its smallest opaque encoding.
    const uint8_t* smap = Child(im00, ID_SMAP);
    for (int s = 0; s < 8; ++s) {
      // A strip ends where the next strip's offset begins (the entry 4 bytes further on); the last
      // strip runs to the SMAP block's end.
      const size_t end = s == 7 ? BlockSize(smap) : ReadLE32(smap + 12 + 4 * s);
      EXPECT_EQ(end - ReadLE32(smap + 8 + 4 * s), EncodeStripSmallest(StripOf(pic, s), 40).size()) << "strip " << s;
      // A room picture never takes a transparent codec.
      EXPECT_FALSE(StripCodecFor(codes[s])->transparent);
    }
  }
}

TEST(RoomImage, AForcedCodecEncodesEveryStrip) {
  const Image pic = Picture(Kind::FourBit, 48, 24);
  // A four-bit picture, so every listed codec can encode it; 48 columns give 6 strips, each of
  // which must carry the forced code.
  for (int code : {1, 9, 14, 18, 24, 28, 64, 68, 104, 108, 134, 138}) {
    SCOPED_TRACE(code);
    const Bytes rmim = BuildRoomImage(pic, {}, code);
    std::vector<uint8_t> codes;
    EXPECT_EQ(DecodeStrips(Child(rmim.data(), ID_IM00), 48, 24, &codes).pixels, pic.pixels);
    EXPECT_EQ(codes, std::vector<uint8_t>(6, static_cast<uint8_t>(code)));
  }
}

TEST(RoomImage, ABitmapDecodesBackWhole) {
  for (std::optional<int> code : {std::optional<int>{}, std::optional<int>{138}, std::optional<int>{144}}) {
    // No code lets the builder choose. Codec 138 gets the gradient, whose values run past 15.
    const Image pic = Picture(code == 138 ? Kind::Gradient : Kind::FourBit, 32, 16);
    const Bytes rmim = BuildRoomImage(pic, {MaskOf(32, 16, 3)}, code, PictureLayout::Bitmap);
    const uint8_t* im00 = Child(rmim.data(), ID_IM00);
    // In the bitmap layout the one mask still follows as ZP01.
    EXPECT_EQ(Children(im00), (std::vector<uint32_t>{ID_BMAP, ID_ZP01}));
    const uint8_t* bmap = Child(im00, ID_BMAP);
    if (code) {
      // The BMAP's first data byte names the codec, and the pixels of the whole picture follow it.
      EXPECT_EQ(bmap[8], *code);
    }
    std::vector<uint8_t> out(pic.pixels.size(), 0);
    EXPECT_EQ(DecodeBitmapPicture(bmap[8], bmap + 9, BlockSize(bmap) - 9, out.data(), 32, 32, 16), StripStatus::Ok);
    EXPECT_EQ(out, pic.pixels);
  }
}

TEST(RoomImage, ZPlanesDecodeBackStripByStrip) {
  const Image pic = Picture(Kind::Flat, 80, 30);
  const std::vector<Mask> planes = {MaskOf(80, 30, 1), MaskOf(80, 30, 7), MaskOf(80, 30, 29)};
  // Zero to three planes: the RMIH count must follow, and ZP01 to ZP03 must come after SMAP in
  // order.
  for (size_t count = 0; count <= planes.size(); ++count) {
    SCOPED_TRACE(count);
    const std::vector<Mask> some(planes.begin(), planes.begin() + static_cast<ptrdiff_t>(count));
    const Bytes rmim = BuildRoomImage(pic, some);
    EXPECT_EQ(ReadLE16(Child(rmim.data(), ID_RMIH) + 8), count);
    const uint8_t* im00 = Child(rmim.data(), ID_IM00);
    const uint32_t ids[] = {ID_ZP01, ID_ZP02, ID_ZP03};
    std::vector<uint32_t> want = {ID_SMAP};
    want.insert(want.end(), ids, ids + count);
    EXPECT_EQ(Children(im00), want);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(DecodeMask(Child(im00, ids[i]), 80, 30).bits, planes[i].bits);
  }
}

TEST(RoomImage, WrongPicturesAndCodecsAreRefused) {
  const Image pic = Picture(Kind::Noise, 16, 8);
  Image narrow = pic;
  narrow.width = 12;
  narrow.pixels.resize(12 * 8);
  // 2568 is a multiple of 8 but above the 2560 limit; 481 rows is one above 480.
  Image wide = Picture(Kind::Flat, 2568, 1);
  Image tall = Picture(Kind::Flat, 8, 481);
  Image cut = pic;
  // A 16 x 8 picture needs 128 pixels; one is taken away.
  cut.pixels.pop_back();
  const Mask m = MaskOf(16, 8, 1);
  ObjectImageOptions codec7, wideMask;
  codec7.codec = 7;
  wideMask.transparencyMask = MaskOf(24, 8, 1);
  const struct {
    std::function<void()> build;
    std::string says;
  } cases[] = {
      {[&] { BuildRoomImage(narrow, {}); }, "picture width 12 is not a multiple of 8 in 8..2560"},
      {[&] { BuildRoomImage(wide, {}); }, "picture width 2568 is not a multiple of 8 in 8..2560"},
      {[&] { BuildRoomImage(tall, {}); }, "picture height 481 outside 1..480"},
      {[&] { BuildRoomImage(cut, {}); }, "picture of 16 x 8 holds 127 pixels"},
      {[&] { BuildRoomImage(pic, {m, m, m, m}); }, "4 z-planes, at most 3"},
      {[&] { BuildRoomImage(pic, {m, MaskOf(8, 8, 1)}); }, "z-plane 2 is 8 x 8, the picture 16 x 8"},
      {[&] { BuildRoomImage(pic, {}, 2); }, "codec 2 is no strip codec"},
      {[&] { BuildRoomImage(pic, {}, 300); }, "codec 300 is no strip codec"},
      {[&] { BuildRoomImage(pic, {}, 8); }, "codec 8 leaves holes of the transparent colour"},
      {[&] { BuildRoomImage(pic, {}, 14); }, "codec 14 cannot encode strip 0: a new colour needs more than its 4 colour bits"},
      {[&] { BuildRoomImage(pic, {}, 64, PictureLayout::Bitmap); }, "codec 64 is not a whole-picture code"},
      {[&] { BuildRoomImage(pic, {}, 135, PictureLayout::Bitmap); }, "codec 135 cannot encode the picture"},
      {[&] { BuildObjectImage(0, pic); }, "object state 0 outside 1..255"},
      {[&] { BuildObjectImage(256, pic); }, "object state 256 outside 1..255"},
      {[&] { BuildObjectImage(1, Picture(Kind::Flat, 16, 12)); }, "picture height 12 is not a multiple of 8"},
      {[&] { BuildObjectImage(1, pic, {}, codec7); }, "codec 7 is no strip codec"},
      {[&] { BuildObjectImage(1, pic, {}, wideMask); }, "the transparency mask is 24 x 8, the picture 16 x 8"},
  };
  for (const auto& c : cases) {
    const std::string e = ErrorOf(c.build);
    // Only the start of each message is checked, so a message may carry more detail after the
    // expected text.
    EXPECT_EQ(e.substr(0, c.says.size()), c.says) << e;
  }
}

TEST(RoomImage, ZPlanesTooDetailedForTheirOffsetsAreRefused) {
  // Every strip different and incompressible: 160 strips of 480 literal rows.
  const Image pic = Picture(Kind::Flat, 1280, 480);
  Mask m;
  m.width = 1280;
  m.height = 480;
  uint32_t seed = 1;
  // Each strip is about 480 literal bytes. With 160 strips that is over 76,800 bytes, past the
  // 65,535 that a 16-bit offset reaches.
  for (int i = 0; i < 160 * 480; ++i) m.bits.push_back(static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16));
  EXPECT_NE(ErrorOf([&] { BuildRoomImage(pic, {m}); }).find("z-plane 1 does not fit its 16-bit offsets"),
            std::string::npos);
}

TEST(ObjectImage, IdentifiersNameTheStateInUpperCaseHex) {
  const struct {
    int state;
    const char* id;
  } cases[] = {{1, "IM01"}, {10, "IM0A"}, {0x3C, "IM3C"}, {255, "IMFF"}};
  // The state becomes two upper-case hex digits, so 10 gives "0A".
  for (const auto& c : cases) EXPECT_EQ(BlockIdString(ObjectImageId(c.state)), c.id);
}

TEST(ObjectImage, HolesOfTheTransparentColourShowTheRoomBehind) {
  Image pic = Picture(Kind::Gradient, 24, 16);
  for (int y = 4; y < 12; ++y)
    for (int x = 2; x < 20; ++x) pic.pixels[y * 24 + x] = 255;  // a hole across three strips
  const Mask z = MaskOf(24, 16, 5), t = MaskOf(24, 16, 11);
  ObjectImageOptions options;
  options.transparentColour = 255;
  options.transparencyMask = t;
  const Bytes im = BuildObjectImage(3, pic, {z}, options);
  EXPECT_EQ(BlockIdString(BlockId(im.data())), "IM03");
  EXPECT_EQ(Children(im.data()), (std::vector<uint32_t>{ID_SMAP, ID_ZP01, ID_TMSK}));
  std::vector<uint8_t> codes;
  // Drawn over a room of colour 9: the holes stay 9.
  const Image drawn = DecodeStrips(im.data(), 24, 16, &codes, 255, 9);
  for (size_t i = 0; i < pic.pixels.size(); ++i)
    ASSERT_EQ(drawn.pixels[i], pic.pixels[i] == 255 ? 9 : pic.pixels[i]) << "pixel " << i;
  // Every strip, including those without holes, uses a transparent codec once a transparent colour
  // is set.
  for (uint8_t code : codes) EXPECT_TRUE(StripCodecFor(code)->transparent);
  EXPECT_EQ(DecodeMask(Child(im.data(), ID_ZP01), 24, 16).bits, z.bits);
  EXPECT_EQ(DecodeMask(Child(im.data(), ID_TMSK), 24, 16).bits, t.bits);

  // Without a transparent colour 255 is a colour like any other.
  const Bytes opaque = BuildObjectImage(3, pic);
  // Without the option the codecs are opaque, so 255 is written even though the decoder would
  // treat it as transparent.
  EXPECT_EQ(DecodeStrips(opaque.data(), 24, 16, nullptr, 255, 9).pixels, pic.pixels);
}

TEST(ObjectImage, TheObjectImagesBlockHeadsItsStatesWithTheHeader) {
  const Image pic = Picture(Kind::Flat, 8, 8);
  const Bytes images[] = {BuildObjectImage(1, pic), BuildObjectImage(3, pic)};
  const Bytes obim = BuildObjectImages({.object = 0x1234, .flags = 1, .walkTo = {{-5, 7}}}, images);
  ASSERT_EQ(BlockSize(obim.data()), obim.size());
  EXPECT_EQ(Children(obim.data()), (std::vector<uint32_t>{ID_IMHD, ObjectImageId(1), ObjectImageId(3)}));
  const uint8_t* imhd = Child(obim.data(), ID_IMHD);
  // The IMHD data: 18 fixed bytes then 4 per walk-to point up to the highest state, 3. The object
  // is at 0, the flags at 6, and the first point's x and y at 18 and 20.
  ASSERT_EQ(BlockSize(imhd), 8u + 18 + 3 * 4);  // walk-to points for states 1..3
  EXPECT_EQ(ReadLE16(imhd + 8), 0x1234);
  EXPECT_EQ(imhd[8 + 6], 1);
  EXPECT_EQ(static_cast<int16_t>(ReadLE16(imhd + 8 + 18)), -5);
  EXPECT_EQ(ReadLE16(imhd + 8 + 20), 7);
  // The points for states 2 and 3, which have no walk-to given, are zero.
  for (int at = 22; at < 30; ++at) EXPECT_EQ(imhd[8 + at], 0);
  // With no images: the OBIM header, the IMHD header, and 18 + 4 bytes for state 1's point.
  EXPECT_EQ(BlockSize(BuildObjectImages({}, {}).data()), 8u + 8 + 22);  // state 1 always

  const Bytes twice[] = {images[0], images[0]};
  const Bytes wrong[] = {MakeBlock(ID_IM00)};
  EXPECT_EQ(ErrorOf([&] { BuildObjectImages({}, twice); }), "two images for state 1");
  // A duplicated state and an identifier outside IM01 to IMFF are both refused.
  EXPECT_EQ(ErrorOf([&] { BuildObjectImages({}, wrong); }), "'IM00' is not an object state image (IM01..IMFF)");
}

TEST(RoomPalettes, PaletteNIsTheNthWrappedBlock) {
  Palette a{}, b{};
  for (int i = 0; i < 768; ++i) a[i] = static_cast<uint8_t>(i), b[i] = static_cast<uint8_t>(255 - i);
  const Palette both[] = {a, b};
  const Bytes pals = BuildPalettes(both);
  ASSERT_EQ(BlockId(pals.data()), ID_PALS);
  ASSERT_EQ(BlockSize(pals.data()), pals.size());
  // PALS holds WRAP, which holds OFFS; each palette's offset is counted from the OFFS block's
  // start.
  const uint8_t* wrap = Child(pals.data(), ID_WRAP);
  ASSERT_NE(wrap, nullptr);
  const uint8_t* offs = Child(wrap, ID_OFFS);
  ASSERT_NE(offs, nullptr);
  ASSERT_EQ(BlockSize(offs), 8u + 2 * 4);
  for (int n = 0; n < 2; ++n) {
    const uint8_t* block = offs + ReadLE32(offs + 8 + 4 * n);
    ASSERT_LE(block + BlockSize(block), wrap + BlockSize(wrap));
    // Each palette block is its header and 768 bytes of RGB.
    ASSERT_EQ(BlockSize(block), 8u + 768);
    EXPECT_TRUE(std::equal(block + 8, block + 8 + 768, both[n].begin())) << "palette " << n;
  }
  const Image pic = Picture(Kind::Flat, 8, 8);
  // RoomPalette wraps the picture's own palette as palette 0.
  const Bytes one = RoomPalette(pic);
  const uint8_t* offs1 = Child(Child(one.data(), ID_WRAP), ID_OFFS);
  EXPECT_TRUE(std::equal(pic.palette.begin(), pic.palette.end(), offs1 + ReadLE32(offs1 + 8) + 8));
}

}  // namespace
}  // namespace qm
