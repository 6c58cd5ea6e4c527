// What the engine tells the player or its developer and goes on: warnings in
// the "Internal Warning" box, the "Quick Info" box, and the debugger's output.
// Fatal errors are core/errors.h.
#pragma once

#include <string>
#include <string_view>

#include "core/format.h"

namespace qm {

struct Engine;

// Records the message as the last error text and shows it in the warning box.
void ReportWarningText(Engine& e, const std::string& message);
template <class... A>
void ReportWarning(Engine& e, std::string_view fmt, const A&... a) {
  ReportWarningText(e, Format(fmt, a...));
}

void DebugPrintText(Engine& e, const std::string& text);
template <class... A>
void DebugPrint(Engine& e, std::string_view fmt, const A&... a) {
  DebugPrintText(e, Format(fmt, a...));
}

// A task-modal box titled "Quick Info".
void QuickInfo(Engine& e, const std::string& text);

// Text of the "Internal Error" box for a fatal error's message.
std::string FatalBoxText(const std::string& message);

}  // namespace qm
