// The sound manager: the queue's rules, sound code, overdue sounds, the
// callback script, the ring of appended sound data, and bad sound globs.
#include <gmock/gmock.h>

#include "actor/actors.h"
#include "game/frame.h"
#include "platform/platform.h"
#include "resources/globs.h"
#include "sound/sound_fixture.h"

namespace qm {
namespace {

using test::Code;
using test::FatalMessage;
using test::Sound;
using test::Wave;

class SoundTest : public test::SoundFixture {
 protected:
  int32_t Var(int32_t n) { return ReadVar(e, static_cast<uint32_t>(n)); }
};

// A game of sound globs given as they are, with sound off.
void LoadSounds(test::TestEngine& t, const std::map<int32_t, Bytes>& globs) {
  t.dir.write("kzgames.ini", "[GAME]\nDisableMixerSystem=1\n");
  GameBuilder g = test::ScriptGame({});
  g.SetMax(kMaxSounds, 4);
  for (const auto& [n, glob] : globs) g.AddRawGlob(kGlobSound, n, glob, 1, -1);
  test::LoadGame(t, g);
  ASSERT_EQ(InitMyMixer(*t), 1);
}

// Script 5 keeps its four arguments in globals 150 to 153, adding up the calls in 154.
Code CallbackScript() {
  Code c;
  for (int i = 0; i < 4; ++i) c.op("push-var").u16(0x4000 + i).write(150 + i);
  c.op("inc-var").u16(154);
  return c.op("end-script");
}

TEST_F(SoundTest, TheCallbackScriptRunsBetweenFramesWithTheSoundAndItsChannel) {
  Open({{2, Sound(Wave(600, 50), 5)}}, "RampUpSampleCount=0\n", {{5, CallbackScript()}});
  WriteVar(e, kVarSoundCallbackScript, 5);
  RunTo(40);
  QueueSound(e, 2, 0, 3, 255, 0);
  ProcessSoundQueue(e);
  RunTo(600);
  EXPECT_EQ(Var(154), 0);  // reported, not yet called back: that is the frame loop's, between frames
  RunSoundCallbacks(e);
  EXPECT_EQ(Var(150), 2);
  EXPECT_EQ(Var(151), 3);
  EXPECT_EQ(Var(152), 0);
  EXPECT_EQ(Var(153), 0);
  EXPECT_EQ(Var(154), 1);
  EXPECT_EQ(e.sound.callbackCount, 0);
  RunSoundCallbacks(e);
  EXPECT_EQ(Var(154), 1);
}

TEST_F(SoundTest, WithoutADeviceASoundBecomesOverdueAndStillCallsBack) {
  Open({{2, Sound(Wave(11025, 50), 5)}}, "DisableMixerSystem=1\n", {{5, CallbackScript()}});
  WriteVar(e, kVarSoundCallbackScript, 5);
  EXPECT_EQ(e.mixer.device, nullptr);
  QueueSound(e, 2, 0, 1, 255, 0);
  ProcessSoundQueue(e);
  EXPECT_EQ(e.sound.slots[1].timeout, 1000 + 2000);
  e.platform->WaitUntil(e.platform->Milliseconds() + 3000);
  UpdateSounds(e);
  EXPECT_EQ(e.sound.slots[1].sound, 2);  // not beyond its timeout yet
  e.platform->WaitUntil(e.platform->Milliseconds() + 1);
  UpdateSounds(e);
  EXPECT_EQ(e.sound.slots[1].sound, 0);
  EXPECT_EQ(e.sound.timeoutCount, 1);
  RunSoundCallbacks(e);
  EXPECT_EQ(Var(150), 2);
  EXPECT_EQ(Var(151), 1);
}

TEST_F(SoundTest, ALongSoundsTimeoutDoesNotWrap) {
  // 2,200,000 samples: their count times 1000 is past what 32 bits hold.
  Open({{2, Sound(std::vector<uint8_t>(2200000, 128), 1)}}, "DisableMixerSystem=1\n", {}, 3 << 20);
  StartDigitalSound(e, 2, 0, 0, 0);
  EXPECT_EQ(e.sound.slots[0].timeout, 2200000 * 1000ll / 11025 + 2000);
}

TEST_F(SoundTest, TheQueueDropsDuplicatesAndTheEleventhRequest) {
  Open({{2, Sound(Wave(100, 5), 1)}}, "DisableMixerSystem=1\n");
  QueueSound(e, 2, 0, -1, 255, 0);
  QueueSound(e, 2, 0, 0, 255, 0);  // already queued
  EXPECT_EQ(e.sound.queueCount, 1);
  EXPECT_EQ(e.sound.queue[0].channel, 1);  // channel -1 is channel 1
  for (int i = 0; i < 12; ++i) QueueSound(e, 2, 0, 0, 255, kSoundAllowDuplicate);
  EXPECT_EQ(e.sound.queueCount, kSoundQueueSize);
  EXPECT_EQ(Var(kVarLastSound), 2);
  // A channel's request counts as running on that channel; stopping the channel cancels it.
  EXPECT_EQ(IsSoundRunning(e, kChannelSoundBase + 1), 2);
  EXPECT_EQ(IsSoundRunning(e, 0), 0);
  StopSound(e, kChannelSoundBase + 1);
  EXPECT_EQ(e.sound.queue[0].sound, 0);
  EXPECT_EQ(e.sound.queue[1].sound, 2);
}

TEST_F(SoundTest, ACostumesSoundEventsQueueTheirSoundsOnChannelOne) {
  Open({{2, Sound(Wave(100, 5), 1)}}, "DisableMixerSystem=1\n");
  QueueAnimEvent(e, 3, 1, 2, 0);  // a sound
  QueueAnimEvent(e, 9, 1, 2, 0);  // a soft-started sound; the newest event goes first
  ProcessAnimEvents(e);
  ASSERT_EQ(e.sound.queueCount, 1);  // the second request for sound 2 in one frame is dropped
  const SoundRequest& r = e.sound.queue[0];
  EXPECT_EQ((std::vector<int32_t>{r.sound, r.offset, r.channel, r.volume, r.flags}),
            (std::vector<int32_t>{2, 0, 1, 255, kSoundSoftStart}));
  QueueAnimEvent(e, 3, 1, 1, 0);
  EXPECT_THAT(FatalMessage([&] { ProcessAnimEvents(e); }), testing::EndsWith("Illegal sound 1 started by actor 1"));
}

TEST_F(SoundTest, StartsKeepTheTalkieLineAndTheirOffsetWithinTheSound) {
  SoundParts talk = Sound(Wave(500, 5), 0);
  talk.talk = true;
  Open({{1, talk}, {2, Sound(Wave(1000, 5), 255)}}, "DisableMixerSystem=1\n");
  EXPECT_EQ(StartDigitalSound(e, 1, 0, 0, 0), 1);
  EXPECT_EQ(StartDigitalSound(e, 2, 0, 0, 0), 0);  // the talkie line is never cut off
  EXPECT_EQ(StartDigitalSound(e, 1, 0, 0, 0), 1);  // but it restarts itself
  EXPECT_EQ(StartDigitalSound(e, 2, 1000, 1, 0), 1);  // an offset at the end plays from the start
  EXPECT_EQ(e.sound.slots[1].timeout, 1000 * 1000 / 11025 + 2000);
  EXPECT_EQ(StartDigitalSound(e, 2, -5, 2, 0), 1);  // and so does one before it
  EXPECT_EQ(e.sound.slots[2].timeout, 1000 * 1000 / 11025 + 2000);
  EXPECT_EQ(StartDigitalSound(e, 2, 600, 3, 0), 1);
  EXPECT_EQ(e.sound.slots[3].timeout, 400 * 1000 / 11025 + 2000);
}

TEST_F(SoundTest, CodeDueWithinTheLookAheadRunsInTheFirstFrame) {
  Open({{2, Sound(Wave(1000, 5), 1, SoundCodeWriter().Record(50).Op(16, {4}).End())}}, "DisableMixerSystem=1\n");
  WriteVar(e, kVarSoundLookAhead, 100);
  StartDigitalSound(e, 2, 0, 0, 0);
  UpdateSounds(e);
  EXPECT_EQ(GetSoundVariable(e, 2, 19), 4);
  EXPECT_EQ(e.sound.slots[0].codeOffset, -1);
}

// A first record of size 0 still runs (when due), and then the code is finished: records after it never run.
// A list that is only its terminator runs nothing.
TEST_F(SoundTest, AFirstRecordOfSizeZeroRunsThenTheCodeIsFinished) {
  const Bytes sizeZero = {0, 0, 0, 0, 0, 0,  // size 0, due at sample 0
                          1, 0, 0x00, 0x01, 5, 0,  // variable 19 = 5
                          0, 0};
  Bytes code = sizeZero;
  const Bytes after = SoundCodeWriter().Record(0).Op(32, {3, 9}).End();
  code.insert(code.end(), after.begin(), after.end());
  struct Case {
    Bytes code;
    int32_t mouth;
  };
  for (const Case& c : {Case{code, 5}, Case{Bytes{0, 0}, 0}}) {
    test::TestEngine t{256};
    LoadSounds(t, {{2, SoundBlock(Sound(Wave(1000, 5), 1, c.code))}});
    ASSERT_EQ(StartDigitalSound(*t, 2, 0, 0, 0), 1);
    t->platform->WaitUntil(t->platform->Milliseconds() + 20);
    UpdateSounds(*t);
    EXPECT_EQ(GetSoundVariable(*t, 2, 19), c.mouth);
    EXPECT_EQ(GetSoundVariable(*t, 2, 3), 0);
    EXPECT_EQ(t->sound.slots[0].codeOffset, -1);
  }
}

TEST_F(SoundTest, TwentyEndsBetweenTwoServicesAreFatal) {
  Open({}, "DisableMixerSystem=1\n");
  for (int i = 0; i < kSoundCallbacks - 1; ++i) SoundChannelDone(e, 2, i % 4);
  EXPECT_THAT(FatalMessage([&] { SoundChannelDone(e, 2, 0); }),
              testing::EndsWith("Too many sound callbacks 20 (max 20)"));
}

TEST_F(SoundTest, ChannelsOutsideZeroToThreeAreFatalOnEveryPath) {
  Open({{2, Sound(Wave(100, 5), 1)}}, "DisableMixerSystem=1\n");
  const std::string want = "Illegal channel 4 for sound 2 (channels 0 to 3)";
  EXPECT_THAT(FatalMessage([&] { QueueSound(e, 2, 0, 4, 255, 0); }), testing::HasSubstr(want));
  EXPECT_THAT(FatalMessage([&] { QueueSound(e, 2, 0, 4, 255, kSoundImmediate); }), testing::HasSubstr(want));
  EXPECT_THAT(FatalMessage([&] { QueueSound(e, 2, 0, -1, 255, kSoundImmediate); }),
              testing::HasSubstr("Illegal channel -1 for sound 2"));
  EXPECT_EQ(e.sound.queueCount, 0);
  // Past the four channels, 10000 + k is a sound number like any other: nothing plays it.
  EXPECT_EQ(IsSoundRunning(e, kChannelSoundBase + 7), 0);
  StopSound(e, kChannelSoundBase + 7);
}

TEST_F(SoundTest, SoundCodeSetsTheVariablesWhenItsRecordsAreDue) {
  Bytes code = SoundCodeWriter()
                   .Record(0)
                   .Op(16, {7})            // the mouth: variable 19 = 7
                   .Op(32, {3, 1000})      // v3 = 1000
                   .Op(56, {3, 1001})      // v3 = -1
                   .Op(64, {3, 65535})     // v3 = -65535
                   .Op(96, {4})            // v4 = 1
                   .Op(32, {7, 65535})     // v7 = 65535
                   .Op(64, {7, 65535})     // v7 = 65535 * 65535, wrapped at 32 bits
                   .Op(64, {7, 7}, 2)      // v7 = v7 * v7, wrapped
                   .Record(2205)           // 200 ms in
                   .Op(32, {5, 4}, 2)      // v5 = v4
                   .Op(48, {5, 10})        // v5 = 11
                   .Op(80, {3, 5}, 2)      // v3 = -65535 / 11 = -5957
                   .Op(104, {19})
                   .End();
  Open({{2, Sound(Wave(22050, 5), 1, code)}}, "DisableMixerSystem=1\n");
  EXPECT_EQ(GetSoundVariable(e, -1, 19), 0);  // no code ran yet: no current variables, read as 0
  QueueSound(e, 2, 0, 2, 255, 0);
  ProcessSoundQueue(e);
  EXPECT_EQ(SoundHasCode(e, 2), 1);
  UpdateSounds(e);  // nothing is due before the sound has played a sample
  EXPECT_EQ(GetSoundVariable(e, 2, 19), 0);
  e.platform->WaitUntil(e.platform->Milliseconds() + 20);
  UpdateSounds(e);
  EXPECT_EQ(GetSoundVariable(e, 2, 19), 7);
  EXPECT_EQ(GetSoundVariable(e, -1, 3), -65535);
  const uint32_t square = 65535u * 65535u;
  EXPECT_EQ(GetSoundVariable(e, 2, 7), static_cast<int32_t>(square * square));
  EXPECT_EQ(GetSoundVariable(e, 2, 5), 0);
  e.platform->WaitUntil(e.platform->Milliseconds() + 180);
  UpdateSounds(e);
  EXPECT_EQ(GetSoundVariable(e, 2, 5), 0);  // due at sample 2205: not below the limit yet
  e.platform->WaitUntil(e.platform->Milliseconds() + 1);
  UpdateSounds(e);
  EXPECT_EQ(GetSoundVariable(e, 2, 5), 11);
  EXPECT_EQ(GetSoundVariable(e, 2, 3), -5957);
  EXPECT_EQ(GetSoundVariable(e, 2, 19), 6);
  EXPECT_EQ(e.sound.slots[2].codeOffset, -1);
  EXPECT_EQ(GetSoundPosition(e, 2), 201 * 11025 / 1000);
  SetSoundVariable(e, -1, 0, 42);
  EXPECT_EQ(GetSoundVariable(e, 2, 0), 42);
  EXPECT_EQ(GetSoundVariable(e, 3, 0), 0);  // not playing
  EXPECT_THAT(FatalMessage([&] { GetSoundVariable(e, 3, 26); }), testing::EndsWith("Illegal sound 3 variable 26"));
}

TEST_F(SoundTest, BadSoundCodeIsFatalNamingTheSound) {
  struct Case {
    Bytes code;
    const char* message;
  };
  const Case cases[] = {
      {SoundCodeWriter().Record(0).Op(80, {1, 0}).End(), "Sound 2 code divides by zero"},
      {SoundCodeWriter().Record(0).Op(112, {1}).End(), "Illegal sound 2 opcode 112"},
      {SoundCodeWriter().Record(0).Op(96, {26}).End(), "Illegal sound -1 variable 26"},
      {Bytes{40, 0, 0, 0, 0, 0, 1, 0}, "Sound 2 code record at 32 has size 40, past its block"},
      {Bytes{10, 0, 0, 0, 0, 0, 1, 0, 0x00, 0x02}, "Sound 2 code runs past its record"},
      {Bytes{8, 0, 0, 0, 0, 0, 0, 0}, "Sound 2 code runs past its block"},  // no terminating record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    test::TestEngine t{256};
    LoadSounds(t, {{2, SoundBlock(Sound(Wave(100, 5), 1, c.code))}});
    StartDigitalSound(*t, 2, 0, 0, 0);
    t->platform->WaitUntil(t->platform->Milliseconds() + 20);
    EXPECT_THAT(FatalMessage([&] { UpdateSounds(*t); }), testing::HasSubstr(c.message));
  }
}

TEST_F(SoundTest, BadSoundGlobsAreFatalNamingTheSound) {
  auto soun = [](Bytes digi) {
    digi.insert(digi.end(), 8, 0);
    return MakeBlock(ID_SOUN, digi);
  };
  const Bytes hshd = MakeBlock(ID_HSHD, Bytes(8, 0));
  Bytes longSdat = MakeBlock(ID_SDAT, Bytes(10, 128));
  longSdat[7] = 200;  // says 200 bytes
  struct Case {
    Bytes glob;
    const char* message;
  };
  const Case cases[] = {
      {soun(MakeContainer(ID_DIGI, {hshd, longSdat})), "Sound 2: block 'SDAT' at 24 runs past the sound"},
      {soun(MakeContainer(ID_DIGI, {MakeBlock(ID_SDAT, Bytes(10, 128)), hshd})),
       "Sound 2 must begin with an HSHD block of 8 bytes"},
      {soun(MakeContainer(ID_DIGI, {MakeBlock(ID_HSHD, Bytes(4, 0)), MakeBlock(ID_SDAT, Bytes(10, 128))})),
       "Sound 2 must begin with an HSHD block of 8 bytes"},
      {soun(MakeContainer(ID_DIGI, {hshd})), "Can't find SDAT in sound 2"},
      {soun(MakeContainer(ID_SCRP, {hshd, MakeBlock(ID_SDAT, Bytes(10, 128))})), "Illegal sound 2 type SCRP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    test::TestEngine t{256};
    LoadSounds(t, {{2, c.glob}});
    QueueSound(*t, 2, 0, 0, 255, 0);
    EXPECT_THAT(FatalMessage([&] { ProcessSoundQueue(*t); }), testing::HasSubstr(c.message));
  }
}

TEST_F(SoundTest, AppendedDataFillsTheRingAndWrapsWhenItFillsTheRoomLeft) {
  Open({{2, Sound(std::vector<uint8_t>(10, 128), 1)}, {3, Sound({1, 2, 3, 4}, 1)}, {4, Sound({5, 6, 7, 8, 9, 10}, 1)}},
       "DisableMixerSystem=1\n");
  AppendSoundData(e, 2, 3);
  AppendSoundData(e, 2, 4);  // exactly the room left: the write position wraps to 0
  EXPECT_EQ(e.sound.ringWrite, 0);
  AppendSoundData(e, 2, 3);
  const uint8_t* g = GetGlobAddr(e, kGlobSound, 2);
  const SoundLayout l = ReadSoundLayout(e, 2, g, GetGlobHeapSize(e, kGlobSound, 2));
  EXPECT_EQ(std::vector<uint8_t>(g + l.samples, g + l.samples + 10),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(e.sound.ringWrite, 4);
  EXPECT_EQ(e.sound.ringTotal, 14);
  EXPECT_THAT(FatalMessage([&] { AppendSoundData(e, 3, 2); }),
              testing::HasSubstr("Sound 2 of 10 samples does not fit the ring of sound 3 (4 samples)"));
}

}  // namespace
}  // namespace qm
