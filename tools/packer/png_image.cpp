/*
 * Reads PNG pictures and masks through libpng, reduces true-colour pictures to a 256-entry palette
 * with libimagequant, and writes indexed pictures back out. Decode calls DecodeRaw, which keeps
 * everything that libpng's error long jump may cross in a PngRead in the caller's frame and
 * reports failure as text that Decode turns into a PackError. DecodePngImage keeps an indexed
 * file's indices and palette; any other file comes back as RGBA and goes through QuantizeRgba,
 * which records in the picture's reduction what each source colour became. DecodePngMask packs the
 * RGBA pixels into bits, and SavePngImage encodes through EncodeRaw the same way.
 */
#include "packer/png_image.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <system_error>

#include "libimagequant.h"
#include "packer/files.h"

namespace qm {

namespace {

// What the decoder reads and fills. It lives in the caller's frame, so that
// a long jump out of libpng passes no C++ object.
struct PngRead {
  // The whole file; `at` is how far ReadPngBytes has consumed it.
  std::span<const uint8_t> in;
  size_t at = 0;
  PictureLimits limits;
  bool keepIndices = false;  // indexed files as indices and palette, else RGBA

  // Set only when keepIndices is on and the file is palette-typed; then pixels holds one index a
  // pixel.
  bool indexed = false;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // indices, or 4 bytes a pixel
  // Row pointers into pixels, in the form png_read_image takes.
  std::vector<png_bytep> rows;
  // Up to 256 RGB triples; entries past paletteCount stay zero.
  std::array<uint8_t, 768> palette{};
  int paletteCount = 0;  // entries in the file's palette
  // Filled by the error callback or by SizeFits, and read once DecodeRaw has returned false.
  char error[200] = {};
};

// libpng's error handler must not return: the message is copied into the PngRead, then control
// jumps back to the setjmp in DecodeRaw, which returns false.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
  std::snprintf(r->error, sizeof r->error, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped.
void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep out, size_t count) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
  // Comparing against the bytes left, rather than adding count to at, cannot overflow; a short
  // file becomes a libpng error and so a long jump.
  if (count > r->in.size() - r->at) png_error(png, "truncated file");
  std::memcpy(out, r->in.data() + r->at, count);
  r->at += count;
}

// The header's size against the limits; false with the message set.
bool SizeFits(PngRead* r, png_uint_32 width, png_uint_32 height) {
  const PictureLimits& l = r->limits;
  // The checks run in this order, so a picture both too wide and too tall is reported as too wide.
  if (width > static_cast<png_uint_32>(l.maxWidth)) {
    std::snprintf(r->error, sizeof r->error, "%lu pixels wide, wider than %d", static_cast<unsigned long>(width),
                  l.maxWidth);
    return false;
  }
  if (height > static_cast<png_uint_32>(l.maxHeight)) {
    std::snprintf(r->error, sizeof r->error, "%lu rows tall, taller than %d", static_cast<unsigned long>(height),
                  l.maxHeight);
    return false;
  }
  // Width 100 fails here, as 100 % 8 is 4.
  if (l.widthMultipleOf8 && width % 8 != 0) {
    std::snprintf(r->error, sizeof r->error, "width %lu is not a multiple of 8", static_cast<unsigned long>(width));
    return false;
  }
  if (l.heightMultipleOf8 && height % 8 != 0) {
    std::snprintf(r->error, sizeof r->error, "height %lu is not a multiple of 8", static_cast<unsigned long>(height));
    return false;
  }
  return true;
}

// Decodes r->in; false with r->error set. Every object that outlives a long
// jump is either in *r or declared before setjmp and not changed after it.
bool DecodeRaw(PngRead* r) {
  // The eight-byte signature is checked before libpng starts, so a file that is not a PNG gets a
  // plain message.
  if (r->in.size() < 8 || png_sig_cmp(r->in.data(), 0, 8) != 0) {
    std::snprintf(r->error, sizeof r->error, "not a PNG file");
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, OnPngError, OnPngWarning);
  if (!png) {
    std::snprintf(r->error, sizeof r->error, "cannot start the PNG reader");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Release frees the read structures on every return, the one after a long jump included; it
  // holds the addresses of png and info, and passes null for an info that was never created.
  struct Release {
    png_structp* png;
    png_infop* info;
    ~Release() { png_destroy_read_struct(png, *info ? info : nullptr, nullptr); }
  } release{&png, &info};
  if (!info) {
    std::snprintf(r->error, sizeof r->error, "cannot start the PNG reader");
    return false;
  }
  // A libpng error resumes here with a nonzero value, its message already in r->error.
  if (setjmp(png_jmpbuf(png))) return false;

  png_set_read_fn(png, r, ReadPngBytes);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
  if (!SizeFits(r, width, height)) return false;

  // Palette files keep their indices only when asked; every other case is expanded to RGBA below.
  r->indexed = r->keepIndices && colour == PNG_COLOR_TYPE_PALETTE;
  if (r->indexed) {
    png_colorp entries = nullptr;
    int count = 0;
    // png_error jumps out, so a palette file with no entries fails like any other decoding error.
    if (png_get_PLTE(png, info, &entries, &count) != PNG_INFO_PLTE || count < 1) png_error(png, "no palette");
    r->paletteCount = count;
    for (int i = 0; i < count && i < 256; ++i) {
      r->palette[3 * i] = entries[i].red;
      r->palette[3 * i + 1] = entries[i].green;
      r->palette[3 * i + 2] = entries[i].blue;
    }
    // Depths below 8 are unpacked to one byte an index.
    png_set_packing(png);
  } else {
    // Palette and low-depth grey expand to 8 bits, 16-bit samples drop to 8, grey becomes RGB and
    // an opaque alpha is added where none exists, giving 4 bytes a pixel.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Interlaced files are deinterlaced while png_read_image reads them.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t channels = r->indexed ? 1 : 4;
  // After the transforms each row must be exactly width times channels bytes, as the row pointers
  // below assume: 320 pixels of RGBA take 1280 bytes.
  if (png_get_rowbytes(png, info) != width * channels) png_error(png, "unexpected row layout");

  r->width = static_cast<int>(width);
  r->height = static_cast<int>(height);
  r->pixels.assign(static_cast<size_t>(width) * height * channels, 0);
  r->rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) r->rows[y] = r->pixels.data() + static_cast<size_t>(y) * width * channels;
  png_read_image(png, r->rows.data());
  png_read_end(png, nullptr);
  return true;
}

void Decode(PngRead& r, std::span<const uint8_t> png, const std::string& name, const PictureLimits& limits,
            bool keepIndices) {
  r.in = png;
  r.limits = limits;
  r.keepIndices = keepIndices;
  if (!DecodeRaw(&r)) throw PackError(name + ": " + r.error);
  // SizeFits checks only upper bounds and multiples of 8, and 0 % 8 is 0, so an empty size is
  // refused here.
  if (r.width < 1 || r.height < 1) throw PackError(name + ": empty picture");
}

Bytes ReadPngFile(const std::filesystem::path& path) { return ReadWholeFile(path, kMaxPngFileSize); }

// What the encoder writes: like PngRead, it lives in the caller's frame.
struct PngWrite {
  const Image* picture = nullptr;
  std::FILE* file = nullptr;
  char error[200] = {};
};

[[noreturn]] void OnPngWriteError(png_structp png, png_const_charp message) {
  auto* w = static_cast<PngWrite*>(png_get_error_ptr(png));
  std::snprintf(w->error, sizeof w->error, "%s", message);
  png_longjmp(png, 1);
}

// Encodes *w->picture into w->file; false with w->error set.
bool EncodeRaw(PngWrite* w) {
  const Image& p = *w->picture;
  png_color entries[256];
  // All 256 palette entries are written, whether or not the picture uses them.
  for (int i = 0; i < 256; ++i) entries[i] = png_color{p.palette[3 * i], p.palette[3 * i + 1], p.palette[3 * i + 2]};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, w, OnPngWriteError, OnPngWarning);
  if (!png) {
    std::snprintf(w->error, sizeof w->error, "cannot start the PNG writer");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  struct Release {
    png_structp* png;
    png_infop* info;
    ~Release() { png_destroy_write_struct(png, *info ? info : nullptr); }
  } release{&png, &info};
  if (!info) {
    std::snprintf(w->error, sizeof w->error, "cannot start the PNG writer");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) return false;

  png_init_io(png, w->file);
  // The output is 8-bit palette, not interlaced, so each row is width bytes of pixels.
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, entries, 256);
  png_write_info(png, info);
  for (int y = 0; y < p.height; ++y) png_write_row(png, p.pixels.data() + static_cast<size_t>(y) * p.width);
  png_write_end(png, nullptr);
  return true;
}

// The largest difference in any one channel: (10, 20, 30) to (10, 26, 28) gives 6.
int ChangeSize(const ColourChange& c) {
  int most = 0;
  for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(int{c.from[k]} - int{c.to[k]}));
  return most;
}

