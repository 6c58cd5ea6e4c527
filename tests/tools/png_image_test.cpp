// PNG pictures and masks: files written here with libpng read back exactly
// (indexed) or quantized (true colour); broken files are errors naming them.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "packer/game_builder.h"
#include "packer/game_reader.h"
#include "packer/manifest.h"
#include "packer/png_image.h"
#include "packer/room_image.h"
#include "platform/video.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using namespace std::string_literals;

// Everything WritePngTo needs to write one PNG: its size, the libpng colour type and bit depth,
// raw samples, an optional palette, and whether to interlace it with Adam7.
struct PngSpec {
  PngSpec(int w, int h, int type, int bits, std::vector<uint8_t> s = {}, std::vector<png_color> p = {},
          bool adam7 = false)
      : width(w), height(h), colourType(type), depth(bits), samples(std::move(s)), palette(std::move(p)),
        interlaced(adam7) {}
  int width;
  int height;
  int colourType;
  int depth;
  // One byte per sample (16-bit samples: two bytes, high first), rows back to back.
  std::vector<uint8_t> samples;
  // An empty palette writes no PLTE chunk.
  std::vector<png_color> palette;
  bool interlaced;
};

// Appends the PNG to *out through libpng. A libpng error jumps back to the setjmp, where the
// structs are freed and the test is marked failed, leaving whatever bytes were already appended.
void WritePngTo(Bytes* out, const PngSpec& s) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Made before setjmp, so it exists on both paths out of the function.
  std::vector<png_bytep> rows(static_cast<size_t>(s.height));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the test picture";
    return;
  }
  // The write callback appends each piece libpng emits to the Bytes given as its io pointer;
  // writing to memory needs no flush callback.
  png_set_write_fn(
      png, out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colourType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  png_set_check_for_invalid_index(png, 0);  // pictures with indices past their palette are test cases too
  png_write_info(png, info);
  // Below 8 bits, packing turns the one-byte-per-sample rows into libpng's packed bits; for
  // example, 24 one-bit pixels become 3 bytes a row.
  if (s.depth < 8) png_set_packing(png);
  // The row length comes from the samples. For example, 24 x 5 palette pixels give 120 / 5 = 24
  // bytes a row, and a 16-bit RGB row takes 6 bytes a pixel.
  const size_t rowBytes = s.samples.size() / s.height;
  // libpng takes non-const row pointers, though here it only reads through them.
  for (int y = 0; y < s.height; ++y) rows[y] = const_cast<png_bytep>(s.samples.data()) + y * rowBytes;
  // png_write_image writes the full rows and does each Adam7 pass itself when the picture is
  // interlaced.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

Bytes WritePng(const PngSpec& s) {
  Bytes out;
  WritePngTo(&out, s);
  return out;
}

// Decodes the bytes and returns the PackError message, or "(no error)" when the picture decodes,
// so cases can check for either.
std::string ErrorOf(const Bytes& png, const PictureLimits& limits = {}) {
  try {
    DecodePngImage(png, "x.png", limits);
  } catch (const PackError& e) {
    return e.what();
  }
  return "(no error)";
}

// The RGB of a pixel of a decoded picture.
std::array<uint8_t, 3> Colour(const Image& im, size_t i) {
  // Palettes are 256 RGB triples, so index n's colour is at 3 * n.
  const uint8_t* p = &im.palette[3 * im.pixels[i]];
  return {p[0], p[1], p[2]};
}

TEST(PngImage, IndexedFilesKeepTheirIndicesAndPalette) {
  const struct {
    int depth;
    int colours;
    bool interlaced;
  } cases[] = {{1, 2, false}, {2, 4, false}, {4, 16, false}, {8, 200, false}, {8, 256, true}, {4, 11, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth) + (c.interlaced ? " interlaced" : ""));
    PngSpec s{24, 5, PNG_COLOR_TYPE_PALETTE, c.depth, {}, {}, c.interlaced};
    for (int i = 0; i < c.colours; ++i)
      s.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) s.samples.push_back(static_cast<uint8_t>((x * 7 + y * 3) % c.colours));

    const Image im = DecodePngImage(WritePng(s), "x.png");
    EXPECT_EQ(im.width, 24);
    EXPECT_EQ(im.height, 5);
    EXPECT_EQ(im.pixels, s.samples);
    // Entries that the file's palette lacks must decode as black.
    for (int i = 0; i < 256; ++i) {
      const std::array<uint8_t, 3> want =
          i < c.colours ? std::array<uint8_t, 3>{s.palette[i].red, s.palette[i].green, s.palette[i].blue}
                        : std::array<uint8_t, 3>{0, 0, 0};
      ASSERT_EQ((std::array<uint8_t, 3>{im.palette[3 * i], im.palette[3 * i + 1], im.palette[3 * i + 2]}), want)
          << "entry " << i;
    }
  }
}

