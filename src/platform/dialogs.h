// The engine's message boxes and confirmations, with their captions and texts.
#pragma once

#include <cstdint>
#include <string>

#include "core/format.h"

namespace qm {

struct Engine;

enum DialogId : int32_t {
  kDlgFileOpen = 104,
  kDlgFileRead = 106,
  kDlgMemory = 111,
  kDlgInternalError = 112,
  kDlgInternalWarning = 113,
  kDlgQuit = 123,
  kDlgMessage = 4083,
  kDlgRestart = 4084,
  kDlgPlaytestNotice = 4085,
};

// Runs a message template with `text` substituted into its own text. Returns
// 1 for Yes, 0 otherwise. `defaultAnswer` is what a headless run answers.
int32_t ShowMessageDialog(Engine& e, int32_t templateId, const std::string& text, int32_t defaultAnswer = 1);
// The text a template shows for `text`.
std::string MessageDialogText(int32_t templateId, const std::string& text);
int32_t AskQuit(Engine& e);
int32_t AskRestart(Engine& e);
// A plain box titled "Message".
void ShowMessageBoxText(Engine& e, const std::string& text);
template <class... A>
void ShowMessageBox(Engine& e, std::string_view fmt, const A&... a) {
  ShowMessageBoxText(e, Format(fmt, a...));
}
// The input box: returns 1 for OK (text replaced, at most 127 characters), 0 for Cancel.
int32_t AskInputText(Engine& e, const std::string& caption, const std::string& prompt, std::string& text);
void ShowPlaytestNotice(Engine& e);
// The box that a second copy of a running game shows before it ends.
void ShowAlreadyRunning(Engine& e);
// The main window's title, changed only when the text differs from the one last set.
void SetWindowTitle(Engine& e, const std::string& text);

}  // namespace qm
