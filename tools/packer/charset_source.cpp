/*
 * Builds, decodes and describes "CHAR" charset blocks. Glyphs come either from a font that
 * FreeType renders, located through fontconfig when the name is not a file, or from a PNG sheet
 * cut into fixed cells. Both paths fill a CharsetData that EncodeCharset packs into a block, and
 * DecodeCharset reads one back for DescribeCharset. FontCharsetSource and SheetCharsetSource
 * handle the manifest entries and return finished blocks. FontCharsetSource can also hand back a
 * recipe, so that FontCharsetBlock can render the same font again through a code page.
 */
#include "packer/charset_source.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "packer/block_writer.h"
#include "packer/files.h"
#include "packer/png_image.h"
#include "platform/files.h"
#include "resources/blocks.h"

namespace qm {

namespace {

// Offsets are counted in the whole block, including its 8-byte header: 15 colour bytes start at
// 14, then the bits per pixel, the font height, and at 33 a table of 256 little-endian glyph
// offsets. The header therefore takes 33 + 1024 = 1057 bytes.
constexpr size_t kColourMap = 14, kBitsPerPixel = 29, kFontHeightAt = 30, kGlyphTable = 33;
constexpr size_t kHeaderSize = kGlyphTable + 4 * 256;

// Used when no code page is given: byte values 32..126 and 160..255 are taken as the same Latin-1
// characters.
bool Latin1Printable(int c) { return (c >= 32 && c <= 126) || c >= 160; }

// Printable ASCII except the space is shown quoted along with its number; any other code is shown
// as a plain number.
std::string CharName(int c) {
  char buf[32];
  if (c >= 33 && c <= 126)
    std::snprintf(buf, sizeof buf, "'%c' (%d)", c, c);
  else
    std::snprintf(buf, sizeof buf, "%d", c);
  return buf;
}

// Owns a FreeType library and face.
class Face {
 public:
  // If the face fails to open, the library is freed here, because the destructor does not run when
  // a constructor throws.
  explicit Face(const std::filesystem::path& file) {
    if (FT_Init_FreeType(&lib_)) throw PackError("FreeType cannot start");
    if (FT_New_Face(lib_, file.c_str(), 0, &face_)) {
      FT_Done_FreeType(lib_);
      throw PackError(file.string() + ": not a font FreeType can read");
    }
  }
  ~Face() {
    FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }
  // Copying would free the same library and face twice.
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  FT_Face get() const { return face_; }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

int Clamp8s(int v) { return std::clamp(v, -128, 127); }

// The encoder only packs 1, 2 or 4 bits a pixel; 8 is accepted only when decoding.
void CheckBits(int bits, const char* what) {
  if (bits != 1 && bits != 2 && bits != 4)
    throw PackError(std::string(what) + ": bits must be 1, 2 or 4, not " + std::to_string(bits));
}

// Reads an integer option of the manifest entry.
int IntOption(const SourceContext& ctx, const char* key, int fallback, int min, int max) {
  const toml::node* n = ctx.entry.get(key);
  if (!n) return fallback;
  const std::optional<int64_t> v = n->is_integer() ? n->value<int64_t>() : std::nullopt;
  if (!v || *v < min || *v > max)
    throw PackError(std::string(key) + " must be a number " + std::to_string(min) + " to " + std::to_string(max));
  return static_cast<int>(*v);
}

// `colors`: engine colours of glyph values 1..15 (value 1 is replaced by the text colour when printing).
void ColourOption(const SourceContext& ctx, CharsetData& c) {
  const toml::node* n = ctx.entry.get("colors");
  if (!n) return;
  const toml::array* a = n->as_array();
  if (!a || a->size() > 15) throw PackError("colors must be an array of up to 15 colours 0..255 (values 1..15)");
  for (size_t i = 0; i < a->size(); ++i) {
    const std::optional<int64_t> v = (*a)[i].is_integer() ? (*a)[i].value<int64_t>() : std::nullopt;
    if (!v || *v < 0 || *v > 255) throw PackError("colors[" + std::to_string(i) + "] must be a colour 0..255");
    c.colours[i] = static_cast<uint8_t>(*v);
  }
}

}  // namespace

// Turns a coverage level 0..levels - 1 into a glyph value. 0 stays blank, the top level becomes 1
// (the text colour), and middle levels shift up by one. With 2 bits: 0 gives 0, 1 gives 2, 2 gives
// 3 and 3 gives 1.
int CoverageValue(int level, int levels) {
  if (level <= 0) return 0;
  if (level >= levels - 1) return 1;
  return level + 1;
}

Bytes EncodeCharset(const CharsetData& c) {
  CheckBits(c.bitsPerPixel, "charset");
  // Zero-filled, so every glyph offset starts at 0, which means the glyph is absent.
  Bytes b(kHeaderSize, 0);
  for (int i = 0; i < 15; ++i) b[kColourMap + i] = c.colours[static_cast<size_t>(i)];
  b[kBitsPerPixel] = static_cast<uint8_t>(c.bitsPerPixel);
  b[kFontHeightAt] = static_cast<uint8_t>(std::clamp(c.fontHeight, 0, 255));
  const int bpp = c.bitsPerPixel;
  for (int ch = 0; ch < 256; ++ch) {
    const CharsetGlyph& g = c.glyphs[static_cast<size_t>(ch)];
    if (!g.present) continue;
    if (g.width < 0 || g.width > 255 || g.height < 0 || g.height > 255 ||
        g.values.size() != static_cast<size_t>(g.width) * static_cast<size_t>(g.height))
      throw PackError("glyph " + CharName(ch) + ": " + std::to_string(g.width) + " x " + std::to_string(g.height) +
                      " does not fit a charset (at most 255 x 255)");
    // Glyph offsets are counted from byte 29 and point at the current end of the buffer. The first
    // glyph, at 1057, is stored as 1028.
    WriteLE32(&b[kGlyphTable + 4 * static_cast<size_t>(ch)], static_cast<uint32_t>(b.size() - kBitsPerPixel));
    // Each glyph record is width, height, x offset and y offset, the offsets as signed bytes,
    // followed by the pixels.
    b.push_back(static_cast<uint8_t>(g.width));
    b.push_back(static_cast<uint8_t>(g.height));
    b.push_back(static_cast<uint8_t>(static_cast<int8_t>(Clamp8s(g.xOffset))));
    b.push_back(static_cast<uint8_t>(static_cast<int8_t>(Clamp8s(g.yOffset))));
    uint32_t acc = 0;
    int bits = 0;
    // Values are packed high bits first. The bit widths 1, 2 and 4 divide 8, so a byte is full
    // exactly when the count reaches 8. Rows are not padded, so values run straight on from one
    // row into the next.
    for (uint8_t v : g.values) {
      if (v >= (1u << bpp)) throw PackError("glyph " + CharName(ch) + ": value " + std::to_string(v) + " needs more than " +
                                            std::to_string(bpp) + " bits");
      acc = (acc << bpp) | v;
      bits += bpp;
      if (bits == 8) {
        b.push_back(static_cast<uint8_t>(acc));
        acc = 0;
        bits = 0;
      }
    }
    // A partial last byte is left-aligned: three 2-bit values fill 6 bits and are shifted left by
    // 2.
    if (bits) b.push_back(static_cast<uint8_t>(acc << (8 - bits)));
  }
  // The whole block: the header takes bytes 0..7.
  Bytes block = MakeBlock(ID_CHAR, std::span<const uint8_t>(b).subspan(8));
  return block;
}

CharsetData DecodeCharset(std::span<const uint8_t> block) {
  // The whole glyph table must fit before any offset is read.
  if (block.size() < kHeaderSize) throw PackError("a charset of " + std::to_string(block.size()) + " bytes, its header takes " + std::to_string(kHeaderSize));
  if (BlockId(block.data()) != ID_CHAR) throw PackError("not a CHAR block");
  // Reads stay within the smaller of the bytes given and the size the header claims.
  const size_t size = std::min<size_t>(block.size(), BlockSize(block.data()));
  CharsetData c;
  c.bitsPerPixel = block[kBitsPerPixel];
  c.fontHeight = block[kFontHeightAt];
  for (int i = 0; i < 15; ++i) c.colours[static_cast<size_t>(i)] = block[kColourMap + i];
  const int bpp = c.bitsPerPixel;
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8)
    throw PackError(std::to_string(bpp) + " bits per pixel (1, 2, 4 or 8)");
  for (int ch = 0; ch < 256; ++ch) {
    const uint32_t offset = ReadLE32(&block[kGlyphTable + 4 * static_cast<size_t>(ch)]);
    if (!offset) continue;
    // Worked out in 64 bits so that a huge offset cannot wrap past the size check.
    const uint64_t at = uint64_t{kBitsPerPixel} + offset;
    if (at + 4 > size) throw PackError("glyph " + CharName(ch) + " at offset " + std::to_string(offset) + " lies outside the charset");
    CharsetGlyph& g = c.glyphs[static_cast<size_t>(ch)];
    g.present = true;
    g.width = block[at];
    g.height = block[at + 1];
    g.xOffset = static_cast<int8_t>(block[at + 2]);
    g.yOffset = static_cast<int8_t>(block[at + 3]);
    const size_t data = static_cast<size_t>(at + 4);
    // Eight-bit glyphs keep their metrics but no values.
    if (bpp == 8) continue;  // run-length pixels: metrics only
    const uint64_t bits = uint64_t{static_cast<uint32_t>(g.width)} * static_cast<uint32_t>(g.height) * static_cast<uint32_t>(bpp);
    if (data + (bits + 7) / 8 > size) throw PackError("glyph " + CharName(ch) + " runs past the end of the charset");
    g.values.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
    for (size_t i = 0; i < g.values.size(); ++i) {
      const size_t bit = i * static_cast<size_t>(bpp);
      // Reads values the same way EncodeCharset packs them. With 2 bits, value 5 sits at bit 10,
      // which is byte 1 shifted right by 4.
      g.values[i] = static_cast<uint8_t>((block[data + bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1));
    }
  }
  return c;
}

// A block that fails to decode gives a single line with the reason instead of throwing.
std::vector<std::string> DescribeCharset(std::span<const uint8_t> block) {
  std::vector<std::string> lines;
  CharsetData c;
  try {
    c = DecodeCharset(block);
  } catch (const PackError& e) {
    return {std::string("charset: ") + e.what()};
  }
  std::string colours;
  for (int i = 0; i < 15; ++i) colours += (i ? " " : "") + std::to_string(c.colours[static_cast<size_t>(i)]);
  int count = 0;
  for (const CharsetGlyph& g : c.glyphs) count += g.present;
  lines.push_back("charset: " + std::to_string(c.bitsPerPixel) + " bits per pixel, font height " +
                  std::to_string(c.fontHeight) + ", " + std::to_string(count) + " glyphs");
  lines.push_back("colours of values 1..15: " + colours);
  for (int ch = 0; ch < 256; ++ch) {
    const CharsetGlyph& g = c.glyphs[static_cast<size_t>(ch)];
    if (!g.present) continue;
    lines.push_back("glyph " + CharName(ch) + ": " + std::to_string(g.width) + " x " + std::to_string(g.height) +
                    ", offset " + std::to_string(g.xOffset) + ", " + std::to_string(g.yOffset) + ", advance " +
                    std::to_string(g.width + g.xOffset));
  }
  return lines;
}

// An existing file path is returned unchanged. Otherwise fontconfig looks up the name, then a
// fixed DejaVu Sans path is tried for that exact name, and if nothing is found it throws.
std::filesystem::path FindFontFile(const std::string& name) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(name, ec)) return name;
  std::filesystem::path found;
  // A configuration of our own, destroyed afterwards: nothing of fontconfig's stays behind.
  if (FcConfig* config = FcInitLoadConfigAndFonts()) {
    if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()))) {
      FcConfigSubstitute(config, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result = FcResultNoMatch;
      if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
          // Only a font of the family asked for: fontconfig falls back to any font otherwise.
          std::string fam = reinterpret_cast<const char*>(family), want = name.substr(0, name.find(':'));
          auto lower = [](std::string s) {
            // The char is cast to unsigned char before tolower, which is needed for bytes above
            // 127.
            std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
            return s;
          };
          if (lower(fam) == lower(want)) found = reinterpret_cast<const char*>(file);
        }
        FcPatternDestroy(match);
      }
      FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
  }
  if (!found.empty()) return found;
  if (name == "DejaVu Sans" && std::filesystem::is_regular_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", ec))
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  throw PackError("no font file or installed font named '" + name + "'");
}

