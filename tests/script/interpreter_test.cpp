#include <gtest/gtest.h>

#include <climits>

#include "game/frame.h"
#include "platform/window.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "support/script_fixture.h"

namespace qm {
namespace {

using test::Code;


struct ScriptTest : ::testing::Test {
  test::TestEngine t{0};
  Engine& e = *t;
  void Load(std::initializer_list<std::pair<int32_t, Code>> scripts, int32_t heap = 1 << 20) {
    test::LoadGame(t, test::ScriptGame(scripts), heap);
    ResetStacks(e);
  }
  int32_t Var(uint32_t n) { return ReadVar(e, n); }
  void Start(int32_t script, std::initializer_list<int32_t> args = {}) {
    int32_t a[kScriptArgs] = {};
    int i = 0;
    for (int32_t v : args) a[i++] = v;
    StartGlobalScript(e, script, 0, 0, a);
  }
  // The message of the fatal error the script ends with; the stacks are left clean for the next one.
  std::string Fatal(int32_t script) {
    const std::string m = test::FatalMessage([&] { Start(script); });
    ResetStacks(e);
    e.script.nestDepth = 0;
    e.script.currentSlot = kNoSlot;
    return m;
  }
};

TEST_F(ScriptTest, ArithmeticWrapsAndDividesTowardZero) {
  struct Case {
    int32_t a, b;
    const char* op;
    int32_t want;
  } cases[] = {
      {7, -2, "div", -3},        {-7, 2, "div", -3},      {INT_MIN, -1, "div", INT_MIN}, {INT_MAX, 1, "add", INT_MIN},
      {INT_MIN, 1, "sub", INT_MAX}, {65536, 65536, "mul", 0}, {3, 5, "gt", 0},          {3, 5, "lt", 1},
      {5, 5, "le", 1},           {0, 7, "and", 0},        {0, 7, "or", 1},               {12, 10, "bit-and", 8},
      {12, 3, "bit-or", 15},     {4, 4, "eq", 1},         {4, 4, "ne", 0},               {2, 9, "ge", 0},
  };
  Code code;
  uint32_t v = G;
  for (const Case& c : cases) code.push(c.a).push(c.b).op(c.op).write(v++);
  code.push(INT_MIN).op("abs").write(v);
  code.push(0).op("not").write(v + 1).op("end-script");
  Load({{1, code}});
  Start(1);
  v = G;
  for (const Case& c : cases) EXPECT_EQ(Var(v++), c.want) << c.a << " " << c.op << " " << c.b;
  EXPECT_EQ(Var(v), INT_MIN);
  EXPECT_EQ(Var(v + 1), 1);
  Load({{1, code}, {2, Code().push(1).push(0).op("div")}});
  EXPECT_EQ(Fatal(2), "[0,2] Divide by zero");
}

TEST_F(ScriptTest, ListsAndChoices) {
  Code code;
  code.push(5).list({}).op("is-any-of").write(G);
  code.push(5).list({1, 5}).op("is-in-list").write(G + 1);
  code.push(1).list({10, 20}).op("pick-one-of").write(G + 2);
  code.push(2).list({10, 20}).push(99).op("pick-one-of-default").write(G + 3);
  code.push(0).op("random").write(G + 4);
  code.push(5).push(5).op("random-between").write(G + 5).op("end-script");
  Code outOfRange = Code().push(2).list({10, 20}).op("pick-one-of");
  Code tooMany = Code().push(1).push(101).op("is-in-list");  // a count above the capacity
  Load({{1, code}, {2, outOfRange}, {3, tooMany}, {4, Code().push(6).push(5).op("random-between").write(G + 6)}});
  Start(1);
  EXPECT_EQ(Var(G), 0);
  EXPECT_EQ(Var(G + 1), 1);
  EXPECT_EQ(Var(G + 2), 20);
  EXPECT_EQ(Var(G + 3), 99);
  EXPECT_EQ(Var(G + 4), 0);
  EXPECT_EQ(Var(G + 5), 5);
  EXPECT_EQ(Fatal(2), "[0,2] pick out of range");
  EXPECT_EQ(Fatal(3), "[0,3] Too many items in stack list");
  testing::internal::CaptureStderr();
  WriteVar(e, G + 6, 7);
  Fatal(4);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Warning: Illegal random range"), std::string::npos);
  EXPECT_EQ(Var(G + 6), 0);
}

TEST_F(ScriptTest, VariableNumbersSelectTheirSpace) {
  Code ok = Code().push(1).write(0x8040).push(2).write(0x4018).push(3).write(199).op("push-var").u16(0x8040).write(G);
  ok.op("push-var").u16(0x4018).write(G + 1).push(9).write(0x1005).op("end-script");
  Load({{1, ok},
        {2, Code().push(1).write(0x8041)},
        {3, Code().push(1).write(0x4019)},
        {4, Code().push(1).write(200)},
        {5, Code().op("push-var").u16(0xFFFF)}});
  Start(1);
  EXPECT_EQ(Var(G), 1);
  EXPECT_EQ(Var(G + 1), 2);
  EXPECT_EQ(Var(199), 3);
  EXPECT_EQ(Fatal(2), "[0,2] Room local variable 65 out of range(w) (min 0, max 64)");
  EXPECT_EQ(Fatal(3), "[0,3] Local variable 25 out of range(w) (min 0, max 24)");
  EXPECT_EQ(Fatal(4), "[0,4] Variable 200 out of range(w) (min 0, max 199)");
  EXPECT_EQ(Fatal(5), "[0,5] Room local variable 4095 out of range(r) (min 0, max 64)");
}

TEST_F(ScriptTest, StringStackKeepsItsBounds) {
  Load({{1, Code().op("push-string").str("AB").op("push-string").str("C").op("end-script")}});
  Start(1);
  std::string s;
  Push(e, -1);
  PopString(e, s, 80);
  EXPECT_EQ(s, "C");
  Push(e, -1);
  PopString(e, s, 80);
  EXPECT_EQ(s, "AB");
  EXPECT_EQ(e.script.strPos, 1);
  Push(e, -1);
  EXPECT_EQ(test::FatalMessage([&] { PopString(e, s, 80); }), "[0,-1] String stack underflow");
  Load({{1, Code().op("push-string").str(std::string(4094, 'x')).op("push-string").str("y")}});
  EXPECT_EQ(Fatal(1), "[0,1] String stack overflow");
  Load({{1, Code().op("push-string").str("ABCDEF").op("end-script")}});
  Start(1);
  Push(e, -1);
  EXPECT_EQ(test::FatalMessage([&] { PopString(e, s, 5); }), "[0,-1] String too long to pop");
}

// Script k starts script k + 1 up to `depth` and records that it ran.
GameBuilder Chain(int depth) {
  GameBuilder g = test::ScriptGame({});
  for (int k = 1; k <= depth; ++k) {
    Code c;
    if (k < depth) c.push(k + 1).list({}).op("start-script-quick");
    c.push(1).write(G + k).op("end-script");
    g.AddGlob(kGlobScript, k, MakeBlock(ID_SCRP, c.bytes()), 1);
  }
  return g;
}

TEST_F(ScriptTest, FifteenNestingLevelsWorkTheSixteenthFails) {
  test::LoadGame(t, Chain(15));
  Start(1);
  EXPECT_EQ(Var(G + 1), 1);
  EXPECT_EQ(Var(G + 15), 1);
  test::TestEngine t2{0};
  test::LoadGame(t2, Chain(16));
  EXPECT_EQ(test::FatalMessage([&] { StartGlobalScript(*t2, 1, 0, 0, nullptr); }), "[0,15] Too many nested scripts");
}

TEST_F(ScriptTest, AScriptThatStopsItsCallerIsNotResumed) {
  Load({{1, Code().push(2).list({}).op("start-script-quick").push(1).write(G).op("end-script")},
        {2, Code().push(1).op("stop-script").push(2).write(G + 1).op("end-script")},
        {3, Code()
                .op("push-var").u16(G + 5).jump("jump-if", "again")
                .push(1).write(G + 5).push(3).list({}).op("start-script-quick")
                .label("again").op("inc-var").u16(G + 2).op("end-script")}});
  Start(1);
  EXPECT_EQ(Var(G), 0);
  EXPECT_EQ(Var(G + 1), 2);
  EXPECT_EQ(IsScriptRunning(e, 1), 0);
  // Starting itself non-recursively stops the running instance, itself included.
  Start(3);
  EXPECT_EQ(Var(G + 2), 1);  // only the new instance got past the start
}

TEST_F(ScriptTest, AScriptStartedInAFrameIsNotRunAgainThatFrame) {
  Load({{1, Code().op("break-here").push(2).list({}).op("start-script-quick").op("end-script")},
        {2, Code().label("top").op("inc-var").u16(G).op("break-here").jump("jump", "top")}});
  Start(1);
  test::Frame(e);  // script 1 starts script 2 in slot 2, which runs once nested
  EXPECT_EQ(Var(G), 1);
  test::Frame(e);
  EXPECT_EQ(Var(G), 2);
}

TEST_F(ScriptTest, FreezingSparesTheResistantUnlessFlag128) {
  Code boot;
  boot.push(2).list({}).op("start-script").u8(199);  // freeze-resistant
  boot.push(3).list({}).op("start-script").u8(0);
  boot.push(1).op("freeze-scripts").op("break-here");
  boot.push(0).op("freeze-scripts").push(128).op("freeze-scripts").op("break-here").op("end-script");
  const Code loop = Code().label("top").op("inc-var").u16(G).op("break-here").jump("jump", "top");
  Code loop3 = Code().label("top").op("inc-var").u16(G + 1).op("break-here").jump("jump", "top");
  Load({{1, boot}, {2, loop}, {3, loop3}});
  Start(1);
  const ScriptSlot& s2 = e.script.slots[2];
  const ScriptSlot& s3 = e.script.slots[3];
  EXPECT_EQ(s2.status, kSlotRunning);
  EXPECT_EQ(s3.status, kSlotRunning | kSlotFrozenBit);
  EXPECT_EQ(e.script.slots[1].status, kSlotRunning);  // the freezer is never frozen
  test::Frame(e);
  EXPECT_EQ(s2.status, kSlotRunning | kSlotFrozenBit);
  EXPECT_EQ(s3.status, kSlotRunning | kSlotFrozenBit);
  EXPECT_EQ(s3.freezeCount, 1);
}

TEST_F(ScriptTest, DelaysCountJiffiesAndWaitFramesCountFrames) {
  Load({{1, Code().push(5).op("delay").push(1).write(G).op("end-script")},
        {2, Code().push(0).op("delay").push(1).write(G + 1).op("end-script")},
        {3, Code().push(3).op("wait-frames").push(1).write(G + 2).push(0).op("wait-frames").push(1).write(G + 3)
                .op("end-script")},
        {4, Code().push(1).op("delay-minutes")}});
  Start(1);
  Start(2);
  Start(3);
  Start(4);
  EXPECT_EQ(e.script.slots[4].delay, 3600);
  test::Frame(e, 2);  // 5 - 2 = 3
  EXPECT_EQ(Var(G), 0);
  EXPECT_EQ(Var(G + 1), 1);  // a delay of 0 runs again the next frame
  test::Frame(e, 2);  // 1
  EXPECT_EQ(Var(G + 2), 0);
  test::Frame(e, 2);  // -1: runs
  EXPECT_EQ(Var(G), 1);
  EXPECT_EQ(Var(G + 2), 1);  // the third frame after the first execution
  EXPECT_EQ(Var(G + 3), 1);  // wait-frames 0 continues at once
}

// A count below 0 goes on at the next frame, as a delay below 0 does; so
// does a count below 0 that a saved game left in the slot.
TEST_F(ScriptTest, WaitFramesBelowZeroGoesOnAtTheNextFrame) {
  Load({{1, Code().push(-1).op("wait-frames").push(1).write(G).op("end-script")},
        {2, Code().push(INT_MIN).op("wait-frames").push(1).write(G + 1).op("end-script")},
        {3, Code().push(-5).op("delay").push(1).write(G + 2).op("end-script")},
        {4, Code().push(7).op("wait-frames").push(1).write(G + 3).op("end-script")}});
  for (int32_t script : {1, 2, 3, 4}) Start(script);
  EXPECT_EQ(Var(G) + Var(G + 1) + Var(G + 2), 0);  // each yields first
  e.script.slots[4].frameDelay = -3;                // as a saved game may hold it
  test::Frame(e);
  EXPECT_EQ(Var(G), 1);
  EXPECT_EQ(Var(G + 1), 1);
  EXPECT_EQ(Var(G + 2), 1);
  EXPECT_EQ(Var(G + 3), 1);
}

// Skipping a cutscene ends the wait it interrupted: a wait after the override
// counts its own frames (or jiffies) from where the skip left the script.
TEST_F(ScriptTest, SkippingACutsceneEndsTheWaitItInterrupted) {
  for (const char* wait : {"wait-frames", "delay"}) {
    SCOPED_TRACE(wait);
    Code c;
    c.push(27).write(kVarCutsceneExitKey);
    c.list({1}).op("begin-cutscene").op("begin-override").jump("jump", "skipped");
    c.push(20).op(wait).push(1).write(G);  // the cutscene's body
    c.label("skipped").op("end-override").op("end-cutscene");
    c.push(3).op("wait-frames").push(1).write(G + 1).op("end-script");
    Load({{1, c}});
    Start(1);
    test::Frame(e);
    test::Frame(e);  // the body has waited two of its twenty
    PushKey(e, 27);
    ProcessInput(e);
    int32_t frames = 0;
    while (Var(G + 1) == 0 && frames < 30) {
      test::Frame(e);
      ++frames;
    }
    // One frame takes the override and begins the wait of 3; it ends in the third frame after.
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(Var(G), 0);
  }
}

TEST_F(ScriptTest, CutsceneScriptsGetTheCutsceneArguments) {
  Code boot;
  boot.push(5).write(kVarCutsceneStartScript).push(6).write(kVarCutsceneEndScript);
  boot.list({42, 7}).op("begin-cutscene").list({43, 8}).op("begin-cutscene").op("end-cutscene").op("end-cutscene")
      .op("end-script");
  Load({{1, boot},
        {5, Code().op("push-var").u16(0x4000).write(G).op("push-var").u16(0x4001).write(G + 1).op("end-script")},
        {6, Code().op("push-var").u16(0x4000).write(G + 2).op("push-var").u16(0x4001).write(G + 3).op("end-script")}});
  Start(1);
  EXPECT_EQ(Var(G), 43);
  EXPECT_EQ(Var(G + 1), 8);
  EXPECT_EQ(Var(G + 2), 42);  // the first cutscene's first argument
  EXPECT_EQ(Var(G + 3), 8);   // the rest from the latest begin
  EXPECT_EQ(e.script.cutsceneDepth, 0);
  Load({{1, Code().list({}).op("begin-cutscene").op("end-script")}, {2, Code().op("end-cutscene")}});
  EXPECT_EQ(Fatal(1), "[0,1] Script 1 ending with active cutscene/override");
  e.script.cutsceneDepth = 0;
  EXPECT_EQ(Fatal(2), "[0,2] Cutscene stack empty");
}

TEST_F(ScriptTest, TheCutsceneExitKeyTakesTheOverride) {
  Code c;
  c.push(27).write(kVarCutsceneExitKey);
  c.list({1}).op("begin-cutscene").op("begin-override").jump("jump", "skipped");
  c.push(100).op("delay").push(1).write(G);  // the cutscene's body
  c.label("skipped").op("end-override").op("end-cutscene").push(1).write(G + 1).op("end-script");
  Load({{1, c}});
  Start(1);
  EXPECT_EQ(e.script.slots[1].status, kSlotDelayed);
  PushKey(e, 27);
  ProcessInput(e);
  EXPECT_EQ(Var(kVarOverrideHit), 1);
  test::Frame(e);
  EXPECT_EQ(Var(G), 0);
  EXPECT_EQ(Var(G + 1), 1);
  EXPECT_EQ(Var(kVarOverrideHit), 0);
  EXPECT_EQ(e.script.slots[1].status, kSlotDead);
}

TEST_F(ScriptTest, SentencesRunThroughTheSentenceScript) {
  Code sentence;
  sentence.op("push-var").u16(0x4000).push(100).op("mul").op("push-var").u16(0x4001).op("add").push(100).op("mul");
  sentence.op("push-var").u16(0x4002).op("add").write(G).op("end-script");
  Load({{1, Code().push(7).write(kVarSentenceScript).op("end-script")}, {7, sentence}});
  Start(1);
  PushSentence(e, 3, 5, 0);
  RunPendingSentence(e);
  EXPECT_EQ(Var(G), 30500);
  PushSentence(e, 4, 6, 6);  // the same object twice: dropped
  RunPendingSentence(e);
  EXPECT_EQ(Var(G), 30500);
  EXPECT_EQ(e.script.sentenceTop, 255);
  PushSentence(e, 2, 1, 2);
  FreezeScripts(e, 1);  // a frozen sentence waits
  RunPendingSentence(e);
  EXPECT_EQ(Var(G), 30500);
  UnfreezeScripts(e);
  RunPendingSentence(e);
  EXPECT_EQ(Var(G), 20102);
}

TEST_F(ScriptTest, WaitingForTheSentenceScriptEndsWhenNoneIsSet) {
  Load({{1, Code().op("wait").u8(171).push(1).write(G).op("end-script")}});
  Start(1);  // no sentence queued and variable 34 unset: nothing to wait for
  EXPECT_EQ(Var(G), 1);
  EXPECT_EQ(IsScriptRunning(e, 0), 0);
}

TEST_F(ScriptTest, InputEventsStartTheInputScript) {
  Code input;
  for (int i = 0; i < 5; ++i) input.op("push-var").u16(0x4000 + i).write(G + i);
  Load({{1, Code().push(8).write(kVarInputScript).op("end-script")}, {8, input.op("end-script")},
        {2, Code().op("cursor-command").u8(146).op("end-script")}});
  Start(1);
  // Until the cursor command enables user input, events start nothing.
  e.frame.inputEvent = 'a';
  RunInputScript(e);
  EXPECT_EQ(Var(kVarInputEvent), 0);
  EXPECT_EQ(Var(G), 0);
  Start(2);
  EXPECT_EQ(Var(kVarUserInputState), 1);
  RunInputScript(e);
  EXPECT_EQ(Var(G), 4);
  EXPECT_EQ(Var(G + 1), 'a');
  EXPECT_EQ(Var(G + 2), 1);
  e.frame.inputEvent = 0x4000;
  e.input.clickX = 33;
  e.input.clickY = 44;
  RunInputScript(e);
  EXPECT_EQ(Var(kVarInputEvent), 0x4000);
  EXPECT_EQ(Var(G), 2);
  EXPECT_EQ(Var(G + 2), 2);
  EXPECT_EQ(Var(G + 3), 33);
  EXPECT_EQ(Var(G + 4), 44);
}

TEST_F(ScriptTest, BadCodeEndsWithAClearError) {
  Load({{1, Code().jump("jump", "far").label("far")},
        {2, Code().op("jump").u16(0x7000)},
        {3, Code().u8(5)},
        {4, Code().op("push-dword").u8(1)},
        {5, Code().push(1).op("draw-wiz")},
        {6, Code().push(1).op("start-timer").u8(3)},
        {7, Code().push(99).op("read-timer").u8(11).write(G).op("end-script")}});
  EXPECT_EQ(Fatal(1), "[0,1] Jump to 11 outside the script's code (size 11)");
  EXPECT_EQ(Fatal(2), "[0,2] Jump to 28683 outside the script's code (size 11)");
  EXPECT_EQ(Fatal(3), "[0,3] Torvo Opcode 5 illegal");
  EXPECT_EQ(Fatal(4), "[0,4] Script code runs past its end (offset 9, size 10)");
  EXPECT_EQ(Fatal(5), "[0,5] Operand stack underflow");  // draw-wiz pops four
  EXPECT_EQ(Fatal(6), "[0,6] TIMER command 3?\n");
  Start(7);  // read-timer with another sub-opcode pushes 0 without checking the timer
  EXPECT_EQ(Var(G), 0);
}

// The common instructions keep every check of their handlers: the stack's
// bounds, jumps inside the code, arrays that exist, the code's end and the
// instruction limit.
TEST_F(ScriptTest, CommonInstructionsKeepTheirChecks) {
  Code full;
  for (int i = 0; i < kOperandStack; ++i) full.push(i);
  Code overflow = full;
  overflow.push(50);
  Code dupOverflow = full;
  dupOverflow.op("dup");
  Load({{1, overflow},
        {2, Code().push(1).op("add")},
        {3, Code().push(1).op("jump-if").u16(0x7000)},
        {4, dupOverflow},
        {5, Code().push(0).op("read-array").u16(G)},
        {6, Code().push(7).write(G)},
        {7, Code().label("top").op("inc-var").u16(G + 1).jump("jump", "top")},
        {8, Code().push(0).op("jump-unless").u16(0xFFEF)}});
  EXPECT_EQ(Fatal(1), "[0,1] Operand stack overflow");
  EXPECT_EQ(Fatal(2), "[0,2] Operand stack underflow");
  // push-dword at 8..12, jump-if at 13: the target counts from 16.
  EXPECT_EQ(Fatal(3), "[0,3] Jump to 28688 outside the script's code (size 16)");
  EXPECT_EQ(Fatal(4), "[0,4] Operand stack overflow");
  EXPECT_EQ(Fatal(5), "[0,5] Reference to zeroed array pointer 100");
  EXPECT_EQ(Fatal(6), "[0,6] Script code runs past its end (offset 16, size 16)");
  EXPECT_EQ(Var(G), 7);
  e.script.instructionLimit = e.script.instructions + 1000;
  EXPECT_EQ(Fatal(7), "[0,7] Script ran " + std::to_string(e.script.instructionLimit) + " instructions without yielding");
  EXPECT_EQ(Var(G + 1), 500);  // inc-var and jump take turns
  e.script.instructionLimit = -1;
  EXPECT_EQ(Fatal(8), "[0,8] Jump to -1 outside the script's code (size 16)");
}

// With a yield limit, each time the engine hands the processor to a script
// (a slot's turn in the frame, a script it starts itself) the count starts
// again: a script that yields keeps running however long the game goes on,
// while one that never yields, itself or through the scripts it starts, is
// a fatal error that names what it ran.
TEST_F(ScriptTest, AYieldLimitStopsOnlyAScriptThatNeverYields) {
  Code yields = Code().label("top").op("inc-var").u16(G).op("break-here").jump("jump", "top");
  Code spins = Code().label("top").op("inc-var").u16(G + 1).jump("jump", "top");
  // Starts script 4, which yields at once, again and again: the caller never yields.
  Code startsForEver = Code().label("top").push(4).list({}).op("start-script-quick").jump("jump", "top");
  Load({{1, yields}, {2, spins}, {3, startsForEver}, {4, Code().op("break-here").op("end-script")}});
  e.script.yieldLimit = 1000;
  Start(1);
  for (int i = 0; i < 600; ++i) test::Frame(e);  // 1800 instructions in all, 3 a turn
  EXPECT_EQ(Var(G), 601);
  EXPECT_EQ(Fatal(2), "[0,2] Script ran 1000 instructions without yielding");
  EXPECT_EQ(Var(G + 1), 500);
  EXPECT_EQ(Fatal(3), "[0,3] Script ran 1000 instructions without yielding");
  // Scripts that spin in their turn of the frame, after yielding once: alone,
  // and starting another again and again.
  for (int32_t script : {1, 2}) {
    ResetScriptState(e);
    Load({{1, Code().op("break-here").label("spin").op("inc-var").u16(G + 2).jump("jump", "spin")},
          {2, Code().op("break-here").label("spin").push(4).list({}).op("start-script-quick").jump("jump", "spin")},
          {4, Code().op("break-here").op("end-script")}});
    e.script.yieldLimit = 1000;
    Start(script);
    EXPECT_EQ(test::FatalMessage([&] { test::Frame(e); }),
              "[0," + std::to_string(script) + "] Script ran 1000 instructions without yielding");
  }
}

TEST_F(ScriptTest, AScriptKeepsRunningWhenTheHeapMovesIt) {
  Code c = Code().op("break-here").push(5).push(6).op("add").write(G).op("end-script");
  Load({{1, c}}, 4096);
  ASSERT_GE(GetTotalFree(e), 3000);
  for (int n = 1; n <= 4; ++n) AllocateGlob(e, kGlobTemp, n, 200);
  Start(1);  // the script glob lies above the temps
  const uint8_t* before = GetRawGlobAddr(e, kGlobScript, 1);
  NukeGlob(e, kGlobTemp, 1);
  NukeGlob(e, kGlobTemp, 3);
  AllocateGlob(e, kGlobTemp, 5, GetTotalFree(e) - 100);  // fits only after compaction
  ASSERT_NE(GetRawGlobAddr(e, kGlobScript, 1), before);
  test::Frame(e);
  EXPECT_EQ(Var(G), 11);
}

TEST_F(ScriptTest, BeforeARoomTheFrameRepeatsOnlyWhileAScriptLives) {
  Load({{1, Code().op("end-script")},
        {2, Code().label("top").op("inc-var").u16(G).op("break-here").jump("jump", "top")}});
  ASSERT_EQ(e.room.currentRoom, 0);
  RunFrame(e);  // nothing alive: one pass, then back to the message loop
  EXPECT_EQ(e.frame.framePasses, 1);
  Start(2);
  e.launch.frames = 6;
  EXPECT_THROW(RunFrame(e), ProgramExit);  // a live script: passes back to back until --frames ends them
  EXPECT_EQ(Var(G), 6);
}

}  // namespace
}  // namespace qm
