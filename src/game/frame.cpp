#include "game/frame.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "actor/actors.h"
#include "actor/aux_queue.h"
#include "game/boxes.h"
#include "game/controls.h"
#include "game/debug.h"
#include "game/inspector.h"
#include "game/live_reload.h"
#include "game/replay.h"
#include "game/source_lines.h"
#include "core/engine.h"
#include "image/polygon.h"
#include "image/cursor.h"
#include "image/wiz.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/recorder.h"
#include "platform/settings.h"
#include "platform/speech.h"
#include "platform/window.h"
#include "room/drawing.h"
#include "text/language.h"
#include "room/palette.h"
#include "actor/walking.h"
#include "platform/dialogs.h"
#include "platform/game_icon.h"
#include "platform/ini.h"
#include "platform/printing.h"
#include "platform/video.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "resources/index.h"
#include "resources/queued_loader.h"
#include "resources/tables.h"
#include "room/objects.h"
#include "save/savegame.h"
#include "script/arrays.h"
#include "script/interpreter.h"
#include "text/text.h"
#include "sound/mixer.h"
#include "sound/sound.h"
#include "sound/spool.h"
#include "sound/talkie.h"
#include "world/view.h"

namespace qm {

namespace {

constexpr int32_t kDefaultHeapSize = 2097152;
// Largest heap the 32-bit segment sizes and offsets of the glob heap can describe comfortably.
constexpr int64_t kMaxHeapSize = 1 << 30;
constexpr int32_t kMaxJiffiesPerFrame = 15;
constexpr int32_t kFastModeJiffies = 15;
// Virtual cost of one full-screen copy in the start-up video test (headless).
constexpr uint32_t kVideoCopyCostMs = 10;
// Instructions a script may run without yielding in a headless run (about a
// second's work): a script that never yields then ends the run with a fatal
// error naming its line, where it would otherwise run for ever.
constexpr int64_t kHeadlessYieldLimit = 100'000'000;

bool AnyScriptAlive(Engine& e) {
  for (int32_t i = 1; i < kScriptSlots; ++i)
    if (e.script.slots[i].status != kSlotDead) return true;
  return false;
}

bool FileOpens(Engine& e, const char* name) {
  const int32_t h = PF_Open(e, name, "rb", 0);
  if (h == -1) return false;
  PF_Close(e, h);
  return true;
}

uint32_t FramePeriodMs(Engine& e) {
  int64_t j = EngineVarOr0(e, kVarMinJiffies);
  if (j < 0) j = 0;
  if (j > 600) j = 600;
  return static_cast<uint32_t>(j * 1000 / 60);
}

void AddVar(Engine& e, int32_t n, int32_t delta) {
  WriteVar(e, static_cast<uint32_t>(n),
           static_cast<int32_t>(static_cast<uint32_t>(ReadVar(e, static_cast<uint32_t>(n))) + static_cast<uint32_t>(delta)));
}

void SetVar(Engine& e, int32_t n, int32_t v) { WriteVar(e, static_cast<uint32_t>(n), v); }

// One pass of the frame body begins: the screenshots due after the frame
// before, the --frames limit, then the platform's clock.
void BeginFramePass(Engine& e) {
  FrameState& f = e.frame;
  TakeScreenshots(e, f.framePasses);
  CheckReplay(e, f.framePasses);
  // The input file's `end`, or a line of it that could not be played.
  if (e.inputScript.stop) throw ProgramExit{0};
  if (e.launch.frames >= 0 && f.framePasses >= e.launch.frames) throw ProgramExit{0};
  ++f.framePasses;
  // A late frame's time passes before the pass's own step, as it did in the recording.
  uint32_t late = PlayLateFrame(e, f.framePasses);
  late += e.platform->BeginFramePass(FramePeriodMs(e));
  RecordWaits(e, f.framePasses);
  RecordFrameBegins(e, f.framePasses, late);
  e.recorder.delivering = true;
  DeliverScriptedInput(e, f.framePasses);
  e.recorder.delivering = false;
  RecordPointer(e, f.framePasses);
  RecordScale(e, f.framePasses);
}

void VideoSpeedTest(Engine& e) {
  const int32_t loadsBefore = e.index.loadsFromDisk;
  for (int i = 0; i < 10; ++i) SetUpVirtualScreens(e);
  SetVar(e, kVarGlobLoadCount, e.index.loadsFromDisk - loadsBefore);
  LoadTestPalette(e);
  const uint32_t start = ClockNow(e);
  int32_t copies = 0;
  while (ClockNow(e) - start < 1000) {
    MarkAllStripsDirty(e);
    CopyBuffersToVideo(e);
    e.platform->ChargeWork(kVideoCopyCostMs);
    ++copies;
  }
  if (copies < 10)
    PutMachineString(e, "VideoSpeedMsg",
                     "Video card is slower than 10 frames/second -- you may notice video slowdowns.");
  SetVar(e, kVarVideoSpeed, copies);
  PutMachineNumber(e, "LastVideoSpeedResult", copies);
  SetUpVirtualScreens(e);
}

void SetSystemVariables(Engine& e) {
  SetVar(e, kVarTalkieChannel, 2);
  SetVar(e, kVarSoundChannel, 1);
  SetVar(e, kVarMaxRoom, GlobCount(e, kGlobRoom) - 1);
  SetVar(e, kVarMaxScript, GlobCount(e, kGlobScript) - 1);
  SetVar(e, kVarMaxSound, GlobCount(e, kGlobSound) - 1);
  SetVar(e, kVarMaxCostume, GlobCount(e, kGlobCostume) - 1);
  SetVar(e, kVarMaxImage, GlobCount(e, kGlobImages) - 1);
  SetVar(e, kVarMaxCharset, GlobCount(e, kGlobCharset) - 1);
  SetVar(e, kVarMaxObject, e.index.maxima[kMaxObjects] - 1);
  SetVar(e, kVarStartValue78, 1);
  SetVar(e, kVarPlatformVersion, 40);
  SetVar(e, kVarStartValue85, 0);
  SetVar(e, kVarStartValue88, 4);
  SetVar(e, kVarVideoMode, VideoMode(e));
  SetVar(e, kVarMessageDefault, 0);
  SetVar(e, kVarDefaultTalkColor, 255);
  SetVar(e, kVarRedrawAllActors, 0);
}

bool QuickStepWait(Engine& e) {
  // Wait, pumping messages, until another key arrives. A headless run has no
  // keyboard: nothing can arrive, so it does not wait; nor does a backend
  // whose keys arrive only between two steps of the frame loop.
  if (e.platform->IsHeadless() || !e.platform->CanWaitForInput()) return false;
  for (;;) {
    PumpMessages(e);
    if (!e.platform->HasMainWindow()) throw ProgramExit{0};
    if (e.input.keyCount > 0) return true;
    e.platform->WaitUntil(e.platform->Milliseconds() + 10);
  }
}

// Takes the key queue: the key that arrived first is delivered, the others
// are dropped. An extended key is its code followed by a 0.
int32_t TakeKey(InputState& in) {
  int32_t key = 0;
  while (in.keyCount > 0) {
    int32_t k = in.keys[--in.keyCount];
    if (k == 0 && in.keyCount > 0) k = in.keys[--in.keyCount] + 256;
    key = k;
  }
  return key;
}

}  // namespace

int64_t HeapSizeFromSetting(int32_t setting, uint64_t physicalMemory) {
  if (setting == -1) return kDefaultHeapSize;
  if (setting == -2) {
    int64_t quarter = static_cast<int64_t>(physicalMemory / 4);
    if (quarter < kDefaultHeapSize) quarter = kDefaultHeapSize;
    if (quarter > kMaxHeapSize) quarter = kMaxHeapSize;
    return quarter;
  }
  return setting;
}

// --- start-up and shut-down ---

int32_t InitPlatform(Engine& e) {
  if (!InitSettings(e)) return 0;
  e.memory.checkLevel = GetSettingNumber(e, keys::CheckMemoryAccess);
  // One block finder serves every processor; the setting that forces the portable one is still read.
  e.blocks.useCFindBlockCode = GetSettingNumber(e, keys::UseCFindBlockCode);
  e.frame.physicalMemory = e.platform->PhysicalMemory();
  InitClock(e);
  PM_InitMemory(e);
  e.frame.platformUp = true;
  e.frame.platformShutDown = false;
  if (!PG_InitSimpleGraphics(e)) return 0;
  if (!PC_InitCursorSubSystem(e)) return 0;
  e.input.keyCount = 0;
  PF_InitFiles(e);
  LoadSourceLines(e);
  LoadLanguages(e);
  if (!InitMyMixer(e)) return 0;
  const int32_t ok = InitSpoolingMusic(e);
  ReadPrintSettings(e);
  return ok;
}

void DumpVariables(Engine& e) {
  if (e.launch.dumpVarsPath.empty() || !e.vars.globals) return;
  std::FILE* f = std::fopen(e.launch.dumpVarsPath.c_str(), "w");
  if (!f) {
    std::fprintf(stderr, "quillmoor: cannot write '%s'\n", e.launch.dumpVarsPath.c_str());
    return;
  }
  for (int32_t i = 0; i < e.vars.globalCount; ++i)
    if (e.vars.globals[i]) std::fprintf(f, "%d %d\n", i, e.vars.globals[i]);
  std::fclose(f);
}

void ShutdownPlatform(Engine& e) {
  FrameState& f = e.frame;
  if (!f.platformUp || f.platformShutDown) return;
  f.platformShutDown = true;
  CheckReplay(e, f.framePasses);  // the last frame's, as its screenshots
  DumpVariables(e);
  FreeHeap(e);
  SavePrintSettings(e);
  ShutdownMixer(e);
  PF_CloseAllFiles(e);
  e.input.keyCount = 0;
  ShutdownCursorSubSystem(e);
  SaveWindowPlace(e);
  PG_ShutdownGraphics(e);
  PM_FreeAll(e);
  e.vars = VarState{};
}

void BuildFixedTables(Engine& e) {
  for (int i = 0; i < 256; ++i) {
    e.frame.colorTranslation[i] = static_cast<uint8_t>(i);
    static constexpr char kHex[] = "0123456789ABCDEF";
    const uint8_t id[4] = {'I', 'M', static_cast<uint8_t>(kHex[i >> 4]), static_cast<uint8_t>(kHex[i & 15])};
    e.frame.objectImageIds[i] = ReadLE32(id);
  }
}

void InitEngine(Engine& e) {
  InitQueuedLoader(e);
  ReadIndexMaxima(e);
  const int64_t heapSize = HeapSizeFromSetting(GetSettingNumber(e, keys::HeapSize), e.frame.physicalMemory);
  if (heapSize <= 0 || heapSize > INT32_MAX || !InitHeap(e, static_cast<int32_t>(heapSize), 1)) {
    ShowMessageDialog(e, kDlgMemory, "");
    EndProgram(e, 1);  // the game cannot start
  }
  e.script.randomSeed = e.launch.seed ? *e.launch.seed : static_cast<uint32_t>(std::time(nullptr));
  BuildFixedTables(e);
}

void DefineStartupArrays(Engine& e) {
  for (const IndexArray& a : e.index.startupArrays) DefineGlobalArray(e, a.variable, a.kind, a.bound1, a.bound2);
}

void InitGameState(Engine& e) {
  if (e.vars.globals) ClearTable(e, e.vars.globals);
  ResetStacks(e);
  LoadRoomNames(e);
  ReadIndexDirectories(e);
  DefineStartupArrays(e);
  SetUpVirtualScreens(e);
  ResetActors(e);
  ResetScriptState(e);
  EmptyInventory(e);
  ResetCamera(e);
  SetVar(e, kVarTalkDelayUnit, 4);
  e.room.currentRoom = 0;
  e.input.mouseX = 104;
  e.input.mouseY = 56;
  SetVar(e, kVarTalkingActor, 0);
  e.input.cursorState = 0;
  SetCursorShown(e, 0);
  e.room.transitionEffect = 1;
  e.room.nextTransitionEffect = 1;
  e.input.userInputState = 0;  // the cursor command enables it
  RequestFullRedraw(e);
  ClearObjectQueue(e);
  ClearWizQueue(e);
  AllocateGlob(e, kGlobTemp, 6, 500);  // the message buffer
  VideoSpeedTest(e);
  SetSystemVariables(e);
  // The text slots take their colour from variable 94, which the system variables have just set.
  ResetTextState(e);
  ClearPolygons(e);
  InitActorPalettes(e);
  PutSettingNumber(e, keys::PCount.name, GetSettingNumber(e, keys::PCount) + 1);
  SetVar(e, kVarNoVoice, GetSettingNumber(e, keys::NoVoice));
  SetVar(e, kVarHideAllText, GetSettingNumber(e, keys::HideAllText));
  SetVar(e, kVarMouseOverride, GetSettingNumber(e, keys::MouseOverride));
}

void LoadGameTables(Engine& e, int32_t heapSize) {
  ReadIndexMaxima(e);
  if (!InitHeap(e, heapSize, 1)) ReportError(e, "Cannot make a heap of %d bytes", heapSize);
  BuildFixedTables(e);
  ResetStacks(e);
  LoadRoomNames(e);
  ReadIndexDirectories(e);
  DefineStartupArrays(e);
  SetUpVirtualScreens(e);
  // A room colour that the loading rule skips keeps the start-up colour, as in a game's first room.
  LoadTestPalette(e);
}

void StartGame(Engine& e) {
  InitGameState(e);
  if (e.settings.bootRoomName) e.settings.bootParameter = RoomNumberByName(e, *e.settings.bootRoomName);
  int32_t args[kScriptArgs] = {e.settings.bootParameter};
  StartGlobalScript(e, 1, 0, 0, args);
  e.frame.gameRunning = 1;
  e.frame.globLoadCount = 0;
}

void RequestRestart(Engine& e, int32_t confirm) {
  if (!confirm || AskRestart(e)) e.frame.restart = 1;
}

int32_t QuitProgram(Engine& e, int32_t confirm) {
  if (confirm && !AskQuit(e)) return 0;
  EndProgram(e, 0);
}

void EndProgram(Engine& e, int code) {
  if (e.platform->HasMainWindow()) DispatchMessage(e, WindowMessage{MsgType::Close, 1, 0});
  throw ProgramExit{code};
}

// --- window messages ---

namespace {

// Closing the window (confirmed or not yet): the game's quit script runs,
// then the platform goes down and the message loop ends with status 0.
void HandleClose(Engine& e, bool confirmed) {
  if (!confirmed && !AskQuit(e)) return;
  if (e.frame.gameRunning) StartScriptWithArgs(e, ReadVar(e, kVarQuitScript), 0, 0, 0, 0);
  if (e.window.timerId) {
    e.platform->KillTimer(e.window.timerId);
    e.window.timerId = 0;
  }
  ShutdownPlatform(e);
  e.platform->DestroyMainWindow();
  e.platform->PostQuit(0);
}

}  // namespace

void DispatchMessage(Engine& e, const WindowMessage& m) {
  if (m.type == MsgType::Character && m.b == kTypedCharacter) {
    // A character typed reaches the game as its code in the code page of the
    // language shown (a translation may have letters of its own); one that
    // has no code there is dropped. Recorded so, a replay types the same code.
    const int32_t code = m.a < 32 ? m.a : CodeOf(ShownCodePage(e), static_cast<uint32_t>(m.a));
    if (code > 0) DispatchMessage(e, WindowMessage{MsgType::Character, code, 0});
    return;
  }
  if (m.type == MsgType::ToggleInspector) {
    if (InspectorKeyWorks(e)) ToggleInspector(e);
  } else if (m.type == MsgType::Close) {
    RecordMessage(e, m);  // before the question it asks, whose answer is recorded too
    HandleClose(e, m.a != 0);
  } else if (m.type == MsgType::Destroy)
    HandleClose(e, true);
  else if (HandleControlMessage(e, m)) {
    RecordMessage(e, m);  // the key itself: a replay does what it did again
  } else {
    DispatchWindowMessage(e, m);
    RecordMessage(e, m);
  }
}

void PumpMessages(Engine& e) {
  WindowMessage m;
  while (e.platform->PeekMessage(m)) {
    if (m.type == MsgType::Quit) {
      if (e.platform->HasMainWindow()) DispatchMessage(e, WindowMessage{MsgType::Close, 0, 0});
      return;
    }
    DispatchMessage(e, m);
  }
}

// --- the frame ---

void ProcessInput(Engine& e) {
  InputState& in = e.input;
  FrameState& f = e.frame;
  // Gather this frame's key and clicks.
  f.inputEvent = 0;
  int32_t key = TakeKey(in);
  if (TakePauseRequest(e)) {
    // The pad's pause: the pause box, or the game's own pause window through its key.
    if (!GameHasOwnPauseWindow(e)) {
      ShowPauseDialog(e);
      f.globLoadCount = 0;
      return;
    }
    if (ReadVar(e, kVarPauseKey)) key = ReadVar(e, kVarPauseKey);
  }
  SetVar(e, kVarLeftButtonDown, in.leftButton & 0x80);
  SetVar(e, kVarRightButtonDown, in.rightButton & 0x80);
  if ((in.leftButton & 1) && (in.rightButton & 1) && ReadVar(e, kVarMouseOverride) != 0) {
    in.leftButton &= 0xFE;
    in.rightButton &= 0xFE;
    key = ReadVar(e, kVarCutsceneExitKey);
  } else {
    if (in.rightButton & 1) {
      in.rightButton &= 0xFE;
      f.inputEvent = 0x4000;
    }
    if (in.leftButton & 1) {
      in.leftButton &= 0xFE;
      f.inputEvent = 0x8000;
      // With talk_hold set, a left click ends the talk text shown, and does nothing else.
      int32_t l, t, r, b;
      if (ReadVar(e, kVarTalkHold) != 0 && TalkState(e) != 0 && TalkTextRect(e, l, t, r, b)) {
        StopTalking(e);
        f.inputEvent = 0;
      }
    }
  }
  if (key == 0) return;

  // Read at every key: only three settings are read once.
  if (key == 96 && GetSettingNumber(e, keys::QuickStep) && QuickStepWait(e)) {
    const int32_t next = TakeKey(in);
    if (next == 96) PushKey(e, 96);
  }
  // A game with its own pause window takes the pause key as any other key.
  if (key == ReadVar(e, kVarPauseKey) && !GameHasOwnPauseWindow(e)) {
    ShowPauseDialog(e);
    f.globLoadCount = 0;
    return;
  }
  if (key == ReadVar(e, kVarCutsceneExitKey) && TakeOverride(e)) SetVar(e, kVarOverrideHit, 1);
  if (key == ReadVar(e, kVarTalkStopKey)) {
    StopTalking(e);
    return;
  }
  if (f.quickSaveSetting < 0) f.quickSaveSetting = GetSettingNumber(e, keys::QuickSave);
  if (f.quickSaveSetting) {
    if (key == 33 || key == 49) {
      if (++f.quickSaveCounter >= 2) {
        f.quickSaveCounter = 0;
        f.saveLoad.kind = key == 33 ? 1 : 2;
        f.saveLoad.slot = 1;
        f.saveLoad.name = "c:\\qsave.sg1";
      }
    } else {
      f.quickSaveCounter = 0;
    }
  }
  // The debug keys answer only where the player asked for them too (-d, or the setting DebugKeys):
  // a game's debug mode alone leaves Control with a letter to the game (and to the player's map).
  if (ReadVar(e, kVarDebugMode) && (e.settings.debugMode || GetSettingNumber(e, "DebugKeys", 0)) &&
      HandleDebugKey(e, key))
    return;
  f.inputEvent = key;
}

int32_t RunSoundCallbacks(Engine& e) {
  SoundState& s = e.sound;
  if (s.runningCallbacks) return 0;
  s.runningCallbacks = true;
  for (SoundCallback& cb : s.callbacks) {
    if (cb.sound == 0) continue;
    const SoundCallback c = cb;
    cb = SoundCallback{};
    const int32_t script = e.vars.globals ? ReadVar(e, kVarSoundCallbackScript) : 0;
    try {
      StartScriptWithArgs(e, script, c.sound, c.channel, 0, 0);
    } catch (...) {
      s.runningCallbacks = false;
      throw;
    }
  }
  s.callbackCount = 0;
  s.runningCallbacks = false;
  return 0;
}

namespace {

// --load FILE: once the game shows its first room, the saved game is loaded
// as the game's own load would load it; one the game refuses is a fatal error
// that says why.
void LoadLaunchSave(Engine& e) {
  const std::string& path = e.launch.loadPath;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes;
  std::string why = "the file cannot be read", tellPlayer;
  if (in) {
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    if (size >= 0 && size <= (std::streamoff{256} << 20)) {
      bytes.resize(static_cast<size_t>(size));
      if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) bytes.clear();
      else why.clear();
    }
  }
  if (!why.empty() || !LoadSaveImage(e, bytes, 1, why, &tellPlayer))
    ReportError(e, "The saved game %s was not loaded: %s", path.c_str(), (tellPlayer.empty() ? why : tellPlayer).c_str());
  SetSystemVariables(e);
  SetVar(e, kVarOperationResult, 203);
  RunAfterLoad(e);
}

}  // namespace

