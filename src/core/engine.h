// The engine context: one instance holds the whole state of a running game.
// Each subsystem's fixed tables are a plain struct here; nothing lives in
// hidden statics, so a test can make a fresh engine, use it and drop it.
// Every floor holds the context, so it is declared at the ground; the top
// floor makes and ends it (game/engine.cpp) and fills in the hooks through
// which a floor below asks for what only a floor above can do.
#pragma once

#include <memory>

#include "actor/actor_state.h"
#include "core/errors.h"
#include "game/debugger_state.h"
#include "game/frame_state.h"
#include "game/inspector_state.h"
#include "game/source_lines_state.h"
#include "game/watch_state.h"
#include "image/image_state.h"
#include "core/vars.h"
#include "platform/clock_state.h"
#include "platform/controls_state.h"
#include "platform/files_state.h"
#include "platform/input_script_state.h"
#include "platform/memory_state.h"
#include "platform/options_state.h"
#include "platform/printing_state.h"
#include "platform/recorder_state.h"
#include "platform/settings_state.h"
#include "platform/speech_state.h"
#include "platform/video_state.h"
#include "platform/window_state.h"
#include "resources/blocks_state.h"
#include "resources/globs_state.h"
#include "resources/heap_state.h"
#include "resources/index_state.h"
#include "resources/queued_loader_state.h"
#include "room/room_state.h"
#include "save/save_state.h"
#include "script/script_state.h"
#include "text/language_state.h"
#include "text/text_state.h"
#include "sound/sound_state.h"

namespace qm {

class Platform;  // platform/platform.h

struct Engine {
  explicit Engine(std::unique_ptr<Platform> platform, LaunchOptions launch = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::unique_ptr<Platform> platform;
  LaunchOptions launch;
  SettingsState settings;
  ErrorState errors;
  ClockState clock;
  FrameState frame;
  SourceLinesState sourceLines;
  WindowState window;
  InputState input;
  ControlsState controls;
  InputScriptState inputScript;
  RecorderState recorder;
  InspectorState inspector;
  DebuggerState debugger;
  WatchState watch;
  FileTable files;
  MemoryState memory;
  BlockState blocks;
  HeapState heap;
  GlobState globs;
  IndexState index;
  LoaderState loader;
  VarState vars;
  ScriptState script;
  RoomState room;
  ScreenState screen;
  PaletteState palette;
  ActorState actors;
  VideoState video;
  TextState text;
  LanguageState language;
  SoundState sound;
  ImageState image;
  PrintState print;
  SpeechState speech;
  SaveState saves;
  MixerState mixer;  // after the platform: its device goes first
};

}  // namespace qm