// What the reduction of `rgba` into `out` did to each source colour.
ColourReduction Reduction(std::span<const uint8_t> rgba, const Image& out) {
  struct Seen {
    size_t pixels = 0;
    uint8_t index = 0;
  };
  // Keyed by red, green and blue packed into 24 bits; alpha is left out, so colours that differ
  // only in alpha are one source colour.
  std::map<uint32_t, Seen> colours;
  std::vector<bool> used(256, false);
  for (size_t p = 0; p < out.pixels.size(); ++p) {
    const uint32_t key = uint32_t{rgba[4 * p]} << 16 | uint32_t{rgba[4 * p + 1]} << 8 | rgba[4 * p + 2];
    Seen& s = colours[key];
    ++s.pixels;
    s.index = out.pixels[p];  // a colour maps to one entry: the remapping is per colour
    used[out.pixels[p]] = true;
  }
  ColourReduction r;
  r.coloursIn = colours.size();
  // coloursOut counts the entries some pixel uses, not the size of the palette.
  r.coloursOut = static_cast<size_t>(std::count(used.begin(), used.end(), true));
  for (const auto& [key, s] : colours) {
    ColourChange c;
    c.from = {static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)};
    c.to = {out.palette[3 * s.index], out.palette[3 * s.index + 1], out.palette[3 * s.index + 2]};
    c.pixels = s.pixels;
    // A colour the palette holds exactly is not listed as a change.
    if (c.from != c.to) r.changes.push_back(c);
  }
  // Largest change first, then most pixels; among equal ones the stable sort keeps the map's
  // ascending colour order.
  std::stable_sort(r.changes.begin(), r.changes.end(), [](const ColourChange& a, const ColourChange& b) {
    const int sa = ChangeSize(a), sb = ChangeSize(b);
    return sa != sb ? sa > sb : a.pixels > b.pixels;
  });
  return r;
}

