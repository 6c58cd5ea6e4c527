// The queued loader: resources asked for early (scripts' resource commands,
// actors' talkie lists) get their memory at once and their bytes a little at
// a time in the idle time at the end of each frame, as many as the drive can
// deliver in that time. A glob needed before it is complete is finished at
// once. The drive's speed (bytes per millisecond) is measured once per machine
// by the drive buffering test and remembered in [MyComputer]; headless runs
// skip the test and use kHeadlessDriveSpeed, so that every run loads alike.
#pragma once

#include <cstdint>

#include "resources/queued_loader_state.h"

namespace qm {

struct Engine;

// The speed a drive is given when it cannot be measured (also the headless speed), bytes per ms.
inline constexpr int32_t kHeadlessDriveSpeed = 150;
// The measured speed that stands for "faster than the test can tell".
inline constexpr int32_t kFastDriveSpeed = 221;
inline constexpr int32_t kUntestedDriveSpeed = -1234;

// Reads the settings, runs or recalls the drive test, empties the queue.
void InitQueuedLoader(Engine& e);
// The drive test itself (bytes per ms, before the settings' override); the
// progress goes to the window's title.
int32_t TestDriveSpeed(Engine& e);
// Bytes per millisecond the drive delivers, for the loader and the music spooler.
int32_t DriveReadRate(Engine& e);

// Queues a glob for reading in idle time (priority 1: a script's request).
void QL_QueueGlob(Engine& e, int32_t type, int32_t number);
// The same with a priority: lower is read first (0: an actor's talkie sounds).
void QL_QueueGlob(Engine& e, int32_t type, int32_t number, int32_t priority);
void QL_Service(Engine& e, int32_t ms);
int32_t QL_ReadGlobBytes(Engine& e, int32_t count);
void QL_FinishGlobRead(Engine& e, int32_t type, int32_t number);
void QL_KillGlobInQueue(Engine& e, int32_t type, int32_t number);
int32_t QL_IsQueued(Engine& e, int32_t type, int32_t number);
// Percentage loaded: 0..100 while queued, 100 when resident and not queued, -1 otherwise.
int32_t QL_Progress(Engine& e, int32_t type, int32_t number);

}  // namespace qm
