// Charsets for the packer: built from a TrueType or OpenType font with
// FreeType at a pixel height, or from a PNG sheet of glyphs on a grid; the
// "CHAR" block written and read back for dump and render.
//
// A charset holds 256 glyphs of 1, 2 or 4 bits per pixel (the packer writes
// no 8-bit charsets); glyph value 0 is transparent, 1 draws in the text
// colour the script chooses and 2..15 in the charset's colours 2..15. A
// font's anti-aliased coverage maps to levels: none is 0, full is 1, the
// levels between are 2, 3, ... from faint to strong. Characters 32..126 and
// 160..255 are Latin-1.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "packer/block_writer.h"
#include "packer/sources.h"
#include "platform/box.h"

namespace qm {

struct CharsetGlyph {
  bool present = false;
  int width = 0, height = 0, xOffset = 0, yOffset = 0;
  std::vector<uint8_t> values;  // width x height glyph values, rows top to bottom
};

struct CharsetData {
  int bitsPerPixel = 1;
  int fontHeight = 0;
  std::array<uint8_t, 15> colours{};  // engine colours of glyph values 1..15
  std::array<CharsetGlyph, 256> glyphs;
};

// The value a coverage level (0..levels-1 of a font's grey) is stored as.
int CoverageValue(int level, int levels);

Bytes EncodeCharset(const CharsetData& charset);
// Reads a "CHAR" block; throws PackError when it does not hold together.
CharsetData DecodeCharset(std::span<const uint8_t> block);
// A charset's header and glyph metrics in words, for dump.
std::vector<std::string> DescribeCharset(std::span<const uint8_t> block);

// The font file a name stands for: a file of that path, else a fontconfig
// match of the name ("DejaVu Sans"), else DejaVu Sans' Debian path for that name.
std::filesystem::path FindFontFile(const std::string& name);
// Renders characters 32..255 of the font at `pixelHeight` with `bits` 1
// (no anti-aliasing), 2 or 4 per pixel: each code's glyph is the character
// `page` gives it (the game's code page, Latin-1, when it gives none).
CharsetData CharsetFromFont(const std::filesystem::path& font, int pixelHeight, int bits,
                            const CodePage* page = nullptr);

// How a charset was made from a font, to make it again with a translation's
// letters: the font file and the options of its manifest entry.
struct FontCharsetRecipe {
  std::filesystem::path file;
  int size = 16, bits = 1, fontHeight = 0;
  std::array<uint8_t, 15> colours{};
};
// The "CHAR" block of the recipe's charset with the glyphs of `page`.
Bytes FontCharsetBlock(const FontCharsetRecipe& recipe, const CodePage& page);
// Cells of cellWidth x cellHeight from the top left, row by row, the first for
// `first`; a pixel's palette index is its glyph value. A glyph's width runs to
// its last opaque column plus one column of space; an empty cell is half a cell wide.
CharsetData CharsetFromSheet(const std::filesystem::path& png, int cellWidth, int cellHeight, int first, int bits);

}  // namespace qm
