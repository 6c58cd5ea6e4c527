// Talkie lines: read from the talkie file into sound glob 1, queued on the
// talkie channel, heard as the mixing rule says, and tied to the talk text.
#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "actor/actor_state.h"
#include "actor/costume_writer.h"
#include "game/frame.h"
#include "platform/platform.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "script/arrays.h"
#include "sound/music_fixture.h"
#include "text/charset_fixture.h"
#include "text/text.h"

namespace qm {
namespace {

using test::MixingRule;
using test::Noise;
using test::SampleAt;

class TalkieTest : public test::MusicFixture {
 protected:
  // Two lines of 1 and 2 seconds.
  void OpenLines(const std::string& settings = "RampUpSampleCount=0\n") {
    OpenMusic({}, {}, settings, {}, true, {a, b});
  }
  std::vector<uint8_t> Glob1() {
    const uint8_t* p = GetRawGlobAddr(E(), kGlobSound, kTalkieSound);
    return p ? std::vector<uint8_t>(p, p + GetGlobHeapSize(E(), kGlobSound, kTalkieSound)) : std::vector<uint8_t>{};
  }
  std::vector<uint8_t> a = Noise(11025, 31), b = Noise(22050, 32);
};

TEST_F(TalkieTest, ALineIsQueuedOnTheTalkieChannelAndHeardWhole) {
  OpenLines();
  WriteVar(E(), kVarTalkieChannel, 2);
  PlayTalkieLine(E(), lines[1].offset, lines[1].size);
  EXPECT_EQ(IsTalkiePlaying(E()), 1);
  ASSERT_EQ(E().sound.queueCount, 1);
  EXPECT_EQ(E().sound.queue[0].sound, kTalkieSound);
  EXPECT_EQ(E().sound.queue[0].channel, 2);
  const test::TempDir& d = Dir();
  const std::string file = d.read("GAME.KZ2");
  EXPECT_EQ(Glob1(), std::vector<uint8_t>(file.begin() + lines[1].offset, file.begin() + lines[1].offset + lines[1].size));
  Stream(60);
  ProcessSoundQueue(E());
  EXPECT_EQ(IsTalkiePlaying(E()), 1);
  Stream(3000);
  EXPECT_THAT(Callbacks(), testing::ElementsAre(SoundCallback{kTalkieSound, 2}));
  EXPECT_EQ(IsTalkiePlaying(E()), 0);
  const auto out = Recording();
  EXPECT_EQ(out, MixingRule({{2, SampleAt(60), b}}, out.size()));
}

TEST_F(TalkieTest, LinesThatCannotBeHadQueueNothing) {
  OpenLines();
  // A second line in the same frame replaces the glob but is queued once; variable 51 of -1 means channel 1.
  WriteVar(E(), kVarTalkieChannel, -1);
  PlayTalkieLine(E(), lines[0].offset, lines[0].size);
  PlayTalkieLine(E(), lines[1].offset, lines[1].size);
  EXPECT_EQ(E().sound.queueCount, 1);
  EXPECT_EQ(E().sound.queue[0].channel, 1);
  EXPECT_EQ(static_cast<int32_t>(Glob1().size()), lines[1].size);
  // A token with offset or size 0 and a line while "NoVoice" is set clear the talkie flag.
  StopSound(E(), kTalkieSound);
  for (auto [offset, size, noVoice] : {std::tuple{0, lines[0].size, 0}, std::tuple{lines[0].offset, 0, 0},
                                       std::tuple{lines[0].offset, lines[0].size, 1}}) {
    WriteVar(E(), kVarNoVoice, noVoice);
    PlayTalkieLine(E(), lines[1].offset, lines[1].size);
    PlayTalkieLine(E(), offset, size);
    EXPECT_EQ(IsTalkiePlaying(E()), 0);
    StopSound(E(), kTalkieSound);
    EXPECT_EQ(E().sound.queue[0].sound, 0);
  }
}

// Offsets and sizes come from message text: checked against the file before anything is freed or read.
TEST_F(TalkieTest, ALineOutsideTheTalkieFileIsFatalAndTouchesNothing) {
  OpenLines();
  PlayTalkieLine(E(), lines[0].offset, lines[0].size);
  const auto before = Glob1();
  const int32_t fileSize = static_cast<int32_t>(std::filesystem::file_size(E().settings.dataFiles[2]));
  for (const auto& line : {std::pair{lines[1].offset, lines[1].size + 1}, std::pair{fileSize, 1},
                            std::pair{2000000000, 2000000000}}) {
    const int32_t offset = line.first, size = line.second;
    const std::string m = test::FatalMessage([&] { PlayTalkieLine(E(), offset, size); });
    EXPECT_THAT(m, testing::HasSubstr("talkie file"));
    EXPECT_THAT(m, testing::HasSubstr(std::to_string(offset)));
    EXPECT_EQ(Glob1(), before);
  }
  // A line whose block runs past the size given names sound 1 when it plays.
  PlayTalkieLine(E(), lines[1].offset, lines[1].size - 100);
  EXPECT_THAT(test::FatalMessage([&] { ProcessSoundQueue(E()); }), testing::HasSubstr("Sound 1"));
}

// A line file lives in a folder named after the line, inside the talkie folder, which may have a dot in its name.
TEST_F(TalkieTest, ALineFileIsFoundInItsFolder) {
  OpenLines();
  const Bytes block = test::DigiBlock(a, true);
  std::filesystem::create_directories(Dir().file("voices.v1/intro"));
  Dir().write("voices.v1/intro/intro.tlk", std::string(block.begin(), block.end()));
  PlayTalkieFile(E(), "intro.tlk");
  EXPECT_EQ(IsTalkiePlaying(E()), 0);  // no talkie folder set: nothing
  E().settings.talkiePath = Dir().file("voices.v1") + "/";
  PlayTalkieFile(E(), "intro.tlk");
  EXPECT_EQ(IsTalkiePlaying(E()), 1);
  auto g = Glob1();
  ASSERT_EQ(g.size(), block.size() + 8);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), g.begin()));
  PlayTalkieFile(E(), "missing.tlk");
  EXPECT_EQ(IsTalkiePlaying(E()), 0);
  PlayTalkieFile(E(), "../intro/intro.tlk");
  EXPECT_EQ(IsTalkiePlaying(E()), 0);
}

