// The sound opcodes drive the sound manager.
#include <gmock/gmock.h>

#include "sound/sound_fixture.h"

namespace qm {
namespace {

using test::Code;
using test::Sound;
using test::Wave;

// Sound fixture whose helpers write start-sound steps and flatten queued requests so that a test
// can compare a whole request at once.
class SoundOpsTest : public test::SoundFixture {
 protected:
  // Returns the same Code, so the comma-chained calls in the tests keep appending to one script in
  // order.
  static Code& Sub(Code& c, uint8_t sub) { return c.op("start-sound").u8(sub); }
  // Reads queue entry i as {sound, offset, channel, volume, flags}; i must be below
  // e.sound.queueCount.
  std::vector<int32_t> Request(int i) {
    const SoundRequest& r = e.sound.queue[i];
    return {r.sound, r.offset, r.channel, r.volume, r.flags};
  }
};

TEST_F(SoundOpsTest, StartSoundBuildsItsRequestOverSeveralExecutions) {
  Code c;
  c.push(5), Sub(c, 232), c.push(2), Sub(c, 230), Sub(c, 245), Sub(c, 255);
  Sub(c, 164), Sub(c, 255);  // the same request again: its flags were cleared by the first end
  c.push(3), Sub(c, 232), c.push(700), Sub(c, 231), c.push(22050), Sub(c, 224), Sub(c, 9), Sub(c, 255);
  c.push(kChannelSoundBase + 1).push(40), Sub(c, 25);
  c.push(3).op("is-sound-running").write(150).push(0).op("is-sound-running").write(151);
  c.push(5).push(19).push(9), Sub(c, 23);  // sound 5 does not play: the write is ignored
  c.push(5).push(19).op("get-sound-variable").write(152);
  c.push(3).op("sound-position").write(153);
  c.push(kChannelSoundBase + 2).op("stop-sound");
  c.op("end-script");
  Open({{5, Sound(Wave(100, 5), 1)}, {3, Sound(Wave(100, 5), 1)}}, "DisableMixerSystem=1\n", {{1, c}});
  WriteVar(e, kVarSoundChannel, 3);
  int32_t args[kScriptArgs] = {};
  StartGlobalScript(e, 1, 0, 0, args);
  // Two requests come from the first two 255 steps, one from the third and one from the volume
  // step (sub-opcode 25).
  ASSERT_EQ(e.sound.queueCount, 4);
  EXPECT_EQ(Request(0), (std::vector<int32_t>{0, 0, 2, 255, kSoundLoop}));  // cancelled by stopping channel 2
  EXPECT_EQ(Request(1), (std::vector<int32_t>{0, 0, 2, 255, kSoundAllowDuplicate}));
  EXPECT_EQ(Request(2), (std::vector<int32_t>{3, 700, 3, 255, kSoundSoftStart}));
  EXPECT_EQ(Request(3), (std::vector<int32_t>{kChannelSoundBase + 1, 0, 0, 40, kSoundVolumeRequest}));
  EXPECT_EQ(ReadVar(e, 150), 3);
  EXPECT_EQ(ReadVar(e, 151), 0);
  EXPECT_EQ(ReadVar(e, 152), 0);
  EXPECT_EQ(ReadVar(e, 153), 0);
  // The volume request's target, kChannelSoundBase + 1, is left as the last sound.
  EXPECT_EQ(ReadVar(e, kVarLastSound), kChannelSoundBase + 1);
}

TEST_F(SoundOpsTest, AppendSoundDataTakesItsTargetThenItsSources) {
  Code c;
  c.push(2).op("append-sound-data").u8(232);
  c.push(3).op("append-sound-data").u8(27);
  c.op("append-sound-data").u8(217);  // back to the ring's start
  c.push(3).op("append-sound-data").u8(27);
  c.op("end-script");
  Open({{2, Sound(std::vector<uint8_t>(6, 128), 1)}, {3, Sound({1, 2, 3, 4}, 1)}}, "DisableMixerSystem=1\n",
       {{1, c}});
  int32_t args[kScriptArgs] = {};
  StartGlobalScript(e, 1, 0, 0, args);
  // Sound 3's four bytes go in, 217 returns the write point to 0, and the second append writes the
  // same four bytes over them: total 4, not 8.
  EXPECT_EQ(e.sound.ringWrite, 4);
  EXPECT_EQ(e.sound.ringTotal, 4);
}

}  // namespace
}  // namespace qm