// 256 distinct colours scattered over 32 x 16 pixels, in every true-colour form.
TEST(PngImage, TrueColourWithFewColoursComesOutExact) {
  const int w = 32, h = 16;
  // 37 is odd, so red alone is different for each k from 0 to 255.
  auto rgb = [](int k) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(k * 37), static_cast<uint8_t>(k * 91 + 5),
                                  static_cast<uint8_t>(k * 13)};
  };
  auto key = [&](int x, int y) { return (x * 5 + y * 67) % 256; };
  const struct {
    const char* name;
    int colourType;
    int depth;
  } cases[] = {{"grey", PNG_COLOR_TYPE_GRAY, 8},        {"grey 16", PNG_COLOR_TYPE_GRAY, 16},
               {"grey alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {"RGB", PNG_COLOR_TYPE_RGB, 8},
               {"RGB 16", PNG_COLOR_TYPE_RGB, 16},       {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A colour type without the colour bit is grey, with one sample per pixel rather than three.
    const bool grey = !(c.colourType & PNG_COLOR_MASK_COLOR);
    PngSpec s{w, h, c.colourType, c.depth};
    std::vector<std::array<uint8_t, 3>> want;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int k = key(x, y);
        const std::array<uint8_t, 3> v = grey ? std::array<uint8_t, 3>{uint8_t(k), uint8_t(k), uint8_t(k)} : rgb(k);
        want.push_back(v);
        for (int ch = 0; ch < (grey ? 1 : 3); ++ch) {
          s.samples.push_back(v[ch]);
          if (c.depth == 16) s.samples.push_back(v[ch]);  // v * 257: exactly v at 8 bits
        }
        if (c.colourType & PNG_COLOR_MASK_ALPHA) s.samples.push_back(static_cast<uint8_t>(x * 8));  // ignored
      }
    const Image im = DecodePngImage(WritePng(s), "x.png");
    ASSERT_EQ(im.pixels.size(), want.size());
    // The decoder may choose any indices, so pixels are compared by their colours.
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(Colour(im, i), want[i]) << "pixel " << i;
  }
}

TEST(PngImage, ManyColoursQuantizeCloseAndTheSameEveryTime) {
  const int w = 64, h = 64;
  std::vector<uint8_t> rgba;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      rgba.insert(rgba.end(), {uint8_t(x * 4), uint8_t(y * 4), uint8_t((x + y) * 2), uint8_t(255 - x)});
  const Image a = QuantizeRgba(rgba, w, h);
  const Image again = QuantizeRgba(rgba, w, h);
  // Two runs over the same pixels must give identical indices and an identical palette.
  EXPECT_EQ(a.pixels, again.pixels);
  EXPECT_EQ(a.palette, again.palette);
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(Colour(a, i)[ch] - rgba[4 * i + ch]));
  // No channel of any pixel may be more than 24 away from its source.
  EXPECT_LE(worst, 24);

  // Alpha plays no part.
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  EXPECT_EQ(QuantizeRgba(rgba, w, h).pixels, a.pixels);
}

