// The engine's boxes, headless: answers from the input file and their
// defaults, the stderr line, the pause box and its key, the options box with
// the game's options script and the sound choices, the input box's text, and
// the mixer dump on Shift.
#include "game/boxes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "game/frame.h"
#include "platform/dialogs.h"
#include "platform/printing.h"
#include "platform/reports.h"
#include "platform/settings.h"
#include "platform/window.h"
#include "support/forwarding_platform.h"
#include "support/script_fixture.h"

namespace qm {
namespace {

using test::Code;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Answers boxes as a player would: per template, a change to the controls
// and the button pressed; the other boxes take the answer the engine found.
class PlayerPlatform final : public test::ForwardingPlatform {
 public:
  using Play = std::function<void(const BoxDescription&, BoxResult&)>;
  std::map<int32_t, Play> plays;
  std::vector<BoxDescription> shown;

  bool RunBox(const BoxDescription& box, BoxResult& r) override {
    shown.push_back(box);
    r.controls = box.controls;
    r.editText = box.editText;
    r.button = box.answerButton;
    if (auto it = plays.find(box.templateId); it != plays.end()) it->second(box, r);
    return true;
  }
};

BoxControl& ResultControl(BoxResult& r, int32_t id) {
  BoxControl* c = FindControl(r.controls, id);
  if (!c) throw std::runtime_error("no control " + std::to_string(id));
  return *c;
}

struct BoxesTest : ::testing::Test {
  test::TestEngine t{0};
  Engine& e = *t;

