#include "packer/charset_source.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <sstream>

#include "game/frame.h"
#include "packer/dump.h"
#include "packer/png_image.h"
#include "packer/render.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "support/game_fixture.h"
#include "support/script_fixture.h"
#include "text/text.h"

namespace qm {
namespace {

constexpr uint8_t kPaper = 3;
constexpr int kSize = 17;

// An engine with the charset as charset 1, value v drawn in colour 100 + v.
struct CharsetEngine {
  test::TestEngine t{0};
  Engine& e = *t;
  explicit CharsetEngine(const Bytes& block) {
    GameBuilder g = test::ScriptGame({});
    g.SetMax(kMaxCharsets, 3).AddGlob(kGlobCharset, 1, block, 1);
    test::LoadGame(t, g);
    BuildFixedTables(e);
    SetUpVirtualScreens(e);
    ResetTextState(e);
    SetCurrentCharset(e, 1);
    for (int v = 0; v < 16; ++v) SetCharsetColourEntry(e, 1, v, 100 + v);
    UseCharset(e, 1, 101);
  }
  uint8_t* Front() { return GetRawGlobAddr(e, kGlobBuffer, 1); }
};

// FreeType's own bitmap of character c, each pixel mapped to the charset value the levels rule gives.
struct FtGlyph {
  int left = 0, top = 0, width = 0, rows = 0;
  std::vector<int> values;
};
FtGlyph Rasterize(FT_Face f, int c, int bits) {
  FtGlyph g;
  EXPECT_EQ(FT_Load_Char(f, static_cast<FT_ULong>(c), bits == 1 ? (FT_LOAD_TARGET_MONO | FT_LOAD_RENDER) : FT_LOAD_RENDER),
            0);
  const FT_Bitmap& bm = f->glyph->bitmap;
  g.left = f->glyph->bitmap_left;
  g.top = f->glyph->bitmap_top;
  g.width = static_cast<int>(bm.width);
  g.rows = static_cast<int>(bm.rows);
  const int levels = 1 << bits;
  for (int y = 0; y < g.rows; ++y)
    for (int x = 0; x < g.width; ++x) {
      const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      if (bits == 1) {
        g.values.push_back((row[x / 8] >> (7 - x % 8)) & 1);
        continue;
      }
      const int level = (row[x] * (levels - 1) + 127) / 255;  // nearest level
      g.values.push_back(level == 0 ? 0 : level == levels - 1 ? 1 : level + 1);
    }
  return g;
}

TEST(CharsetSourceTest, FontGlyphsDrawBackAsFreeTypesBitmapInLevels) {
  const std::filesystem::path font = FindFontFile("DejaVu Sans");
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, font.c_str(), 0, &face), 0);
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, kSize), 0);
  const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  for (int bits : {1, 2, 4}) {
    const CharsetData c = CharsetFromFont(font, kSize, bits);
    const Bytes block = EncodeCharset(c);
    // The block reads back as written.
    const CharsetData back = DecodeCharset(block);
    EXPECT_EQ(back.bitsPerPixel, bits);
    EXPECT_EQ(back.fontHeight, c.fontHeight);
    CharsetEngine ce(block);
    Engine& e = ce.e;
    int checked = 0;
    for (int ch = 33; ch < 256; ++ch) {
      if (ch > 126 && ch < 161) continue;
      const CharsetGlyph& g = c.glyphs[static_cast<size_t>(ch)];
      ASSERT_TRUE(g.present) << ch;
      EXPECT_EQ(back.glyphs[static_cast<size_t>(ch)].values, g.values) << ch;
      const FtGlyph ft = Rasterize(face, ch, bits);
      // Width + x offset is the font's advance, or the bitmap's right edge where the glyph overhangs it.
      EXPECT_EQ(g.width + g.xOffset,
                std::max(static_cast<int>((face->glyph->advance.x + 32) >> 6), ft.left + ft.width)) << ch;
      std::memset(ce.Front(), kPaper, 640 * 100);
      e.text.textX = 100;
      e.text.textY = 20;
      e.text.lineStart = 0;
      e.text.rightEdge = 639;
      DrawGlyph(e, static_cast<uint8_t>(ch), 0);
      // Every pixel of a box around the glyph: FreeType's value where its bitmap lies, else paper.
      for (int y = 0; y < 60; ++y)
        for (int x = 60; x < 160; ++x) {
          const int bx = x - (100 + ft.left), by = y - (20 + ascender - ft.top);
          const int want = bx >= 0 && bx < ft.width && by >= 0 && by < ft.rows ? ft.values[by * ft.width + bx] : 0;
          const uint8_t got = ce.Front()[640 * y + x];
          ASSERT_EQ(got, want == 0 ? kPaper : 100 + want) << "char " << ch << " bits " << bits << " at " << x << ", " << y;
        }
      ++checked;
    }
    EXPECT_EQ(checked, 94 + 95);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

TEST(CharsetSourceTest, GlyphSheetCellsAndDump) {
  test::TempDir dir;
  // Two cells of 4 x 3: 'A' uses values 1 and 2 in its first three columns; 'B' is empty.
  Image sheet;
  sheet.width = 8;
  sheet.height = 3;
  sheet.pixels = {1, 0, 2, 0, 0, 0, 0, 0,  //
                  0, 1, 0, 0, 0, 0, 0, 0,  //
                  2, 2, 2, 0, 0, 0, 0, 0};
  SavePngImage(dir.file("sheet.png"), sheet);
  const CharsetData c = CharsetFromSheet(dir.file("sheet.png"), 4, 3, 'A', 2);
  const CharsetGlyph& a = c.glyphs['A'];
  EXPECT_EQ(a.width, 4);  // three columns and one of space
  EXPECT_EQ(a.values, (std::vector<uint8_t>{1, 0, 2, 0, 0, 1, 0, 0, 2, 2, 2, 0}));
  EXPECT_EQ(c.glyphs['B'].width, 2);
  EXPECT_FALSE(c.glyphs['C'].present);
  EXPECT_THROW(CharsetFromSheet(dir.file("sheet.png"), 4, 3, 'A', 1), PackError);  // value 2 needs 2 bits

  const Bytes block = EncodeCharset(c);
  std::ostringstream out;
  EXPECT_TRUE(DumpGameFile(block, out));
  EXPECT_NE(out.str().find("charset: 2 bits per pixel, font height 3, 2 glyphs"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("glyph 'A' (65): 4 x 3, offset 0, 0, advance 4"), std::string::npos) << out.str();
  Bytes bad = block;
  bad[33 + 4 * 'A'] = 0xF0;
  EXPECT_THROW(DecodeCharset(bad), PackError);
}

TEST(CharsetSourceTest, RenderDrawsTheLineAsTheEnginePrintsIt) {
  test::TestEngine t{0};
  const CharsetData c = CharsetFromFont(FindFontFile("DejaVu Sans"), 14, 1);
  GameBuilder g = test::ScriptGame({});
  g.SetMax(kMaxCharsets, 3).AddGlob(kGlobCharset, 1, EncodeCharset(c), 1);
  test::WriteGame(t, g);
  const Image line = RenderText(t.dir.file("GAME.KZ0"), 1, "Hi!", 7);
  int advance = 0;
  for (char ch : std::string("Hi!")) advance += c.glyphs[static_cast<uint8_t>(ch)].width + c.glyphs[static_cast<uint8_t>(ch)].xOffset;
  advance -= c.glyphs['H'].xOffset;  // the first glyph of a line keeps no x offset
  EXPECT_EQ(line.width, advance);
  EXPECT_EQ(line.height, c.fontHeight);
  // The 'H' stem: its first column is opaque from the glyph's top down.
  const CharsetGlyph& h = c.glyphs['H'];
  int drawn = 0;
  for (uint8_t p : line.pixels) drawn += p == 7;
  int want = 0;
  for (char ch : std::string("Hi!"))
    for (uint8_t v : c.glyphs[static_cast<uint8_t>(ch)].values) want += v != 0;
  EXPECT_EQ(drawn, want);
  EXPECT_EQ(line.pixels[static_cast<size_t>(h.yOffset) * line.width], h.values[0] ? 7 : 0);
  EXPECT_THROW(RenderText(t.dir.file("GAME.KZ0"), 2, "x", 7), PackError);
}

}  // namespace
}  // namespace qm
