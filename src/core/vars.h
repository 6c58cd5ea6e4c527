// The three variable spaces (global, room-local, script-local), the numbered
// engine variables, and the range check used for every numbered thing.
#pragma once

#include <cstdint>

#include "core/errors.h"

namespace qm {

struct Engine;

// Global variables that the engine itself reads or writes.
enum EngineVar : int32_t {
  kVarTempArray = 0,
  kVarDebugMode = 1,
  kVarMinJiffies = 2,
  kVarOverrideHit = 3,
  kVarEntryObject = 4,
  kVarLastRandom = 5,
  kVarKeptOnLoad1 = 6,
  kVarKeptOnLoad2 = 7,
  kVarOperationResult = 8,
  kVarEgo = 9,
  kVarMaxActorNumber = 10,
  kVarMouseRoomX = 13,
  kVarMouseRoomY = 14,
  kVarMouseX = 15,
  kVarMouseY = 16,
  kVarLeftButtonDown = 17,
  kVarRightButtonDown = 18,
  kVarCursorState = 19,
  kVarUserInputState = 20,
  kVarCurrentRoom = 21,
  kVarRoomWidth = 22,
  kVarRoomHeight = 23,
  kVarCameraX = 24,
  kVarCameraMinX = 25,
  kVarCameraMaxX = 26,
  kVarRoomResource = 27,
  kVarCameraScript = 28,
  kVarEntryScriptBefore = 29,
  kVarEntryScriptAfter = 30,
  kVarExitScriptBefore = 31,
  kVarExitScriptAfter = 32,
  kVarInputScript = 33,
  kVarSentenceScript = 34,
  kVarInventoryScript = 35,
  kVarCutsceneStartScript = 36,
  kVarCutsceneEndScript = 37,
  kVarQuitScript = 40,
  kVarOptionsScript = 41,
  kVarPauseKey = 43,
  kVarCutsceneExitKey = 44,
  kVarTalkStopKey = 45,
  kVarTalkState = 46,
  kVarTextWithSpeech = 47,
  kVarTalkDelayUnit = 48,
  kVarTalkingActor = 49,
  kVarLastSound = 50,
  kVarTalkieChannel = 51,
  kVarSoundChannel = 52,
  kVarChannelEndAdjust0 = 54,
  kVarGlobLoadCount = 57,
  kVarVideoSpeed = 58,
  kVarNewRoom = 59,
  kVarJiffyTimer1 = 60,
  kVarJiffyTimer2 = 61,
  kVarJiffyTimer3 = 62,
  kVarDateDay = 63,
  kVarDateHour = 64,
  kVarDateMonth = 65,
  kVarDateYear = 66,
  kVarDateExtra = 67,
  kVarMaxRoom = 68,
  kVarMaxScript = 69,
  kVarMaxSound = 70,
  kVarMaxCostume = 71,
  kVarMaxImage = 72,
  kVarMaxCharset = 73,
  kVarMaxObject = 74,
  kVarInputEvent = 75,
  kVarPolygonHitOnly = 76,
  kVarStartValue78 = 78,
  kVarPlatformVersion = 79,
  kVarCurrentCharset = 80,
  kVarHideAllText = 81,
  kVarNoVoice = 82,
  kVarMouseOverride = 83,
  kVarSoundLookAhead = 84,
  kVarStartValue85 = 85,
  kVarKeyState = 86,
  kVarSoundCallbackScript = 87,
  kVarStartValue88 = 88,
  kVarVideoMode = 89,
  kVarDebugArray = 90,
  kVarFadeFillColor = 92,
  kVarMessageDefault = 93,
  kVarDefaultTalkColor = 94,
  kVarRedrawAllActors = 95,
};

inline constexpr int32_t kRoomLocalMax = 64;
inline constexpr int32_t kLocalCount = 25;

struct VarState {
  int32_t* globals = nullptr;  // "TorvoVariables", an engine table
  int32_t globalCount = 0;
  int32_t* roomLocals = nullptr;  // "RoomLocalVariables"
  int32_t roomLocalCount = 0;
};

int32_t ReadVar(Engine& e, uint32_t number);
void WriteVar(Engine& e, uint32_t number, int32_t value);

// Global variable access for engine code that runs before the variables
// exist (settings read at start-up): reads give 0, writes are dropped.
int32_t EngineVarOr0(const Engine& e, int32_t n);
void SetEngineVarIfPresent(Engine& e, int32_t n, int32_t value);

// The range check: `format` followed by " (min %d, max %d)", with value, min and max.
void CheckRange(Engine& e, const char* format, int32_t value, int32_t min, int32_t max);

}  // namespace qm
