/*
 * Builds and runs the engine's modal boxes: message boxes made from a fixed table of templates,
 * the input box, and plain OK boxes for messages and notices. Every box goes through RunEngineBox,
 * which pauses the clock and the mixer around the platform's RunBox, picks a queued or default
 * answer when headless or fast-replaying, prints a headless answer on stderr and records the
 * pressed button's answer for replay. Messages take the path ShowMessageDialog, then
 * MessageDialogBox (template lookup, OkBox, then the buttons and check box the template asks for),
 * then RunMessageBox, which also dumps the mixer when Shift closed the box. The input box filters
 * its text through the shown language's code page on the way in and again on the way out.
 */
#include "platform/dialogs.h"

#include <cstdio>

#include "platform/clock.h"
#include "core/engine.h"
#include "core/sound_calls.h"
#include "platform/recorder.h"
#include "platform/settings.h"
#include "platform/speech.h"

namespace qm {

namespace {

// Ok keeps the button OkBox made; YesNo and InfoOk replace it in MessageDialogBox.
enum class TemplateButtons : uint8_t { Ok, YesNo, InfoOk };

struct DialogTemplate {
  int32_t id;
  const char* caption;  // null: the game's name
  const char* text;  // a format with the one text argument
  TemplateButtons buttons;
  bool dontShowAgain;  // the check box 1002
  int32_t points;
};

// Looked up by id only; the fallback in Template reads index 11, so the 4083 "Message" entry must
// stay at that position when entries are added or removed.
constexpr DialogTemplate kTemplates[] = {
    {103, "Video Problem", "%s", TemplateButtons::Ok, false, 8},
    {120, "Video Problem", "%s", TemplateButtons::Ok, false, 8},
    {104, "File Problem", "Cannot open file '%s'.", TemplateButtons::Ok, false, 8},
    // A question: the caller reads the file again on Yes.
    {106, "File Problem", "Error reading file '%s'.  Trying again?", TemplateButtons::YesNo, false, 8},
    {111, "Memory Problem",
     "There was not enough free memory to run the game.  Please quit any other programs currently running and try "
     "again.",
     TemplateButtons::Ok, false, 8},
    {112, "Internal Error", "Error: %s", TemplateButtons::Ok, false, 8},
    {113, "Internal Warning", "Warning: %s", TemplateButtons::Ok, false, 8},
    {114, "Performace Problem", "%s", TemplateButtons::Ok, true, 8},
    {115, "Performace Problem", "%s", TemplateButtons::Ok, true, 8},
    {119, "Video Warning", "For the best game performance, your video card should be in 256 color mode.",
     TemplateButtons::Ok, true, 8},
    {123, nullptr, "%s", TemplateButtons::YesNo, false, 10},
    {4083, "Message", "%s", TemplateButtons::Ok, false, 8},
    {4084, nullptr, "%s", TemplateButtons::YesNo, false, 10},
    {4085, "Vir Ora Vuz Eri",
     "The game is going to exit in a few seconds so a new version and be placed on playtest.  Please wait for a few "
     "minutes and try again.  Press OK to continue.",
     TemplateButtons::InfoOk, false, 10},
};

// A linear search; an id missing from the table, such as kDlgInput (4020), gets the "Message"
// entry with caption "Message" and text "%s".
const DialogTemplate& Template(int32_t id) {
  for (const DialogTemplate& t : kTemplates)
    if (t.id == id) return t;
  return kTemplates[11];  // the plain "Message" box
}

// A box of a text and an OK button.
BoxDescription OkBox(int32_t templateId, const std::string& caption, const std::string& text) {
  BoxDescription box;
  box.templateId = templateId;
  box.caption = caption;
  box.isMessage = true;
  // The text comes first and the button last: MessageDialogBox replaces back() with its own
  // buttons and inserts the check box at begin() + 1, both relying on this order.
  box.controls = {MakeBoxControl(BoxControlKind::Text, kCtlText, text), MakeBoxControl(BoxControlKind::Button, kCtlOk, "OK")};
  // answerButton is the button a scripted run presses unless RunEngineBox picks another from its
  // words.
  box.defaultButton = box.escapeButton = box.answerButton = kCtlOk;
  return box;
}

// The buttons that close a message box with the mixer dump when Shift is held.
bool DumpsOnShift(int32_t button) { return button == kCtlOk || button == kCtlCancel || button == kCtlInfoOk; }

// Runs a message box; its answer, with the dump first when Shift was held.
int32_t RunMessageBox(Engine& e, const BoxDescription& box, BoxResult& result, std::initializer_list<BoxWord> words) {
  // 0 only when the box could not be run; any button that closed it gives 1.
  if (!RunEngineBox(e, box, result, words)) return 0;
  if (result.shift && DumpsOnShift(result.button)) DumpMixerState(e, {});
  return 1;
}

}  // namespace

bool RunEngineBox(Engine& e, const BoxDescription& boxIn, BoxResult& result, std::initializer_list<BoxWord> words) {
  if (!e.platform) return false;
  BoxDescription box = boxIn;
  const bool headless = e.platform->IsHeadless();
  // A reloaded game replaying its run answers its boxes from the recording, in the window too.
  const bool scripted = headless || e.inputScript.fastReplay;
  std::string said;
  // A queued answer is taken once its frame has come (frame <= framePasses) and is removed even
  // when its word matches none of `words`; then the first word is pressed. For example, with the
  // queue [{frame 50, No}], framePasses 60 and words {Yes, No}, No is taken and its button
  // pressed.
  if (scripted && words.size() > 0) {
    const BoxWord* chosen = words.begin();
    ScriptedAnswer taken;
    bool have = false;
    std::vector<ScriptedAnswer>& queue = e.inputScript.answers;
    for (size_t i = 0; i < queue.size(); ++i) {
      if (queue[i].frame <= e.frame.framePasses) {
        taken = queue[i];
        // Erasing the entry means each queued answer serves one box; the next box sees the next
        // one due.
        queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
        have = true;
        break;
      }
    }
    if (have) {
      for (const BoxWord& w : words) {
        if (w.word == taken.word) {
          chosen = &w;
          break;
        }
      }
    }
    box.answerButton = chosen->button;
    box.answerText = box.editText;  // "ok" to a box with an edit keeps its text
    // The log names the taken answer, with its text, only when it matched; otherwise it names the
    // default word without text.
    if (have && chosen->word == taken.word) {
      said = AnswerWordText(taken);
      if (taken.word == AnswerWord::Text) box.answerText = taken.text;
    } else {
      ScriptedAnswer d;
      d.word = chosen->word;
      said = AnswerWordText(d);
    }
  }
  // The pauses go on before RunBox and come off in reverse order after it, so the whole time the
  // box is up is spent with both paused.
  ClockPause(e, 1);
  PauseMixer(e, 1);
  SpeakBox(e, box);
  // Reset first so the fields the platform does not set are empty.
  result = BoxResult{};
  const bool ran = e.platform->RunBox(box, result);
  PauseMixer(e, 0);
  ClockPause(e, 0);
  // The log line is rebuilt from the button actually pressed; when no word maps to that button,
  // said stays empty and nothing is printed.
  if (ran && headless && result.button != box.answerButton) {
    // Answered otherwise than the input file or the default said (a test's stand-in for a player).
    said.clear();
    for (const BoxWord& w : words) {
      if (w.button != result.button) continue;
      ScriptedAnswer a;
      a.word = w.word;
      if (a.word == AnswerWord::Text) a.text = result.editText;
      said = AnswerWordText(a);
      break;
    }
  }
  if (ran && headless && !said.empty()) {
    std::fprintf(stderr, "box %d \"%s\": %s\n", box.templateId, box.caption.c_str(), said.c_str());
    std::fflush(stderr);
  }
  // Recorded for every run that succeeded, not only headless ones, as the first word whose button
  // was pressed; a button no word maps to records nothing.
  if (ran) {
    // A recording keeps the answer for its replay, in the frame the box belongs to.
    for (const BoxWord& w : words) {
      if (w.button != result.button) continue;
      ScriptedAnswer a;
      a.frame = e.frame.framePasses;
      a.word = w.word;
      if (a.word == AnswerWord::Text) a.text = result.editText;
      RecordAnswer(e, a);
      break;
    }
  }
  return ran;
}

std::string InfText(Engine& e, const std::string& section, const std::string& key, const std::string& fallback) {
  // The fallback also covers an empty optional from IniGetString.
  return IniGetString(e, GameInfFile(e), section, key, fallback, PathOrigin::Host).value_or(fallback);
}

std::string MessageDialogText(int32_t templateId, const std::string& text) {
  std::string out = Format(Template(templateId).text, text);
  if (out.size() > 8096) out.resize(8096);
  return out;
}

BoxDescription MessageDialogBox(int32_t templateId, const std::string& text, const std::string& gameTitle) {
  const DialogTemplate& t = Template(templateId);
  // Templates with a null caption (123 and 4084) take gameTitle.
  BoxDescription box = OkBox(t.id, t.caption ? t.caption : gameTitle, MessageDialogText(templateId, text));
  box.points = t.points;
  if (t.buttons == TemplateButtons::YesNo) {
    // OK becomes Yes and No is appended; Yes is the default and the scripted answer, and No is
    // pressed on escape.
    box.controls.back() = MakeBoxControl(BoxControlKind::Button, kCtlYes, "&Yes");
    box.controls.push_back(MakeBoxControl(BoxControlKind::Button, kCtlNo, "&No"));
    box.defaultButton = box.answerButton = kCtlYes;
    box.escapeButton = kCtlNo;
  } else if (t.buttons == TemplateButtons::InfoOk) {
    box.controls.back() = MakeBoxControl(BoxControlKind::Button, kCtlInfoOk, "&OK");
    box.defaultButton = box.escapeButton = box.answerButton = kCtlInfoOk;
  }
  // Inserting at 1 puts the check box after the text and before the buttons.
  if (t.dontShowAgain)  // between the text and the button
    box.controls.insert(box.controls.begin() + 1, MakeBoxControl(BoxControlKind::CheckBox, kCtlDontShowAgain,
                                                                "&Please don't show me this message again."));
  return box;
}

int32_t ShowMessageDialog(Engine& e, int32_t templateId, const std::string& text, int32_t defaultAnswer) {
  const BoxDescription box = MessageDialogBox(templateId, text, GameTitle(e));
  BoxResult r;
  int32_t ran = 0;
  // Only YesNo templates escape to No; defaultAnswer decides which word comes first, and the first
  // word is what a scripted run presses when no matching answer is queued.
  if (box.escapeButton == kCtlNo) {
    if (defaultAnswer)
      ran = RunMessageBox(e, box, r, {{AnswerWord::Yes, kCtlYes}, {AnswerWord::No, kCtlNo}});
    else
      ran = RunMessageBox(e, box, r, {{AnswerWord::No, kCtlNo}, {AnswerWord::Yes, kCtlYes}});
  } else {
    ran = RunMessageBox(e, box, r, {{AnswerWord::Ok, box.defaultButton}});
  }
  if (!ran) return 0;
  // For example, OK on template 114 with the box checked gives 1, and No on template 123 gives 0
  // because that template has no check box.
  if (r.button == kCtlYes) return 1;
  const BoxControl* check = FindControl(r.controls, kCtlDontShowAgain);
  return check && check->checked ? 1 : 0;
}

int32_t AskQuit(Engine& e) {
  return ShowMessageDialog(e, kDlgQuit, InfText(e, "GameOptions", "QuitMsg", "[Do you want to quit this game?]"), 1);
}

int32_t AskRestart(Engine& e) {
  return ShowMessageDialog(e, kDlgRestart,
                           InfText(e, "GameOptions", "RestartMsg", "[Do you want to restart this game?]"), 1);
}

void ShowMessageBoxText(Engine& e, const std::string& text) { ShowCaptionedMessage(e, "Message", text); }

int32_t ShowCaptionedMessage(Engine& e, const std::string& caption, const std::string& text) {
  BoxResult r;
  return RunMessageBox(e, OkBox(kDlgMessage, caption, text), r, {{AnswerWord::Ok, kCtlOk}});
}

// The code page of the language shown: its own, or the game's.
const CodePage& ShownCodePage(const Engine& e) {
  const LanguageState& s = e.language;
  // A current index out of range, such as -1, falls back to the game's code page.
  if (s.current < 0 || s.current >= static_cast<int32_t>(s.languages.size())) return GameCodePage();
  const Language& l = s.languages[static_cast<size_t>(s.current)];
  return l.ownCodePage ? l.codePage : GameCodePage();
}

std::string TypedIntoInputBox(std::string_view typed, const CodePage& page) {
  std::string out;
  size_t at = 0, count = 0;
  // The loop advances only as NextCodePoint moves `at`; kept characters are copied as their
  // original UTF-8 bytes. For example, "é", then the byte 0x01, then "a", on a page that has é,
  // gives "éa".
  while (at < typed.size() && count < 127) {
    const size_t start = at;
    uint32_t cp = 0;
    if (NextCodePoint(typed, at, cp) && cp >= 32 && CodeOf(page, cp) >= 0) {
      out.append(typed.substr(start, at - start));
      ++count;
    }
  }
  return out;
}

int32_t AskInputText(Engine& e, const std::string& caption, const std::string& prompt, std::string& text) {
  BoxDescription box;
  box.templateId = kDlgInput;
  box.caption = caption.empty() ? GameTitle(e) : caption;
  box.controls = {MakeBoxControl(BoxControlKind::Text, kCtlText, prompt), MakeBoxControl(BoxControlKind::Edit, kCtlEdit, ""),
                  MakeBoxControl(BoxControlKind::Button, kCtlOk, "OK"), MakeBoxControl(BoxControlKind::Button, kCtlCancel, "Cancel")};
  box.defaultButton = kCtlOk;
  box.escapeButton = kCtlCancel;
  // Typed letters are the language's: each arrives as its code in the language's code page.
  const CodePage& page = ShownCodePage(e);
  // The stored text is in the code page, so it is decoded to UTF-8 for the edit field and filtered
  // as if typed.
  box.editText = TypedIntoInputBox(DecodeText(text, page), page);
  box.editLimit = 127;
  box.accepts = [&page](uint32_t cp) { return cp >= 32 && CodeOf(page, cp) >= 0; };
  BoxResult r;
  // Text comes before Ok, so a recorded OK is saved as Text with the edit text; an input file's Ok
  // still presses OK and keeps the text already in the field.
  if (!RunEngineBox(e, box, r,
                    {{AnswerWord::Cancel, kCtlCancel}, {AnswerWord::Text, kCtlOk}, {AnswerWord::Ok, kCtlOk}}))
    return 0;
  if (r.button != kCtlOk) return 0;
  std::string encoded;
  // Filtered again because a scripted Text answer reaches editText without passing through
  // `accepts`.
  EncodeText(TypedIntoInputBox(r.editText, page), page, encoded);
  text = encoded;
  return 1;
}

void ShowPlaytestNotice(Engine& e) {
  // The template's text has no %s, so the empty argument adds nothing.
  BoxDescription box = MessageDialogBox(kDlgPlaytestNotice, "");
  box.autoCloseMs = 5000;
  box.autoCloseButton = kCtlInfoOk;
  BoxResult r;
  RunMessageBox(e, box, r, {{AnswerWord::Ok, kCtlInfoOk}});
}

void ShowAlreadyRunning(Engine& e) {
  // It closes itself as the play-test notice does: a copy whose box nobody answers still ends.
  BoxDescription box = OkBox(kDlgMessage, GameTitle(e), "This game is already running.");
  box.autoCloseMs = 5000;
  box.autoCloseButton = kCtlOk;
  BoxResult r;
  RunMessageBox(e, box, r, {{AnswerWord::Ok, kCtlOk}});
}

void SetWindowTitle(Engine& e, const std::string& text) {
  // Unchanged titles skip SetTitle; the title is stored even without a platform.
  if (text == e.window.title) return;
  e.window.title = text;
  if (e.platform) e.platform->SetTitle(text);
}

}  // namespace qm
