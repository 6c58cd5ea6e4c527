/*
 * Serves the engine's debug keys and diagnostics. Text and number prompts go through input
 * dialogs, and HandleDebugKey sends control keys to variable editing, fast mode, a room jump or an
 * object pickup. The room jump and the pickup set e.frame.reloadAll after changing the world.
 * SystemInfoText builds a settings and machine report, and DumpScriptSlots writes every script
 * slot's state to a file.
 */
#include "game/debug.h"

#include "actor/actors.h"
#include "core/engine.h"
#include "game/frame.h"
#include "platform/dialogs.h"
#include "platform/ini.h"
#include "platform/reports.h"
#include "platform/settings.h"
#include "resources/globs.h"
#include "resources/index.h"
#include "room/drawing.h"
#include "room/objects.h"
#include "script/interpreter.h"
#include "platform/video.h"
#include "world/room_change.h"
#include "world/view.h"

namespace qm {

// A cancelled dialog and an empty answer both give an empty string, so callers cannot tell them
// apart.
std::string DebugInputStringText(Engine& e, const std::string& prompt) {
  std::string text;
  if (!AskInputText(e, "Debugging Input String", prompt, text)) return {};
  return text;
}

int32_t DebugInputNumberText(Engine& e, const std::string& prompt) {
  std::string text;
  // A cancel and an empty answer both give kDebugInputCancelled; any other text goes through
  // IniTextToNumber.
  if (!AskInputText(e, "Debugging Input Number", prompt, text) || text.empty()) return kDebugInputCancelled;
  return IniTextToNumber(text);
}

void GoToRoom(Engine& e) {
  // The scan starts at slot 1, so slot 0 is skipped; any live slot with a nonzero cutsceneCount
  // refuses the jump.
  for (int32_t i = 1; i < kScriptSlots; ++i) {
    const ScriptSlot& s = e.script.slots[i];
    if (s.status != kSlotDead && s.cutsceneCount) {
      ReportWarning(e, "Can't Goto rooms when cut-scene/override pending");
      return;
    }
  }
  const std::string answer =
      DebugInputString(e, "In room %d '%s' Goto room?", e.room.currentRoom, RoomName(e, e.room.currentRoom));
  if (answer.empty()) return;
  // An answer starting with a digit is read as a number, so "12" gives room 12; anything else is
  // looked up by name.
  const int32_t room = answer[0] >= '0' && answer[0] <= '9' ? IniTextToNumber(answer) : RoomNumberByName(e, answer);
  // Valid rooms run from 1 to GlobCount minus 1; with 50 room globs that is 1 through 49.
  if (room < 1 || room > GlobCount(e, kGlobRoom) - 1) {
    QuickInfo(e, "Illegal room");
    return;
  }
  const int32_t ego = ReadVar(e, kVarEgo);
  PutActor(e, ego, 320, 240, room);
  e.script.currentSlot = kNoSlot;
  StartRoom(e, room, 0, 0);
  const Actor& a = e.actors.actors[ego];
  // After StartRoom, ego is put again at its own coordinates in e.room.currentRoom, the room
  // StartRoom made current, before the camera follows it.
  PutActor(e, ego, a.x, a.y, e.room.currentRoom);
  CameraFollowActor(e, ego);
  e.frame.reloadAll = 1;
}

// Returns 1 when the key is consumed, including cancelled prompts and control-N, and 0 so the
// caller can handle other keys.
int32_t HandleDebugKey(Engine& e, int32_t key) {
  switch (key) {
    case 5: {  // control-E: change a variable
      const int32_t n = DebugInputNumber(e, "Enter variable?");
      if (n == kDebugInputCancelled) return 1;
      const int32_t v = DebugInputNumber(e, "Variable %d = %d.  Change to?", n, ReadVar(e, static_cast<uint32_t>(n)));
      if (v == kDebugInputCancelled) return 1;
      WriteVar(e, static_cast<uint32_t>(n), v);
      return 1;
    }
    case 6:  // control-F: fast mode
      e.frame.fastMode ^= 1;
      return 1;
    case 7:  // control-G: go to a room
      GoToRoom(e);
      return 1;
    case 14:  // control-N: consumed
      return 1;
    case 15: {  // control-O: pick up an object
      const int32_t object = DebugInputNumber(e, "Pick up object?");
      if (object == kDebugInputCancelled) return 1;
      // The object is taken from the room getRoom reports, owned by ego's number, and then its
      // inventory script starts.
      PickUpObject(e, object, getRoom(e, object));
      putOwner(e, object, ReadVar(e, kVarEgo));
      StartInventoryScript(e, object);
      e.frame.reloadAll = 1;
      return 1;
    }
    default:
      return 0;
  }
}

// Appends to `out` without clearing it; every line ends in CRLF.
void SystemInfoText(Engine& e, std::string& out) {
  SettingsState& s = e.settings;
  out += Format("Program: %s\r\n", s.programPath);
  out += Format("Data: %s\r\n", s.dataFiles[1]);
  out += Format("Video mode: %d\r\n", GetDisplayPaletteSize(e));
  out += Format("Sound mode: %d\r\n", GetSettingNumber(e, keys::LastSoundCardOption) + 1);
  out += "Sound card: <unknown>\r\n";
  out += Format("Sample count: %d\r\n", GetMachineNumber(e, "TestedDMASamplesCount", -1));
  out += Format("Buffer guess: %d\r\n", GetMachineNumber(e, "DMABufferGuess", -1));
  out += Format("Video speed: %d\r\n", GetMachineNumber(e, "LastVideoSpeedResult", -1));
  // Drives C through Z are tried, but only those whose stored result differs from the -1 default
  // get a line.
  for (char d = 'C'; d <= 'Z'; ++d) {
    const int32_t r = GetMachineNumber(e, Format("Drive%cBufferingTestResult", d), -1);
    if (r != -1) out += Format("Drive %c buffering speed: %d\r\n", d, r);
  }
  const uint64_t mem = e.frame.physicalMemory;
  // Memory is clamped to INT32_MAX, so 8 GiB prints 2147483647.
  out += Format("Physical memory: %d\r\n", static_cast<int32_t>(mem > INT32_MAX ? INT32_MAX : mem));
  out += Format("Heap size: %d\r\n",
                static_cast<int32_t>(HeapSizeFromSetting(GetSettingNumber(e, keys::HeapSize), mem)));
  out += Format("Windows version: %d.%d\r\n", 4, 0);
  out += Format("Pcount: %d\r\n", GetSettingNumber(e, keys::PCount));
  // The failure line appears only when either counter is nonzero.
  if (e.mixer.writeFailCount != 0 || e.sound.timeoutCount != 0)
    out += Format("Sound failure %d %d\r\n", e.mixer.writeFailCount, e.sound.timeoutCount);
}

void DumpScriptSlots(Engine& e, std::FILE* file) {
  std::fputs("----------------------------------------------\n", file);
  std::fputs(Format("current slot = %d\n", e.script.currentSlot).c_str(), file);
  // Every slot is listed, slot 0 and dead slots included.
  for (int i = 0; i < kScriptSlots; ++i) {
    const ScriptSlot& s = e.script.slots[i];
    std::fputs(Format("%d script %d, state %d, sleep %d, PC %d\n", i, s.number, s.status, s.delay, s.offset).c_str(),
               file);
  }
}

}  // namespace qm