// With a code page, the page maps each byte 32..255 to a Unicode character, and 0 means no glyph;
// without one, Latin1Printable decides. Codes below 32 never get glyphs, and characters the font
// lacks, or cannot load, are skipped silently.
CharsetData CharsetFromFont(const std::filesystem::path& file, int pixelHeight, int bits, const CodePage* page) {
  CheckBits(bits, file.string().c_str());
  if (pixelHeight < 4 || pixelHeight > 200) throw PackError("size must be 4 to 200 pixels");
  Face face(file);
  FT_Face f = face.get();
  if (FT_Select_Charmap(f, FT_ENCODING_UNICODE) || FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixelHeight)))
    throw PackError(file.string() + ": no Unicode characters at " + std::to_string(pixelHeight) + " pixels");
  CharsetData c;
  c.bitsPerPixel = bits;
  // FreeType metrics are 26.6 fixed point; adding 63 and shifting by 6 rounds up to whole pixels.
  const int ascender = static_cast<int>((f->size->metrics.ascender + 63) >> 6);
  c.fontHeight = std::clamp(static_cast<int>((f->size->metrics.height + 63) >> 6), 1, 255);
  const int levels = 1 << bits;
  for (int ch = 32; ch < 256; ++ch) {
    const uint32_t character = page ? (*page)[static_cast<size_t>(ch)] : (Latin1Printable(ch) ? static_cast<uint32_t>(ch) : 0);
    if (character == 0) continue;
    const FT_UInt index = FT_Get_Char_Index(f, static_cast<FT_ULong>(character));
    if (index == 0) continue;
    // At 1 bit the mono target gives a 1-bit bitmap; otherwise the bitmap holds grey coverage
    // 0..255.
    if (FT_Load_Glyph(f, index, bits == 1 ? (FT_LOAD_TARGET_MONO | FT_LOAD_RENDER) : FT_LOAD_RENDER)) continue;
    const FT_GlyphSlot slot = f->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    CharsetGlyph& g = c.glyphs[static_cast<size_t>(ch)];
    g.present = true;
    // Adding 32 before the shift rounds the advance to the nearest pixel.
    const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
    const int left = slot->bitmap_left;
    const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
    // The glyph box starts at the bitmap's left; its width makes width + x offset the advance.
    g.xOffset = Clamp8s(left);
    // The glyph is widened so that width plus x offset reaches the advance, and the extra columns
    // stay blank. A space with no bitmap, advance 5 and left 0 becomes a blank glyph 5 wide.
    g.width = std::clamp(std::max(w, advance - g.xOffset), 0, 255);
    g.height = std::min(h, 255);
    // The y offset is the distance from the top of the line (the ascender) down to the bitmap's
    // top row.
    g.yOffset = Clamp8s(ascender - slot->bitmap_top);
    g.values.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.height), 0);
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < std::min(w, g.width); ++x) {
        const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        int value;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
          value = (row[x / 8] >> (7 - x % 8)) & 1;
        else
          value = CoverageValue((row[x] * (levels - 1) + 127) / 255, levels);
        g.values[static_cast<size_t>(y) * static_cast<size_t>(g.width) + static_cast<size_t>(x)] =
            static_cast<uint8_t>(value);
      }
  }
  return c;
}

