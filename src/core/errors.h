// Fatal errors and the error trace. Warnings and debugger output, which the
// platform shows, are platform/reports.h.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/format.h"

namespace qm {

struct Engine;

inline constexpr int kErrorTraceSize = 50;

struct ErrorState {
  std::string errorText;            // the last message formatted by the error routines
  int32_t trace[kErrorTraceSize] = {};
  int32_t traceCount = 0;
  // Set when the game's source lines are known: names the source of a fatal
  // error's message (an empty result names none). Its text is kept in
  // faultSource for the top level to print.
  std::function<std::string(Engine&, const std::string&)> describeFault;
  std::string faultSource;
  bool describing = false;
  // Keeps a fatal error's trace and message (with its prefix) where the
  // player's next run finds them: the settings file, once the program has
  // made the engine context.
  void (*recordFault)(Engine& e, const std::string& trace, const std::string& message) = nullptr;
};

// Thrown by ReportError once the error is recorded. what() is the message
// with its "[room,script] " prefix. The top level shows the "Internal Error"
// box and ends the program with status 1.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown to end the program in an orderly way (quit, --frames reached, a
// second instance, the play-test exit file) with the given exit status.
struct ProgramExit {
  int code = 0;
};

[[noreturn]] void ReportErrorText(Engine& e, const std::string& message);

template <class... A>
[[noreturn]] void ReportError(Engine& e, std::string_view fmt, const A&... a) {
  ReportErrorText(e, Format(fmt, a...));
}

void PushErrorContext(Engine& e, int32_t code);
void PopErrorContext(Engine& e);
// Each recorded code in decimal followed by ",", or "0" when the trace is empty.
std::string ErrorTraceText(const ErrorState& s);

// Pushes a context code for the length of a scope.
class ErrorContext {
 public:
  ErrorContext(Engine& e, int32_t code) : e_(e) { PushErrorContext(e_, code); }
  ~ErrorContext() { PopErrorContext(e_); }
  ErrorContext(const ErrorContext&) = delete;
  ErrorContext& operator=(const ErrorContext&) = delete;

 private:
  Engine& e_;
};

// Notes for the engine's developers: accepted and discarded.
template <class... A>
void DebugNote(Engine&, std::string_view, const A&...) {}

}  // namespace qm