// For a room's palette the engine shows a near-white colour (red, green and
// blue all 252 or more) only at entry 15: the one with the most pixels goes
// there as it is, every other is made a shade darker (its darkest channel
// 251); any other picture keeps them all.
TEST(PngImage, ARoomsNearWhitesGoWhereTheEngineShowsThem) {
  // The first three colours are near-white, with all channels 252 or more; 251, 255, 255 is not,
  // since its red is under 252.
  const Rgb colours[] = {{255, 255, 255}, {252, 254, 253}, {254, 252, 255}, {10, 20, 30}, {251, 255, 255}};
  const int counts[] = {40, 60, 10, 30, 20};  // the second has the most pixels
  std::vector<uint8_t> rgba;
  for (int c = 0; c < 5; ++c)
    for (int n = 0; n < counts[c]; ++n) rgba.insert(rgba.end(), {colours[c][0], colours[c][1], colours[c][2], 255});
  // The counts add up to 160 pixels, 16 x 10.
  const int w = 16, h = 10;
  const Image plain = QuantizeRgba(rgba, w, h);
  // The true argument asks for a room's palette; plain keeps every colour as it is.
  const Image room = QuantizeRgba(rgba, w, h, true);
  // In these cases, the darkened 255, 255, 255 has its blue set to 251, and 254, 252, 255 has its
  // green set to 251.
  const Rgb want[] = {{255, 255, 251}, {252, 254, 253}, {254, 251, 255}, {10, 20, 30}, {251, 255, 255}};
  size_t at = 0;
  for (int c = 0; c < 5; ++c)
    for (int n = 0; n < counts[c]; ++n, ++at) {
      ASSERT_EQ(Colour(plain, at), colours[c]) << "pixel " << at;
      ASSERT_EQ(Colour(room, at), want[c]) << "pixel " << at;
    }
  // Pixel 40 is the first of the most common near-white, which must sit at kShownNearWhite.
  EXPECT_EQ(room.pixels[counts[0]], kShownNearWhite);
  // No other entry may remain near-white.
  for (int i = 0; i < 256; ++i) {
    if (i != kShownNearWhite) {
      EXPECT_FALSE(room.palette[3 * i] >= 252 && room.palette[3 * i + 1] >= 252 && room.palette[3 * i + 2] >= 252)
          << "entry " << i;
    }
  }
  ASSERT_TRUE(room.reduction);
  EXPECT_EQ(room.reduction->changes.size(), 2u);  // the two made darker, as the packer then says
}

TEST(PngImage, BrokenFilesAndWrongSizesAreErrorsNamingTheFile) {
  // A 16 x 4 RGB picture whose samples are i, 3i and 9.
  PngSpec good{16, 4, PNG_COLOR_TYPE_RGB, 8};
  for (int i = 0; i < 16 * 4; ++i) good.samples.insert(good.samples.end(), {uint8_t(i), uint8_t(i * 3), 9});
  const Bytes png = WritePng(good);
  Bytes badCrc = png;
  // The 8-byte signature and the 25-byte IHDR chunk (length, type, 13 data bytes, CRC) make 33
  // bytes, so the flipped bit lies past the header chunk.
  badCrc[33 + 12] ^= 0x40;  // the first byte of the chunk after the header
  // By default, widths must be multiples of 8 and at most 2560, and heights at most 480; 12, 2568
  // and 481 each break one of these rules.
  PngSpec narrow{12, 1, PNG_COLOR_TYPE_GRAY, 8, Bytes(12, 0)};
  PngSpec wide{2568, 1, PNG_COLOR_TYPE_GRAY, 8, Bytes(2568, 0)};
  PngSpec tall{8, 481, PNG_COLOR_TYPE_GRAY, 8, Bytes(8 * 481, 0)};
  PngSpec short5{8, 5, PNG_COLOR_TYPE_GRAY, 8, Bytes(40, 0)};
  PictureLimits objects;
  // Object pictures also need heights that are multiples of 8, which 5 breaks.
  objects.heightMultipleOf8 = true;
  // Four palette entries, and a pixel with index 5: no colour the author chose.
  PngSpec pastPalette{8, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 3, 3, 5, 0, 0},
                      {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}};

  const struct {
    Bytes bytes;
    PictureLimits limits;
    std::string says;
  } cases[] = {
      {Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, {}, "x.png: not a PNG file"},
      {Bytes{}, {}, "x.png: not a PNG file"},
      {Bytes(png.begin(), png.begin() + static_cast<ptrdiff_t>(png.size() / 2)), {}, "x.png: "},
      {badCrc, {}, "x.png: "},
      {WritePng(narrow), {}, "x.png: width 12 is not a multiple of 8"},
      {WritePng(wide), {}, "x.png: 2568 pixels wide, wider than 2560"},
      {WritePng(tall), {}, "x.png: 481 rows tall, taller than 480"},
      {WritePng(short5), objects, "x.png: height 5 is not a multiple of 8"},
      {WritePng(pastPalette), {}, "x.png: the pixel at 5, 0 has colour index 5, past the palette's 4 entries"},
  };
  // ErrorOf runs a second time only to print the message.
  for (const auto& c : cases) EXPECT_NE(ErrorOf(c.bytes, c.limits).find(c.says), std::string::npos) << ErrorOf(c.bytes, c.limits);
  // These limits accept a width of 12, so the multiple-of-8 rule is one that limits can drop.
  EXPECT_EQ(ErrorOf(WritePng(narrow), PictureLimits{2560, 480, false, false}), "(no error)");
}

