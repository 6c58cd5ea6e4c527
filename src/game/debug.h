// Debugging aids for the game's authors: the debug keys, input boxes, the
// system information text and the script slot dump.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/format.h"

namespace qm {

struct Engine;

inline constexpr int32_t kDebugInputCancelled = 4660;  // 0x1234

int32_t HandleDebugKey(Engine& e, int32_t key);
// The room jump: asks for a room by number or name and enters it.
void GoToRoom(Engine& e);
std::string DebugInputStringText(Engine& e, const std::string& prompt);
int32_t DebugInputNumberText(Engine& e, const std::string& prompt);
template <class... A>
std::string DebugInputString(Engine& e, std::string_view fmt, const A&... a) {
  return DebugInputStringText(e, Format(fmt, a...));
}
template <class... A>
int32_t DebugInputNumber(Engine& e, std::string_view fmt, const A&... a) {
  return DebugInputNumberText(e, Format(fmt, a...));
}
void SystemInfoText(Engine& e, std::string& out);
void DumpScriptSlots(Engine& e, std::FILE* file);

}  // namespace qm
