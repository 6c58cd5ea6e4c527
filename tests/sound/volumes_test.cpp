// The player's volumes: music (streamed from the music file, or on the
// channel the game names as its music's), voices (talkie lines) and every
// other sound (effects) apart, and a master volume over them, heard in the
// recording of the virtual device. At their defaults the recording is what
// it always was.
#include <gmock/gmock.h>

#include "platform/settings.h"
#include "sound/music_fixture.h"
#include "sound/talkie.h"

namespace qm {
namespace {

using test::MixingRule;
using test::SampleAt;
using test::Sound;
using test::Voice;
using test::Wave;
using test::ExpectSameOutput;

// 64-bit FNV-1a of a recording.
uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (const uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Each sample's distance from silence times num / den, truncated toward silence.
std::vector<uint8_t> Scaled(const std::vector<uint8_t>& s, int32_t num, int32_t den) {
  std::vector<uint8_t> out(s.size());
  for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<uint8_t>(128 + (s[i] - 128) * num / den);
  return out;
}

class VolumesTest : public test::MusicFixture {
 protected:
  // Music on channel 3 from 40 ms, an effect on channel 0 from 60 ms, a talkie line on channel 2 from
  // 80 ms, another effect on channel 1 from 100 ms whose game volume becomes 32 at 300 ms; all quiet
  // enough never to clamp.
  std::vector<uint8_t> Play(const std::string& settings) {
    Reset();
    OpenMusic({{2, Sound(effect, 10)}, {3, Sound(other, 10)}}, {{100, music}}, settings, {}, true, {voice});
    Stream(40);
    EXPECT_EQ(StartSpoolingSound(E(), 100, 0, 3), 0);
    Stream(60);
    EXPECT_EQ(StartDigitalSound(E(), 2, 0, 0, 0), 1);
    Stream(80);
    WriteVar(E(), kVarTalkieChannel, 2);
    PlayTalkieLine(E(), lines[0].offset, lines[0].size);
    ProcessSoundQueue(E());
    Stream(100);
    EXPECT_EQ(StartDigitalSound(E(), 3, 0, 1, 0), 1);
    Stream(300);
    QueueSound(E(), kChannelSoundBase + 1, 0, 0, 32, kSoundVolumeRequest);
    ProcessSoundQueue(E());
    Stream(2000);
    return Recording();
  }
  const std::vector<uint8_t> music = Wave(15000, 30, 51), effect = Wave(12000, 25, 23), voice = Wave(9000, 35, 37),
                             other = Wave(14000, 20, 29);
};

// The recording at the defaults (every volume 100, stereo, the ramp that softens each restart) is the
// one the engine made before the player had volumes: its hash was taken from that engine's run.
TEST_F(VolumesTest, AtTheirDefaultsTheRecordingIsUnchanged) {
  for (const char* settings : {"", "VolumeMaster=100\nVolumeMusic=100\nVolumeEffects=100\nVolumeVoices=100\nMono=0\n"}) {
    SCOPED_TRACE(settings);
    const auto out = Play(settings);
    ASSERT_EQ(out.size(), static_cast<size_t>(SampleAt(2000)));
    EXPECT_NE(std::count(out.begin(), out.end(), 128), static_cast<std::ptrdiff_t>(out.size()));
    EXPECT_EQ(Fnv1a(out), 0x87416bdc3b26f42dull) << std::hex << Fnv1a(out);
  }
}

// Each kind of sound at the player's volume for it, times the master volume; the game's own volume (32,
// half) first. Values outside 0..100 are taken as the nearest.
TEST_F(VolumesTest, EachKindIsHeardAtItsVolumeTimesTheMaster) {
  const struct {
    const char* settings;
    int32_t music, effects, voices;  // percent of each kind heard
  } cases[] = {
      {"VolumeVoices=50\n", 100, 100, 50},
      {"VolumeMaster=0\n", 0, 0, 0},
      {"VolumeMusic=0\nVolumeEffects=25\n", 0, 25, 100},
      {"VolumeMaster=50\nVolumeEffects=50\nVolumeVoices=200\n", 50, 25, 50},
      {"VolumeMusic=-7\nVolumeVoices=33\n", 0, 100, 33},
      {"MusicChannel=0\nVolumeMusic=10\n", 10, 100, 100},  // the effect on channel 0 counts as music
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    const auto out = Play(std::string("RampUpSampleCount=0\n") + c.settings);
    const bool channel0IsMusic = std::string(c.settings).find("MusicChannel=0") != std::string::npos;
    const int32_t first = channel0IsMusic ? c.music : c.effects;
    // Channel 1's effect: whole until 300 ms, then through the game's volume 32 (half, toward silence).
    const int64_t quiet = SampleAt(300) - SampleAt(100);
    std::vector<uint8_t> loud(other.begin(), other.begin() + quiet), rest(other.begin() + quiet, other.end());
    const auto halved = Scaled(rest, 4, 8);
    ExpectSameOutput(out, MixingRule({{0, SampleAt(60), Scaled(effect, first, 100)},
                                      {1, SampleAt(100), Scaled(loud, c.effects, 100)},
                                      {1, SampleAt(300), Scaled(halved, c.effects, 100)},
                                      {2, SampleAt(80), Scaled(voice, c.voices, 100)},
                                      {3, SampleAt(40), Scaled(music, c.music, 100)}},
                                     out.size()));
  }
}

// The player changes a volume while sounds play (as the kit's options screen writes the setting): what is
// still queued is mixed again, so the change is heard from the next sample; the setting is kept.
TEST_F(VolumesTest, AVolumeWrittenWhileSoundsPlayIsHeardAtOnceAndKept) {
  Reset();
  OpenMusic({{2, Sound(effect, 10)}}, {{100, music}}, "RampUpSampleCount=0\n");
  Stream(40);
  ASSERT_EQ(StartSpoolingSound(E(), 100, 0, 3), 0);
  ASSERT_EQ(StartDigitalSound(E(), 2, 0, 0, 0), 1);
  Stream(400);
  ASSERT_EQ(PutSettingForGame(E(), "VolumeMusic", std::string("50")), 1);
  ServiceMixer(E());
  Stream(700);
  ASSERT_EQ(PutSettingForGame(E(), "VolumeMaster", std::string("0")), 1);
  ServiceMixer(E());
  Stream(1000);
  EXPECT_EQ(GetSettingNumber(E(), "VolumeMusic", 100), 50);
  const auto out = Recording();
  const int64_t at400 = SampleAt(400) - SampleAt(40);
  const std::vector<uint8_t> before(music.begin(), music.begin() + at400), after(music.begin() + at400, music.end());
  auto want = MixingRule({{0, SampleAt(40), effect}, {3, SampleAt(40), before}, {3, SampleAt(400), Scaled(after, 1, 2)}},
                         out.size());
  for (size_t t = static_cast<size_t>(SampleAt(700)); t < want.size(); ++t) want[t] = 128;
  ExpectSameOutput(out, want);
}

}  // namespace
}  // namespace qm
