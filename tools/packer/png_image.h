// Pictures for the packer, read from PNG files with libpng.
//
// An indexed PNG (bit depth 1, 2, 4 or 8) keeps its indices and palette as
// they are. A grey, grey-alpha, RGB or RGBA PNG is quantized to at most 256
// colours with libimagequant, without dithering so that flat areas stay
// flat; an image of 256 colours or fewer comes out exact (a room's picture
// keeps one near-white colour exact, below). The result is the same on every
// run. Alpha is not kept: a true-colour pixel is taken as
// opaque, whatever its alpha. Gamma and colour-space chunks are ignored.
//
// A mask (a z-plane or an object's transparency mask) is one bit per pixel:
// a pixel sets its bit unless it is black or fully transparent. Indexed
// masks are judged by the colour their index names.
//
// PNG files come from the game's authors, not from the engine: a broken file
// is a PackError naming it, never a crash, and nothing is allocated for the
// pixels before the header's size has passed the limits.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "packer/block_writer.h"

namespace qm {

using Rgb = std::array<uint8_t, 3>;

// A colour of a true-colour picture that its reduction to 256 colours
// changed, with the number of pixels that had it.
struct ColourChange {
  Rgb from{};
  Rgb to{};
  size_t pixels = 0;
};

// What reducing a true-colour picture did to its colours.
struct ColourReduction {
  size_t coloursIn = 0;   // distinct colours of the source
  size_t coloursOut = 0;  // palette entries in use afterwards
  // Every source colour that did not come out as itself, the largest change
  // (the largest difference in one channel) first, then by pixel count.
  std::vector<ColourChange> changes;
};

// An 8-bit picture: `pixels` holds width x height palette indices, rows top
// to bottom; `palette` 256 red, green, blue triples (unused entries 0).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  std::array<uint8_t, 768> palette{};
  // Set when the picture was reduced from true colour.
  std::optional<ColourReduction> reduction;
};

// "N colours in, M out, the largest change r, g, b to r, g, b": the summary
// of a reduction that changed colours; empty when it changed none.
std::string DescribeReduction(const ColourReduction& r);

// "r, g, b" for messages.
std::string RgbText(const Rgb& c);
// One line a changed colour: "r, g, b -> r, g, b (N pixels)".
std::vector<std::string> ListReduction(const ColourReduction& r);

// A one-bit mask of width x height pixels (width a multiple of 8): width / 8
// bytes a row, rows top to bottom, the most significant bit leftmost.
struct Mask {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;

  int Stride() const { return width / 8; }
  bool At(int x, int y) const { return (bits[static_cast<size_t>(y) * Stride() + x / 8] >> (7 - x % 8)) & 1; }
};

// The largest picture the packer reads: a room of 320 strips of 8 pixels,
// one screen (480 rows) tall. Object images lie inside their room, so the
// same limits hold for them.
inline constexpr int kMaxPictureWidth = 2560;
inline constexpr int kMaxPictureHeight = 480;
// A PNG file larger than this is refused before it is read.
inline constexpr uintmax_t kMaxPngFileSize = 64u << 20;

// The engine loads a room's colours so that a colour whose red, green and
// blue are all 252 or more (a near-white) shows only at this entry; any other
// entry given such a colour keeps the colour it had.
inline constexpr int kShownNearWhite = 15;

struct PictureLimits {
  int maxWidth = kMaxPictureWidth;
  int maxHeight = kMaxPictureHeight;
  bool widthMultipleOf8 = true;   // pictures made of 8-pixel strips
  bool heightMultipleOf8 = false;  // object images: heights in units of 8 rows
  // A room's picture: a true-colour picture is quantized so that it shows as
  // it looks, every near-white at kShownNearWhite or made a shade darker.
  bool roomPalette = false;
};

// Reads a PNG file as an 8-bit picture; messages start with the path.
Image LoadPngImage(const std::filesystem::path& path, const PictureLimits& limits = {});
// The same from the file's bytes; `name` starts every message.
Image DecodePngImage(std::span<const uint8_t> png, const std::string& name, const PictureLimits& limits = {});

// Reads a PNG file as a mask; messages start with the path.
Mask LoadPngMask(const std::filesystem::path& path, const PictureLimits& limits = {});
Mask DecodePngMask(std::span<const uint8_t> png, const std::string& name, const PictureLimits& limits = {});

// Writes the picture as an 8-bit indexed PNG file with its 256-colour
// palette: LoadPngImage reads it back as it was. Throws PackError naming the
// path when the picture is malformed or the file cannot be written.
void SavePngImage(const std::filesystem::path& path, const Image& picture);

// Quantizes width x height RGBA pixels (4 bytes each) to an 8-bit picture,
// as LoadPngImage does for true-colour files. Alpha is ignored. For a room's
// palette (`roomPalette`), the near-white colour with the most pixels goes to
// entry kShownNearWhite and every other near-white of the palette is made a
// shade darker (its darkest channel 251), so that no pixel lands on an entry
// whose colour the engine would not show.
Image QuantizeRgba(std::span<const uint8_t> rgba, int width, int height, bool roomPalette = false);

}  // namespace qm
