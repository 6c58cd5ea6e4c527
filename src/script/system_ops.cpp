// The opcodes that reach the engine's services: globs and the heap, the
// settings files, restart and quit, the window title, the input box, the
// calendar, and the camera commands that change rooms with the ego.
#include <cctype>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "actor/actors.h"
#include "core/engine.h"
#include "platform/dialogs.h"
#include "platform/ini.h"
#include "platform/platform.h"
#include "platform/reports.h"
#include "platform/settings.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "resources/index.h"
#include "resources/queued_loader.h"
#include "room/drawing.h"
#include "room/objects.h"
#include "room/palette.h"
#include "actor/walking.h"
#include "script/arrays.h"
#include "script/handlers.h"
#include "script/interpreter.h"
#include "sound/sound.h"
#include "text/language.h"
#include "text/text.h"
#include "world/room_change.h"
#include "world/view.h"

namespace qm {

namespace {

constexpr int32_t kResourceContext = 22;    // resource-command's error context
constexpr int32_t kQueueSoundContext = 8;   // a sound queued for reading ahead
constexpr int32_t kIniNumber = 6, kIniString = 7;
constexpr int32_t kSoundHeaderBytes = 40;   // what resource-size leaves out of a loaded sound

void LockGlob(Engine& e, int32_t type, int32_t n) {
  GLOBLOCKED(e, type, n);
  GLOBTIME(e, type, n, 1);
}

bool IsGlobalScript(int32_t n) { return n < kFirstLocalScript; }

// Whether a game path names the settings file itself (kept in the game's folder, as some set-ups do).
bool IsSettingsFile(Engine& e, const std::string& file) {
  const std::string host = MapGamePath(e, file);
  std::error_code ec;
  return !host.empty() && std::filesystem::equivalent(host, IniPath(e), ec);
}

// The settings file gets an empty text as "no key".
std::optional<std::string> KeyValue(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// The calendar: the local time; a headless run reads a calendar that starts
// on 1 January 2000 and runs with the engine's virtual clock, so that it
// gives the same dates at every run.
std::tm CalendarNow(Engine& e) {
  std::tm out{};
  if (e.platform && e.platform->IsRepeatable()) {
    const std::time_t t = 946684800 + static_cast<std::time_t>(e.platform->Milliseconds() / 1000);
    gmtime_r(&t, &out);
  } else {
    const std::time_t t = std::time(nullptr);
    localtime_r(&t, &out);
  }
  return out;
}

}  // namespace

// --- globs and the heap ---

void OpResourceCommand(Engine& e) {
  ErrorContext context(e, kResourceContext);
  const uint8_t sub = FetchByte(e);
  if (sub == 116) {
    PurgeUnusedGlobs(e);
    return;
  }
  const bool known = (sub >= 100 && sub <= 123) || sub == 159 || sub == 192 || (sub >= 201 && sub <= 203) ||
                     sub == 233 || sub == 235;
  if (!known) return;
  const int32_t n = Pop(e);
  switch (sub) {
    case 100: LoadGlob(e, kGlobScript, n); return;
    case 101: LoadGlob(e, kGlobSound, n); return;
    case 102: LoadGlob(e, kGlobCostume, n); return;
    case 103:
      LoadGlob(e, kGlobRoomImage, n);
      LoadGlob(e, kGlobRoom, n);
      return;
    case 104: NukeGlob(e, kGlobScript, n); return;
    case 105: NukeGlob(e, kGlobSound, n); return;
    case 106: NukeGlob(e, kGlobCostume, n); return;
    case 107:
      NukeGlob(e, kGlobRoom, n);
      NukeGlob(e, kGlobRoomImage, n);
      return;
    case 108:
      if (IsGlobalScript(n)) LockGlob(e, kGlobScript, n);
      return;
    case 109: LockGlob(e, kGlobSound, n); return;
    case 110: LockGlob(e, kGlobCostume, n); return;
    case 111:
      LockGlob(e, kGlobRoom, n);
      LockGlob(e, kGlobRoomImage, n);
      return;
    case 112:
      if (IsGlobalScript(n)) GLOBUNLOCKED(e, kGlobScript, n);
      return;
    case 113: GLOBUNLOCKED(e, kGlobSound, n); return;
    case 114: GLOBUNLOCKED(e, kGlobCostume, n); return;
    case 115:
      GLOBUNLOCKED(e, kGlobRoom, n);
      GLOBUNLOCKED(e, kGlobRoomImage, n);
      return;
    case 117: LoadCharset(e, n); return;
    case 118: NukeCharset(e, n); return;
    case 119: MakeFlobject(e, n, -1); return;
    case 120:
      if (IsGlobalScript(n)) QL_QueueGlob(e, kGlobScript, n);
      return;
    case 121: {
      ErrorContext queueing(e, kQueueSoundContext);
      QL_QueueGlob(e, kGlobSound, n);
      return;
    }
    case 122: QL_QueueGlob(e, kGlobCostume, n); return;
    case 123:
      QL_QueueGlob(e, kGlobRoomImage, n);
      QL_QueueGlob(e, kGlobRoom, n);
      return;
    case 159: GLOBUNLOCKED(e, kGlobImages, n); return;
    case 192:
      GLOBUNMODIFIED(e, kGlobImages, n);
      NukeGlob(e, kGlobImages, n);
      return;
    case 201: LoadGlob(e, kGlobImages, n); return;
    case 202: LockGlob(e, kGlobImages, n); return;
    case 203: QL_QueueGlob(e, kGlobImages, n); return;
    case 233: SetFlobjectKeep(e, n, 1); return;
    case 235: SetFlobjectKeep(e, n, 0); return;
    default: return;
  }
}

// While a glob waits in the loader: its percentage; otherwise 100 when it is
// resident, -1 when it is not.
void OpLoadProgress(Engine& e) {
  const uint8_t sub = FetchByte(e);
  int32_t type;
  switch (sub) {
    case 18: type = kGlobImages; break;
    case 226: type = kGlobRoom; break;
    case 227: type = kGlobCostume; break;
    case 228: type = kGlobSound; break;
    case 229: type = kGlobScript; break;
    default: IllegalSubopcode(e, sub);
  }
  const int32_t n = Pop(e);
  Push(e, QL_Progress(e, type, n));
}

void OpResourceSize(Engine& e) {
  const int32_t n = Pop(e);
  switch (FetchByte(e)) {
    case 13:
      if (n >= GlobCount(e, kGlobSound) || GetRawGlobAddr(e, kGlobSound, n)) Push(e, GetSoundLength(e, n));
      else Push(e, GetGlobSize(e, kGlobSound, n) - kSoundHeaderBytes);
      return;
    case 14: Push(e, GetGlobSize(e, kGlobRoom, n) + GetGlobSize(e, kGlobRoomImage, n)); return;
    case 15: Push(e, GetGlobSize(e, kGlobImages, n)); return;
    case 16: Push(e, GetGlobSize(e, kGlobCostume, n)); return;
    case 17: Push(e, GetGlobSize(e, kGlobScript, n)); return;
    default: return;
  }
}

void OpHeapInfo(Engine& e) {
  switch (FetchByte(e)) {
    case 11: Push(e, GetTotalFree(e)); return;
    case 12: Push(e, GetLargestFree(e)); return;
    default: return;
  }
}

// --- the settings files ---

void OpReadIni(Engine& e) {
  std::string key;
  PopString(e, key, 128);
  switch (FetchByte(e)) {
    case kIniNumber: Push(e, GetSettingNumber(e, key, 0)); return;
    case kIniString: Push(e, NewStringArray(e, kVarTempArray, GetSetting(e, key, ""))); return;
    default: ReportError(e, "read-ini option not implemented");
  }
}

void OpReadIniFrom(Engine& e) {
  std::string file, section, key;
  PopString(e, key, 128);
  PopString(e, section, 128);
  PopString(e, file, 256);
  switch (FetchByte(e)) {
    case kIniNumber: Push(e, IniGetNumber(e, file, section, key, 0)); return;
    case kIniString:
      Push(e, NewStringArray(e, kVarTempArray, IniGetString(e, file, section, key, std::string()).value_or("")));
      return;
    default: ReportError(e, "read-ini option not implemented");
  }
}

void OpWriteIni(Engine& e) {
  const uint8_t sub = FetchByte(e);
  std::string key, text;
  std::optional<std::string> value;
  switch (sub) {
    case kIniNumber:
      value = std::to_string(Pop(e));
      PopString(e, key, 256);
      break;
    case kIniString:
      PopString(e, text, 1024);
      PopString(e, key, 256);
      value = KeyValue(text);
      break;
    default: return;
  }
  // The settings that name the player's paths are the player's to set (core/settings.h).
  PutSettingForGame(e, key, value);
  // The language chosen on the game's options screen shows from the next text on.
  std::string lower = IniKeyAsRead(key).value_or("");
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "language") SetLanguage(e, value.value_or(""));
}

void OpWriteIniTo(Engine& e) {
  const uint8_t sub = FetchByte(e);
  std::string file, section, key, text;
  std::optional<std::string> value;
  switch (sub) {
    case kIniNumber: value = std::to_string(Pop(e)); break;
    case kIniString:
      PopString(e, text, 1024);
      value = KeyValue(text);
      break;
    default: return;
  }
  PopString(e, key, 128);
  PopString(e, section, 128);
  PopString(e, file, 256);
  const std::optional<std::string> asRead = IniKeyAsRead(key);
  if (!asRead || section.find_first_of("\r\n") != std::string::npos ||
      (IsSettingsFile(e, file) && !GameMayWriteSetting(*asRead, value))) {
    WriteVar(e, kVarOperationResult, 1);
    return;
  }
  IniPutString(e, file, section, *asRead, value);
}

// --- the program, the window and the player ---

void OpSystemCommand(Engine& e) {
  switch (FetchByte(e)) {
    case 22: ClearObjectQueue(e); return;
    case 26: ShowScreenNow(e); return;
    case 158: e.script.program.requestRestart(e, 0); return;
    case 160: e.script.program.quitProgram(e, 1); return;
    case 244: e.script.program.quitProgram(e, 0); return;
    case 251: {
      // Game data never starts a program here: the request is only noted.
      std::string command;
      PopString(e, command, 1024);
      DebugPrint(e, "system-command: not starting '%s'\n", command);
      return;
    }
    case 252: {
      std::string text;
      PopString(e, text, 1024);
      e.script.program.requestRestart(e, 0);
      return;
    }
    default: return;
  }
}

void OpSetWindowTitle(Engine& e) {
  std::string text;
  PopString(e, text, 1024);
  if (FetchByte(e) == 243) SetWindowTitle(e, text);
}

void OpInputDialog(Engine& e) {
  std::string prompt, text;
  PopString(e, prompt, 255);
  if (!AskInputText(e, GameTitle(e), prompt, text)) text.clear();  // captioned with the game's name
  Push(e, NewStringArray(e, kVarTempArray, text));
}

// The input box of the game's own words: its caption and the text it starts
// with (a name to keep or change), besides the prompt.
void OpInputDialogWith(Engine& e) {
  std::string caption, prompt, text;
  PopString(e, text, 1024);
  PopString(e, prompt, 255);
  PopString(e, caption, 255);
  if (!AskInputText(e, caption, prompt, text)) text.clear();
  Push(e, NewStringArray(e, kVarTempArray, text));
}

void OpGetDateTime(Engine& e) {
  const std::tm t = CalendarNow(e);
  WriteVar(e, kVarDateDay, t.tm_mday);
  WriteVar(e, kVarDateHour, t.tm_hour);
  WriteVar(e, kVarDateMonth, t.tm_mon);
  WriteVar(e, kVarDateYear, t.tm_year);
  WriteVar(e, kVarDateExtra, t.tm_min);
}

// The system windows: 57 selects one, 58 sets the selected one's value (a
// value for an index outside the table is dropped). Window 3 set non-zero is
// the game's own pause window.
void OpSystemWindow(Engine& e) {
  const uint8_t sub = FetchByte(e);
  ScriptState& s = e.script;
  switch (sub) {
    case 57: s.systemWindowIndex = Pop(e); return;
    case 58: {
      const int32_t value = Pop(e);
      if (s.systemWindowIndex >= 0 && s.systemWindowIndex < kSystemWindows) s.systemWindows[s.systemWindowIndex] = value;
      return;
    }
    case 60: {
      int32_t list[32];
      PopList(e, list, 32);
      Pop(e);
      return;
    }
    case 59:
    case 61:
    case 217: return;
    default: ReportError(e, "Illegal system-window subopcode %d", sub);
  }
}

// --- the camera and the ego ---

void OpActorFollowCamera(Engine& e) {
  const int32_t actor = Pop(e);
  const int32_t before = e.screen.followedActor;
  CameraFollowActor(e, actor);
  if (e.screen.followedActor != before) StartInventoryScript(e, 0);
}

void OpLoadRoomWithEgo(Engine& e) {
  const int32_t y = Pop(e);
  const int32_t x = Pop(e);
  const int32_t room = Pop(e);
  const int32_t object = Pop(e);
  const int32_t ego = ReadVar(e, kVarEgo);
  PutActor(e, ego, 0, 0, room);
  WriteVar(e, kVarEntryObject, object);
  StartRoom(e, e.actors.actors[ego].room, ego, object);
  WriteVar(e, kVarEntryObject, 0);
  ScreenState& s = e.screen;
  s.cameraX = s.destX = e.actors.actors[ego].x;
  s.cameraMode = 2;
  s.followedActor = ego & 0xFF;
  RequestFullRedraw(e);
  if (x != -1) StartWalk(e, ego, x, y, kNoFacing);
}

}  // namespace qm