void RunFrame(Engine& e) {
  FrameState& f = e.frame;
  for (;;) {
    BeginFramePass(e);
    const uint32_t keyStates = ReadKeyStates(e) & 0x3F;
    RecordHeldKeys(e, f.framePasses, keyStates);
    StepPointerByControls(e, keyStates);
    SetVar(e, kVarKeyState, static_cast<int32_t>(keyStates));
    int32_t jiffies = static_cast<int32_t>(ReadJiffyTicks(e) / 4);
    if (f.fastMode) jiffies += kFastModeJiffies;
    const int32_t minJiffies = ReadVar(e, kVarMinJiffies);
    if (minJiffies < 0 || minJiffies > 600) ReportError(e, "Illegal min-jiffies (%d)\n", minJiffies);
    AddVar(e, kVarJiffyTimer1, jiffies);
    AddVar(e, kVarJiffyTimer2, jiffies);
    AddVar(e, kVarJiffyTimer3, jiffies);
    ResetJiffyTicks(e);
    if (jiffies < 1) jiffies = 1;
    if (jiffies > kMaxJiffiesPerFrame) jiffies = kMaxJiffiesPerFrame;
    CountDownDelays(e, jiffies);
    SubtractTalkDelay(e, jiffies);
    ProcessInput(e);

    int32_t roomX = e.input.mouseX + ScrollOffset(e);
    int32_t roomY = e.input.mouseY - MainScreenTop(e);
    if (roomY < 0 || roomY >= MainScreenHeight(e)) roomY = -1;
    SetVar(e, kVarCameraX, CameraX(e));
    SetVar(e, kVarTalkState, TalkState(e));
    SetVar(e, kVarMouseRoomX, roomX);
    SetVar(e, kVarMouseRoomY, roomY);
    SetVar(e, kVarMouseX, e.input.mouseX);
    SetVar(e, kVarMouseY, e.input.mouseY);

    if (f.saveLoad.kind == 1) {
      SetVar(e, kVarOperationResult, SaveGame(e, f.saveLoad.slot, f.saveLoad.name.c_str()) ? 201 : 202);
    } else if (f.saveLoad.kind == 2) {
      const int32_t loaded = LoadGame(e, f.saveLoad.slot, f.saveLoad.name.c_str());
      if (loaded) SetSystemVariables(e);
      SetVar(e, kVarOperationResult, loaded ? 203 : 204);
      if (loaded) RunAfterLoad(e);
    } else if (!e.launch.loadPath.empty() && !f.launchSaveLoaded && e.room.currentRoom != 0) {
      f.launchSaveLoaded = true;
      LoadLaunchSave(e);
    }
    f.saveLoad = SaveLoadRequest{};

    if (f.reloadAll) {
      f.reloadAll = 0;
      ClearCharsetTextBuffer(e);
      RequestFullRedraw(e);
      MarkEveryActorForRedraw(e);
    }
    UpdateSounds(e);
    RunScripts(e);
    RunInputScript(e);
    RunPendingSentence(e);
    if (f.restart) return;

    if (e.room.currentRoom == 0) {
      // No room yet: the body runs again at once, without messages or pacing,
      // while a script can still get somewhere. With no live script, or when
      // the player closes the window, the frame ends instead, so that a game
      // that never enters a room neither spins the processor nor locks the
      // window.
      SetCursorShown(e, 0);
      ProcessTalk(e);
      CopyBuffersToVideo(e);
      ProcessSoundQueue(e);
      f.lastDrawnCameraX = CameraX(e);
      if (!AnyScriptAlive(e) || e.platform->CloseRequested()) return;
      // Between two passes: the sounds that ended call back, and the device is fed.
      RunSoundCallbacks(e);
      ServiceMixer(e);
      continue;
    }

    WalkActors(e);
    MoveCamera(e);
    RefreshObjectStates(e);
    ProcessTalk(e);
    if (CameraX(e) != f.lastDrawnCameraX || FullRedrawPending(e)) RedrawRoom(e);
    FlushObjectQueue(e);
    MarkActorsForRedraw(e);
    RestoreActorBackgrounds(e);
    FlushAuxEraseQueue(e);
    DrawActors(e);
    ClearFullRedraw(e);
    KZFlushAuxQueue(e);
    ApplyPalette(e);
    if (f.roomChanged) {
      ResetMixerQueueTarget(e);
      SetTransitionPending(e);
      f.roomChanged = 0;
      e.input.keyCount = 0;
      e.input.leftButton &= 0xFE;
      e.input.rightButton &= 0xFE;
    }
    EmptyDirtyRects(e);
    RefreshWindowSettings(e);
    CopyBuffersToVideo(e);
    UpdateMarks(e);
    ProcessSoundQueue(e);
    f.lastDrawnCameraX = CameraX(e);
    SetCursorShown(e, e.input.cursorState > 0 ? 1 : 0);
    return;
  }
}