// Sheet pixels are used directly as glyph values. Cells are read left to right and top to bottom
// starting at character `first`, and reading stops at character 255 or when the cells run out. A
// partial cell at the right or bottom edge is ignored.
CharsetData CharsetFromSheet(const std::filesystem::path& png, int cellWidth, int cellHeight, int first, int bits) {
  CheckBits(bits, png.string().c_str());
  if (cellWidth < 1 || cellWidth > 255 || cellHeight < 1 || cellHeight > 255)
    throw PackError("cell must be [width, height], each 1 to 255 pixels");
  const Image sheet = LoadPngImage(png);
  const int columns = sheet.width / cellWidth, rows = sheet.height / cellHeight;
  if (columns < 1 || rows < 1)
    throw PackError(png.string() + ": " + std::to_string(sheet.width) + " x " + std::to_string(sheet.height) +
                    " pixels hold no cell of " + std::to_string(cellWidth) + " x " + std::to_string(cellHeight));
  CharsetData c;
  c.bitsPerPixel = bits;
  c.fontHeight = cellHeight;
  for (int k = 0; k < columns * rows && first + k < 256; ++k) {
    const int ch = first + k, x0 = (k % columns) * cellWidth, y0 = (k / columns) * cellHeight;
    CharsetGlyph& g = c.glyphs[static_cast<size_t>(ch)];
    int last = -1;
    for (int y = 0; y < cellHeight; ++y)
      for (int x = 0; x < cellWidth; ++x) {
        const uint8_t v = sheet.pixels[static_cast<size_t>(y0 + y) * static_cast<size_t>(sheet.width) + static_cast<size_t>(x0 + x)];
        if (v >= (1 << bits))
          throw PackError(png.string() + ": glyph " + CharName(ch) + " uses colour " + std::to_string(v) + ", more than " +
                          std::to_string(bits) + " bits hold");
        // `last` tracks the rightmost column of the cell that has any nonzero pixel.
        if (v) last = std::max(last, x);
      }
    g.present = true;
    g.height = cellHeight;
    // The width is the rightmost used column plus two, leaving one blank column, capped at the
    // cell width. An empty cell is half the cell width, at least 1. With 8-pixel cells, last = 4
    // gives width 6 and an empty cell gives 4.
    g.width = last < 0 ? std::max(1, cellWidth / 2) : std::min(last + 2, cellWidth);
    g.values.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.height), 0);
    // Columns past `last` keep the zeros assigned above.
    for (int y = 0; y < cellHeight; ++y)
      for (int x = 0; x < std::min(g.width, last + 1); ++x)
        g.values[static_cast<size_t>(y) * static_cast<size_t>(g.width) + static_cast<size_t>(x)] =
            sheet.pixels[static_cast<size_t>(y0 + y) * static_cast<size_t>(sheet.width) + static_cast<size_t>(x0 + x)];
  }
  return c;
}

