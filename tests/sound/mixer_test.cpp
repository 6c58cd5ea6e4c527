// The recorded output of the virtual device against the mixing rule: sounds
// started at known virtual times must be heard from the timeline sample that
// the time gives, mixed channel by channel with clamping.
#include <gmock/gmock.h>

#include <filesystem>

#include "sound/sound_fixture.h"
#include "platform/settings.h"

namespace qm {
namespace {

using test::MixingRule;
using test::Sound;
using test::SampleAt;
using test::Voice;
using test::Wave;

class MixerTest : public test::SoundFixture {};

using test::ExpectSameOutput;

TEST_F(MixerTest, OneChannelPlaysFromTheSampleItsStartTimeGivesAndReportsItsEndOnce) {
  const auto a = Wave(3000, 90);
  Open({{2, Sound(a, 10)}});
  RunTo(80);
  ASSERT_EQ(StartDigitalSound(e, 2, 0, 0, 0), 1);
  RunTo(1000);
  // Played out: reported once with its channel, the play slot emptied.
  EXPECT_THAT(Callbacks(), testing::ElementsAre(SoundCallback{2, 0}));
  EXPECT_EQ(e.sound.slots[0].sound, 0);
  const auto out = Recording();
  EXPECT_EQ(out.size(), static_cast<size_t>(SampleAt(1000)));
  ExpectSameOutput(out, MixingRule({{0, SampleAt(80), a}}, out.size()));
}

TEST_F(MixerTest, TwoChannelsAddAndClampAndTheFirstContinuesWhereTheListenerWas) {
  // Loud waves of different periods: their peaks meet and clamp at 0 and 255.
  const auto a = Wave(4000, 120, 41), b = Wave(5000, 110, 23);
  Open({{2, Sound(a, 10)}, {3, Sound(b, 10)}});
  RunTo(40);
  StartDigitalSound(e, 2, 0, 0, 0);
  RunTo(200);  // the second start resets the device and mixes sound 2 again from the sample being heard
  StartDigitalSound(e, 3, 0, 1, 0);
  RunTo(1200);
  EXPECT_THAT(Callbacks(), testing::ElementsAre(SoundCallback{2, 0}, SoundCallback{3, 1}));
  const auto out = Recording();
  const auto want = MixingRule({{0, SampleAt(40), a}, {1, SampleAt(200), b}}, out.size());
  EXPECT_NE(std::count(want.begin(), want.end(), 255), 0);
  EXPECT_NE(std::count(want.begin(), want.end(), 0), 0);
  ExpectSameOutput(out, want);
}

TEST_F(MixerTest, ALoopShorterThanABufferGoesRoundAndNeverEnds) {
  const auto loop = Wave(100, 60, 10);
  Open({{4, Sound(loop, 10)}});
  RunTo(40);
  WriteVar(e, kVarChannelEndAdjust0 + 2, 5000);  // an end adjustment means nothing to a loop
  StartDigitalSound(e, 4, 0, 2, kSoundLoop);
  RunTo(900);
  EXPECT_TRUE(Callbacks().empty());
  EXPECT_EQ(e.sound.slots[2].sound, 4);
  EXPECT_EQ(e.sound.slots[2].timeout, 0);
  const auto out = Recording();
  ExpectSameOutput(out, MixingRule({{2, SampleAt(40), loop, true}}, out.size()));
}

TEST_F(MixerTest, AStoppedSoundFallsSilentAtOnceAndIsReportedCutOff) {
  const auto a = Wave(8000, 100);
  Open({{2, Sound(a, 10)}});
  RunTo(40);
  StartDigitalSound(e, 2, 0, 1, 0);
  RunTo(320);
  StopSound(e, 2);
  EXPECT_THAT(Callbacks(), testing::ElementsAre(SoundCallback{2, 1}));
  EXPECT_EQ(e.sound.slots[1].sound, 0);
  RunTo(900);
  EXPECT_EQ(Callbacks().size(), 1u);  // no second report when its last buffer would have played
  const auto out = Recording();
  ExpectSameOutput(out, MixingRule({{1, SampleAt(40), a, false, SampleAt(320)}}, out.size()));
}

TEST_F(MixerTest, StoppingAChannelStopsThatChannelWhileAnotherPlaysTheSameSound) {
  const auto a = Wave(8000, 60);
  Open({{2, Sound(a, 10)}});
  RunTo(40);
  StartDigitalSound(e, 2, 0, 1, 0);
  RunTo(80);
  StartDigitalSound(e, 2, 0, 2, 0);
  RunTo(320);
  StopSound(e, kChannelSoundBase + 2);
  EXPECT_EQ(e.sound.slots[1].sound, 2);
  EXPECT_EQ(e.sound.slots[2].sound, 0);
  EXPECT_THAT(Callbacks(), testing::ElementsAre(SoundCallback{2, 2}));
  RunTo(1000);
  const auto out = Recording();
  ExpectSameOutput(out, MixingRule({{1, SampleAt(40), a}, {2, SampleAt(80), a, false, SampleAt(320)}}, out.size()));
}

TEST_F(MixerTest, ARestartAfterMinutesOfOnePlayingContinuesWhereTheListenerIs) {
  // Past 2^32 / 11025 milliseconds: the samples heard since the last restart no longer fit 32 bits.
  const auto loop = Wave(1000, 40, 50), b = Wave(2000, 30, 11);
  Open({{4, Sound(loop, 10)}, {3, Sound(b, 10)}});
  RunTo(40);
  StartDigitalSound(e, 4, 0, 0, kSoundLoop);
  RunTo(400040);
  StartDigitalSound(e, 3, 0, 1, 0);
  RunTo(400400);
  const auto out = Recording();
  const auto want = MixingRule({{0, SampleAt(40), loop, true}, {1, SampleAt(400040), b}}, out.size());
  const size_t from = static_cast<size_t>(SampleAt(399000));
  ExpectSameOutput(std::vector<uint8_t>(out.begin() + from, out.end()),
                   std::vector<uint8_t>(want.begin() + from, want.end()));
}

TEST_F(MixerTest, AFifthSoundOverFourBusyChannelsNeedsThePriority) {
  std::map<int32_t, SoundParts> sounds;
  for (int32_t n = 2; n <= 5; ++n) sounds[n] = Sound(Wave(6000, 25 + 3 * n, 29 + 2 * n), 50);
  sounds[6] = Sound(Wave(3000, 40), 10);
  sounds[7] = Sound(Wave(3000, 45, 17), 50);
  Open(sounds);
  for (int32_t n = 2; n <= 5; ++n) {
    RunTo(static_cast<uint32_t>(40 * (n - 1)));
    QueueSound(e, n, 0, n - 2, 255, 0);
    ProcessSoundQueue(e);
  }
  RunTo(240);
  QueueSound(e, 6, 0, 1, 255, 0);  // lower than sound 3's priority: refused, without a report
  ProcessSoundQueue(e);
  EXPECT_EQ(e.sound.slots[1].sound, 3);
  RunTo(280);
  QueueSound(e, 7, 0, 3, 255, 0);  // the same priority as sound 5's: it takes the channel
  ProcessSoundQueue(e);
  EXPECT_EQ(e.sound.slots[3].sound, 7);
  EXPECT_THAT(Callbacks(), testing::ElementsAre(SoundCallback{5, 3}));
  RunTo(1100);
  for (const SoundCallback& c : Callbacks()) EXPECT_NE(c.sound, 6);
  const auto out = Recording();
  ExpectSameOutput(out, MixingRule({{0, SampleAt(40), sounds[2].samples},
                                    {1, SampleAt(80), sounds[3].samples},
                                    {2, SampleAt(120), sounds[4].samples},
                                    {3, SampleAt(160), sounds[5].samples, false, SampleAt(280)},
                                    {3, SampleAt(280), sounds[7].samples}},
                                   out.size()));
}

TEST_F(MixerTest, ASoftStartBeginsWithTheFirstBufferTheDeviceDoesNotHoldYet) {
  const auto a = Wave(9000, 50), b = Wave(2000, 40, 13);
  Open({{2, Sound(a, 10)}, {3, Sound(b, 10)}});
  RunTo(40);
  StartDigitalSound(e, 2, 0, 0, 0);
  RunTo(200);  // inside the first buffer (samples 441 to 2488 of the timeline)
  QueueActorSound(e, 3, 0, -1, 255, kSoundSoftStart);
  ProcessSoundQueue(e);
  RunTo(1200);
  const auto out = Recording();
  ExpectSameOutput(out, MixingRule({{0, SampleAt(40), a}, {1, SampleAt(40) + 2048, b}}, out.size()));
}

TEST_F(MixerTest, InSoftRemixModeANewSoundJoinsBehindTheBufferThatPlaysAfterItsLeadingSilence) {
  const auto a = Wave(9000, 50), b = Wave(2000, 40, 13);
  Open({{2, Sound(a, 10)}, {3, Sound(b, 10)}}, "RampUpSampleCount=0\nNoResetOnMix=1\n");
  RunTo(40);
  StartDigitalSound(e, 2, 0, 0, 0);
  RunTo(200);
  StartDigitalSound(e, 3, 0, 1, 0);
  RunTo(1200);
  const auto out = Recording();
  // Each sound waits 1024 samples; sound 3 starts with the buffer after the one playing (441 to 2488).
  ExpectSameOutput(out, MixingRule({{0, SampleAt(40) + 1024, a}, {1, SampleAt(40) + 2048 + 1024, b}}, out.size()));
}

TEST_F(MixerTest, APauseHoldsTheQueuedSoundAndResumesWhereItStopped) {
  const auto a = Wave(9000, 70);
  Open({{2, Sound(a, 10)}});
  RunTo(40);
  StartDigitalSound(e, 2, 0, 0, 0);
  RunTo(200);
  EXPECT_EQ(PauseMixer(e, 1), 1);
  PauseMixer(e, 1);  // nested
  RunTo(300);
  PauseMixer(e, 0);
  RunTo(400);
  PauseMixer(e, 0);
  RunTo(1400);
  const auto out = Recording();
  const int64_t heard = SampleAt(200) - SampleAt(40);
  const std::vector<uint8_t> rest(a.begin() + heard, a.end());
  ExpectSameOutput(out, MixingRule({{0, SampleAt(40), a, false, SampleAt(200)}, {0, SampleAt(400), rest}}, out.size()));
}

TEST_F(MixerTest, AVolumeRequestIsHeardAtOnceInTheBuffersAlreadyQueued) {
  const auto a = Wave(9000, 100);
  Open({{2, Sound(a, 10)}});
  RunTo(40);
  StartDigitalSound(e, 2, 0, 0, 0);
  RunTo(400);
  QueueSound(e, kChannelSoundBase + 0, 0, 0, 32, kSoundVolumeRequest);
  ProcessSoundQueue(e);
  RunTo(1000);
  const auto out = Recording();
  auto want = MixingRule({{0, SampleAt(40), a}}, out.size());
  // Volume 32: row 4, half the distance from silence, truncated toward it.
  for (int64_t t = SampleAt(400); t < static_cast<int64_t>(want.size()); ++t)
    want[static_cast<size_t>(t)] = static_cast<uint8_t>(4 * (want[static_cast<size_t>(t)] - 128) / 8 + 128);
  ExpectSameOutput(out, want);
}

TEST_F(MixerTest, TheFirstBufferAfterAResetRisesFromSilence) {
  const auto a = Wave(3000, 100);
  Open({{2, Sound(a, 10)}}, "RampUpSampleCount=64\n");
  RunTo(40);
  StartDigitalSound(e, 2, 0, 0, 0);
  RunTo(600);
  const auto out = Recording();
  auto want = MixingRule({{0, SampleAt(40), a}}, out.size());
  for (int32_t k = 0; k < 64; ++k) {
    uint8_t& s = want[static_cast<size_t>(SampleAt(40) + k)];
    s = static_cast<uint8_t>((s - 128) * k / 64 + 128);
  }
  ExpectSameOutput(out, want);
}

TEST_F(MixerTest, NoSoundNoBuffersAndTheRecordingIsSilenceFromTheOpening) {
  Open({});
  RunTo(500);
  EXPECT_EQ(e.mixer.active.count, 0);
  const auto out = Recording();
  EXPECT_EQ(out, std::vector<uint8_t>(static_cast<size_t>(SampleAt(500)), 128));
}

TEST_F(MixerTest, TheDumpWritesTheMixerAndTheSoundManager) {
  Open({{2, Sound(Wave(20000, 10), 7)}}, "RampUpSampleCount=0\nMixerDumpFilename=" + te.dir.file("mixer.dmp") + "\n");
  RunTo(40);
  StartDigitalSound(e, 2, 0, 3, 0);
  RunTo(100);
  DumpMixerState(e);
  const std::string dump = te.dir.read("mixer.dmp");
  EXPECT_THAT(dump, testing::StartsWith("Mixer state dump ------------------------------\n"));
  EXPECT_THAT(dump, testing::HasSubstr("\tWAVEOUT_SAMPLE_SIZE = 2048\n"));
  EXPECT_THAT(dump, testing::HasSubstr("\tnumber           = 3\n\tvolume           = 255\n"));
  EXPECT_THAT(dump, testing::HasSubstr("\t\twh.lpData = 0x"));
  EXPECT_THAT(dump, testing::HasSubstr("   NORMAL  "));
  EXPECT_THAT(dump, testing::HasSubstr("PlaySounds 3, sound 2, channel 0, type 0, priority 7\n"));
  EXPECT_THAT(dump, testing::EndsWith("Done! -----------------------------------------\n"));
}

// By default the dump goes to drive C, the save folder, which the first save
// makes: a player who has not saved yet gets the dump all the same, also
// in a folder of drive C that does not exist yet.
TEST_F(MixerTest, TheDumpMakesTheSaveFolderItGoesTo) {
  Open({});
  RunTo(40);
  for (const char* setting : {"", "c:\\dumps\\sound\\mixer.dmp"}) {
    SCOPED_TRACE(setting);
    std::filesystem::remove_all(te.dir.file("save"));
    if (*setting) PutSetting(e, "MixerDumpFilename", setting);
    DumpMixerState(e);
    const std::string dump = te.dir.read(*setting ? "save/dumps/sound/mixer.dmp" : "save/kzmixer.dmp");
    EXPECT_THAT(dump, testing::StartsWith("Mixer state dump"));
  }
}

}  // namespace
}  // namespace qm
