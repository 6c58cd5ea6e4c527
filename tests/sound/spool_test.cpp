// Streamed music against the mixing rule: a spooled sound read from the music
// file through the ring must come out of the virtual device byte for byte,
// however long it is, and every read shortfall must stop the game instead of
// playing stale ring data.
#include <gmock/gmock.h>

#include <filesystem>

#include "packer/voice_files.h"
#include "platform/files.h"
#include "resources/globs.h"
#include "sound/music_fixture.h"
#include "sound/spool.h"
#include "sound/talkie.h"

namespace qm {
namespace {

using test::MixingRule;
using test::Noise;
using test::SampleAt;
using test::Sound;
using test::Voice;
using test::Wave;

class SpoolTest : public test::MusicFixture {};

using test::ExpectSameOutput;

// Longer than the whole ring, with 2, 3 and 4 chunks of 64 KB (and the settings clamped to 2..16).
TEST_F(SpoolTest, ASoundLongerThanTheRingComesOutExactly) {
  for (const auto& [setting, chunks] : std::vector<std::pair<int, int>>{{1, 2}, {3, 3}, {4, 4}}) {
    SCOPED_TRACE("MusicBufferCacheElements=" + std::to_string(setting));
    Reset();
    const auto music = Noise(static_cast<size_t>(chunks) * 65536 * 2 + 12345, 7);
    OpenMusic({}, {{100, music}}, "RampUpSampleCount=0\nMusicBufferCacheElements=" + std::to_string(setting) + "\n");
    EXPECT_EQ(SpoolBufferSize(E()), chunks * 65536);
    Stream(40);
    ASSERT_EQ(StartSpoolingSound(E(), 100, 0, 2), 0);
    EXPECT_EQ(GetSoundLength(E(), 100), static_cast<int32_t>(music.size()));
    const uint32_t end = 40 + static_cast<uint32_t>(music.size() * 1000 / 11025) + 500;
    Stream(end);
    EXPECT_THAT(Callbacks(), testing::ElementsAre(SoundCallback{100, 2}));
    EXPECT_EQ(E().sound.slots[2].sound, 0);
    const auto out = Recording();
    ExpectSameOutput(out, MixingRule({{2, SampleAt(40), music}}, out.size()));
  }
}

// The same run twice gives the same recording; with no idle time at all the immediate reads keep it whole.
TEST_F(SpoolTest, EveryRunStreamsAlikeAndImmediateReadsAloneSuffice) {
  const auto music = Noise(400000, 3);
  std::vector<uint8_t> first;
  for (int budget : {10, 0}) {
    Reset();
    OpenMusic({}, {{100, music}});
    Stream(20, budget);
    ASSERT_EQ(StartSpoolingSound(E(), 100, 0, 0), 0);
    Stream(38000, budget);
    const auto out = Recording();
    ExpectSameOutput(out, MixingRule({{0, SampleAt(20), music}}, out.size()));
    if (first.empty()) first = out;
    else EXPECT_EQ(out, first);
  }
}

// Two spooled sounds of one music file on two channels, and a digital sound beside them: each
// stream reads its own place in the shared file.
TEST_F(SpoolTest, TwoStreamsShareTheMusicFileHandle) {
  const auto a = Noise(300000, 11), b = Noise(250000, 12);
  const auto fx = Wave(5000, 40);
  OpenMusic({{2, Sound(fx, 10)}}, {{100, a}, {101, b}});
  // Starts at odd milliseconds: each restart of the output leaves the streams where the listener is.
  Stream(41);
  ASSERT_EQ(StartSpoolingSound(E(), 100, 0, 0), 0);
  Stream(1013);
  ASSERT_EQ(StartSpoolingSound(E(), 101, 0, 1), 0);
  Stream(3007);
  StartDigitalSound(E(), 2, 0, 3, 0);
  Stream(30000);
  const auto out = Recording();
  const std::vector<Voice> voices{{0, SampleAt(41), a}, {1, SampleAt(1013), b}, {3, SampleAt(3007), fx}};
  ExpectSameOutput(out, MixingRule(voices, out.size()));
}

// A sound in a file of its own gets its own handle: the music file's sounds still play from the music file.
TEST_F(SpoolTest, ASoundInItsOwnFileLeavesTheMusicFileAlone) {
  const auto own = Noise(150000, 21), kept = Noise(150000, 22);
  std::vector<test::SpooledFile> files{{200, test::DigiBlock(own), "own.mus"}};
  OpenMusic({}, {{100, kept}}, "RampUpSampleCount=0\n", files);
  Stream(40);
  ASSERT_EQ(StartSpoolingSound(E(), 200, 0, 0), 0);
  Stream(500);
  ASSERT_EQ(StartSpoolingSound(E(), 100, 0, 1), 0);
  Stream(16000);
  const auto out = Recording();
  ExpectSameOutput(out, MixingRule({{0, SampleAt(40), own}, {1, SampleAt(500), kept}}, out.size()));
}

// A start on a busy channel stops that channel, not the first slot that plays the same sound.
TEST_F(SpoolTest, AStartOnABusyChannelStopsThatChannel) {
  const auto fx = Wave(60000, 50);
  OpenMusic({{2, Sound(fx, 10)}}, {{100, Noise(90000, 5)}});
  Stream(40);
  StartDigitalSound(E(), 2, 0, 0, 0);
  StartDigitalSound(E(), 2, 0, 2, 0);
  Stream(200);
  ASSERT_EQ(StartSpoolingSound(E(), 100, 0, 2), 0);
  EXPECT_EQ(E().sound.slots[0].sound, 2);
  EXPECT_EQ(E().sound.slots[2].sound, 100);
  EXPECT_THAT(Callbacks(), testing::ElementsAre(SoundCallback{2, 2}));
  // A sound missing from the table starts nothing.
  EXPECT_EQ(StartSpoolingSound(E(), 150, 0, 1), -1);
  EXPECT_EQ(E().sound.slots[1].sound, 0);
}

// Without a device nothing streams: the start fails (variable 8 = -1) and the slot stays free.
TEST_F(SpoolTest, AStartThatCannotStreamLeavesTheSlotFree) {
  OpenMusic({}, {{100, Noise(90000, 5)}}, "RampUpSampleCount=0\n", {}, false);
  QueueSound(E(), 100, 0, 1, 255, 0);
  ProcessSoundQueue(E());
  EXPECT_EQ(ReadVar(E(), kVarOperationResult), -1);
  EXPECT_EQ(E().sound.slots[1].sound, 0);
  EXPECT_EQ(IsSoundRunning(E(), 100), 0);
}

// A ring filled to one byte short of the chunk being played takes exactly that one byte.
TEST_F(SpoolTest, AOneByteFillStaysInPlace) {
  const auto music = Noise(600000, 9);
  OpenMusic({}, {{100, music}});
  ASSERT_EQ(StartSpoolingSound(E(), 100, 0, 0), 0);
  MixChannel& c = E().mixer.channels[0];
  const int32_t size = SpoolBufferSize(E());
  ASSERT_EQ(c.nextReadPosition % 65536, c.nextReadPosition);  // still in the first chunk
  c.sdNextFileReadPos = size - 2;
  c.flags &= ~kChannelPrimed;
  uint8_t* ring = GetRawGlobAddr(E(), kGlobSpoolBuffer, 1);
  std::fill(ring, ring + size, uint8_t{0xEE});
  ASSERT_EQ(FillSpoolBuffers(E()), 1);
  EXPECT_EQ(c.sdNextFileReadPos, size - 1);
  EXPECT_EQ(ring[size - 2], music[static_cast<size_t>(size - 2)]);
  EXPECT_EQ(std::count(ring, ring + size, uint8_t{0xEE}), size - 1);
}

// Reads that come up short stop the game with the read's numbers: a music file cut after the start.
TEST_F(SpoolTest, AShortReadIsFatalNeverStaleMusic) {
  const auto music = Noise(400000, 4);
  OpenMusic({}, {{100, music}});
  Stream(20);
  ASSERT_EQ(StartSpoolingSound(E(), 100, 0, 0), 0);
  std::filesystem::resize_file(E().settings.dataFiles[4], 100000);
  const std::string m = test::FatalMessage([&] { Stream(20000); });
  EXPECT_THAT(m, testing::HasSubstr("Music read failure "));
  EXPECT_THAT(m, testing::HasSubstr(" wanted "));
}

// Spooled sounds whose blocks are wrong or whose samples pass the file's end are refused at the start.
TEST_F(SpoolTest, BadSpooledSoundsAreRefusedAtTheStart) {
  struct Case {
    const char* what;
    Bytes digi;
    const char* message;
  };
  Bytes tooLong = test::DigiBlock(Noise(1000, 1));
  const size_t sdat = tooLong.size() - 1008;
  WriteBE32(tooLong.data() + sdat + 4, 900000);  // the samples claim to run past the file
  Bytes noHeader = MakeContainer(ID_DIGI, {MakeBlock(ID_SDAT, Bytes(100, 128))});
  Bytes bigCode = MakeContainer(ID_DIGI, {MakeBlock(ID_HSHD, Bytes(8, 0)), MakeBlock(ID_SBNG, Bytes(3000, 0)),
                                          MakeBlock(ID_SDAT, Bytes(100, 128))});
  for (const Case& c : {Case{"samples past the end", tooLong, "Illegal spooling sound 100"},
                        Case{"no HSHD", noHeader, "Illegal spooling sound 100"},
                        Case{"code too large", bigCode, "Spooling sound 100 code too large"}}) {
    SCOPED_TRACE(c.what);
    Reset();
    OpenMusic({}, {}, "RampUpSampleCount=0\n", {{100, c.digi, ""}});
    EXPECT_THAT(test::FatalMessage([&] { StartSpoolingSound(E(), 100, 0, 0); }), testing::EndsWith(c.message));
  }
}

// The table is read as far as it goes: a wrong entry or the file's end stops it, keeping what was read.
TEST_F(SpoolTest, TheMusicTableKeepsTheEntriesBeforeABadOne) {
  OpenMusic({}, {{100, Noise(70000, 1)}, {101, Noise(80000, 2)}, {102, Noise(90000, 3)}});
  EXPECT_EQ(GetSoundLength(E(), 101), 80000);
  const std::string path = E().settings.dataFiles[4];
  std::string file = Dir().read("GAME.KZ4");
  // The third entry's identifier spoilt, and the count made huge.
  const size_t third = file.find("SGEN", file.find("SGEN", file.find("SGEN") + 1) + 1);
  file[third] = 'X';
  WriteLE32(reinterpret_cast<uint8_t*>(&file[16]), 0xFFFFFFFFu);
  Dir().write("GAME.KZ4", file);
  InitSpoolingMusic(E());
  ASSERT_EQ(E().sound.voice.music.size(), 2u);
  EXPECT_EQ(GetSoundLength(E(), 101), 80000);
  EXPECT_EQ(GetSoundLength(E(), 102), 0);
  // The entries kept still stream from the music file.
  Stream(20);
  ASSERT_EQ(StartSpoolingSound(E(), 100, 0, 0), 0);
  Stream(7000);
  // A file without "SONG", or cut inside its table, gives what it has.
  Dir().write("GAME.KZ4", "JUNKJUNKJUNK");
  InitSpoolingMusic(E());
  EXPECT_TRUE(E().sound.voice.music.empty());
  EXPECT_EQ(GetSoundLength(E(), 100), 0);
  Dir().write("GAME.KZ4", file.substr(0, 60));
  InitSpoolingMusic(E());
  EXPECT_EQ(E().sound.voice.music.size(), 1u);
}

// A streaming channel keeps its ring in use whatever its sound's number (not only from 4000 on).
TEST_F(SpoolTest, TheRingOfAStreamingChannelIsInUse) {
  OpenMusic({}, {{100, Noise(300000, 6)}});
  EXPECT_EQ(IsGlobInUse(E(), kGlobSpoolBuffer, 4), 0);
  ASSERT_EQ(StartSpoolingSound(E(), 100, 0, 3), 0);  // channel 3: ring number 4
  EXPECT_NE(IsGlobInUse(E(), kGlobSpoolBuffer, 4), 0);
  EXPECT_EQ(IsGlobInUse(E(), kGlobSpoolBuffer, 1), 0);
  Stream(2000);
  EXPECT_EQ(GetRawGlobAddr(E(), kGlobSpoolBuffer, 4) != nullptr, true);
}

// Before a blocking load the queue is filled no further than the ring holds less 16 KB.
TEST_F(SpoolTest, PrequeueingStopsShortOfTheLoadedMusic) {
  OpenMusic({}, {{100, Noise(500000, 8)}});
  ASSERT_EQ(StartSpoolingSound(E(), 100, 0, 0), 0);
  Stream(100);
  const MixChannel& c = E().mixer.channels[0];
  const int64_t ahead = int64_t{c.sdNextFileReadPos} - c.nextReadPosition;
  const int32_t before = E().mixer.active.count;
  const int32_t target = E().mixer.activeTarget;
  PrequeueBeforeLoad(E());
  const int64_t room = (ahead - 16384) / E().mixer.sampleSize;
  EXPECT_EQ(E().mixer.active.count, std::max<int64_t>(before, std::min<int64_t>(room, E().mixer.maxSamples - 1)));
  EXPECT_EQ(E().mixer.activeTarget, target);
}

}  // namespace
}  // namespace qm