// --- the program ---

namespace {

std::string DefaultProgramPath() {
  // Without --game: the one index file of the current folder, else the
  // program's own name there (whose index file then cannot be opened).
  std::string only;
  int found = 0;
  if (DIR* d = ::opendir(".")) {
    while (dirent* ent = ::readdir(d)) {
      const std::string n = ent->d_name;
      if (n.size() > 4 && (n.substr(n.size() - 4) == ".KZ0" || n.substr(n.size() - 4) == ".kz0")) {
        only = n;
        ++found;
      }
    }
    ::closedir(d);
  }
  char cwd[4096];
  const std::string folder = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string("./");
  return folder + (found == 1 ? only : std::string("quillmoor"));
}

// The frame loop's idle pass once the frame's deadline is reached (or was
// not waited for): the frame runs when it is due and the window takes part;
// otherwise the loop rests a while. True when a frame ran.
bool RunDueFrame(Engine& e, LoopStep& out) {
  FrameState& f = e.frame;
  WindowState& w = e.window;
  const uint32_t deadline = f.loopDeadline;
  const bool due = f.fastMode || static_cast<int32_t>(ClockNow(e) - deadline) >= 0;
  // A reloaded game replaying its run runs its frames whether or not the window has the focus.
  const bool replaying = e.inputScript.fastReplay;
  if (!replaying && InspectorHoldsFrames(e)) {
    // The inspector holds the frame loop: its panels stay live, the game stands still.
    UpdateInspector(e);
    out.waitMs = 10;
    return false;
  }
  if (due && (replaying || (w.active && w.focused && !e.platform->IsMinimized()))) {
    f.frameStart = ClockNow(e);
    RunFrame(e);
    if (replaying && f.framePasses >= e.inputScript.fastUntil) EndFastReplay(e);
    if (e.inspector.shown) InspectedFrameDone(e);
    return true;
  }
  // Nothing to run now: rest until a message arrives or a while has passed.
  out.waitMs = 10;
  return false;
}

// A game (again): its first script started, the frame clock from now.
void BeginGameLoop(Engine& e) {
  StartGame(e);
  e.frame.restart = 0;
  e.frame.frameStart = ClockNow(e);
  e.frame.loopStage = kLoopIdle;
}

}  // namespace

