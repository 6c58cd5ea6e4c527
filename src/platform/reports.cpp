/*
 * Turns the engine's reports into boxes and output: a warning is stored as the last error text,
 * then shown, and debug text goes to the platform.
 */
#include "platform/reports.h"

#include "core/engine.h"
#include "platform/dialogs.h"
#include "platform/platform.h"

namespace qm {

std::string FatalBoxText(const std::string& message) { return MessageDialogText(kDlgInternalError, message); }

void ReportWarningText(Engine& e, const std::string& message) {
  e.errors.errorText = message;
  ShowMessageDialog(e, kDlgInternalWarning, message);
}

void DebugPrintText(Engine& e, const std::string& text) {
  // Without a platform the text is dropped.
  if (e.platform) e.platform->DebugOutput(text);
}

void QuickInfo(Engine& e, const std::string& text) {
  ShowCaptionedMessage(e, "Quick Info", text);
}

}  // namespace qm
