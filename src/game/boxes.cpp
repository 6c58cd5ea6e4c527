/*
 * Builds the pause, options and system-information boxes as control lists, runs them through
 * RunEngineBox, and applies what the player chose. Before the options box opens, it asks the
 * game's options script for each of its five options and keeps the answers in an OptionsMemory. On
 * OK it starts the script again only for options whose check changed, and it applies window style,
 * zoom and the sound-card radio directly. Buttons that open another box (System Info, Print Setup,
 * and Options in the pause box) loop back to the same box instead of closing it.
 */
#include "game/boxes.h"

#include <string>

#include "core/engine.h"
#include "core/format.h"
#include "core/vars.h"
#include "game/debug.h"
#include "game/print_setup.h"
#include "platform/dialogs.h"
#include "platform/settings.h"
#include "platform/window.h"
#include "script/interpreter.h"
#include "sound/mixer.h"
#include "text/language.h"

namespace qm {

namespace {

// A text of the game's texts file, in the language shown.
std::string BoxText(Engine& e, const std::string& section, const std::string& key, const std::string& fallback) {
  // InfText gives the .inf entry or the fallback, and TranslateText then renders that result in
  // the shown language, fallbacks included.
  return TranslateText(e, InfText(e, section, key, fallback));
}

}  // namespace

namespace {

// Options 1..5 map to control ids kCtlGameOption1 through kCtlGameOption1+4 and to OptionsMemory
// slots 0..4.
constexpr int32_t kGameOptionCount = 5;
constexpr int32_t kSoundCardOptionCount = 6;

// A hidden control is disabled as well, but ApplyOptions still reads its checked state like any
// other.
void HideControl(BoxControl& c) {
  c.hidden = true;
  c.enabled = false;
}

// The options script's answer for game option i (1..5): the value it left on
// the operand stack, if it left one.
bool AskOptionsScript(Engine& e, int32_t script, int32_t option, int32_t& value) {
  // The stack depth before the call tells whether the script left an answer.
  const int32_t before = e.script.sp;
  StartScriptWithArgs(e, script, 1, option, 0, 0);
  // With no answer, `value` stays as it was and the option counts as unasked.
  if (e.script.sp <= before) return false;
  value = Pop(e);
  e.script.sp = before;  // anything more it left goes too
  return true;
}

// A caption the game's .inf does not give: the game's name (with `suffix`),
// or, for a game that names itself nowhere, the bracketed default that marks
// a text missing from its .inf.
std::string DefaultCaption(Engine& e, const std::string& suffix) {
  // Example: with no title and the suffix " Options", the caption is "[" + kDefaultGameTitle + "
  // Options]".
  if (e.settings.gameTitle.empty()) return "[" + std::string(kDefaultGameTitle) + suffix + "]";
  return e.settings.gameTitle + suffix;
}

// Filled while the box is built and read back on OK: `asked` marks options the script answered,
// and `value` holds each answer.
struct OptionsMemory {
  bool asked[kGameOptionCount] = {};
  int32_t value[kGameOptionCount] = {};
};

BoxDescription OptionsBox(Engine& e, OptionsMemory& memory) {
  BoxDescription box;
  box.templateId = kDlgOptions;
  box.caption = BoxText(e, "GameOptions", "OptionCaption", DefaultCaption(e, " Options"));
  box.controls.push_back(MakeBoxControl(BoxControlKind::Group, 0, "General Options"));
  BoxControl windowed = MakeBoxControl(BoxControlKind::CheckBox, kCtlWindowed, "Display in &Window");
  // Style 3 is the windowed one; ApplyOptions switches between 3 and 1 according to this box.
  windowed.checked = e.window.style == 3;
  box.controls.push_back(windowed);
  // Called only for its result, which is compared with zoomX; a result of 1 or less leaves Expand
  // disabled.
  const int32_t largest = SetWindowStyle(e, 5, 0);
  BoxControl expand = MakeBoxControl(BoxControlKind::CheckBox, kCtlExpand, "&Expand Screen");
  expand.enabled = largest > 1;
  expand.checked = e.window.zoomX == largest;
  box.controls.push_back(expand);
  const int32_t script = ReadVar(e, kVarOptionsScript);
  for (int32_t i = 1; i <= kGameOptionCount; ++i) {
    BoxControl c = MakeBoxControl(BoxControlKind::CheckBox, kCtlGameOption1 + i - 1,
                               BoxText(e, "GameOptions", Format("Option%d", i), ""));
    // An empty label, or one starting with '!', hides the option, so a game can offer fewer than
    // five.
    if (c.label.empty() || c.label[0] == '!') HideControl(c);
    // With no options script (variable value 0), the checks start cleared and nothing is asked.
    if (script && AskOptionsScript(e, script, i, memory.value[i - 1])) {
      memory.asked[i - 1] = true;
      c.checked = memory.value[i - 1] != 0;
    }
    box.controls.push_back(c);
  }
  box.controls.push_back(MakeBoxControl(BoxControlKind::Group, kCtlSoundGroup,
                                     BoxText(e, "SoundCardWindowInfo", "Title", "[Sound Card Options]")));
  box.controls.push_back(MakeBoxControl(
      BoxControlKind::Text, kCtlSoundMessage,
      BoxText(e, "SoundCardWindowInfo", "Message", "[Please choose an option that sounds best to you.]")));
  // The remembered radio is checked; with no setting, that is option 0.
  const int32_t last = GetSettingNumber(e, "LastSoundCardOption", 0);
  for (int32_t i = 0; i < kSoundCardOptionCount; ++i) {
    BoxControl c =
        MakeBoxControl(BoxControlKind::Radio, kCtlSoundCard0 + i, BoxText(e, Format("SoundCardOption%d", i), "Text", ""));
    if (c.label.empty()) HideControl(c);
    c.checked = i == last;
    box.controls.push_back(c);
  }
  box.controls.push_back(MakeBoxControl(BoxControlKind::Group, 0, ""));
  box.controls.push_back(MakeBoxControl(BoxControlKind::Button, kCtlOk, "&OK"));
  box.controls.push_back(MakeBoxControl(BoxControlKind::Button, kCtlCancel, "&Cancel"));
  BoxControl print = MakeBoxControl(BoxControlKind::Button, kCtlPrintSetup, "&Print Setup...");
  // The fallback is "0", so Print Setup shows only when the .inf gives PrintSetup some other
  // value.
  if (BoxText(e, "GameOptions", "PrintSetup", "0") == "0") HideControl(print);
  box.controls.push_back(print);
  box.controls.push_back(MakeBoxControl(BoxControlKind::Button, kCtlSystemInfo, "&System Info..."));
  box.defaultButton = kCtlOk;
  box.escapeButton = kCtlCancel;
  return box;
}

// A control missing from the list counts as unchecked.
bool OptionChecked(const std::vector<BoxControl>& controls, int32_t id) {
  const BoxControl* c = FindControl(controls, id);
  return c && c->checked;
}

void ApplyOptions(Engine& e, const std::vector<BoxControl>& controls, const OptionsMemory& memory) {
  WindowState& w = e.window;
  const bool windowed = OptionChecked(controls, kCtlWindowed);
  // Only a change is applied: style 3 with the box cleared goes to 1, and style 1 with it checked
  // goes to 3; other styles are left alone.
  if (w.style == 3 && !windowed) SetWindowStyle(e, 1, 1);
  else if (w.style == 1 && windowed) SetWindowStyle(e, 3, 1);
  const int32_t largest = SetWindowStyle(e, 5, 0);
  const bool expand = OptionChecked(controls, kCtlExpand);
  // Style 7 when Expand is checked below the largest zoom, 6 when it is cleared at the largest
  // zoom; when the largest is 1 there is nothing to shrink.
  if (w.zoomX != largest && expand) SetWindowStyle(e, 7, 1);
  else if (w.zoomX == largest && !expand && largest != 1) SetWindowStyle(e, 6, 1);
  const int32_t script = ReadVar(e, kVarOptionsScript);
  for (int32_t i = 1; i <= kGameOptionCount; ++i) {
    const int32_t now = OptionChecked(controls, kCtlGameOption1 + i - 1) ? 1 : 0;
    // An option the script never answered counts as 0, so the script hears about it only if the
    // player checked it.
    const int32_t before = memory.asked[i - 1] ? memory.value[i - 1] : 0;
    // Example: option 2 answered 1 and now cleared starts the script with option 2 and value 0.
    if (script && now != before) StartScriptWithArgs(e, script, 0, i, now, 0);
  }
  // With no radio checked, sound-card option 1 is applied; with several checked, the highest index
  // wins.
  int32_t sound = 1;
  for (int32_t i = 0; i < kSoundCardOptionCount; ++i)
    if (OptionChecked(controls, kCtlSoundCard0 + i)) sound = i;
  ApplySoundCardOption(e, sound);
}

}  // namespace

bool GameHasOwnPauseWindow(Engine& e) { return e.script.systemWindows[kPauseSystemWindow] != 0; }

// The memory outlives the loop, so the answers taken when the box opened are still the ones
// compared on OK after System Info or Print Setup.
int32_t ShowOptionsDialog(Engine& e) {
  OptionsMemory memory;
  BoxDescription box = OptionsBox(e, memory);
  for (;;) {
    BoxResult r;
    // A box that cannot be run counts as Cancel.
    if (!RunEngineBox(e, box, r, {{AnswerWord::Ok, kCtlOk}, {AnswerWord::Cancel, kCtlCancel}})) return 0;
    if (r.button == kCtlSystemInfo || r.button == kCtlPrintSetup) {
      // The box stays open as the player left it.
      box.controls = r.controls;
      if (r.button == kCtlSystemInfo) ShowSystemInfo(e);
      else PrintSetupDialog(e);
      continue;
    }
    // Cancel, and any other button that is not OK, ends with nothing applied.
    if (r.button != kCtlOk) return 0;
    ApplyOptions(e, r.controls, memory);
    return 1;
  }
}

// The result is not examined: OK and escape both close the box, and Copy Text is marked
// copiesText.
void ShowSystemInfo(Engine& e) {
  std::string text;
  SystemInfoText(e, text);
  BoxDescription box;
  box.templateId = kDlgSystemInfo;
  box.caption = "System Info";
  box.points = 10;
  box.controls = {MakeBoxControl(BoxControlKind::ReadOnly, kCtlInfoText, text),
                  MakeBoxControl(BoxControlKind::Button, kCtlInfoOk, "&OK"),
                  MakeBoxControl(BoxControlKind::Button, kCtlCopyText, "&Copy Text")};
  box.controls.back().copiesText = true;
  box.defaultButton = box.escapeButton = box.answerButton = kCtlInfoOk;
  BoxResult r;
  RunEngineBox(e, box, r, {{AnswerWord::Ok, kCtlInfoOk}});
}

void ShowPauseDialog(Engine& e) {
  // A game with its own pause window gets no box at all.
  if (GameHasOwnPauseWindow(e)) return;
  BoxDescription box;
  box.templateId = kDlgPause;
  box.caption = BoxText(e, "GameOptions", "PauseCaption", DefaultCaption(e, ""));
  box.points = 10;
  box.controls = {MakeBoxControl(BoxControlKind::Text, kCtlPauseText,
                              BoxText(e, "GameOptions", "PauseMsg", "[Press play to continue.]")),
                  MakeBoxControl(BoxControlKind::Button, kCtlOk, "&Play"),
                  MakeBoxControl(BoxControlKind::Button, kCtlPauseQuit, "&Quit"),
                  MakeBoxControl(BoxControlKind::Button, kCtlPauseRestart, "&Restart"),
                  MakeBoxControl(BoxControlKind::Button, kCtlPauseOptions, "&Options...")};
  box.defaultButton = box.escapeButton = box.answerButton = kCtlOk;
  box.firstButtonKey = ReadVar(e, kVarPauseKey);  // the pause key plays on, as it paused
  for (;;) {
    BoxResult r;
    if (!RunEngineBox(e, box, r,
                      {{AnswerWord::Play, kCtlOk},
                       {AnswerWord::Quit, kCtlPauseQuit},
                       {AnswerWord::Restart, kCtlPauseRestart},
                       {AnswerWord::Options, kCtlPauseOptions}}))
      return;
    switch (r.button) {
      // After Options, the pause box is shown again, whatever the player chose there.
      case kCtlPauseOptions: ShowOptionsDialog(e); continue;  // the pause box stays open
      // Quit does not end the program here; it posts a Close message for the window layer to
      // handle.
      case kCtlPauseQuit: e.platform->PostMessage(WindowMessage{MsgType::Close, 0, 0}); return;
      // Restart is only flagged in frame.restart, and then the box closes.
      case kCtlPauseRestart: e.frame.restart = 1; return;
      // Play, the pause key, escape and any unmatched answer all just close the box.
      default: return;
    }
  }
}

}  // namespace qm
