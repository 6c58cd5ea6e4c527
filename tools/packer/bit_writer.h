// Bits least significant first, the way the strip decoders' bit readers take
// them: each value's low bit goes into the lowest free bit of the current
// byte. Header-only, so that the benchmarks can write strip data without the
// packer library.
#pragma once

#include <cstdint>
#include <vector>

namespace qm {

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Appends the low `width` bits of `value` (width at most 24).
  void Put(uint32_t value, int width) {
    acc_ |= value << held_;
    held_ += width;
    while (held_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      held_ -= 8;
    }
  }
  // Writes a partly filled last byte, its unused bits 0.
  void Flush() {
    if (held_ > 0) out_.push_back(static_cast<uint8_t>(acc_));
    acc_ = 0;
    held_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint32_t acc_ = 0;
  int held_ = 0;
};

}  // namespace qm
