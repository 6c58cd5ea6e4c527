// --audio-out from the built program: the recording is a whole WAVE file
// however the run ends.
#include <gmock/gmock.h>

#include "sound/sound_fixture.h"
#include "support/run_program.h"

namespace qm {
namespace {

using test::Code;

TEST(Recording, IsCompleteWhenAFatalErrorEndsTheRun) {
  test::TempDir dir;
  Code boot;
  boot.push(2).op("start-sound").u8(232).op("start-sound").u8(255);
  boot.push(30).op("delay");  // half a second of sound
  boot.push(2).op("start-sound").u8(232).push(7).op("start-sound").u8(230).op("start-sound").u8(255);
  boot.op("end-script");
  GameBuilder g = test::ScriptGame({{1, boot}});
  g.SetMax(kMaxSounds, 4);
  g.AddGlob(kGlobSound, 2, SoundBlock(test::Sound(test::Wave(20000, 90), 1)), 1);
  g.Write(dir.path(), "GAME");
  const test::Outcome r =
      test::RunProgramIn(dir.path(), "--headless --game GAME.KZ0 --ini k.ini --frames 500 --audio-out rec/out.wav");
  EXPECT_EQ(r.status, 1);  // no such folder: said at once
  EXPECT_THAT(r.output, testing::HasSubstr("Cannot write the sound recording 'rec/out.wav'"));

  const test::Outcome run =
      test::RunProgramIn(dir.path(), "--headless --game GAME.KZ0 --ini k.ini --frames 500 --audio-out out.wav");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.output, testing::HasSubstr("Illegal channel 7 for sound 2 (channels 0 to 3)"));
  const std::string wav = dir.read("out.wav");
  ASSERT_GT(wav.size(), 44u + 11025u);
  auto le32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(wav[at + static_cast<size_t>(i)]);
    return v;
  };
  EXPECT_EQ(le32(4), wav.size() - 8);
  EXPECT_EQ(le32(40), wav.size() - 44);
  // The sound played until the error: the last half second is not silence.
  const std::string tail = wav.substr(wav.size() - 2000);
  EXPECT_NE(tail.find_first_not_of(static_cast<char>(128)), std::string::npos);
}

}  // namespace
}  // namespace qm