// Every cut and every flipped byte of a small file is a clean error or a picture.
TEST(PngImage, DamagedFilesNeverCrash) {
  // A 3-colour, 8 x 2, 4-bit picture, small enough to damage byte by byte.
  PngSpec s{8, 2, PNG_COLOR_TYPE_PALETTE, 4, {}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  for (int i = 0; i < 16; ++i) s.samples.push_back(static_cast<uint8_t>(i % 3));
  const Bytes png = WritePng(s);
  // Every prefix, from empty to one byte short, must be an error naming the file.
  for (size_t n = 0; n < png.size(); ++n)
    EXPECT_NE(ErrorOf(Bytes(png.begin(), png.begin() + static_cast<ptrdiff_t>(n))).find("x.png: "), std::string::npos);
  // Each byte has its lowest and then its highest bit flipped. A flip that libpng does not notice
  // may decode; anything else must be an error starting with the name.
  for (size_t i = 0; i < png.size(); ++i)
    for (uint8_t bit : {0x01, 0x80}) {
      Bytes b = png;
      b[i] ^= bit;
      const std::string e = ErrorOf(b);
      // rfind from 0 tests that the message begins with "x.png: ".
      EXPECT_TRUE(e == "(no error)" || e.rfind("x.png: ", 0) == 0) << e;
    }
}

TEST(PngImage, FilesAreReadByPath) {
  test::TempDir dir;
  PngSpec s{8, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 1, 2, 3, 4, 5, 6, 7}};
  const Bytes png = WritePng(s);
  dir.write("a.png", std::string(png.begin(), png.end()));
  EXPECT_EQ(LoadPngImage(dir.file("a.png")).width, 8);
  try {
    LoadPngImage(dir.file("missing.png"));
    ADD_FAILURE() << "a missing file was read";
  } catch (const PackError& e) {
    // The message for a missing file is its full path followed by "no such file", and nothing
    // more.
    EXPECT_EQ(std::string(e.what()), dir.file("missing.png") + ": no such file");
  }
}

TEST(PngImage, SavedPicturesReadBackAsTheyWere) {
  test::TempDir dir;
  Image p;
  p.width = 24;
  p.height = 3;
  // 72 pixels of i * 37 and 768 palette bytes of 11i, both wrapping at 256, so many different
  // indices and palette bytes are checked after the round trip.
  for (int i = 0; i < p.width * p.height; ++i) p.pixels.push_back(static_cast<uint8_t>(i * 37));
  for (int i = 0; i < 768; ++i) p.palette[i] = static_cast<uint8_t>(i * 11);
  SavePngImage(dir.file("p.png"), p);
  const Image back = LoadPngImage(dir.file("p.png"));
  EXPECT_EQ(back.width, p.width);
  EXPECT_EQ(back.height, p.height);
  EXPECT_EQ(back.pixels, p.pixels);
  EXPECT_EQ(back.palette, p.palette);

  // Returns SavePngImage's message, or "(written)".
  const auto errorOf = [&](const std::string& path, const Image& picture) -> std::string {
    try {
      SavePngImage(path, picture);
    } catch (const PackError& e) {
      return e.what();
    }
    return "(written)";
  };
  // The folder "none" does not exist, so the file cannot be created; only the start of the message
  // is fixed.
  EXPECT_EQ(errorOf(dir.file("none/p.png"), p).rfind(dir.file("none/p.png") + ": cannot write", 0), 0u);
  Image cut = p;
  cut.pixels.pop_back();
  // 24 x 3 needs 72 pixels, and popping one leaves 71.
  EXPECT_EQ(errorOf(dir.file("cut.png"), cut), dir.file("cut.png") + ": a picture of 24 x 3 pixels holds 71");
  // A picture refused for its size leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("cut.png")));
}