// A talk line with a talkie token: its text stays while the line plays and goes in the frame the line's
// last samples were heard; stop-talking cuts text and sound at once.
TEST_F(TalkieTest, TheTalkTextLastsAsLongAsItsLine) {
  addToGame = [](GameBuilder& g) {
    std::map<int, test::GlyphPicture> glyphs;
    glyphs['x'] = {0, 0, {"1111"}, {}};
    const Bytes cs = test::MakeCharset(1, 10, {40}, glyphs);
    g.SetMax(kMaxCharsets, 3).AddRawGlob(kGlobCharset, 1, cs, 1, static_cast<int32_t>(cs.size()));
  };
  OpenLines();
  Engine& e = E();
  test::PrepareTextRoom(e);
  WriteVar(e, kVarTextWithSpeech, 1);
  std::memset(GetRawGlobAddr(e, kGlobBuffer, 5) + e.screen.bands[0].scrollOffset, 0x11, 640 * 480);
  WriteVar(e, kVarTalkieChannel, 1);
  SetCurrentCharset(e, 1);
  BeginTextSlot(e, kSlotTalk);
  e.text.slots[kSlotTalk].x = 50;
  e.text.slots[kSlotTalk].y = 60;
  e.text.slots[kSlotTalk].colour = 7;
  e.text.talkActor = 255;
  const auto shown = [&] { return GetRawGlobAddr(e, kGlobBuffer, 1)[e.screen.bands[0].scrollOffset + 640 * 60 + 50] == 7; };

  // "xx": 60 + 2 x 4 = 68 jiffies of text; the line lasts 2 seconds (120 jiffies).
  const std::string token = TalkieToken(lines[1]);
  StartTalk(e, token + "xx");
  EXPECT_TRUE(shown());
  Stream(40);
  ProcessSoundQueue(e);  // the line starts at the end of the frame
  const int64_t lineEnd = SampleAt(40) + static_cast<int64_t>(b.size());
  uint32_t now = 40, gone = 0;
  while (now < 4000 && !gone) {
    now += 20;
    Stream(now);
    SubtractTalkDelay(e, 1);
    ProcessTalk(e);
    if (!shown()) gone = now;
  }
  // Gone in the frame whose service retired the buffer with the line's last sample, not before.
  ASSERT_NE(gone, 0u);
  EXPECT_GE(SampleAt(gone), lineEnd);
  EXPECT_LT(SampleAt(gone - 20), lineEnd + 2048);
  EXPECT_EQ(TalkState(e), kTalkIdle);
  EXPECT_EQ(IsTalkiePlaying(e), 0);

  // Stop-talking: text and sound end at once, the end reported as a cut-off.
  e.sound.callbackCount = 0;
  StartTalk(e, token + "xx");
  ProcessSoundQueue(e);
  Stream(now + 500);
  ASSERT_EQ(IsTalkiePlaying(e), 1);
  StopTalking(e);
  EXPECT_FALSE(shown());
  EXPECT_EQ(IsTalkiePlaying(e), 0);
  EXPECT_EQ(FindPlaySlot(e, kTalkieSound), -1);
  EXPECT_THAT(Callbacks(), testing::ElementsAre(SoundCallback{kTalkieSound, 1}));
}

