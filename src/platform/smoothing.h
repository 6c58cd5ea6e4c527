// The hi-colour filter's settings, which the video state keeps and the
// platform applies.
#pragma once

#include <cstdint>

namespace qm {

// The hi-colour filter: every pixel whose colour is not dark becomes
// (mulA x itself + mulB x its four neighbours) / 64, channel by channel.
struct Smoothing {
  int32_t on = 0;
  int32_t mulA = 24, mulB = 10;
  int32_t darkThreshold = 48;  // luminance (30 r + 59 g + 11 b) / 100 below this is dark
  int32_t smoothDark = 0;      // 1: dark colours are smoothed too
  bool operator==(const Smoothing&) const = default;
};

}  // namespace qm