// Makes a libimagequant release function a unique_ptr deleter, so each quantizer object is freed
// on every throw below.
template <typename T, void (*Free)(T*)>
struct LiqDeleter {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using LiqPtr = std::unique_ptr<T, LiqDeleter<T, Free>>;

}  // namespace

std::string RgbText(const Rgb& c) {
  return std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]);
}

std::string DescribeReduction(const ColourReduction& r) {
  if (r.changes.empty()) return {};
  size_t pixels = 0;
  for (const ColourChange& c : r.changes) pixels += c.pixels;
  // changes is sorted largest first, so the front is the largest change.
  const ColourChange& worst = r.changes.front();
  // The result reads like "300 colours reduced to 256; 12 colours (40 pixels) changed, the largest
  // change 255, 0, 0 to 250, 0, 0".
  return std::to_string(r.coloursIn) + " colours reduced to " + std::to_string(r.coloursOut) + "; " +
         std::to_string(r.changes.size()) + " colours (" + std::to_string(pixels) +
         " pixels) changed, the largest change " + RgbText(worst.from) + " to " + RgbText(worst.to);
}

std::vector<std::string> ListReduction(const ColourReduction& r) {
  std::vector<std::string> lines;
  // One line a changed colour, in the sorted order, with "pixel" for a count of one.
  for (const ColourChange& c : r.changes)
    lines.push_back(RgbText(c.from) + " -> " + RgbText(c.to) + " (" + std::to_string(c.pixels) +
                    (c.pixels == 1 ? " pixel)" : " pixels)"));
  return lines;
}

