/*
 * Keeps a bounded stack of context codes and turns a message into a fatal error. ReportErrorText
 * stores the text, asks describeFault for the message's source, prefixes the room and script
 * numbers, gives the trace and the prefixed message to recordFault, then throws FatalError.
 */
#include "core/errors.h"

#include "core/engine.h"

namespace qm {

void PushErrorContext(Engine& e, int32_t code) {
  ErrorState& s = e.errors;
  // Codes past kErrorTraceSize are not stored.
  if (s.traceCount < kErrorTraceSize) s.trace[s.traceCount++] = code;
}

void PopErrorContext(Engine& e) {
  ErrorState& s = e.errors;
  if (s.traceCount > 0) --s.traceCount;
}

std::string ErrorTraceText(const ErrorState& s) {
  if (s.traceCount <= 0) return "0";
  std::string out;
  for (int32_t i = 0; i < s.traceCount && i < kErrorTraceSize; ++i) {
    out += std::to_string(s.trace[i]);
    out += ',';
  }
  return out;
}

void ReportErrorText(Engine& e, const std::string& message) {
  e.errors.errorText = message;
  // describing stops re-entry if describeFault itself reports an error; anything it throws leaves
  // faultSource empty.
  if (e.errors.describeFault && !e.errors.describing) {
    e.errors.describing = true;
    try {
      e.errors.faultSource = e.errors.describeFault(e, message);
    } catch (...) {
      e.errors.faultSource.clear();
    }
    e.errors.describing = false;
  }
  const std::string prefixed =
      Format("[%d,%d] ", e.room.currentRoom, CurrentScriptNumber(e.script)) + message;
  const std::string trace = ErrorTraceText(e.errors);
  // The record must survive whatever went wrong: a failing settings write is not a second error.
  if (e.errors.recordFault) {
    try {
      e.errors.recordFault(e, trace, prefixed);
    } catch (...) {
    }
  }
  throw FatalError(prefixed);
}

}  // namespace qm