  // The game: script 2 is its options script. Asked (1, i) it leaves 1 for
  // option 2, 0 for the others, and counts the asks in G; told (0, i, v) it
  // appends i and v as digits to G + 1.
  void Load(bool withOptionsScript = true) {
    const uint32_t kind = 0x4000, option = 0x4001, value = 0x4002;
    Code options;
    options.op("push-var").u16(kind).push(1).op("eq").jump("jump-unless", "told");
    options.op("inc-var").u16(G);
    options.op("push-var").u16(option).push(2).op("eq").op("end-script");
    options.label("told");
    options.op("push-var").u16(G + 1).push(100).op("mul");
    options.op("push-var").u16(option).push(10).op("mul").op("add");
    options.op("push-var").u16(value).op("add").write(G + 1).op("end-script");
    GameBuilder g = test::ScriptGame({{1, Code().op("end-script")}, {2, options}});
    g.SetMax(kMaxGlobalVars, 200);
    test::LoadGame(t, g);
    ResetStacks(e);
    e.settings.filePrefix = t.dir.file("GAME");
    if (withOptionsScript) WriteVar(e, kVarOptionsScript, 2);
  }
  void Inf(const std::string& text) { t.dir.write("GAME.inf", text); }
  void Answers(const std::string& lines) {
    std::vector<ScriptedEvent> ev;
    int32_t line = 0;
    std::string why;
    ASSERT_TRUE(ParseInputScript(lines, ev, line, why, &e.inputScript.answers)) << why;
  }
  PlayerPlatform& Player() {
    auto owned = std::make_unique<PlayerPlatform>();
    PlayerPlatform* p = owned.get();
    e.platform = std::move(owned);
    return *p;
  }
};

// A box takes the first queued answer in file order whose frame has come;
// later ones wait, and one not for this box gives the box its default.
TEST_F(BoxesTest, ABoxTakesTheFirstAnswerWhoseFrameHasCome) {
  Load();
  Answers("5 answer yes\n2 answer no\n3 answer play\n");
  e.frame.framePasses = 3;
  CaptureStderr();
  EXPECT_EQ(AskQuit(e), 0);  // frame 2's no (frame 5's yes waits)
  EXPECT_EQ(AskQuit(e), 1);  // frame 3's play is not an answer to it: its default, Yes
  EXPECT_EQ(AskQuit(e), 1);  // nothing queued for frame 3: the default
  e.frame.framePasses = 5;
  EXPECT_EQ(AskRestart(e), 1);  // frame 5's yes
  EXPECT_EQ(GetCapturedStderr(),
            "Quillmoor: [Do you want to quit this game?]\nbox 123 \"Quillmoor\": no\n"
            "Quillmoor: [Do you want to quit this game?]\nbox 123 \"Quillmoor\": yes\n"
            "Quillmoor: [Do you want to quit this game?]\nbox 123 \"Quillmoor\": yes\n"
            "Quillmoor: [Do you want to restart this game?]\nbox 4084 \"Quillmoor\": yes\n");
  EXPECT_TRUE(e.inputScript.answers.empty());
}

TEST_F(BoxesTest, EveryBoxHasItsDefaultAnswer) {
  Load();
  Inf("[GameOptions]\nPauseCaption=Paused\n");
  CaptureStderr();
  ShowMessageDialog(e, kDlgFileOpen, "ROOM.LFL");
  EXPECT_EQ(AskQuit(e), 1);
  EXPECT_EQ(AskRestart(e), 1);
  ShowPauseDialog(e);
  std::string text = "kept";
  EXPECT_EQ(AskInputText(e, "Input Dialog", "Name?", text), 0);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(ShowOptionsDialog(e), 1);
  ShowSystemInfo(e);
  ShowPlaytestNotice(e);
  const std::string err = GetCapturedStderr();
  for (const char* line :
       {"box 104 \"File Problem\": ok\n", "box 123 \"Quillmoor\": yes\n", "box 4084 \"Quillmoor\": yes\n",
        "box 4040 \"Paused\": play\n", "box 4020 \"Input Dialog\": cancel\n",
        "box 4080 \"[Quillmoor Options]\": ok\n", "box 124 \"System Info\": ok\n",
        "box 4085 \"Vir Ora Vuz Eri\": ok\n", "File Problem: Cannot open file 'ROOM.LFL'.\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << "\nin\n" << err;
  EXPECT_EQ(e.frame.restart, 0);
}

// A game that names itself has its name on every box that would say the
// engine's: the questions, the pause and options boxes (unless its .inf
// captions them), the input box of its scripts, the second copy's box.
TEST_F(BoxesTest, AGameThatNamesItselfCaptionsTheBoxes) {
  Load();
  e.settings.gameTitle = "The Lamp";
  e.frame.framePasses = 1;
  CaptureStderr();
  EXPECT_EQ(AskQuit(e), 1);
  EXPECT_EQ(AskRestart(e), 1);
  Answers("1 answer options\n");
  ShowPauseDialog(e);
  std::string text;
  AskInputText(e, "", "Name?", text);
  ShowAlreadyRunning(e);
  Inf("[GameOptions]\nPauseCaption=Paused\nOptionCaption=Choices\n");
  ShowPauseDialog(e);
  EXPECT_EQ(GetCapturedStderr(),
            "The Lamp: [Do you want to quit this game?]\nbox 123 \"The Lamp\": yes\n"
            "The Lamp: [Do you want to restart this game?]\nbox 4084 \"The Lamp\": yes\n"
            "box 4040 \"The Lamp\": options\n"
            "box 4080 \"The Lamp Options\": ok\n"
            "box 4040 \"The Lamp\": play\n"
            "The Lamp: Name?\nbox 4020 \"The Lamp\": cancel\n"
            "The Lamp: This game is already running.\nbox 4083 \"The Lamp\": ok\n"
            "box 4040 \"Paused\": play\n");
}

TEST_F(BoxesTest, ThePauseBoxsButtons) {
  Load();
  Answers("1 answer restart\n1 answer quit\n1 answer options\n1 answer cancel\n");
  e.frame.framePasses = 1;
  e.platform->CreateMainWindow("Quillmoor", 640, 480);
  CaptureStderr();
  ShowPauseDialog(e);
  EXPECT_EQ(e.frame.restart, 1);
  EXPECT_FALSE(e.platform->CloseRequested());
  ShowPauseDialog(e);
  EXPECT_TRUE(e.platform->CloseRequested());  // a close request, asked as the close button asks
  // Options opens the options box, which takes the next answer; the pause box, still open, the one after.
  ShowPauseDialog(e);
  EXPECT_EQ(GetCapturedStderr(),
            "box 4040 \"[Quillmoor]\": restart\n"
            "box 4040 \"[Quillmoor]\": quit\n"
            "box 4040 \"[Quillmoor]\": options\n"
            "box 4080 \"[Quillmoor Options]\": cancel\n"
            "box 4040 \"[Quillmoor]\": play\n");
}

// The pause key shows the pause box and ends the key's work; a game that
// registered its own pause window (system window 3) gets the key instead.
TEST_F(BoxesTest, ThePauseKey) {
  Load();
  WriteVar(e, kVarPauseKey, 'p');
  for (int32_t own : {0, 1}) {
    e.script.systemWindows[kPauseSystemWindow] = own;
    PushKey(e, 'p');
    CaptureStderr();
    ProcessInput(e);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err.find("box 4040") != std::string::npos, own == 0) << err;
    EXPECT_EQ(e.frame.inputEvent, own ? 'p' : 0);
  }
  // Another key is no pause.
  e.script.systemWindows[kPauseSystemWindow] = 0;
  PushKey(e, 'q');
  CaptureStderr();
  ProcessInput(e);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(e.frame.inputEvent, 'q');
}

// The pause key also closes the pause box, as its first button (Play) does,
// in either case; other keys, and other boxes, are left to the box.
TEST_F(BoxesTest, ThePauseKeyClosesThePauseBox) {
  Load();
  WriteVar(e, kVarPauseKey, 'p');
  PlayerPlatform& p = Player();
  ShowPauseDialog(e);
  ASSERT_EQ(p.shown.size(), 1u);
  const BoxDescription& pause = p.shown[0];
  EXPECT_EQ(ButtonForKey(pause, 'p'), kCtlOk);
  EXPECT_EQ(ButtonForKey(pause, 'P'), kCtlOk);
  EXPECT_EQ(ButtonForKey(pause, 'q'), 0);
  EXPECT_EQ(ButtonForKey(MessageDialogBox(kDlgQuit, "Quit?"), 'p'), 0);
}

TEST_F(BoxesTest, AScriptRegistersItsOwnPauseWindow) {
  Code c;
  c.push(3).op("system-window").u8(57).push(1).op("system-window").u8(58);
  c.push(9).op("system-window").u8(57).push(5).op("system-window").u8(58).op("end-script");
  GameBuilder g = test::ScriptGame({{1, c}});
  test::LoadGame(t, g);
  ResetStacks(e);
  StartScriptWithArgs(e, 1, 0, 0, 0, 0);
  EXPECT_TRUE(GameHasOwnPauseWindow(e));
  CaptureStderr();
  ShowPauseDialog(e);
  EXPECT_EQ(GetCapturedStderr(), "");
}

// The options box: labels and hidden controls from the .inf file, the
// game's options asked of its script, and on OK only what changed told to it.
TEST_F(BoxesTest, TheOptionsBoxAndTheGamesOptionsScript) {
  Load();
  Inf("[GameOptions]\nOptionCaption=Choices\nOption1=Subtitles\nOption2=Music\nOption3=!Hidden\nOption4=Fast\n"
      "PrintSetup=1\n[SoundCardOption0]\nText=Best\n[SoundCardOption2]\nText=Light\n");
  PlayerPlatform& p = Player();
  p.plays[kDlgOptions] = [](const BoxDescription&, BoxResult& r) {
    ResultControl(r, kCtlGameOption1 + 1).checked = false;  // option 2 off
    ResultControl(r, kCtlGameOption1 + 3).checked = true;   // option 4 on
    r.button = kCtlOk;
  };
  EXPECT_EQ(ShowOptionsDialog(e), 1);
  ASSERT_EQ(p.shown.size(), 1u);
  const BoxDescription& box = p.shown[0];
  EXPECT_EQ(box.caption, "Choices");
  struct {
    int32_t id;
    const char* label;
    bool checked, hidden;
  } want[] = {
      {1110, "Subtitles", false, false}, {1111, "Music", true, false}, {1112, "!Hidden", false, true},
      {1113, "Fast", false, false},      {1114, "", false, true},      {1160, "Best", true, false},
      {1161, "", false, true},           {1162, "Light", false, false}, {1050, "&Print Setup...", false, false},
  };
  for (const auto& w : want) {
    const BoxControl* c = FindControl(box.controls, w.id);
    ASSERT_NE(c, nullptr) << w.id;
    EXPECT_EQ(c->label, w.label) << w.id;
    EXPECT_EQ(c->checked, w.checked) << w.id;
    EXPECT_EQ(c->hidden, w.hidden) << w.id;
    EXPECT_EQ(c->enabled, !w.hidden) << w.id;
  }
  EXPECT_EQ(ReadVar(e, G), 5);          // asked (1, i) for each of the five
  EXPECT_EQ(ReadVar(e, G + 1), 2041);   // told (0, 2, 0) and (0, 4, 1), nothing else
  EXPECT_EQ(e.script.sp, 0);
}

TEST_F(BoxesTest, PrintSetupIsHiddenUnlessTheInfFileAsksForIt) {
  Load();
  for (const char* inf : {"", "[GameOptions]\nPrintSetup=0\n"}) {
    Inf(inf);
    PlayerPlatform& p = Player();
    ShowOptionsDialog(e);
    ASSERT_EQ(p.shown.size(), 1u);
    const BoxControl* c = FindControl(p.shown[0].controls, kCtlPrintSetup);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->hidden && !c->enabled) << inf;
  }
}

// Print Setup opens the printer set-up box over the options box: OK there
// holds the orientation the player checked, Cancel keeps the one held.
TEST_F(BoxesTest, PrintSetupHoldsTheOrientationOnOk) {
  Load(false);
  Inf("[GameOptions]\nPrintSetup=1\n");
  ASSERT_EQ(e.print.orientation, kPrintLandscape);
  for (int32_t button : {kCtlCancel, kCtlOk}) {
    PlayerPlatform& p = Player();
    int optionsShown = 0;
    p.plays[kDlgOptions] = [&optionsShown](const BoxDescription&, BoxResult& r) {
      r.button = optionsShown++ == 0 ? kCtlPrintSetup : kCtlCancel;
    };
    p.plays[kDlgPrintSetup] = [button](const BoxDescription&, BoxResult& r) {
      CheckRadio(r.controls, static_cast<size_t>(FindControl(r.controls, 1300) - r.controls.data()));
      r.button = button;
    };
    ShowOptionsDialog(e);
    ASSERT_EQ(p.shown.size(), 3u);
    EXPECT_EQ(p.shown[1].caption, "Print Setup");
    EXPECT_EQ(e.print.orientation, button == kCtlOk ? kPrintPortrait : kPrintLandscape);
  }
}

// The sound choice is applied and remembered on OK only; Cancel changes nothing.
TEST_F(BoxesTest, TheSoundChoiceIsAppliedOnOkOnly) {
  Load(false);
  Inf("[SoundCardOption0]\nText=Best\n[SoundCardOption2]\nText=Light\nOptionA=MixerOutputSampleRate=22050\n");
  for (int32_t button : {kCtlCancel, kCtlOk}) {
    PlayerPlatform& p = Player();
    p.plays[kDlgOptions] = [button](const BoxDescription&, BoxResult& r) {
      ResultControl(r, kCtlSoundCard0).checked = false;
      ResultControl(r, kCtlSoundCard0 + 2).checked = true;
      r.button = button;
    };
    ShowOptionsDialog(e);
    EXPECT_EQ(GetSettingNumber(e, "LastSoundCardOption", -7), button == kCtlOk ? 2 : -7);
    EXPECT_EQ(GetSettingNumber(e, "MixerOutputSampleRate", 0), button == kCtlOk ? 22050 : 0);
  }
}

// The window check box switches the window's style both ways, and the
// expand box the zoom (a desktop of 1920 x 1440 holds zoom 3).
TEST_F(BoxesTest, TheWindowAndExpandCheckBoxes) {
  Load(false);
  class BigDesktop final : public test::ForwardingPlatform {
   public:
    std::function<void(BoxResult&)> play;
    void GetDesktopSize(int& w, int& h) override { w = 1920, h = 1440; }
    bool RunBox(const BoxDescription& box, BoxResult& r) override {
      r.controls = box.controls;
      r.button = kCtlOk;
      if (box.templateId == kDlgOptions) {
        seen = box;
        play(r);
      }
      return true;
    }
    BoxDescription seen;
  };
  auto owned = std::make_unique<BigDesktop>();
  BigDesktop& p = *owned;
  e.platform = std::move(owned);
  e.platform->CreateMainWindow("Quillmoor", 640, 480);
  SetWindowStyle(e, 1, 0);
  p.play = [](BoxResult& r) {
    ResultControl(r, kCtlWindowed).checked = true;
    ResultControl(r, kCtlExpand).checked = true;
  };
  ShowOptionsDialog(e);
  EXPECT_FALSE(FindControl(p.seen.controls, kCtlWindowed)->checked);
  EXPECT_TRUE(FindControl(p.seen.controls, kCtlExpand)->enabled);
  EXPECT_EQ(e.window.style, 3);
  EXPECT_EQ(e.window.zoomX, 3);
  p.play = [](BoxResult& r) {
    ResultControl(r, kCtlWindowed).checked = false;
    ResultControl(r, kCtlExpand).checked = false;
  };
  ShowOptionsDialog(e);
  EXPECT_TRUE(FindControl(p.seen.controls, kCtlWindowed)->checked);
  EXPECT_TRUE(FindControl(p.seen.controls, kCtlExpand)->checked);
  EXPECT_EQ(e.window.style, 1);
  EXPECT_EQ(e.window.zoomX, 1);
}

// Typed text: the box keeps 127 characters of the game's code page; Cancel
// and a box that cannot be answered leave the caller's text.
TEST_F(BoxesTest, TheInputBoxsText) {
  Load();
  const std::string longText(130, 'w');
  Answers("1 answer text \"" + longText + "\"\n1 answer text \"caf\xC3\xA9 \xE2\x82\xAC!\"\n1 answer cancel\n1 answer ok\n");
  e.frame.framePasses = 1;
  std::string text = "old";
  CaptureStderr();
  EXPECT_EQ(AskInputText(e, "Input Dialog", "Name?", text), 1);
  EXPECT_EQ(text, std::string(127, 'w'));
  EXPECT_EQ(AskInputText(e, "Input Dialog", "Name?", text), 1);
  EXPECT_EQ(text, "caf\xE9 !");
  EXPECT_EQ(AskInputText(e, "Input Dialog", "Name?", text), 0);
  EXPECT_EQ(text, "caf\xE9 !");
  EXPECT_EQ(AskInputText(e, "Input Dialog", "Name?", text), 1);  // OK keeps the text it started with
  EXPECT_EQ(text, "caf\xE9 !");
  const std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("box 4020 \"Input Dialog\": text \"caf\xC3\xA9 \xE2\x82\xAC!\"\n"), std::string::npos) << err;
  EXPECT_NE(err.find("box 4020 \"Input Dialog\": ok\n"), std::string::npos) << err;
}

// Shift held as a message box closes writes the mixer dump first; without Shift, nothing.
TEST_F(BoxesTest, ShiftOnAMessageBoxWritesTheMixerDump) {
  Load();
  const std::string dump = t.dir.file("mixer.dmp");
  PutSetting(e, "MixerDumpFilename", dump);
  for (bool shift : {false, true}) {
    PlayerPlatform& p = Player();
    p.plays[kDlgInternalWarning] = [shift](const BoxDescription&, BoxResult& r) { r.shift = shift; };
    p.plays[kDlgQuit] = [shift](const BoxDescription&, BoxResult& r) {
      r.shift = shift;
      r.button = kCtlNo;
    };
    ReportWarning(e, "odd");
    EXPECT_EQ(std::filesystem::exists(dump), shift);
    std::filesystem::remove(dump);
    AskQuit(e);  // No is not a button that dumps
    EXPECT_FALSE(std::filesystem::exists(dump));
  }
}

// A message box answers 1 for Yes, or when its "don't show me this again" box is checked.
TEST_F(BoxesTest, AMessageBoxsAnswer) {
  Load();
  for (bool check : {false, true}) {
    PlayerPlatform& p = Player();
    p.plays[119] = [check](const BoxDescription&, BoxResult& r) { ResultControl(r, kCtlDontShowAgain).checked = check; };
    EXPECT_EQ(ShowMessageDialog(e, 119, ""), check ? 1 : 0);
    EXPECT_EQ(ShowMessageDialog(e, kDlgInternalError, "x"), 0);  // a box without the check box
    ASSERT_EQ(p.shown.size(), 2u);
    EXPECT_EQ(FindControl(p.shown[1].controls, kCtlDontShowAgain), nullptr);
  }
  PlayerPlatform& p = Player();
  p.plays[kDlgFileRead] = [](const BoxDescription&, BoxResult& r) { r.button = kCtlYes; };
  EXPECT_EQ(ShowMessageDialog(e, kDlgFileRead, "ROOM.LFL", 0), 1);
  EXPECT_EQ(p.shown[0].answerButton, kCtlNo);  // the question's default here is No
}

// While a box is up, the engine clock and the mixer stand still.
TEST_F(BoxesTest, TheClockAndTheMixerPauseWhileABoxIsUp) {
  Load();
  PlayerPlatform& p = Player();
  int32_t depth = -1;
  bool paused = false;
  p.plays[kDlgMessage] = [&](const BoxDescription&, BoxResult&) {
    depth = e.clock.pauseDepth;
    paused = e.clock.paused;
  };
  ShowMessageBoxText(e, "hello");
  EXPECT_EQ(depth, 1);
  EXPECT_TRUE(paused);
  EXPECT_EQ(e.clock.pauseDepth, 0);
  EXPECT_FALSE(e.clock.paused);
}

// The play-test notice closes itself after 5000 ms with its OK; the system
// information box shows the report, with Copy Text that leaves it open.
TEST_F(BoxesTest, TheNoticeClosesItselfAndTheReportCanBeCopied) {
  Load();
  PlayerPlatform& p = Player();
  ShowPlaytestNotice(e);
  ShowSystemInfo(e);
  ASSERT_EQ(p.shown.size(), 2u);
  EXPECT_EQ(p.shown[0].autoCloseMs, 5000u);
  EXPECT_EQ(p.shown[0].autoCloseButton, kCtlInfoOk);
  const BoxControl* text = FindControl(p.shown[1].controls, kCtlInfoText);
  const BoxControl* copy = FindControl(p.shown[1].controls, kCtlCopyText);
  ASSERT_TRUE(text && copy);
  EXPECT_NE(text->label.find("Program: "), std::string::npos);
  EXPECT_TRUE(copy->copiesText);
}

}  // namespace
}  // namespace qm
