/*
 * Turns cel pixels into the bytes of the three costume cel codecs. Each encoder first calls
 * CheckCel, which rejects an empty or oversized side and a pixel count other than width x height.
 * Codec 32 hands the row work to EncodeRunLengthRows, while codecs 1 and 16 build their streams
 * here, run by run or code by code.
 */
#include "packer/costume_encoders.h"

#include <algorithm>
#include <string>

#include "packer/bit_writer.h"
#include "packer/runlength_encoder.h"

namespace qm {

namespace {

// maxSide is kMaxCelSide (255) for codecs 1 and 16 and 0xFFFF for codec 32.
void CheckCel(std::span<const uint8_t> pixels, int width, int height, int maxSide, const char* what) {
  if (width < 1 || height < 1 || width > maxSide || height > maxSide)
    throw PackError(std::string(what) + ": a cel of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels (1.." + std::to_string(maxSide) + " each way)");
  if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
    throw PackError(std::string(what) + ": " + std::to_string(pixels.size()) + " pixels for " + std::to_string(width) +
                    " x " + std::to_string(height));
}

// Codec 16 runs: shorter ones cost more than their keep bits.
constexpr int kMinBitRun = 8;
constexpr int kMaxBitRun = 255;

}  // namespace

Bytes EncodeCelColumns(std::span<const uint8_t> indices, int width, int height, int colourCount) {
  CheckCel(indices, width, height, kMaxCelSide, "codec 1");
  // shift is the count of length bits in a run byte: 64 colours leave 2, 32 leave 3, and 16 leave
  // 4; any other count gives 0 and is refused.
  const int shift = colourCount == 64 ? 2 : colourCount == 32 ? 3 : colourCount == 16 ? 4 : 0;
  if (!shift) throw PackError("codec 1: " + std::to_string(colourCount) + " colours (16, 32 or 64)");
  const int lengthMask = (1 << shift) - 1;
  Bytes out;
  // A run that fits the low bits is a single byte; a longer one is written with length 0 and then
  // a length byte, and runs above 255 are split. With 32 colours, five pixels of index 2 give
  // 0x15, twenty give 0x10 0x14, and 300 give 0x10 0xFF 0x10 0x2D.
  const auto emit = [&](uint8_t index, size_t run) {
    while (run > 0) {
      const int n = static_cast<int>(std::min<size_t>(run, 255));
      if (n <= lengthMask) {
        out.push_back(static_cast<uint8_t>(index << shift | n));
      } else {
        out.push_back(static_cast<uint8_t>(index << shift));
        out.push_back(static_cast<uint8_t>(n));
      }
      run -= static_cast<size_t>(n);
    }
  };
  // -1 never equals a pixel, so the first pixel starts a run without emitting anything.
  int current = -1;
  size_t run = 0;
  // x outer and y inner: runs go down each column, and a run at a column's foot goes on at the top
  // of the next.
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) {
      const uint8_t v = indices[static_cast<size_t>(y) * width + x];
      if (v >= colourCount)
        throw PackError("codec 1: colour index " + std::to_string(v) + " at (" + std::to_string(x) + ", " +
                        std::to_string(y) + ") outside 0.." + std::to_string(colourCount - 1));
      if (v == current) {
        ++run;
        continue;
      }
      if (run) emit(static_cast<uint8_t>(current), run);
      current = v;
      run = 1;
    }
  // There is always a pending run here, because CheckCel requires at least one pixel.
  emit(static_cast<uint8_t>(current), run);
  return out;
}

Bytes EncodeCelBits(std::span<const uint8_t> colours, int width, int height) {
  CheckCel(colours, width, height, kMaxCelSide, "codec 16");
  const uint8_t highest = *std::max_element(colours.begin(), colours.end());
  int bits = 1;
  while (bits < 8 && (highest >> bits) != 0) ++bits;
  Bytes out{static_cast<uint8_t>(bits), colours[0]};
  BitWriter w(out);
  uint8_t col = colours[0];
  const size_t total = colours.size();
  // Pixel 0 is placed; each code decides the pixel after the last one placed.
  for (size_t j = 1; j < total;) {
    // The end of the row that holds j, so runs never cross rows: with width 10 and j = 13 it is
    // 20.
    const size_t rowEnd = (j / width + 1) * static_cast<size_t>(width);
    size_t same = 0;
    while (j + same < rowEnd && same < kMaxBitRun && colours[j + same] == col) ++same;
    if (same >= kMinBitRun) {
      w.Put(0b11, 2);
      w.Put(4, 3);
      w.Put(static_cast<uint32_t>(same), 8);
      j += same;
      continue;
    }
    const uint8_t v = colours[j];
    // The difference wraps to a signed byte: col 10 and v 8 give -2, sent as the 3-bit value 2;
    // col 2 and v 250 give -8, which needs a whole colour. v == col is tested first, so the value
    // 4 (a difference of 0) stays free for the run code.
    const int diff = static_cast<int8_t>(static_cast<uint8_t>(v - col));
    if (v == col) {
      w.Put(0, 1);
    } else if (diff >= -4 && diff <= 3) {
      w.Put(0b11, 2);
      w.Put(static_cast<uint32_t>(diff + 4), 3);
    } else {
      // 0b01 in two bits goes out low bit first as '1 0', the new-colour code.
      w.Put(0b01, 2);
      w.Put(v, bits);
    }
    col = v;
    ++j;
  }
  w.Flush();
  out.push_back(0);
  out.push_back(0);
  return out;
}

Bytes EncodeCelRows(std::span<const uint8_t> colours, int width, int height, uint8_t transparent) {
  CheckCel(colours, width, height, 0xFFFF, "codec 32");
  return EncodeRunLengthRows(colours, width, height, transparent);
}

}  // namespace qm
