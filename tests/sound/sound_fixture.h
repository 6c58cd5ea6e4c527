// A headless engine with sound globs and the virtual audio device recording
// to a WAVE file, and the mixing rule the recordings are checked against.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packer/sound_block.h"
#include "platform/platform.h"
#include "sound/mixer.h"
#include "sound/sound.h"
#include "support/game_fixture.h"
#include "support/script_fixture.h"

namespace qm::test {

// A voice of the expected output: `samples` from timeline sample `start`
// on channel `channel`, repeating when `loop`, cut at `stop` (exclusive).
struct Voice {
  int32_t channel = 0;
  int64_t start = 0;
  std::vector<uint8_t> samples;
  bool loop = false;
  int64_t stop = INT64_MAX;
};

// The mixing rule at full volume: each sample is silence (128) plus, channel
// by channel in channel order, the channel's sample minus 128, clamped to
// 0..255 after every channel.
inline std::vector<uint8_t> MixingRule(const std::vector<Voice>& voices, size_t length) {
  std::vector<uint8_t> out(length, 128);
  for (size_t t = 0; t < length; ++t) {
    int32_t v = 128;
    for (int ch = 0; ch < 4; ++ch) {
      for (const Voice& voice : voices) {
        if (voice.channel != ch || static_cast<int64_t>(t) < voice.start || static_cast<int64_t>(t) >= voice.stop)
          continue;
        const int64_t i = static_cast<int64_t>(t) - voice.start;
        if (!voice.loop && i >= static_cast<int64_t>(voice.samples.size())) continue;
        const uint8_t s = voice.samples[static_cast<size_t>(i % static_cast<int64_t>(voice.samples.size()))];
        v = std::clamp(v + s - 128, 0, 255);
      }
    }
    out[t] = static_cast<uint8_t>(v);
  }
  return out;
}

// The timeline sample at a virtual millisecond since the device opened.
// Compares two recordings, naming the first sample that differs.
inline void ExpectSameOutput(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) FAIL() << "sample " << i << ": " << int(got[i]) << ", the rule gives " << int(want[i]);
}

inline int64_t SampleAt(int64_t ms) { return ms * 11025 / 1000; }

// A wave of `n` samples with the given peak distance from silence.
inline std::vector<uint8_t> Wave(size_t n, int32_t amplitude, int32_t period = 37) {
  std::vector<uint8_t> s(n);
  for (size_t i = 0; i < n; ++i) {
    const int32_t phase = static_cast<int32_t>(i % static_cast<size_t>(period));
    const int32_t tri = phase < period / 2 ? phase : period - phase;  // 0..period/2
    s[i] = static_cast<uint8_t>(std::clamp(128 - amplitude + 2 * amplitude * tri / (period / 2), 0, 255));
  }
  return s;
}

inline SoundParts Sound(std::vector<uint8_t> samples, uint8_t priority, Bytes code = {}) {
  SoundParts p;
  p.samples = std::move(samples);
  p.priority = priority;
  p.code = std::move(code);
  return p;
}

class SoundFixture : public ::testing::Test {
 protected:
  // A game with the given sounds (number -> parts) and scripts, the settings
  // (lines of the game's section), and the mixer opened recording to out.wav.
  void Open(const std::map<int32_t, SoundParts>& sounds, const std::string& settings = "RampUpSampleCount=0\n",
            std::initializer_list<std::pair<int32_t, Code>> scripts = {}, int32_t heapSize = 1 << 20) {
    te.dir.write("kzgames.ini", "[GAME]\n" + settings);
    GameBuilder g = ScriptGame(scripts);
    g.SetMax(kMaxSounds, 10);
    for (const auto& [n, parts] : sounds) g.AddGlob(kGlobSound, n, SoundBlock(parts), 1);
    LoadGame(te, g, heapSize);
    e.launch.audioOutPath = te.dir.file("out.wav");
    opened = e.platform->Milliseconds();
    ASSERT_EQ(InitMyMixer(e), 1);
  }
  // Virtual time `ms` after the device opened, serviced every 20 ms on the way as the frame loop does.
  void RunTo(uint32_t ms) {
    while (e.platform->Milliseconds() - opened < ms) {
      const uint32_t step = std::min<uint32_t>(20, ms - (e.platform->Milliseconds() - opened));
      e.platform->WaitUntil(e.platform->Milliseconds() + step);
      ServiceMixer(e);
    }
  }
  // Closes the device and returns the recording's samples (the header checked).
  std::vector<uint8_t> Recording() {
    ShutdownMixer(e);
    const std::string wav = te.dir.read("out.wav");
    EXPECT_GE(wav.size(), 44u);
    if (wav.size() < 44) return {};
    auto le32 = [&](size_t at) {
      return static_cast<uint32_t>(static_cast<uint8_t>(wav[at])) |
             (static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 1])) << 8) |
             (static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 2])) << 16) |
             (static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 3])) << 24);
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(16), 16u);
    EXPECT_EQ(le32(20), 1u | (1u << 16));  // PCM, mono
    EXPECT_EQ(le32(24), 11025u);
    EXPECT_EQ(le32(28), 11025u);
    EXPECT_EQ(le32(32), 1u | (8u << 16));  // block 1, 8 bits
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(40), wav.size() - 44);
    return std::vector<uint8_t>(wav.begin() + 44, wav.end());
  }
  std::vector<SoundCallback> Callbacks() const {
    return std::vector<SoundCallback>(e.sound.callbacks, e.sound.callbacks + e.sound.callbackCount);
  }

  TestEngine te{256};
  Engine& e = *te;
  uint32_t opened = 0;
};

}  // namespace qm::test