// The value is a file under the game directory, or else a file path or installed font name for
// FindFontFile. The `size` option defaults to 16 and `bits` to 1. `font_height` overrides the
// rendered height only after the colours are applied, and the final height and colours are written
// into the recipe.
Bytes FontCharsetSource(const SourceContext& ctx, const toml::node& value) {
  if (ctx.type.type != kGlobCharset) throw PackError(std::string("font makes charsets only, not a ") + ctx.type.name);
  const std::optional<std::string> name = value.value<std::string>();
  if (!value.is_string() || !name || name->empty()) throw PackError("expects a font file or an installed font's name");
  std::error_code ec;
  const std::filesystem::path local = ctx.gameDir / *name;
  const std::filesystem::path file = std::filesystem::is_regular_file(local, ec) ? local : FindFontFile(*name);
  // The `bits` option accepts 3, but CheckBits in CharsetFromFont then rejects it.
  FontCharsetRecipe recipe{file, IntOption(ctx, "size", 16, 4, 200), IntOption(ctx, "bits", 1, 1, 4)};
  CharsetData c = CharsetFromFont(recipe.file, recipe.size, recipe.bits);
  ColourOption(ctx, c);
  c.fontHeight = IntOption(ctx, "font_height", c.fontHeight, 1, 255);
  recipe.fontHeight = c.fontHeight;
  recipe.colours = c.colours;
  // The recipe is handed back only when the caller supplied somewhere to put it.
  if (ctx.font) *ctx.font = recipe;
  return EncodeCharset(c);
}

