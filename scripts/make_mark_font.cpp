// Writes src/platform/mark_font.h, the letters of the hotspots' names: ASCII
// 32 to 126 of a TrueType font rendered by FreeType at a pixel size, one bit
// a pixel, the rows no letter uses cut off.
//   g++ -O1 -o make_mark_font scripts/make_mark_font.cpp $(pkg-config --cflags --libs freetype2)
//   ./make_mark_font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf 14 > src/platform/mark_font.h
#include <ft2build.h>
#include FT_FREETYPE_H
#include <cstdio>
#include <cstdlib>
// Takes the font path and the pixel size from the first two arguments and prints the header to
// standard output; each character's bitmap is placed in a cell 16 pixels wide whose rows count
// down from the ascent.
int main(int argc, char** argv) {
  const char* path = argv[1];
  int px = atoi(argv[2]);
  FT_Library lib; FT_Init_FreeType(&lib);
  FT_Face face; if (FT_New_Face(lib, path, 0, &face)) return 1;
  FT_Set_Pixel_Sizes(face, 0, px);
  // FreeType's size metrics are 26.6 fixed point, so adding 63 before shifting by 6 rounds up to
  // whole pixels: an ascender of 850 (13.28 pixels) gives (850 + 63) >> 6 = 14.
  int ascent = (face->size->metrics.ascender + 63) >> 6;
  int descent = (-face->size->metrics.descender + 63) >> 6;
  int height = ascent + descent;
  static unsigned all[95][64]; static int advs[95];
  int top = 64, bottom = -1;
  for (int c = 32; c < 127; ++c) {
    FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME);
    FT_GlyphSlot g = face->glyph;
    unsigned rows[64] = {};
    // The advance is rounded to the nearest pixel by adding half of 64 before the shift.
    int adv = (g->advance.x + 32) >> 6;
    for (int y = 0; y < (int)g->bitmap.rows; ++y) {
      // bitmap_top is the glyph's top row above the baseline, so this is the row in the cell; rows
      // outside the ascent-plus-descent cell are dropped.
      int ty = ascent - g->bitmap_top + y;
      if (ty < 0 || ty >= height) continue;
      for (int x = 0; x < (int)g->bitmap.width; ++x) {
        int tx = g->bitmap_left + x;
        // Only columns 0..15 fit a 16-bit row, with column 0 as bit 15; anything further out is
        // dropped.
        if (tx < 0 || tx >= 16) continue;
        // A monochrome bitmap packs 8 pixels a byte, leftmost in the top bit, so column x is bit 7
        // - x % 8 of byte x / 8 of its row.
        bool on = g->bitmap.buffer[y * g->bitmap.pitch + x / 8] & (0x80 >> (x % 8));
        if (on) rows[ty] |= 0x8000u >> tx;
      }
    }
    advs[c - 32] = adv;
    // top and bottom are the first and last rows that any character sets, so the output keeps only
    // that band of rows for every glyph.
    for (int y = 0; y < height; ++y) { all[c - 32][y] = rows[y]; if (rows[y]) { if (y < top) top = y; if (y > bottom) bottom = y; } }
  }
  printf("// The letters of the hotspots' names over their marks: DejaVu Sans Bold at 14\n"
         "// pixels, one bit a pixel, ASCII 32 to 126. Made by scripts/make_mark_font.cpp\n"
         "// (FreeType): build it and run it on the font to make this file again.\n"
         "#pragma once\n\n#include <cstdint>\n\nnamespace qm {\n\n");
  printf("struct MarkGlyph {\n  int32_t advance;  // pixels to the next letter\n  uint16_t rows[%d];\n};\n\n",
         bottom - top + 1);
  printf("inline constexpr int32_t kMarkFontHeight = %d;\n", bottom - top + 1);
  printf("// By character from 32 to 126: the pen's advance, then its rows of bits (bit 15 leftmost).\n");
  printf("inline constexpr MarkGlyph kMarkFont[95] = {\n");
  for (int c = 32; c < 127; ++c) {
    printf("    {%d, {", advs[c - 32]);
    for (int y = top; y <= bottom; ++y) printf("%s0x%04X", y > top ? ", " : "", all[c - 32][y]);
    // A backslash is shown as a slash because a backslash ending a line comment would splice the
    // next line into it.
    printf("}},  // %c\n", c == '\\' ? '/' : c);
  }
  printf("};\n\n}  // namespace qm\n");
}
