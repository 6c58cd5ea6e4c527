// The clear output's resampling: a tone at the mixer's 11025 samples a second
// comes out at the card's rate with its pitch and its loudness, and the
// widened 8-bit samples keep their distance from silence.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audio.h"
#include "platform/audio_clear.h"

namespace qm {
namespace {

TEST(ClearOutput, AToneKeepsItsPitchAndLoudnessAtTheCardsRate) {
  for (const int32_t rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    ClearResampler r;
    std::string error;
    ASSERT_TRUE(r.Open(rate, error)) << error;
    // Two seconds of 441 Hz at amplitude 10000, fed in the callback's pieces of 128 samples.
    std::vector<int16_t> in(2 * kAudioRate);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * 441 * i / kAudioRate)));
    std::vector<int16_t> out;
    std::vector<int16_t> piece(4096);
    for (size_t at = 0; at < in.size(); at += 128) {
      const size_t n = r.Process(in.data() + at, std::min<size_t>(128, in.size() - at), piece.data(), piece.size());
      out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // All but what the filter holds back (less than 25 ms) has come out.
    EXPECT_GT(out.size(), static_cast<size_t>(2 * rate - rate / 40));
    EXPECT_LE(out.size(), static_cast<size_t>(2 * rate));
    // The second second: 441 periods (882 rising and falling crossings), peaks at 10000 within 2 %.
    const std::vector<int16_t> second(out.begin() + rate / 2, out.begin() + rate / 2 + rate);
    int crossings = 0, peak = 0;
    for (size_t i = 1; i < second.size(); ++i) {
      crossings += (second[i - 1] < 0) != (second[i] < 0);
      peak = std::max(peak, std::abs(static_cast<int>(second[i])));
    }
    EXPECT_NEAR(crossings, 882, 2);
    EXPECT_NEAR(peak, 10000, 200);
  }
}

TEST(ClearOutput, AnEightBitSampleWidensAroundSilence) {
  const struct {
    uint8_t narrow;
    int16_t wide;
  } cases[] = {{128, 0}, {129, 256}, {127, -256}, {255, 32512}, {0, -32768}};
  for (const auto& c : cases) EXPECT_EQ(WidenSample(c.narrow), c.wide) << int(c.narrow);
}

}  // namespace
}  // namespace qm
