// A game's icon on arbitrary bytes: the packer's reader (quillkit pack and
// quillkit release read the author's icon), its scaler and its writer, and
// the engine's reader (the window's icon, beside the packed game). A broken
// file must be a PackError or a refusal with a reason; anything else is a
// fault. A picture read is scaled to a small size and written again, which
// must read back as the same pixels; both readers agree on what they read.
//
// Chunk checksums are put right before decoding (the input as given is also
// read once): a mutated chunk would otherwise stop at its checksum and never
// reach the code behind it.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include "fuzz/fuzz_check.h"
#include "fuzz/png_chunks.h"
#include "packer/icon_image.h"
#include "platform/game_icon.h"

namespace {

using namespace qm;
using qm::fuzz::Check;

// Larger pictures would slow fuzzing down without reaching other code.
constexpr int kFuzzIconSide = 96;

void Read(std::span<const uint8_t> png) {
  WindowIcon window;
  std::string why;
  const bool engineRead = DecodeGameIcon(png.data(), png.size(), window, why);
  Check(engineRead || !why.empty());
  if (engineRead)
    Check(window.width >= 1 && window.height >= 1 && window.width <= kMaxGameIconSide &&
          window.pixels.size() == static_cast<size_t>(window.width) * static_cast<size_t>(window.height));
  RgbaImage icon;
  try {
    icon = DecodeRgbaPng(png, "fuzz.png", kFuzzIconSide);
  } catch (const PackError&) {
    return;
  }
  Check(icon.width >= 1 && icon.height >= 1 && icon.width <= kFuzzIconSide && icon.height <= kFuzzIconSide);
  Check(icon.rgba.size() == static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height) * 4);
  // The engine reads every picture of this size that the packer reads, as the same colours.
  Check(engineRead && window.width == icon.width && window.height == icon.height);
  for (size_t i = 0; i < window.pixels.size(); ++i) {
    const uint32_t p = window.pixels[i];
    const uint8_t* q = &icon.rgba[4 * i];
    Check(p == (uint32_t{q[3]} << 24 | uint32_t{q[0]} << 16 | uint32_t{q[1]} << 8 | q[2]));
  }
  for (const int side : {1, std::max(1, icon.width / 2)}) {
    const RgbaImage small = ScaleRgba(icon, side, side);
    Check(small.width == side && small.height == side && small.rgba.size() == static_cast<size_t>(side * side * 4));
    const Bytes written = EncodeRgbaPng(small);
    const RgbaImage again = DecodeRgbaPng(written, "written.png", kFuzzIconSide);
    Check(again.width == side && again.height == side && again.rgba == small.rgba);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> given(data, size);
  const std::vector<uint8_t> fixed = fuzz::WithChunkChecksums(given);
  if (!std::equal(fixed.begin(), fixed.end(), given.begin())) Read(given);
  Read(fixed);
  return 0;
}