TEST(PngMask, EveryPixelButBlackAndTransparentSetsItsBit) {
  // RGBA: black, white, red, transparent white, near black, black with alpha, grey, blue.
  PngSpec rgba{8, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8};
  // Only black, whatever its alpha, and alpha 0 leave a bit clear; near black 0, 0, 1 and grey
  // with alpha 1 set theirs. The first pixel takes the highest bit, so each row reads 0 1 1 0 1 0
  // 1 1.
  const uint8_t row[8][4] = {{0, 0, 0, 255},       {255, 255, 255, 255}, {255, 0, 0, 255}, {255, 255, 255, 0},
                             {0, 0, 1, 255},       {0, 0, 0, 128},       {9, 9, 9, 1},     {0, 0, 255, 255}};
  for (int y = 0; y < 2; ++y)
    for (const auto& p : row) rgba.samples.insert(rgba.samples.end(), p, p + 4);
  const Mask m = DecodePngMask(WritePng(rgba), "z.png");
  ASSERT_EQ(m.bits, (Bytes{0b01101011, 0b01101011}));

  // Indexed: judged by the colour, not the index.
  PngSpec indexed{16, 1, PNG_COLOR_TYPE_PALETTE, 8, {}, {{255, 255, 255}, {0, 0, 0}}};
  // Index 0 is white and index 1 black, so the first 4 of the 16 pixels set their bits: 0xF0, then
  // 0x00 for the second byte.
  for (int x = 0; x < 16; ++x) indexed.samples.push_back(x < 4 ? 0 : 1);
  EXPECT_EQ(DecodePngMask(WritePng(indexed), "z.png").bits, (Bytes{0xF0, 0x00}));

  PngSpec narrow{12, 1, PNG_COLOR_TYPE_GRAY, 8, Bytes(12, 0)};
  try {
    // A mask refuses a width of 12 even under the limits that admit such a picture.
    DecodePngMask(WritePng(narrow), "z.png", PictureLimits{2560, 480, false, false});
    ADD_FAILURE() << "a mask 12 pixels wide was read";
  } catch (const PackError& e) {
    EXPECT_EQ(std::string(e.what()), "z.png: width 12 is not a multiple of 8");
  }
}

// The manifest's picture source: a room image from a PNG and its z-planes.
class PictureSource : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 16 x 8 room in three colours, with (i / 5) mod 3 as the index of pixel i.
    PngSpec hall(16, 8, PNG_COLOR_TYPE_PALETTE, 4, {}, {{0, 0, 0}, {90, 60, 30}, {200, 10, 10}});
    for (int i = 0; i < 16 * 8; ++i) hall.samples.push_back(static_cast<uint8_t>((i / 5) % 3));
    Write("hall.png", WritePng(hall));
    PngSpec z(16, 8, PNG_COLOR_TYPE_GRAY, 8);
    // z.png sets the first 4 pixels of each 16-pixel row, since 255 is not black.
    for (int i = 0; i < 16 * 8; ++i) z.samples.push_back(i % 16 < 4 ? 255 : 0);
    Write("z.png", WritePng(z));
    // small.png is half the room's width, for the size error; text.png is not a PNG at all.
    Write("small.png", WritePng(PngSpec(8, 8, PNG_COLOR_TYPE_GRAY, 8, Bytes(64, 0))));
    Write("text.png", Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'});
  }
  void Write(const std::string& name, const Bytes& b) const { dir.write(name, std::string(b.begin(), b.end())); }
  std::string Pack(const std::string& entry) const {
    // The room's own block, which the engine loads with its image.
    dir.write("hall.rmda", "RMDA\x00\x00\x00\x16RMHD\x00\x00\x00\x0e\x10\x00\x08\x00\x00\x00"s);
    dir.write("game.toml", "[[rooms]]\nnumber = 1\nname = \"hall\"\nfile = \"hall.rmda\"\n\n" + entry);
    try {
      // The packed game is written to the folder under the name GAME, whose .KZ0 file
      // ReadPackedGlob then reads.
      WriteGameFiles(PackGame(dir.path()), dir.path(), "GAME");
    } catch (const PackError& e) {
      return e.what();
    }
    return "";
  }
  test::TempDir dir;
};

