/*
 * Finds the icon's file from the game's settings and reads it through the file module as a host
 * path with no key. It decodes the file with libpng into a width, a height and packed pixels, then
 * hands these to the platform's window. The file module's lastTouched is put back afterwards, and
 * any refusal is printed on stderr.
 */
#include "platform/game_icon.h"

#ifndef QM_NO_PNG
#include <png.h>
#endif

#include <cstdio>
#include <vector>

#include "core/engine.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace qm {

#ifndef QM_NO_PNG
bool DecodeGameIcon(const uint8_t* bytes, size_t size, WindowIcon& icon, std::string& why) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Frees libpng's read state on every return path below.
  struct Free {
    png_image* image;
    ~Free() { png_image_free(image); }
  } free{&image};
  if (!png_image_begin_read_from_memory(&image, bytes, size)) {
    why = image.message[0] ? image.message : "not a PNG file";
    return false;
  }
  // Sizes are checked before the pixel buffer is made, so at most kMaxGameIconSide by
  // kMaxGameIconSide pixels are ever allocated.
  if (image.width < 1 || image.height < 1 || image.width > kMaxGameIconSide || image.height > kMaxGameIconSide) {
    why = "a picture of " + std::to_string(image.width) + " by " + std::to_string(image.height) +
          " pixels, larger than an icon (" + std::to_string(kMaxGameIconSide) + " by " +
          std::to_string(kMaxGameIconSide) + " at most)";
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    why = image.message[0] ? image.message : "a broken PNG file";
    return false;
  }
  icon.width = static_cast<int32_t>(image.width);
  icon.height = static_cast<int32_t>(image.height);
  icon.pixels.resize(static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height));
  // Each RGBA pixel is packed as alpha, red, green and blue from high byte to low: bytes 10, 20,
  // 30, 255 give 0xFF0A141E.
  for (size_t i = 0; i < icon.pixels.size(); ++i)
    icon.pixels[i] = uint32_t{rgba[4 * i + 3]} << 24 | uint32_t{rgba[4 * i]} << 16 | uint32_t{rgba[4 * i + 1]} << 8 |
                     rgba[4 * i + 2];
  return true;
}
#else
// Built without libpng (the browser's engine): the page shows the icon instead.
bool DecodeGameIcon(const uint8_t*, size_t, WindowIcon&, std::string& why) {
  why = "this build of the engine reads no PNG files";
  return false;
}
#endif

std::string GameIconFile(Engine& e) {
  const std::string& index = e.settings.dataFiles[0];
  // With no index file named, the icon is the file prefix plus ".png".
  if (index.empty()) return e.settings.filePrefix + ".png";
  std::string folder, stem, ext;
  SplitPath(index, folder, stem, ext);
  return folder + stem + ".png";
}

void ShowGameIcon(Engine& e) {
#ifndef QM_NO_PNG
  const std::string path = GameIconFile(e);
  // The game's own files never learn of this one: the handle it takes is free again, and the
  // file it touched last is the one it touched before.
  const int32_t touched = e.files.lastTouched;
  const int32_t h = PF_Open(e, path, "r", 0, PathOrigin::Host);
  if (h < 0) return;  // the game has no icon
  const int32_t size = PF_Size(e, h);
  std::vector<uint8_t> bytes;
  std::string why;
  // A failed size of -1 or a file larger than 16 MiB is refused before anything is read; an empty
  // file reads nothing and is left for the decoder to refuse.
  if (size < 0 || size > kMaxGameIconFileSize) {
    why = "a file of " + std::to_string(size) + " bytes";
  } else {
    bytes.resize(static_cast<size_t>(size));
    if (size > 0 && PF_Read(e, h, bytes.data(), size) != size) why = "cannot be read";
  }
  // The handle is closed and lastTouched put back before decoding, whatever the read gave.
  PF_Close(e, h);
  e.files.lastTouched = touched;
  WindowIcon icon;
  if (why.empty() && DecodeGameIcon(bytes.data(), bytes.size(), icon, why)) {
    e.platform->SetWindowIcon(icon);
    return;
  }
  std::fprintf(stderr, "quillmoor: the game's icon '%s' is left out: %s\n", path.c_str(), why.c_str());
#else
  (void)e;
#endif
}

}  // namespace qm
