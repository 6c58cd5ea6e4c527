// The frame loop's state: restart and save requests, pacing, the frame's
// input event, and the fixed tables built at start-up.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

struct SaveLoadRequest {
  uint8_t kind = 0;  // 0 none, 1 save, 2 load
  uint8_t slot = 0;
  std::string name;
};

// Where the frame loop stands between two of its steps.
enum LoopStage : uint8_t {
  kLoopIdle,  // messages next, then the pass between frames
  kLoopDue,   // back from the wait for the frame's deadline: the frame runs if it is due
};

struct FrameState {
  int32_t restart = 0;
  int32_t fastMode = 0;
  uint32_t frameStart = 0;
  uint32_t idleMargin = 20;
  LoopStage loopStage = kLoopIdle;
  uint32_t loopDeadline = 0;     // the deadline of the frame the loop waits for
  int32_t lastDrawnCameraX = 0;
  int32_t roomChanged = 0;
  int32_t reloadAll = 0;
  SaveLoadRequest saveLoad;
  bool launchSaveLoaded = false;  // --load: done
  int32_t gameRunning = 0;
  int32_t globLoadCount = 0;
  int32_t inputEvent = 0;        // this frame's key or click
  int32_t quickSaveCounter = 0;
  int32_t quickSaveSetting = -1; // read once
  bool platformUp = false;       // InitPlatform done, ShutdownPlatform not yet
  bool platformShutDown = false;
  int64_t framePasses = 0;       // passes of the frame body so far
  uint8_t colorTranslation[256] = {};
  uint32_t objectImageIds[256] = {};  // "IM00".."IMFF"
  uint64_t physicalMemory = 0;
};

}  // namespace qm
