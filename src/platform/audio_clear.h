// The clear output: the mixer's samples at 11025 per second, mixed to 16
// bits, resampled with libsoxr to the rate the sound card plays (44.1 or
// 48 kHz as a rule), so that the card's own converter has nothing to do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qm {

class ClearResampler {
 public:
  ClearResampler() = default;
  ~ClearResampler();
  ClearResampler(const ClearResampler&) = delete;
  ClearResampler& operator=(const ClearResampler&) = delete;
  // From kAudioRate to `outRate` samples a second, one channel; false with `error` set when it cannot be made.
  bool Open(int32_t outRate, std::string& error);
  bool IsOpen() const { return soxr_ != nullptr; }
  // Takes `count` input samples and writes what comes out of them (at most
  // `room`; the filter holds back about 22 ms); returns the samples written.
  size_t Process(const int16_t* in, size_t count, int16_t* out, size_t room);
  int32_t outRate() const { return outRate_; }

 private:
  void* soxr_ = nullptr;
  int32_t outRate_ = 0;
};

// An 8-bit unsigned sample as a 16-bit signed one.
inline int16_t WidenSample(uint8_t s) { return static_cast<int16_t>((s - 128) * 256); }

}  // namespace qm
