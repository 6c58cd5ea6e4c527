/*
 * Saves a rectangle of band 0's background buffer into a byte array as packets, and draws such
 * packets back into band 0. Each packet starts with a header byte whose low bit picks its kind. An
 * odd header, 2n-1, is one value repeated n times. An even header, 2(n-1), is followed by n copied
 * bytes. n runs from 1 to 128. EncodeCaptureRow packs one row, once with a null output to measure
 * and once to write, and PacketReader turns the packets back into pixels one at a time.
 */
#include "script/capture.h"

#include <cstring>

#include "core/engine.h"
#include "platform/video.h"
#include "room/drawing.h"
#include "script/arrays.h"

namespace qm {

namespace {

// A copy packet: the header 2*(n-1), which stays even and at most 254 for n up to 128, then the n
// bytes. Returns n + 1 whether or not it writes.
int32_t CopyPacket(const uint8_t* p, int32_t n, uint8_t* out) {
  if (out) {
    out[0] = static_cast<uint8_t>(2 * (n - 1));
    std::memcpy(out + 1, p, static_cast<size_t>(n));
  }
  return n + 1;
}

// A repeat packet: the header 2*n-1, which is odd and reaches 255 at n = 128, then the value. It
// is always 2 bytes.
int32_t RepeatPacket(uint8_t value, int32_t n, uint8_t* out) {
  if (out) {
    out[0] = static_cast<uint8_t>(2 * n - 1);
    out[1] = value;
  }
  return 2;
}

// The rectangle must lie inside band 0; returns band 0's buffer `base` at the rectangle's top-left.
uint8_t* CaptureTarget(Engine& e, int32_t base, const char* what, int32_t left, int32_t top, int32_t right,
                       int32_t bottom) {
  const VirtualScreen& s = e.screen.bands[0];
  if (left < 0 || right > kPictureWidth - 1 || left > right || top < s.top || bottom >= s.top + s.height || top > bottom)
    ReportError(e, "%s: rectangle (%d,%d)-(%d,%d) is not inside the main screen", what, left, top, right, bottom);
  return BandPixels(e, 0, base) + static_cast<size_t>(top - s.top) * kPictureWidth + left;
}

// Reads packets one pixel at a time; false once the data is used up.
class PacketReader {
 public:
  // A null `data` reads as empty, so Next returns false at once.
  PacketReader(const uint8_t* data, int32_t size) : p_(data), size_(data ? size : 0) {}
  bool Next(uint8_t& pixel) {
    if (left_ == 0) {
      if (pos_ >= size_) return false;
      const uint8_t k = p_[pos_++];
      repeat_ = k & 1;
      // Undoes the headers: 2n-1 gives (2n)/2 = n repeats, and 2(n-1) gives n-1+1 = n copies.
      left_ = repeat_ ? (k + 1) / 2 : k / 2 + 1;
      if (repeat_) {
        // A repeat header that is the last byte ends the data without giving a pixel.
        if (pos_ >= size_) return false;
        value_ = p_[pos_++];
      }
    }
    if (!repeat_) {
      if (pos_ >= size_) return false;
      value_ = p_[pos_++];
    }
    --left_;
    pixel = value_;
    return true;
  }