// However the talkie line's end comes (the mixer reports its last samples played, or it is overdue without
// a device), the talk ends there and then: scripts never see the talk ended but the talker still named.
TEST_F(TalkieTest, TheTalkEndsTheMomentItsLineEnds) {
  for (const bool device : {true, false}) {
    SCOPED_TRACE(device ? "reported by the mixer" : "overdue");
    Reset();
    addToGame = [](GameBuilder& g) {
      std::map<int, test::GlyphPicture> glyphs;
      glyphs['x'] = {0, 0, {"1111"}, {}};
      const Bytes cs = test::MakeCharset(1, 10, {40}, glyphs);
      g.SetMax(kMaxCharsets, 3).AddRawGlob(kGlobCharset, 1, cs, 1, static_cast<int32_t>(cs.size()));
    };
    OpenLines(device ? "RampUpSampleCount=0\n" : "DisableMixerSystem=1\n");
    Engine& e = E();
    test::PrepareTextRoom(e);
    std::memset(GetRawGlobAddr(e, kGlobBuffer, 5) + e.screen.bands[0].scrollOffset, 0x11, 640 * 480);
    WriteVar(e, kVarTextWithSpeech, 1);
    WriteVar(e, kVarTalkieChannel, 1);
    SetCurrentCharset(e, 1);
    Actor& keeper = e.actors.actors[1];
    keeper.room = 1;
    keeper.talkColour = 7;
    BeginTextSlot(e, kSlotTalk);
    e.text.slots[kSlotTalk].x = 50;
    e.text.slots[kSlotTalk].y = 60;
    SetTalkActor(e, 1);
    const auto shown = [&] {
      return GetRawGlobAddr(e, kGlobBuffer, 1)[e.screen.bands[0].scrollOffset + 640 * 60 + 50] == 7;
    };
    StartTalk(e, TalkieToken(lines[0]) + "xx");  // 68 jiffies of text that nobody counts down here
    ProcessSoundQueue(e);
    ASSERT_EQ(FindPlaySlot(e, kTalkieSound), 1);
    ASSERT_TRUE(shown());
    ASSERT_EQ(ReadVar(e, kVarTalkingActor), 1);
    ASSERT_EQ(keeper.talking, 1);
    if (device) {
      // The line lasts a second: its end is reported by one of the services after it.
      for (uint32_t now = 20; now < 3000 && FindPlaySlot(e, kTalkieSound) != -1; now += 20) Stream(now);
    } else {
      e.platform->WaitUntil(e.platform->Milliseconds() + 1000 + 2000 + 1);
      UpdateSounds(e);
    }
    ASSERT_EQ(FindPlaySlot(e, kTalkieSound), -1);
    EXPECT_EQ(TalkState(e), kTalkIdle);
    EXPECT_EQ(ReadVar(e, kVarTalkingActor), 0);
    EXPECT_EQ(keeper.talking, 0);
    EXPECT_FALSE(shown());
    EXPECT_THAT(Callbacks(), testing::ElementsAre(SoundCallback{kTalkieSound, 1}));
  }
}

