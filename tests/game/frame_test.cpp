/*
 * Tests of the engine's program run and of single frames. Whole programs run through RunGuarded,
 * or through StartGuarded then StepGuarded as a caller-driven loop. Each one checks the exit
 * status, frame count, written settings and platform calls. Test platforms built on
 * ForwardingPlatform override one or two calls to answer, refuse or count. Each is moved into the
 * engine's platform before the run, and a raw pointer is kept for the checks. The FrameTest
 * fixture loads a small game and starts room 3, so RunFrame, ProcessInput and the variable helpers
 * work on a game already in play.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "game/frame.h"
#include "platform/settings.h"
#include "platform/video.h"
#include "platform/window.h"
#include "resources/heap.h"
#include "room/drawing.h"
#include "support/game_fixture.h"
#include "support/forwarding_platform.h"
#include "support/test_engine.h"
#include "world/room_change.h"
#include "world/view.h"

namespace qm {
namespace {

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The headless platform with typed answers for the input box (nullopt: Cancel).
class AnsweringPlatform final : public test::ForwardingPlatform {
 public:
  explicit AnsweringPlatform(std::deque<std::optional<std::string>> answers) : answers_(std::move(answers)) {}
  std::vector<std::string> prompts;

  // Records every prompt, then hands out the next queued answer; an exhausted queue returns false,
  // and a nullopt answer leaves text untouched and returns false, both as Cancel.
  bool InputText(const std::string&, const std::string& prompt, std::string& text) override {
    prompts.push_back(prompt);
    if (answers_.empty()) return false;
    const std::optional<std::string> a = answers_.front();
    answers_.pop_front();
    if (a) text = *a;
    return a.has_value();
  }

 private:
  std::deque<std::optional<std::string>> answers_;
};

// Each test gets a fresh engine with room 3 loaded and entered, so frames, input and variables
// start from the same state.
class FrameTest : public ::testing::Test {
 protected:
  // In a room, RunFrame returns after one frame.
  void SetUp() override {
    GameBuilder g = test::SmallGame();
    // 200 globals, so the variable numbers the tests read and write exist.
    g.SetMax(kMaxGlobalVars, 200);
    g.AddGlob(kGlobRoom, 3, test::TestRoom({}));
    g.AddGlob(kGlobRoomImage, 3, test::TestRoomImage());
    test::LoadGame(te, g);
    // Entering room 3 at 0,0 is what lets RunFrame return after a single frame.
    StartRoom(e, 3, 0, 0);
  }
  int32_t Var(int32_t n) { return ReadVar(e, static_cast<uint32_t>(n)); }
  void Set(int32_t n, int32_t v) { WriteVar(e, static_cast<uint32_t>(n), v); }
  // Lets ms of the platform's clock pass, so the next frame sees that much elapsed time.
  void Pass(uint32_t ms) { e.platform->WaitUntil(e.platform->Milliseconds() + ms); }
  // Pushes every key, processes input once and checks the queue was emptied whatever its length,
  // returning the one input event the frame got.
  int32_t Deliver(std::initializer_list<int32_t> keys) {
    for (int32_t k : keys) PushKey(e, k);
    ProcessInput(e);
    EXPECT_EQ(e.input.keyCount, 0);
    return e.frame.inputEvent;
  }

  // Declared before e, which binds to the engine inside te and so must be initialized after it.
  test::TestEngine te{0};
  Engine& e = *te;
};

TEST(Program, RunsTheFramesAskedForAndEndsWithStatusZero) {
  LaunchOptions launch;
  launch.frames = 5;
  test::TestEngine te(0, launch);
  te->launch.gamePath = te.dir.file("GAME.KZ0");
  test::WriteGame(te, test::SmallGame());
  // A five-frame run ends with status 0, five passes, the platform shut down, and the settings
  // file written with a play count of 1.
  EXPECT_EQ(RunGuarded(*te), 0);
  EXPECT_EQ(te->frame.framePasses, 5);
  EXPECT_TRUE(te->frame.platformShutDown);
  const IniFile ini = IniFile::Load(te.dir.file("kzgames.ini"));
  EXPECT_EQ(ini.Get("GAME", "PCount"), "1");
  EXPECT_EQ(ini.Get("MyComputer", "LastVideoSpeedResult"), "100");
}

TEST(Program, ThePlaytestExitFileKeepsTheGameFromStarting) {
  LaunchOptions launch;
  launch.frames = 5;
  test::TestEngine te(0, launch);
  te->launch.gamePath = te.dir.file("GAME.KZ0");
  // The mere presence of this file, even empty, makes the run print a warning and stop before any
  // frame or settings write.
  te.dir.write("diedie.die", "");
  CaptureStderr();
  EXPECT_EQ(RunGuarded(*te), 0);
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("The game is going to exit in a few seconds"));
  EXPECT_EQ(te->frame.framePasses, 0);
  EXPECT_FALSE(std::filesystem::exists(te.dir.file("kzgames.ini")));
}

// The headless platform, counting the waits asked of it and the player's files written.
class CountingPlatform final : public test::ForwardingPlatform {
 public:
  // Counts the wait, then forwards it, so the clock still advances as on the plain headless
  // platform.
  void WaitUntil(uint32_t t) override {
    ++waits;
    ForwardingPlatform::WaitUntil(t);
  }
  // Only recorded, not forwarded: the test needs the order of writes, the last being the settings
  // file.
  void StoredFileWritten(const std::string& path) override { written.push_back(path); }
  int waits = 0;
  std::vector<std::string> written;
};

// The program run as steps, as a browser runs it: the caller lets the time
// each step asks for pass. The run is the blocking loop's, frame for frame
// and millisecond for millisecond, and no step waits by itself.
TEST(Program, StepsRunAsTheBlockingLoopAndNeverWaitThemselves) {
  LaunchOptions launch;
  launch.frames = 40;
  launch.seed = 1;
  // Runs one 40-frame program with its own engine and platform, either blocking or stepped, and
  // returns its frame passes and the platform's final milliseconds for comparison.
  auto run = [&](bool stepped, int& code, int& stepsWithFrame, int& waitsInSteps) {
    auto te = std::make_unique<test::TestEngine>(0, launch);
    auto platform = std::make_unique<CountingPlatform>();
    CountingPlatform* p = platform.get();
    (*te)->platform = std::move(platform);
    (*te)->launch.gamePath = te->dir.file("GAME.KZ0");
    test::WriteGame(*te, test::SmallGame());
    Engine& e = **te;
    if (!stepped) {
      code = RunGuarded(e);
    } else {
      EXPECT_TRUE(StartGuarded(e, code));
      // The cap ends the loop if StepGuarded never reports finished, so a broken step fails the
      // test instead of hanging it.
      for (int i = 0; i < 100000; ++i) {
        const int before = p->waits;
        const LoopStep step = StepGuarded(e);
        // Only waits made inside StepGuarded are counted; the caller's own WaitUntil below comes
        // after the difference is taken.
        waitsInSteps += p->waits - before;
        if (step.finished) {
          code = step.code;
          break;
        }
        if (step.ranFrame) {
          ++stepsWithFrame;
          // A step that ran a frame must ask for no further wait, the pacing having been reported
          // on steps without a frame.
          EXPECT_EQ(step.waitMs, 0u);
        }
        // The caller, not the step, lets the requested time pass, as a browser's timer would.
        if (step.waitMs) e.platform->WaitUntil(e.platform->Milliseconds() + step.waitMs);
      }
    }
    return std::make_pair(e.frame.framePasses, e.platform->Milliseconds());
  };
  // The blocking run passes unused for both out-counters, which only the stepped branch touches.
  int blockingCode = -1, steppedCode = -1, unused = 0, stepsWithFrame = 0, waitsInSteps = 0;
  const auto blocking = run(false, blockingCode, unused, unused);
  const auto stepped = run(true, steppedCode, stepsWithFrame, waitsInSteps);
  EXPECT_EQ(blockingCode, 0);
  EXPECT_EQ(steppedCode, 0);
  EXPECT_EQ(blocking.first, 40);
  EXPECT_EQ(stepped, blocking);  // the same passes, ended at the same virtual time
  EXPECT_EQ(waitsInSteps, 0);
  EXPECT_GE(stepsWithFrame, 39);  // one frame a step (the last pass ends the program)
}

// A backend that keeps the player's files in storage of its own hears of every write.
TEST(Program, WritingTheSettingsTellsThePlatform) {
  LaunchOptions launch;
  launch.frames = 3;
  test::TestEngine te(0, launch);
  auto platform = std::make_unique<CountingPlatform>();
  CountingPlatform* p = platform.get();
  te->platform = std::move(platform);
  te->launch.gamePath = te.dir.file("GAME.KZ0");
  test::WriteGame(te, test::SmallGame());
  EXPECT_EQ(RunGuarded(*te), 0);
  // Checked before back(), which on an empty vector is undefined.
  ASSERT_FALSE(p->written.empty());
  EXPECT_EQ(p->written.back(), te.dir.file("kzgames.ini"));
}

// A platform on which another copy of the game already runs.
class SecondCopyPlatform final : public test::ForwardingPlatform {
 public:
  // Refusing the single-instance lock stands for another copy already holding it.
  bool AcquireSingleInstance(const std::string&) override { return false; }
  void RaiseRunningInstance(const std::string& key) override { raised.push_back(key); }
  // Logs each box as caption, text and a button marker, and answers OK, so the run can go on to
  // end.
  int32_t MessageBox(const std::string& caption, const std::string& text, Buttons buttons, int32_t) override {
    boxes.push_back(caption + ": " + text + (buttons == Buttons::Ok ? " [OK]" : " [?]"));
    return kAnswerOk;
  }
  std::vector<std::string> boxes, raised;
};

TEST(Program, ASecondCopyTellsThePlayerAndRaisesTheRunningOne) {
  LaunchOptions launch;
  launch.frames = 5;
  test::TestEngine te(0, launch);
  auto platform = std::make_unique<SecondCopyPlatform>();
  SecondCopyPlatform* p = platform.get();
  te->platform = std::move(platform);
  te->launch.gamePath = te.dir.file("GAME.KZ0");
  test::WriteGame(te, test::SmallGame());
  EXPECT_EQ(RunGuarded(*te), 0);
  // The second copy runs no frame and opens no window, and only raises the running copy by the
  // game's path.
  EXPECT_EQ(te->frame.framePasses, 0);
  EXPECT_FALSE(te->platform->HasMainWindow());
  EXPECT_EQ(p->boxes, std::vector<std::string>{"Quillmoor: This game is already running. [OK]"});
  EXPECT_EQ(p->raised, std::vector<std::string>{te.dir.file("GAME.KZ0")});
}

TEST_F(FrameTest, MinJiffiesMustLieWithinZeroToSixHundred) {
  // Both sides out of range are fatal with the value in the message; 0 and 600 are the accepted
  // ends, for which FatalMessage gives an empty string.
  for (int32_t j : {-1, 601, 100000}) {
    Set(kVarMinJiffies, j);
    EXPECT_EQ(test::FatalMessage([&] { RunFrame(e); }),
              "[3,-1] Illegal min-jiffies (" + std::to_string(j) + ")\n");
  }
  for (int32_t j : {0, 600}) {
    Set(kVarMinJiffies, j);
    EXPECT_EQ(test::FatalMessage([&] { RunFrame(e); }), "") << j;
  }
}

TEST_F(FrameTest, JiffyTimersGainTheFramesUnclampedJiffies) {
  auto timers = [&] {
    // The three jiffy timers must always move together, so only the first is returned.
    EXPECT_EQ(Var(kVarJiffyTimer2), Var(kVarJiffyTimer1));
    EXPECT_EQ(Var(kVarJiffyTimer3), Var(kVarJiffyTimer1));
    return Var(kVarJiffyTimer1);
  };
  Pass(10);
  RunFrame(e);
  EXPECT_EQ(timers(), 0);  // 2 ticks: no whole jiffy
  Pass(2000);
  RunFrame(e);
  // Unlike the pacing, the timers take the whole stall, with no clamp.
  EXPECT_EQ(timers(), 120);  // a long stall counts in full here
  e.frame.fastMode = 1;
  RunFrame(e);  // paced to one jiffy at least, plus 15
  // 136 - 120 = 16: fast mode paces one jiffy and adds 15.
  EXPECT_EQ(timers(), 136);
  e.frame.fastMode = 0;
  Set(kVarMinJiffies, 6);
  RunFrame(e);
  // 142 - 136 = 6: with fast mode off, the minimum of 6 jiffies is what the frame counted.
  EXPECT_EQ(timers(), 142);
}

TEST_F(FrameTest, TheFirstQueuedKeyIsDeliveredAndExtendedKeysAddTwoHundredFiftySix) {
  struct {
    std::vector<int32_t> queue;
    int32_t want;
  } cases[] = {
      {{}, 0},
      {{65, 66, 67}, 65},
      {{0x3B, 0}, 0x3B + 256},
      {{0x3B, 0, 66}, 0x3B + 256},
      {{66, 0x3B, 0}, 66},
  };
  // Whatever the queue holds, only its first key becomes the event; a 0 after a key marks it
  // extended, adding 256, and every leftover key is dropped (keyCount 0).
  for (const auto& c : cases) {
    for (int32_t k : c.queue) PushKey(e, k);
    ProcessInput(e);
    EXPECT_EQ(e.frame.inputEvent, c.want) << testing::PrintToString(c.queue);
    EXPECT_EQ(e.input.keyCount, 0);
  }
}

TEST_F(FrameTest, ClicksBecomeInputEvents) {
  // The key reported when both buttons are pressed with the mouse override on.
  Set(kVarCutsceneExitKey, 27);
  struct {
    uint8_t left, right;
    int32_t override, key;
    int32_t event;
  } cases[] = {
      {0x81, 0x00, 0, 0, 0x8000},
      {0x00, 0x81, 0, 0, 0x4000},
      {0x81, 0x81, 0, 0, 0x8000},  // the left click replaces the right one
      {0x81, 0x81, 1, 0, 27},      // both at once: the cutscene-exit key
      {0x81, 0x00, 1, 0, 0x8000},
      {0x01, 0x00, 0, 0, 0x8000},  // pressed and released since the last frame
      {0x80, 0x80, 1, 0, 0},       // held, no new press
      {0x81, 0x00, 0, 65, 65},     // a key wins over a click
  };
  // Bit 0x80 of a button byte is held and bit 0x01 a press since the last frame; after processing
  // only the held bit stays, mirrored in the button-down variables. Left gives 0x8000, right
  // 0x4000.
  for (const auto& c : cases) {
    e.input.leftButton = c.left;
    e.input.rightButton = c.right;
    Set(kVarMouseOverride, c.override);
    if (c.key) PushKey(e, c.key);
    ProcessInput(e);
    // Labels a failing case with its inputs.
    const std::string what = testing::PrintToString(std::vector<int>{c.left, c.right, c.override, c.key});
    EXPECT_EQ(e.frame.inputEvent, c.event) << what;
    EXPECT_EQ(e.input.leftButton, c.left & 0x80) << what;
    EXPECT_EQ(e.input.rightButton, c.right & 0x80) << what;
    EXPECT_EQ(Var(kVarLeftButtonDown), c.left & 0x80) << what;
    EXPECT_EQ(Var(kVarRightButtonDown), c.right & 0x80) << what;
  }
}

TEST(QuickSave, TwoKeysInARowRequestASaveOrALoad) {
  struct {
    const char* keys;
    const char* ini;
    uint8_t kind;
  } cases[] = {
      {"!1", "[GAME]\nQuickSave=1\n", 2}, {"11", "[GAME]\nQuickSave=1\n", 2},
      {"1!", "[GAME]\nQuickSave=1\n", 1}, {"!!", "[GAME]\nQuickSave=1\n", 1},
      {"!x1", "[GAME]\nQuickSave=1\n", 0}, {"!", "[GAME]\nQuickSave=1\n", 0},
      {"!!", "", 0},
  };
  // A fresh engine per case, so neither the settings file nor an earlier key carries over. With
  // QuickSave=1 the second of two keys in a row decides: '1' gives kind 2, '!' kind 1; any other
  // key between, a lone key or no setting gives 0.
  for (const auto& c : cases) {
    test::TestEngine te;
    te.dir.write("kzgames.ini", c.ini);
    for (const char* k = c.keys; *k; ++k) {
      PushKey(*te, *k);
      ProcessInput(*te);
      EXPECT_EQ(te->frame.inputEvent, *k) << c.keys;  // the key still reaches the scripts
    }
    const SaveLoadRequest& r = te->frame.saveLoad;
    EXPECT_EQ(r.kind, c.kind) << c.keys << " " << c.ini;
    if (c.kind) {
      // Quick saves always use slot 1 and this one file name.
      EXPECT_EQ(r.slot, 1);
      EXPECT_EQ(r.name, "c:\\qsave.sg1");
    }
  }
}

TEST_F(FrameTest, TheNextFrameTakesTheSaveOrLoadRequest) {
  // Kind 2 in slot 1 for a file that does not exist.
  e.frame.saveLoad = SaveLoadRequest{2, 1, "c:\\qsave.sg1"};
  RunFrame(e);
  // The frame consumes the request, clearing kind whether or not it succeeded.
  EXPECT_EQ(e.frame.saveLoad.kind, 0);
  EXPECT_EQ(Var(kVarOperationResult), 204);  // no such save game
}

TEST_F(FrameTest, DebugKeysAreTakenOnlyInDebugMode) {
  // With neither switch on, key 6 is an ordinary key for the game.
  EXPECT_EQ(Deliver({6}), 6);
  EXPECT_EQ(e.frame.fastMode, 0);

  // The game's debug mode alone: the player did not ask for the debug keys.
  Set(kVarDebugMode, 1);
  EXPECT_EQ(Deliver({6}), 6);
  EXPECT_EQ(e.frame.fastMode, 0);
  PutSettingNumber(e, "DebugKeys", 1);
  // Debug variable and DebugKeys setting together: key 6 is taken (event 0) and toggles fast mode
  // on, then off again below.
  EXPECT_EQ(Deliver({6}), 0);
  EXPECT_EQ(e.frame.fastMode, 1);
  EXPECT_EQ(Deliver({6}), 0);
  EXPECT_EQ(e.frame.fastMode, 0);
  // Key 14 is taken too, while a plain key still reaches the game.
  EXPECT_EQ(Deliver({14}), 0);
  EXPECT_EQ(Deliver({65}), 65);
}

TEST_F(FrameTest, TheVariableKeyWritesOnlyWhenBothQuestionsAreAnswered) {
  const std::nullopt_t cancel = std::nullopt;
  struct {
    std::deque<std::optional<std::string>> answers;
    int32_t want;
    size_t questions;
  } cases[] = {
      {{"20", "77"}, 77, 2},
      {{cancel}, 5, 1},
      {{"", "77"}, 5, 1},  // an empty answer counts as Cancel
      {{"20", cancel}, 5, 2},
      {{"20", ""}, 5, 2},
  };
  // Each case gets a new engine and platform, so the answer queue and prompts start empty.
  for (const auto& c : cases) {
    test::TestEngine te;
    auto owned = std::make_unique<AnsweringPlatform>(c.answers);
    AnsweringPlatform& platform = *owned;
    te->platform = std::move(owned);
    Engine& g = *te;
    WriteVar(g, kVarDebugMode, 1);
    g.settings.debugMode = true;  // -d: the debug keys are the author's
    WriteVar(g, 20, 5);
    // Snapshot of every global, with variable 20 set to what the case expects; any other change
    // shows up as a mismatch.
    std::vector<int32_t> before(g.vars.globals, g.vars.globals + g.vars.globalCount);
    before[20] = c.want;
    PushKey(g, 5);
    ProcessInput(g);
    EXPECT_EQ(g.frame.inputEvent, 0);
    before[kVarOperationResult] = g.vars.globals[kVarOperationResult];  // the settings reads set it
    EXPECT_EQ(std::vector<int32_t>(g.vars.globals, g.vars.globals + g.vars.globalCount), before);
    // The second question is only asked after a usable first answer, and its prompt shows the
    // variable's number and current value.
    ASSERT_EQ(platform.prompts.size(), c.questions);
    EXPECT_EQ(platform.prompts[0], "Enter variable?");
    if (c.questions > 1) {
      EXPECT_EQ(platform.prompts[1], "Variable 20 = 5.  Change to?");
    }
  }
}

TEST(Restart, AGameStartsAfreshTheSecondTime) {
  test::TestEngine te{0};
  Engine& e = *te;
  GameBuilder g = test::SmallGame();
  g.SetMax(kMaxGlobalVars, 200).SetMax(kMaxInventory, 4);
  g.AddGlob(kGlobRoom, 3, test::TestRoom({}, 0, 1280));
  g.AddGlob(kGlobRoomImage, 3, test::TestRoomImage());
  test::LoadGame(te, g);
  PG_InitSimpleGraphics(e);
  StartGame(e);
  // A default-built ScreenState holds the fresh values the restart is compared against.
  const ScreenState fresh;
  // A game in play: in a room, the camera moved and following, the next
  // transition chosen, the cursor shown, input enabled, something carried.
  StartRoom(e, 3, 0, 0);
  SetCameraAt(e, 900);
  MoveCamera(e);
  ScreenState& s = e.screen;
  s.cameraMode = 2;
  s.followedActor = 4;
  s.leftTrigger = 20;
  s.rightTrigger = 60;
  s.movingToActor = 1;
  e.room.transitionEffect = e.room.nextTransitionEffect = 6;
  e.input.cursorState = 1;
  e.input.userInputState = 2;
  e.index.inventoryObjects[1] = 5;
  e.text.talkState = kTalkShowing;
  e.text.slots[kSlotPrint].defaultColour = 9;
  // Confirms the setup really moved the camera and strips, so the equality checks after the
  // restart are not trivially true.
  ASSERT_NE(s.cameraX, fresh.cameraX);
  ASSERT_NE(s.firstStrip, 0);

  // Starting a second time must reset every piece of state set above, leaving no room entered.
  StartGame(e);
  EXPECT_EQ(e.room.currentRoom, 0);
  EXPECT_EQ(s.cameraX, fresh.cameraX);
  EXPECT_EQ(s.destX, fresh.destX);
  EXPECT_EQ(s.cameraMode, 1);
  EXPECT_EQ(s.followedActor, 0);
  EXPECT_EQ(s.leftTrigger, 10);
  EXPECT_EQ(s.rightTrigger, 70);
  EXPECT_EQ(s.movingToActor, 0);
  EXPECT_EQ(s.firstStrip, 0);
  EXPECT_EQ(s.lastStrip, 79);
  EXPECT_EQ(e.room.transitionEffect, 1);
  EXPECT_EQ(e.input.cursorState, 0);
  EXPECT_EQ(e.input.userInputState, 0);
  EXPECT_EQ(e.index.inventoryObjects[1], 0);
  // No talk, and the text slots in the default talk colour (variable 94, 255 at start).
  EXPECT_EQ(e.text.talkState, kTalkIdle);
  EXPECT_EQ(e.text.slots[kSlotPrint].defaultColour, 255);
  EXPECT_EQ(e.text.slots[kSlotTalk].textLeft, -1);
  // Releases the heap the loaded game allocated.
  FreeHeap(e);
}

TEST(HeapSize, FromTheSetting) {
  constexpr uint64_t MB = 1 << 20;
  struct {
    int32_t setting;
    uint64_t memory;
    int64_t want;
  } cases[] = {
      {-1, 512 * MB, 2097152},       {-2, 4 * MB, 2097152},          {-2, 64 * MB, 16 * MB},
      {-2, 16384 * MB, 1024 * MB},   {3000000, 4 * MB, 3000000},     {0, 4 * MB, 0},
  };
  // -1 gives 2097152 at any memory size. -2 scales with memory: 4 MB gives the same 2097152 floor,
  // 64 MB a quarter (16 MB), and 16384 MB is capped at 1024 MB. A positive setting is used as is,
  // and 0 stays 0.
  for (const auto& c : cases)
    EXPECT_EQ(HeapSizeFromSetting(c.setting, c.memory), c.want) << c.setting << " " << c.memory;
}

}  // namespace
}  // namespace qm