 private:
  const uint8_t* p_;
  int32_t size_;
  int32_t pos_ = 0;
  int32_t left_ = 0;
  bool repeat_ = false;
  uint8_t value_ = 0;
};

}  // namespace

// With a null `out`, `at()` passes null to the packet helpers, so the same code counts bytes for
// sizing and writes them for filling. A run of 3 or more equal pixels becomes a repeat packet. A
// pair becomes one only when it starts the pending pixels. Trace 7,5,5,5: at i=3 the run starting
// at runStart 1 reaches 3, so 7 goes out as a copy (0,7) and the 5s as a repeat (5,5), 4 bytes in
// all.
int32_t EncodeCaptureRow(const uint8_t* row, int32_t n, uint8_t* out) {
  constexpr int32_t kMaxPacket = 128;
  int32_t written = 0;
  auto at = [&] { return out ? out + written : nullptr; };
  int32_t start = 0;     // the first pending pixel
  int32_t count = 1;     // pending pixels (repeating: the run's length)
  int32_t runStart = 0;  // where the latest run of equal pixels starts, counted from `start`
  bool repeating = false;
  for (int32_t i = 1; i < n; ++i) {
    const uint8_t v = row[i], u = row[i - 1];
    if (!repeating) {
      ++count;
      // At 129 pending pixels, the first 128 go out as one full copy packet and pixel i starts the
      // next.
      if (count == kMaxPacket + 1) {
        written += CopyPacket(row + start, kMaxPacket, at());
        start = i;
        count = 1;
        runStart = 0;
      } else if (v != u) {
        runStart = count - 1;
      } else if (count - runStart < 3) {
        if (runStart == 0) repeating = true;
      } else {
        if (runStart > 0) written += CopyPacket(row + start, runStart, at());
        start += runStart;
        count -= runStart;
        runStart = 0;
        repeating = true;
      }
    } else if (v == u && count + 1 <= kMaxPacket) {
      ++count;
    } else {
      written += RepeatPacket(row[start], count, at());
      start = i;
      count = 1;
      runStart = 0;
      repeating = false;
    }
  }
  // At least one pixel is always pending here, since n >= 1.
  if (repeating)
    written += RepeatPacket(row[start], count, at());
  else
    written += CopyPacket(row + start, count, at());
  return written;
}

int32_t CaptureScreenToArray(Engine& e, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Clears variable 0, so that DimArray below finds no array in it to free.
  WriteVar(e, 0, 0);
  const int32_t width = right - left + 1;
  const int32_t rows = bottom - top + 1;
  int64_t total = 0;
  {
    const uint8_t* p = CaptureTarget(e, 5, "CaptureScreenToArray()", left, top, right, bottom);
    for (int32_t y = 0; y < rows; ++y) total += EncodeCaptureRow(p + static_cast<size_t>(y) * kPictureWidth, width, nullptr);
  }
  constexpr int32_t kByteArray = 3;
  // Columns 0..total give one row of total+1 bytes, which holds every packet.
  DimArray(e, 0, kByteArray, 0, 0, 0, static_cast<int32_t>(total));
  const int32_t handle = ReadVar(e, 0);
  int32_t bytes = 0;
  uint8_t* out = ArrayData(e, handle, &bytes);
  if (!out || bytes < total) ReportError(e, "CaptureScreenToArray(): array %d too small", handle);
  // The array's allocation may have moved the buffers: look them up again.
  const uint8_t* p = CaptureTarget(e, 5, "CaptureScreenToArray()", left, top, right, bottom);
  int32_t pos = 0;
  for (int32_t y = 0; y < rows; ++y) pos += EncodeCaptureRow(p + static_cast<size_t>(y) * kPictureWidth, width, out + pos);
  return handle;
}

void DrawCapturedArray(Engine& e, int32_t handle, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // An inverted rectangle returns before CaptureTarget runs, so here it is not fatal.
  if (right < left || bottom < top) return;  // no pixel to draw
  uint8_t* front = CaptureTarget(e, 1, "DrawCapturedArray()", left, top, right, bottom);
  uint8_t* back = CaptureTarget(e, 5, "DrawCapturedArray()", left, top, right, bottom);
  int32_t bytes = 0;
  const uint8_t* data = ArrayData(e, handle, &bytes);
  PacketReader packets(data, bytes);
  bool more = data != nullptr;
  // Packets are read without regard to rows. An array captured at another width wraps into the
  // next row, and pixels after the data runs out keep their old values.
  for (int32_t y = 0; more && y <= bottom - top; ++y) {
    const size_t row = static_cast<size_t>(y) * kPictureWidth;
    for (int32_t x = 0; x <= right - left; ++x) {
      uint8_t pixel;
      if (!packets.Next(pixel)) {
        more = false;
        break;
      }
      front[row + x] = pixel;
      back[row + x] = pixel;
    }
  }
  // The whole rectangle is marked even when drawing stopped early; bottom + 1 gives the row after
  // the last one.
  MarkDirtyRect(e, 0, left, right, top, bottom + 1, kUsageObject);
}

}  // namespace qm
