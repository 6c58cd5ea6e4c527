/*
 * Writes pixel rows in the transparent run-length code. Each row is first checked for being all
 * transparent, which gives a byte count of 0. Otherwise the row is walked left to right, and each
 * pixel starts a transparent run, a copy run, a repeat run or a literal run. The row's codes are
 * gathered in a scratch buffer so their byte count can be written before them. Runs of one colour
 * and literal runs are capped at 64 so that (n - 1) << 2 fits in a byte.
 */
#include "packer/runlength_encoder.h"

#include <algorithm>
#include <string>

namespace qm {

namespace {

constexpr int kMaxTransparent = 127;
constexpr int kMaxRun = 64;

}  // namespace

Bytes EncodeRunLengthRows(std::span<const uint8_t> pixels, int width, int height, std::optional<uint8_t> transparent,
                          std::optional<uint8_t> copy) {
  if (width < 0 || height < 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
    throw PackError("run-length rows: " + std::to_string(pixels.size()) + " pixels for " + std::to_string(width) +
                    " x " + std::to_string(height));
  Bytes out;
  Bytes row;
  for (int y = 0; y < height; ++y) {
    const uint8_t* px = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    const auto clear = [&](int x) { return transparent && px[x] == *transparent; };
    const auto copied = [&](int x) { return copy && !clear(x) && px[x] == *copy; };
    // Pixels from x that repeat px[x] (opaque, not copied).
    const auto sameRun = [&](int x) {
      int n = 1;
      while (x + n < width && n < kMaxRun && px[x + n] == px[x]) ++n;
      return n;
    };
    row.clear();
    // Without a transparent colour no pixel qualifies, so only a zero-width row takes this path
    // then.
    if (std::all_of(px, px + width, [&](uint8_t v) { return transparent && v == *transparent; })) {
      out.push_back(0);
      out.push_back(0);
      continue;
    }
    int x = 0;
    while (x < width) {
      if (clear(x)) {
        int n = 1;
        while (x + n < width && clear(x + n)) ++n;
        x += n;
        // A long gap is split: 200 transparent pixels give 127 << 1 | 1 = 255 and then 73 << 1 | 1
        // = 147.
        for (; n > 0; n -= kMaxTransparent) row.push_back(static_cast<uint8_t>(std::min(n, kMaxTransparent) << 1 | 1));
      } else if (copied(x)) {
        int n = 1;
        while (x + n < width && n < kMaxRun && copied(x + n)) ++n;
        row.push_back(static_cast<uint8_t>((n - 1) << 2));
        x += n;
      } else if (copy || sameRun(x) >= 2) {
        // The auxiliary code has no literal runs: every colour is a repeat run.
        const int n = sameRun(x);
        row.push_back(static_cast<uint8_t>((n - 1) << 2 | 2));
        row.push_back(px[x]);
        x += n;
      } else {
        int n = 1;
        while (x + n < width && n < kMaxRun && !clear(x + n) && sameRun(x + n) < 3) ++n;
        row.push_back(static_cast<uint8_t>((n - 1) << 2));
        row.insert(row.end(), px + x, px + x + n);
        x += n;
      }
    }
    if (row.size() > 0xFFFF)
      throw PackError("run-length rows: row " + std::to_string(y) + " needs " + std::to_string(row.size()) +
                      " bytes (at most 65535)");
    out.push_back(static_cast<uint8_t>(row.size()));
    out.push_back(static_cast<uint8_t>(row.size() >> 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace qm
