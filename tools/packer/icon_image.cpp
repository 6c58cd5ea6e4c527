/*
 * Decodes PNG icons to straight RGBA through libpng's simplified API, scales them with pixman and
 * encodes the result back to PNG. Decoding checks the header's dimensions against a side limit
 * before any pixel buffer is allocated. Scaling converts to premultiplied 32-bit pixels, filters
 * them, and converts back. Encoding asks libpng for the size first and then writes. Failures
 * surface as PackError, and the two small RAII helpers release the libpng and pixman objects on
 * every path out, including throws.
 */
#include "packer/icon_image.h"

#include <png.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "packer/files.h"
#include "packer/png_image.h"

namespace qm {

namespace {

// Frees whatever libpng holds for the image when the scope ends, whether by return or by throw.
struct PngImageFree {
  png_image* image;
  ~PngImageFree() { png_image_free(image); }
};

struct PixmanImageUnref {
  void operator()(pixman_image_t* image) const {
    if (image) pixman_image_unref(image);
  }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageUnref>;

}  // namespace

RgbaImage DecodeRgbaPng(std::span<const uint8_t> png, const std::string& name, int maxSide) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  PngImageFree guard{&image};
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    throw PackError(name + ": not a PNG picture (" + std::string(image.message[0] ? image.message : "unreadable") + ")");
  // The size is checked before the format and buffer are set, so a header claiming huge dimensions
  // never leads to an allocation.
  if (image.width < 1 || image.height < 1 || image.width > static_cast<png_uint_32>(maxSide) ||
      image.height > static_cast<png_uint_32>(maxSide))
    throw PackError(name + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " pixels; at most " + std::to_string(maxSide) + " x " + std::to_string(maxSide) + " are read");
  // Setting the format after the header is read asks libpng to convert any colour type to 8-bit
  // RGBA. PNG_IMAGE_SIZE then gives width * height * 4 bytes.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A zero row stride means rows packed one after another, top to bottom, as RgbaImage stores
  // them; no background or colour map is used.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
    throw PackError(name + ": a broken PNG picture (" + std::string(image.message[0] ? image.message : "unreadable") + ")");
  return out;
}

RgbaImage LoadRgbaPng(const std::filesystem::path& path, int maxSide) {
  const Bytes bytes = ReadWholeFile(path, kMaxPngFileSize);
  return DecodeRgbaPng(bytes, path.string(), maxSide);
}

RgbaImage ScaleRgba(const RgbaImage& image, int width, int height) {
  if (image.width < 1 || image.height < 1 || width < 1 || height < 1 ||
      image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
    throw PackError("a picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " cannot be scaled to " + std::to_string(width) + " x " + std::to_string(height));
  // Equal sizes return a copy, unfiltered.
  if (width == image.width && height == image.height) return image;
  // pixman works on premultiplied 0xAARRGGBB words.
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  std::vector<uint32_t> source(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = &image.rgba[4 * i];
    const uint32_t a = p[3];
    // Premultiplying rounds to nearest: red 200 at alpha 128 gives (200 * 128 + 127) / 255 = 100.
    auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
    // Pixels are built as native 32-bit words with shifts, so they match PIXMAN_a8r8g8b8 on either
    // byte order.
    source[i] = a << 24 | pre(p[0]) << 16 | pre(p[1]) << 8 | pre(p[2]);
  }
  // src wraps source's memory. source is declared first, so it outlives src; dst gets bits that
  // pixman allocates itself.
  PixmanImage src(pixman_image_create_bits(PIXMAN_a8r8g8b8, image.width, image.height, source.data(),
                                           image.width * 4));
  PixmanImage dst(pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, nullptr, 0));
  if (!src || !dst) throw PackError("out of memory scaling a picture");
  // pixman's transform maps destination coordinates to source ones, so the scale is source size
  // over destination size: shrinking 64 pixels to 32 gives 2.
  const double sx = static_cast<double>(image.width) / width, sy = static_cast<double>(image.height) / height;
  pixman_transform_t transform;
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
  pixman_image_set_transform(src.get(), &transform);
  // Padding repeats the border pixels, so the edges are not blended with transparent black from
  // outside the picture.
  pixman_image_set_repeat(src.get(), PIXMAN_REPEAT_PAD);
  // Source pixels are squares (a box), sampled through a Mitchell cubic as wide as a destination pixel.
  int count = 0;
  // The filter is max(scale, 1) source pixels wide. Shrinking 64 to 32 averages over two source
  // pixels, while enlarging keeps a one-pixel kernel that interpolates between neighbours.
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &count, pixman_double_to_fixed(std::max(sx, 1.0)), pixman_double_to_fixed(std::max(sy, 1.0)),
      PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_CUBIC, PIXMAN_KERNEL_CUBIC, 4, 4);
  if (!params) throw PackError("out of memory scaling a picture");
  const bool filtered = pixman_image_set_filter(src.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
  std::free(params);
  if (!filtered) throw PackError("out of memory scaling a picture");
  // OP_SRC writes the filtered source into dst without blending it with dst's contents.
  pixman_image_composite32(PIXMAN_OP_SRC, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, width, height);

  RgbaImage out;
  out.width = width;
  out.height = height;
  out.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  const auto* bits = reinterpret_cast<const uint8_t*>(pixman_image_get_data(dst.get()));
  // The stride is in bytes and may exceed width * 4, so each row is found from it.
  const int stride = pixman_image_get_stride(dst.get());
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(bits + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t v = row[x];
      const uint32_t a = v >> 24;
      uint8_t* p = &out.rgba[(static_cast<size_t>(y) * width + x) * 4];
      // Unpremultiplying rounds too and is capped at 255, since rounding can leave a colour just
      // above its alpha. Colour 100 at alpha 128 gives (25500 + 64) / 128 = 199, and fully
      // transparent pixels get colour 0.
      auto straight = [a](uint32_t c) { return static_cast<uint8_t>(a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0); };
      p[0] = straight((v >> 16) & 0xFF);
      p[1] = straight((v >> 8) & 0xFF);
      p[2] = straight(v & 0xFF);
      p[3] = static_cast<uint8_t>(a);
    }
  }
  return out;
}

Bytes EncodeRgbaPng(const RgbaImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  PngImageFree guard{&png};
  png_alloc_size_t size = 0;
  // The first call, with no buffer, only fills size. The second writes into a buffer of that size,
  // which is then trimmed to what was written.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr))
    throw PackError("cannot write a PNG picture: " + std::string(png.message));
  Bytes out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgba.data(), 0, nullptr))
    throw PackError("cannot write a PNG picture: " + std::string(png.message));
  out.resize(size);
  return out;
}

}  // namespace qm