LoopStep StepProgram(Engine& e) {
  FrameState& f = e.frame;
  LoopStep out;
  for (;;) {
    if (f.loopStage != kLoopDue) {
      if (f.restart) {
        // The game starts again in the same program.
        StopAllSounds(e);
        ResetMemoryGlobs(e);
        PurgeUnusedGlobs(e);
        BeginGameLoop(e);
      }
      WindowMessage m;
      if (e.platform->PeekMessage(m)) {
        if (m.type == MsgType::Quit) {
          out.finished = true;
          out.code = m.a;
          return out;
        }
        DispatchMessage(e, m);
        continue;
      }
      ServiceWatch(e);  // --watch: the sources looked at, a pack started or done (a new game ends the run)
      int32_t x, y;
      if (e.platform->PointerOutsideClient(x, y)) {
        MapClientToScreen(e.window, x, y);
        e.input.mouseX = x;
        e.input.mouseY = y;
      }
      const uint32_t deadline = f.frameStart + FramePeriodMs(e);
      const int32_t budget = static_cast<int32_t>(deadline - ClockNow(e)) - static_cast<int32_t>(f.idleMargin);
      const int32_t spooled = SpoolMusic(e, budget);
      // Between frames: the callback script runs for every sound that ended
      // (also without a device, whose service would never come), then the
      // device is fed.
      RunSoundCallbacks(e);
      ServiceMixer(e);
      f.loopDeadline = deadline;
      if (!f.fastMode) {
        const int32_t left = static_cast<int32_t>(deadline - ClockNow(e));
        if (!spooled && left >= static_cast<int32_t>(f.idleMargin))
          QL_Service(e, left - static_cast<int32_t>(f.idleMargin));
        // The wait for the deadline (a paused clock never reaches one): the
        // caller sleeps or moves its clock, and the next step goes on here.
        const int32_t toDeadline = static_cast<int32_t>(deadline - ClockNow(e));
        if (!e.clock.paused && toDeadline > 0) {
          f.loopStage = kLoopDue;
          out.waitMs = static_cast<uint32_t>(toDeadline);
          return out;
        }
      }
    }
    f.loopStage = kLoopIdle;
    out.ranFrame = RunDueFrame(e, out);
    return out;
  }
}