namespace {

bool NearWhite(const Image& im, int i) {
  // All three channels must be 252 or more; a channel of 251 takes an entry out of near white.
  return im.palette[3 * i] >= 252 && im.palette[3 * i + 1] >= 252 && im.palette[3 * i + 2] >= 252;
}

// The near-white colour with the most pixels moves to the one entry that
// shows such a colour; every other near-white entry becomes a shade darker.
void ShowNearWhites(Image& im) {
  std::array<size_t, 256> used{};
  // How many pixels use each palette entry.
  for (uint8_t p : im.pixels) ++used[p];
  int most = -1;
  for (int i = 0; i < 256; ++i)
    if (used[i] && NearWhite(im, i) && (most < 0 || used[i] > used[most])) most = i;
  if (most < 0) return;
  const int to = kShownNearWhite;
  if (most != to) {
    // The two entries and the pixels using them are swapped together, so no pixel changes colour.
    for (int k = 0; k < 3; ++k) std::swap(im.palette[3 * most + k], im.palette[3 * to + k]);
    for (uint8_t& p : im.pixels)
      if (p == most)
        p = static_cast<uint8_t>(to);
      else if (p == to)
        p = static_cast<uint8_t>(most);
  }
  for (int i = 0; i < 256; ++i) {
    if (i == to || !NearWhite(im, i)) continue;
    // The darkest channel; of equal ones the one that darkens least: blue, then red.
    uint8_t* c = &im.palette[3 * i];
    // Starting from blue and moving only on a strictly smaller channel: (255, 253, 253) darkens
    // blue, (252, 255, 253) darkens red.
    int k = 2;
    for (int j : {0, 1})
      if (c[j] < c[k]) k = j;
    // 251 is just below the near-white threshold, so after this loop no entry but kShownNearWhite
    // is near white.
    c[k] = 251;
  }
}

}  // namespace

Image QuantizeRgba(std::span<const uint8_t> rgba, int width, int height, bool roomPalette) {
  // rgba must hold exactly four bytes a pixel: 2 x 2 pixels need 16 bytes.
  if (width < 1 || height < 1 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    throw PackError("quantizing " + std::to_string(width) + " x " + std::to_string(height) + " pixels given " +
                    std::to_string(rgba.size()) + " bytes");
  std::vector<uint8_t> opaque(rgba.begin(), rgba.end());
  // Every alpha becomes 255, so the quantizer sees only opaque colours and transparency does not
  // reach the indexed picture.
  for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 0xFF;

  LiqPtr<liq_attr, liq_attr_destroy> attr(liq_attr_create());
  if (!attr || liq_set_max_colors(attr.get(), 256) != LIQ_OK) throw PackError("cannot start the colour quantizer");
  LiqPtr<liq_image, liq_image_destroy> image(liq_image_create_rgba(attr.get(), opaque.data(), width, height, 0));
  if (!image) throw PackError("the colour quantizer refused the picture");
  liq_result* quantized = nullptr;
  const liq_error status = liq_image_quantize(image.get(), attr.get(), &quantized);
  LiqPtr<liq_result, liq_result_destroy> result(quantized);
  if (status != LIQ_OK || !result) throw PackError("colour quantization failed (error " + std::to_string(status) + ")");
  // With dithering off, each source colour maps to one palette entry, which the per-colour record
  // in Reduction takes for granted.
  liq_set_dithering_level(result.get(), 0);

  Image out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height, 0);
  if (liq_write_remapped_image(result.get(), image.get(), out.pixels.data(), out.pixels.size()) != LIQ_OK)
    throw PackError("colour quantization failed while remapping");
  // The palette is final only after the remapping.
  const liq_palette* palette = liq_get_palette(result.get());
  // Entries past the quantizer's count are not written.
  for (unsigned i = 0; i < palette->count && i < 256; ++i) {
    out.palette[3 * i] = palette->entries[i].r;
    out.palette[3 * i + 1] = palette->entries[i].g;
    out.palette[3 * i + 2] = palette->entries[i].b;
  }
  // Near whites are adjusted before Reduction, so the changes it records are against the final
  // palette.
  if (roomPalette) ShowNearWhites(out);
  out.reduction = Reduction(rgba, out);
  return out;
}

