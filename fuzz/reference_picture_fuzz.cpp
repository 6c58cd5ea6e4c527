// The reader of the reference pictures that replays compare the game's
// picture with, on arbitrary bytes: a picture it accepts is 640 by 480
// colours of 24 bits; one it refuses says why.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qm::fuzz::Check;
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  std::string why;
  if (!qm::DecodePng(data, size, pixels, width, height, why)) {
    Check(!why.empty());
    return 0;
  }
  Check(width == qm::kPictureWidth && height == qm::kPictureHeight);
  Check(pixels.size() == static_cast<size_t>(qm::kPicturePixels));
  for (uint32_t p : pixels) Check(p <= 0xFFFFFF);
  return 0;
}