namespace {

// Runs `body` with every way out of the program caught: a fatal error shows
// its box and gives status 1, an orderly exit its own status. False when the
// program ended (with `code` set).
template <class Body>
bool RunCatching(Engine& e, int& code, Body body) {
  try {
    body();
    return true;
  } catch (const FatalError& err) {
    if (!e.errors.faultSource.empty()) std::fprintf(stderr, "%s\n", e.errors.faultSource.c_str());
    std::fprintf(stderr, "Error: %s\n", err.what());
    std::fflush(stderr);
    // The window of a watched game shows the fault in the author's words, then the engine's.
    WatchedRunStopped(e, e.errors.faultSource.empty() ? std::string(err.what())
                                                       : e.errors.faultSource + "\n" + err.what());
    try {
      ShowMessageDialog(e, kDlgInternalError, err.what());
    } catch (...) {
    }
    code = 1;
  } catch (const ProgramExit& exit) {
    code = exit.code;
  } catch (const GameReload&) {
    // --watch packed the game again: this run ends, and the new game starts in its place.
    code = 0;
  }
  return false;
}

}  // namespace

int FinishProgram(Engine& e, int code) {
  try {
    ShutdownPlatform(e);
  } catch (const FatalError& err) {
    std::fprintf(stderr, "Error: %s\n", err.what());
    code = 1;
  } catch (const ProgramExit&) {
  }
  CloseRecording(e);
  if (e.watch.reloading) return code;
  // A run that was asked for pictures and could not write one has failed.
  const auto& shots = e.video.screenshotsTaken;
  const auto failed = std::count(shots.begin(), shots.end(), kScreenshotFailed);
  if (failed > 0 && code == 0) {
    std::fprintf(stderr, "quillmoor: %d of the screenshots could not be written\n", static_cast<int>(failed));
    code = 1;
  }
  // A replay whose expectations failed: status 3, neither a pass nor a fatal error.
  const int32_t failedChecks = FinishReplayChecks(e);
  if (failedChecks > 0) {
    std::fprintf(stderr, "quillmoor: %d of %d expectations failed\n", failedChecks,
                 static_cast<int>(std::max<size_t>(e.inputScript.checks.size(), e.inputScript.totalChecks)));
    if (code == 0) code = 3;
  }
  return code;
}