Image DecodePngImage(std::span<const uint8_t> png, const std::string& name, const PictureLimits& limits) {
  PngRead r;
  Decode(r, png, name, limits, true);
  // Any file that did not stay indexed is quantized here, and its errors gain the file's name.
  if (!r.indexed) {
    try {
      return QuantizeRgba(r.pixels, r.width, r.height, limits.roomPalette);
    } catch (const PackError& e) {
      throw PackError(name + ": " + e.what());
    }
  }
  // A pixel whose index has no palette entry has no colour the author chose.
  for (size_t p = 0; p < r.pixels.size(); ++p)
    if (r.pixels[p] >= r.paletteCount)
      throw PackError(name + ": the pixel at " + std::to_string(p % static_cast<size_t>(r.width)) + ", " +
                      std::to_string(p / static_cast<size_t>(r.width)) + " has colour index " +
                      std::to_string(r.pixels[p]) + ", past the palette's " + std::to_string(r.paletteCount) +
                      (r.paletteCount == 1 ? " entry" : " entries"));
  // An indexed file keeps its palette as it is, with no near-white adjustment and no reduction
  // record.
  Image out;
  out.width = r.width;
  out.height = r.height;
  out.pixels = std::move(r.pixels);
  out.palette = r.palette;
  return out;
}

Mask DecodePngMask(std::span<const uint8_t> png, const std::string& name, const PictureLimits& limits) {
  // A copy, so the caller's limits stay as given.
  PictureLimits l = limits;
  l.widthMultipleOf8 = true;  // whole mask bytes a row
  PngRead r;
  // Masks are always read as RGBA, palette files included.
  Decode(r, png, name, l, false);
  Mask out;
  out.width = r.width;
  out.height = r.height;
  out.bits.assign(static_cast<size_t>(out.Stride()) * out.height, 0);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const uint8_t* p = &r.pixels[(static_cast<size_t>(y) * r.width + x) * 4];
      // A pixel sets its bit only if it is neither fully transparent nor black: (0, 0, 0, 255) and
      // (200, 10, 10, 0) stay clear.
      if (p[3] != 0 && (p[0] | p[1] | p[2]) != 0)
        out.bits[static_cast<size_t>(y) * out.Stride() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  return out;
}

void SavePngImage(const std::filesystem::path& path, const Image& picture) {
  // pixels must hold exactly one index for each of width times height pixels.
  if (picture.width < 1 || picture.height < 1 ||
      picture.pixels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height))
    throw PackError(path.string() + ": a picture of " + std::to_string(picture.width) + " x " +
                    std::to_string(picture.height) + " pixels holds " + std::to_string(picture.pixels.size()));
  PngWrite w;
  w.picture = &picture;
  w.file = std::fopen(path.c_str(), "wb");
  if (!w.file) throw PackError(path.string() + ": cannot write (" + std::strerror(errno) + ")");
  // The file is closed whether or not encoding succeeded, and a failure in either removes the
  // partial file.
  const bool encoded = EncodeRaw(&w);
  const bool closed = std::fclose(w.file) == 0;
  if (!encoded || !closed) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    // A close that fails after a good encoding has no libpng message to add.
    throw PackError(path.string() + ": cannot write" + (encoded ? std::string() : std::string(": ") + w.error));
  }
}

Image LoadPngImage(const std::filesystem::path& path, const PictureLimits& limits) {
  return DecodePngImage(ReadPngFile(path), path.string(), limits);
}

Mask LoadPngMask(const std::filesystem::path& path, const PictureLimits& limits) {
  return DecodePngMask(ReadPngFile(path), path.string(), limits);
}

}  // namespace qm
