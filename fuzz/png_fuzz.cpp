// The packer's PNG reader on arbitrary bytes: as a picture and as a mask,
// with the room limits and with the object limits (heights in units of 8
// rows). A picture that decodes is mapped onto its own palette and onto that
// palette reversed, which must keep every pixel's colour, and a small one is
// built into a room image, with the mask as its z-plane when it has the
// picture's size. A broken file must be a PackError; anything else is a fault.
//
// Chunk checksums are put right before decoding (the input as given is also
// read once): a mutated chunk would otherwise stop at its checksum and never
// reach the code behind it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include <zlib.h>

#include "fuzz/fuzz_check.h"
#include "fuzz/png_chunks.h"
#include "packer/png_image.h"
#include "packer/room_image.h"
#include "packer/room_source.h"

namespace {

using namespace qm;

// The strip encoder tries every codec on every strip: larger pictures would
// slow fuzzing down without reaching other code.
constexpr size_t kMaxBuiltPixels = 2048;

using qm::fuzz::Check;

template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const PackError&) {
  }
}

std::array<uint8_t, 3> Colour(const Palette& palette, uint8_t index) {
  return {palette[3 * index], palette[3 * index + 1], palette[3 * index + 2]};
}

void CheckPicture(const Image& p, const PictureLimits& limits) {
  Check(p.width >= 1 && p.height >= 1 && p.width <= limits.maxWidth && p.height <= limits.maxHeight);
  Check(!limits.widthMultipleOf8 || p.width % 8 == 0);
  Check(!limits.heightMultipleOf8 || p.height % 8 == 0);
  Check(p.pixels.size() == static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
}

// Every pixel's colour is in its own palette, and in the palette reversed.
void MapOntoItsPalette(const Image& p) {
  Guarded([&] {
    // Indices stay but for an entry the engine keeps its own colour in, when another entry has the colour.
    const Image same = MapToPalette(p, p.palette);
    Check(same.pixels.size() == p.pixels.size());
    for (size_t i = 0; i < p.pixels.size(); ++i) Check(Colour(p.palette, same.pixels[i]) == Colour(p.palette, p.pixels[i]));
  });
  Palette reversed{};
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) reversed[3 * i + c] = p.palette[3 * (255 - i) + c];
  Guarded([&] {
    const Image mapped = MapToPalette(p, reversed);
    Check(mapped.pixels.size() == p.pixels.size());
    for (size_t i = 0; i < p.pixels.size(); ++i)
      Check(Colour(reversed, mapped.pixels[i]) == Colour(p.palette, p.pixels[i]));
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> given(data, size);
  const std::vector<uint8_t> fixed = fuzz::WithChunkChecksums(given);
  if (!std::equal(fixed.begin(), fixed.end(), given.begin())) Guarded([&] { DecodePngImage(given, "fuzz.png"); });
  const std::span<const uint8_t> png(fixed);
  PictureLimits object;
  object.heightMultipleOf8 = true;
  PictureLimits room;
  room.roomPalette = true;
  for (const PictureLimits& limits : {PictureLimits{}, object, room}) {
    std::optional<Image> picture;
    std::optional<Mask> mask;
    Guarded([&] {
      picture = DecodePngImage(png, "fuzz.png", limits);
      CheckPicture(*picture, limits);
      // A reduced room picture holds a near-white colour only where the engine shows one.
      if (limits.roomPalette && picture->reduction)
        for (int i = 0; i < 256; ++i)
          Check(i == kShownNearWhite || picture->palette[3 * i] < 252 || picture->palette[3 * i + 1] < 252 ||
                picture->palette[3 * i + 2] < 252);
    });
    Guarded([&] {
      mask = DecodePngMask(png, "fuzz.png", limits);
      Check(mask->width >= 1 && mask->height >= 1 && mask->width % 8 == 0);
      Check(mask->bits.size() == static_cast<size_t>(mask->Stride()) * static_cast<size_t>(mask->height));
    });
    if (!picture) continue;
    MapOntoItsPalette(*picture);
    if (picture->pixels.size() > kMaxBuiltPixels) continue;
    std::vector<Mask> zplanes;
    if (mask && mask->width == picture->width && mask->height == picture->height) zplanes.push_back(*mask);
    Guarded([&] { BuildRoomImage(*picture, zplanes); });
    Guarded([&] { BuildRoomImage(*picture, {}, std::nullopt, PictureLayout::Bitmap); });
  }
  return 0;
}