int RunGuarded(Engine& e) {
  int code = 0;
  RunCatching(e, code, [&] { code = RunProgram(e); });
  return FinishProgram(e, code);
}

bool StartGuarded(Engine& e, int& code) {
  code = 0;
  bool started = false;
  if (RunCatching(e, code, [&] { started = StartProgram(e, code); }) && started) return true;
  code = FinishProgram(e, code);
  return false;
}

LoopStep StepGuarded(Engine& e) {
  LoopStep step;
  int code = 0;
  if (RunCatching(e, code, [&] { step = StepProgram(e); }) && !step.finished) return step;
  if (step.finished) code = step.code;
  step = LoopStep{};
  step.finished = true;
  step.code = FinishProgram(e, code);
  return step;
}

LoopStep CallGuarded(Engine& e, const std::function<void()>& body) {
  LoopStep step;
  int code = 0;
  if (RunCatching(e, code, body)) return step;
  step.finished = true;
  step.code = FinishProgram(e, code);
  return step;
}

int RunProgram(Engine& e) {
  int code = 0;
  if (!StartProgram(e, code)) return code;
  for (;;) {
    const LoopStep step = StepProgram(e);
    if (step.finished) return step.code;
    if (step.waitMs) e.platform->WaitUntil(e.platform->Milliseconds() + step.waitMs);
  }
}