// The end of the line is reported while the mixer retires a played buffer. Ending the talk there plays the
// talker's talk stop chore, which may load its costume, and a glob load services the mixer: that service,
// within the report, must leave the buffers that the report is retiring alone.
TEST_F(TalkieTest, ALoadAtTheEndOfTheTalkLeavesTheMixersBuffersWhole) {
  constexpr int32_t kCostume = 2;
  addToGame = [](GameBuilder& g) {
    test::CostumeSource c;
    c.stream = test::Stream().Cel(0).bytes();
    test::TestCel cel;
    cel.width = cel.height = 2;
    cel.pixels = {1, 1, 1, 1};
    c.cels.push_back(cel);
    test::AddChore(c, 1, {test::TestLimb{0, 3, 0, 0}});
    g.SetMax(kMaxCostumes, 4).AddGlob(kGlobCostume, kCostume, test::BuildCostume(c), 1);
    const Bytes cs = test::MakeCharset(1, 10, {40}, {{'x', {0, 0, {"1111"}, {}}}});
    g.SetMax(kMaxCharsets, 3).AddRawGlob(kGlobCharset, 1, cs, 1, static_cast<int32_t>(cs.size()));
  };
  OpenLines();
  Engine& e = E();
  test::PrepareTextRoom(e);
  WriteVar(e, kVarTalkieChannel, 1);
  SetCurrentCharset(e, 1);
  Actor& keeper = e.actors.actors[1];
  keeper.room = 1;
  keeper.costume = kCostume;
  keeper.talkStartChore = keeper.talkStopChore = 1;
  BeginTextSlot(e, kSlotTalk);
  e.text.slots[kSlotTalk].noTalkAnim = 1;
  SetTalkActor(e, 1);
  StartTalk(e, TalkieToken(lines[0]) + "xx");
  Stream(40);
  ProcessSoundQueue(e);
  ASSERT_EQ(GetRawGlobAddr(e, kGlobCostume, kCostume), nullptr);  // not loaded: the end of the talk loads it
  for (uint32_t now = 60; now < 3000 && FindPlaySlot(e, kTalkieSound) != -1; now += 20) Stream(now);
  ASSERT_EQ(FindPlaySlot(e, kTalkieSound), -1);
  EXPECT_NE(GetRawGlobAddr(e, kGlobCostume, kCostume), nullptr);
  EXPECT_EQ(ReadVar(e, kVarTalkingActor), 0);
  // Every buffer is on exactly one of the two lists.
  std::set<const SampleNode*> seen;
  for (const NodeList* list : {&e.mixer.active, &e.mixer.available}) {
    int32_t n = 0;
    for (const SampleNode* node = list->head; node && n <= list->count; node = node->next, ++n)
      EXPECT_TRUE(seen.insert(node).second);
    EXPECT_EQ(n, list->count);
  }
  EXPECT_EQ(seen.size(), e.mixer.nodes.size());
  // And the sound goes on as the mixing rule says: a second line, heard whole.
  PlayTalkieLine(e, lines[0].offset, lines[0].size);
  Stream(3000);
  ProcessSoundQueue(e);
  Stream(4500);
  const auto out = Recording();
  EXPECT_EQ(out, MixingRule({{1, SampleAt(40), a}, {1, SampleAt(3000), a}}, out.size()));
}

}  // namespace
}  // namespace qm
