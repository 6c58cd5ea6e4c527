// The engine's boxes: the message templates with their captions and texts,
// the confirmations, the input box, and the one way every box is run (the
// clock and the mixer paused meanwhile, a headless run answered from the
// input file). The boxes that need the game's scripts or the sound set-up
// are the game layer's (game/boxes.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/format.h"
#include "platform/settings.h"
#include "platform/box.h"
#include "platform/input_script.h"

namespace qm {

struct Engine;

enum DialogId : int32_t {
  kDlgFileOpen = 104,
  kDlgFileRead = 106,
  kDlgMemory = 111,
  kDlgInternalError = 112,
  kDlgInternalWarning = 113,
  kDlgQuit = 123,
  kDlgSystemInfo = 124,
  kDlgInput = 4020,
  kDlgPause = 4040,
  kDlgOptions = 4080,
  kDlgMessage = 4083,
  kDlgRestart = 4084,
  kDlgPlaytestNotice = 4085,
  kDlgPrinting = 4070,
  kDlgPrintSetup = 1050,  // the printer set-up, named after the options box's button that opens it
};

// Control ids of the boxes.
enum BoxControlId : int32_t {
  kCtlOk = 1,
  kCtlCancel = 2,
  kCtlEdit = 1000,
  kCtlText = 1001,
  kCtlDontShowAgain = 1002,
  kCtlYes = 1004,
  kCtlNo = 1005,
  kCtlInfoOk = 1007,
  kCtlCopyText = 1008,
  kCtlInfoText = 1009,
  kCtlSystemInfo = 1011,
  kCtlPrintSetup = 1050,
  kCtlExpand = 1090,
  kCtlWindowed = 1100,
  kCtlGameOption1 = 1110,
  kCtlSoundCard0 = 1160,
  kCtlSoundGroup = 1170,
  kCtlSoundMessage = 1180,
  kCtlPauseQuit = 2020,
  kCtlPauseRestart = 2021,
  kCtlPauseText = 2030,
  kCtlPauseOptions = 2050,
};

// An answer from the input file and the button it presses in one box.
struct BoxWord {
  AnswerWord word;
  int32_t button;
};

// Runs a box: the clock and the mixer pause while it is up. A headless run
// answers it with the first queued answer of the input file whose frame has
// come (taken from the queue), or with the first of `words` when none is
// queued or the one taken is not among them, and writes
// `box <template id> "<caption>": <answer>` on stderr. False when the box
// cannot be made.
bool RunEngineBox(Engine& e, const BoxDescription& box, BoxResult& result, std::initializer_list<BoxWord> words);

// The .inf file's text for a key, or `fallback` when it is missing.
std::string InfText(Engine& e, const std::string& section, const std::string& key, const std::string& fallback);

// Runs a message template with `text` substituted into its own text. Returns
// 1 for Yes or when the template's "don't show again" box is checked, 0
// otherwise. `defaultAnswer` is what a headless run answers a question with
// when the input file does not.
int32_t ShowMessageDialog(Engine& e, int32_t templateId, const std::string& text, int32_t defaultAnswer = 1);
// The text a template shows for `text`.
std::string MessageDialogText(int32_t templateId, const std::string& text);
// The box a message template makes for `text`; the templates captioned with
// the game's name take `gameTitle`.
BoxDescription MessageDialogBox(int32_t templateId, const std::string& text,
                                const std::string& gameTitle = kDefaultGameTitle);
int32_t AskQuit(Engine& e);
int32_t AskRestart(Engine& e);
// A box of `caption`, `text` and OK.
int32_t ShowCaptionedMessage(Engine& e, const std::string& caption, const std::string& text);
// A plain box titled "Message".
void ShowMessageBoxText(Engine& e, const std::string& text);
template <class... A>
void ShowMessageBox(Engine& e, std::string_view fmt, const A&... a) {
  ShowMessageBoxText(e, Format(fmt, a...));
}
// The input box: returns 1 for OK (text replaced, at most 127 characters), 0
// for Cancel (text unchanged). The text is in the code page of the language
// shown (the game's own, or a translation's); the player types characters of
// that code page only. An empty caption is the game's name.
int32_t AskInputText(Engine& e, const std::string& caption, const std::string& prompt, std::string& text);
// The code page of the language shown: its own when it has one, else the game's.
const CodePage& ShownCodePage(const Engine& e);
// The characters of `typed` (UTF-8) that the input box takes, in order: those
// of the code page, up to 127.
std::string TypedIntoInputBox(std::string_view typed, const CodePage& page = GameCodePage());
// Closes itself after 5000 ms.
void ShowPlaytestNotice(Engine& e);
// The box that a second copy of a running game shows before it ends.
void ShowAlreadyRunning(Engine& e);
// The main window's title, changed only when the text differs from the one last set.
void SetWindowTitle(Engine& e, const std::string& text);

}  // namespace qm