bool StartProgram(Engine& e, int& code) {
  SettingsState& s = e.settings;
  s.args = e.launch.engineArgs;
  if (s.args.empty()) s.args.emplace_back();
  // The game's path is made absolute: every name derived from it then is too.
  s.args[0] = e.launch.gamePath.empty() ? DefaultProgramPath()
                                        : std::filesystem::absolute(e.launch.gamePath).lexically_normal().string();
  {
    std::string stem, ext;
    SplitPath(s.args[0], s.paths.gameFolder, stem, ext);
    if (s.paths.gameFolder.empty()) s.paths.gameFolder = "./";
  }

  // A recording's clock moves as a headless run's does, so that one replays it.
  // A watched run records itself (in memory) for the game packed again to replay.
  const bool recorded = !e.launch.recordPath.empty() || !e.launch.watchDir.empty();
  if (recorded) e.platform->UseSteadyClock();
  // The game's name, which the window and every box show, from the start.
  ReadGameTitle(e);
  // The play-test exit file keeps the game from starting.
  if (FileOpens(e, "diedie.die")) {
    ShowPlaytestNotice(e);
    e.platform->Beep();
    code = 0;
    return false;
  }
  if (!e.platform->AcquireSingleInstance(s.args[0])) {
    // A second copy: the player is told, and the running one comes to the front.
    ShowAlreadyRunning(e);
    e.platform->RaiseRunningInstance(s.args[0]);
    code = 0;
    return false;
  }
  if (!e.platform->CreateMainWindow(GameTitle(e), kScreenWidth, kScreenHeight)) {
    code = 0;
    return false;
  }
  e.platform->GetDesktopSize(e.window.desktopWidth, e.window.desktopHeight);
  if (FileOpens(e, "runrun.run")) {
    e.window.timerId = kPlaytestTimer;
    e.platform->SetTimer(kPlaytestTimer, 10000);
  }
  if (!InitPlatform(e)) {
    ShutdownPlatform(e);
    code = -1;
    return false;
  }
  ShowGameIcon(e);
  ReadWindowSettings(e);
  SetWindowStyle(e, GetSettingNumber(e, keys::MainWindowStyle), 0);
  InitEngine(e);
  // Nobody watches a headless run who could stop a script that never yields.
  if (e.platform->IsHeadless()) e.script.yieldLimit = kHeadlessYieldLimit;
  LoadInputScript(e);
  e.inspector.shown = e.launch.inspect;
  // A recorded run plays as with --seed, which its replay gives.
  if (recorded && !e.launch.seed) e.launch.seed = e.script.randomSeed;
  OpenRecording(e, e.script.randomSeed);
  // What self-voicing says, written for tests instead of spoken.
  if (!e.launch.speechLogPath.empty()) {
    std::string error;
    e.speech.out = MakeSpeechLog(e.launch.speechLogPath, [&e] { return e.frame.framePasses; }, error);
    if (!e.speech.out) ReportError(e, "Cannot write the speech log '%s'", e.launch.speechLogPath);
    e.speech.opened = true;
  }

  BeginGameLoop(e);
  return true;
}

}  // namespace qm
