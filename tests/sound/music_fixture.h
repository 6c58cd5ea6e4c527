// A headless engine with sound globs, a music file of spooled sounds and a
// talkie file, the virtual audio device recording to a WAVE file, and the
// idle time the frame loop gives the spooler.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "packer/voice_files.h"
#include "platform/platform.h"
#include "resources/blocks.h"
#include "sound/sound_fixture.h"
#include "sound/spool.h"
#include "sound/talkie.h"

namespace qm::test {

// Samples that repeat nowhere (a misplaced read shows), kept off the clamping limits.
inline std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> s(n);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& v : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<uint8_t>(40 + x % 176);
  }
  return s;
}

// The "DIGI" block of a sound with these samples.
inline Bytes DigiBlock(const std::vector<uint8_t>& samples, bool talk = false) {
  SoundParts p = Sound(samples, 0);
  p.talk = talk;
  return InnerSoundBlock(SoundBlock(p));
}

// A spooled sound given as its block: in the music file (`file` empty) or in a file of its own.
struct SpooledFile {
  int32_t sound = 0;
  Bytes digi;
  std::string file;
};

class MusicFixture : public ::testing::Test {
 protected:
  MusicFixture() { Reset(); }
  Engine& E() { return **t; }
  TempDir& Dir() { return t->dir; }
  void Reset() { t = std::make_unique<TestEngine>(256); }

  // The game: sound globs, spooled sounds (number -> samples) and blocks, talkie lines (returned in
  // `lines` in order), the settings, and the mixer opened recording to out.wav unless `device` is off.
  void OpenMusic(const std::map<int32_t, SoundParts>& sounds, const std::map<int32_t, std::vector<uint8_t>>& music,
                 const std::string& settings = "RampUpSampleCount=0\n", const std::vector<SpooledFile>& blocks = {},
                 bool device = true, const std::vector<std::vector<uint8_t>>& talkie = {}) {
    Dir().write("kzgames.ini", "[GAME]\n" + settings);
    GameBuilder g = ScriptGame({});
    g.SetMax(kMaxSounds, 10);
    if (addToGame) addToGame(g);
    for (const auto& [n, parts] : sounds) g.AddGlob(kGlobSound, n, SoundBlock(parts), 1);
    LoadGame(*t, g);
    std::vector<SpooledSoundEntry> entries;
    for (const auto& [n, samples] : music) entries.push_back({n, DigiBlock(samples), "", 0});
    for (const SpooledFile& f : blocks) {
      if (f.file.empty()) {
        entries.push_back({f.sound, f.digi, "", 0});
      } else {
        Dir().write(f.file, std::string(f.digi.begin(), f.digi.end()));
        int32_t length = 0;
        for (size_t c = 8; c + 8 <= f.digi.size(); c += BlockSize(f.digi.data() + c))
          if (BlockId(f.digi.data() + c) == ID_SDAT) length = static_cast<int32_t>(BlockSize(f.digi.data() + c) - 8);
        entries.push_back({f.sound, {}, f.file, length});
      }
    }
    if (!entries.empty()) {
      const Bytes file = MusicFile(entries);
      Dir().write("GAME.KZ4", std::string(file.begin(), file.end()));
    }
    lines.clear();
    if (!talkie.empty()) {
      TalkieFileWriter w;
      for (const auto& samples : talkie) lines.push_back(w.Add(DigiBlock(samples, true)));
      const Bytes file = w.File();
      Dir().write("GAME.KZ2", std::string(file.begin(), file.end()));
    }
    E().launch.audioOutPath = Dir().file("out.wav");
    opened = E().platform->Milliseconds();
    if (device) {
      ASSERT_EQ(InitMyMixer(E()), 1);
    }
    InitSpoolingMusic(E());
  }

  // Virtual time `ms` after the device opened, in frames of 20 ms as the frame loop runs them: the
  // spooler gets `budget` ms of idle time, then the mixer is serviced.
  void Stream(uint32_t ms, int32_t budget = 10) {
    while (E().platform->Milliseconds() - opened < ms) {
      const uint32_t step = std::min<uint32_t>(20, ms - (E().platform->Milliseconds() - opened));
      E().platform->WaitUntil(E().platform->Milliseconds() + step);
      SpoolMusic(E(), budget);
      ServiceMixer(E());
    }
  }
  std::vector<uint8_t> Recording() {
    ShutdownMixer(E());
    const std::string wav = Dir().read("out.wav");
    EXPECT_GE(wav.size(), 44u);
    if (wav.size() < 44) return {};
    return std::vector<uint8_t>(wav.begin() + 44, wav.end());
  }
  std::vector<SoundCallback> Callbacks() {
    return std::vector<SoundCallback>(E().sound.callbacks, E().sound.callbacks + E().sound.callbackCount);
  }

  std::function<void(GameBuilder&)> addToGame;  // more of the game (charsets, scripts)
  std::unique_ptr<TestEngine> t;
  uint32_t opened = 0;
  std::vector<TalkieLine> lines;
};

}  // namespace qm::test