// Renders the recorded font again through a code page, reusing the recorded colours and font
// height, so only the mapping from bytes to characters changes.
Bytes FontCharsetBlock(const FontCharsetRecipe& recipe, const CodePage& page) {
  CharsetData c = CharsetFromFont(recipe.file, recipe.size, recipe.bits, &page);
  c.colours = recipe.colours;
  c.fontHeight = recipe.fontHeight;
  return EncodeCharset(c);
}

// `cell` must be two integers; their range, and every pixel value, are checked in
// CharsetFromSheet. `first` defaults to 32, and the font height defaults to the cell height.
Bytes SheetCharsetSource(const SourceContext& ctx, const toml::node& value) {
  if (ctx.type.type != kGlobCharset)
    throw PackError(std::string("glyph_sheet makes charsets only, not a ") + ctx.type.name);
  const toml::node* cell = ctx.entry.get("cell");
  const toml::array* a = cell ? cell->as_array() : nullptr;
  if (!a || a->size() != 2 || !(*a)[0].is_integer() || !(*a)[1].is_integer())
    throw PackError("a glyph sheet needs cell = [width, height]");
  CharsetData c = CharsetFromSheet(GameFilePath(ctx, value), static_cast<int>(*(*a)[0].value<int64_t>()),
                                   static_cast<int>(*(*a)[1].value<int64_t>()), IntOption(ctx, "first", 32, 0, 255),
                                   IntOption(ctx, "bits", 1, 1, 4));
  ColourOption(ctx, c);
  c.fontHeight = IntOption(ctx, "font_height", c.fontHeight, 1, 255);
  return EncodeCharset(c);
}

}  // namespace qm