TEST_F(PictureSource, MakesTheRoomImageBlockFromTheFiles) {
  ASSERT_EQ(Pack("[[room_images]]\nnumber = 1\npicture = \"hall.png\"\nzplanes = [\"z.png\"]\ncodec = 24\n"), "");
  const Bytes packed = ReadPackedGlob(dir.file("GAME.KZ0"), kGlobRoomImage, 1);
  // The packed glob must equal what BuildRoomImage makes from the same picture, mask and codec 24.
  EXPECT_EQ(packed, BuildRoomImage(LoadPngImage(dir.file("hall.png")), {LoadPngMask(dir.file("z.png"))}, 24));

  ASSERT_EQ(Pack("[[room_images]]\nnumber = 1\npicture = \"hall.png\"\nbitmap = true\n"), "");
  // bitmap = true, with no z-planes and no codec, builds the Bitmap layout.
  EXPECT_EQ(ReadPackedGlob(dir.file("GAME.KZ0"), kGlobRoomImage, 1),
            BuildRoomImage(LoadPngImage(dir.file("hall.png")), {}, std::nullopt, PictureLayout::Bitmap));
}

TEST_F(PictureSource, ErrorsNameTheKeyAndTheFile) {
  const std::string image = "[[room_images]]\nnumber = 1\n";
  // A room image read from a file takes no z-planes key. Codecs must be 0..255, and codec 8 is
  // refused for this picture.
  const struct {
    std::string entry;
    std::string says;
  } cases[] = {
      {"[[scripts]]\nnumber = 1\nroom = 1\npicture = \"hall.png\"\n",
       "game.toml:9: scripts[0].picture: picture makes room images only, not a script"},
      {image + "file = \"x.rmim\"\nzplanes = [\"z.png\"]\n", "game.toml:9: room_images[0].zplanes: unknown key"},
      {image + "picture = \"text.png\"\n", "room_images[0].picture: " + dir.file("text.png") + ": not a PNG file"},
      {image + "picture = \"none.png\"\n", "room_images[0].picture: " + dir.file("none.png") + ": no such file"},
      {image + "picture = \"hall.png\"\nzplanes = [\"small.png\"]\n",
       dir.file("small.png") + ": 8 x 8 pixels, the picture 16 x 8"},
      {image + "picture = \"hall.png\"\nzplanes = \"z.png\"\n", "room_images[0].zplanes: must be an array of file names"},
      {image + "picture = \"hall.png\"\nzplanes = [\"z.png\", \"z.png\", \"z.png\", \"z.png\"]\n",
       "room_images[0].zplanes[3]: " + dir.file("z.png") + ": 4 z-planes, at most 3"},
      {image + "picture = \"hall.png\"\ncodec = 300\n", "room_images[0].codec: must be a code 0..255"},
      {image + "picture = \"hall.png\"\ncodec = 8\n", "room_images[0].codec: codec 8 leaves holes of the transparent colour"},
      {image + "picture = \"hall.png\"\nbitmap = 1\n", "room_images[0].bitmap: must be true or false"},
  };
  for (const auto& c : cases) {
    const std::string e = Pack(c.entry);
    EXPECT_NE(e.find(c.says), std::string::npos) << e;
  }
}

}  // namespace
}  // namespace qm
