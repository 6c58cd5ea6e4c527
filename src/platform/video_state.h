// Video output's state: the frame picture, the display's palette, the dirty
// rectangles and the screenshots taken.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/smoothing.h"

namespace qm {

inline constexpr int kMaxDirtyRects = 128;

struct DirtyRect {
  int32_t band = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // inclusive; rows are band rows until copied, then screen rows
  bool operator==(const DirtyRect&) const = default;
};

struct VideoState {
  int32_t initialised = 0;
  int32_t path = 0;
  Smoothing smoothing;
  uint8_t palette[768] = {};   // what the display shows the indices as
  std::vector<uint8_t> frame;  // the frame picture, kPicturePixels colour indices
  DirtyRect rects[kMaxDirtyRects];
  int32_t rectCount = 0;
  int32_t presented = 0;      // the picture has gone to the platform at least once
  int32_t repaintPending = 0; // the palette changed: the next copy shows the whole picture
  std::vector<uint8_t> screenshotsTaken;  // one per --screenshot: 0 not yet due, else kScreenshotWritten or kScreenshotFailed
};

}  // namespace qm
