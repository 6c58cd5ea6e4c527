// The queued loader's queue and the drive's speed.
#pragma once

#include <cstdint>

namespace qm {

inline constexpr int kLoadQueueSize = 64;

struct LoadQueueEntry {
  int32_t inUse = 0;
  int32_t priority = 0;
  int32_t number = 0;
  int32_t type = 0;
  int32_t room = 0;
  int32_t reads = 0;
  int32_t offset = 0;
  int32_t bytesDone = 0;
  int32_t size = 0;
  int32_t bytesLeft = 0;
};

struct LoaderState {
  LoadQueueEntry entries[kLoadQueueSize];
  int32_t queued = 0;  // entries in use
  int32_t current = -1;
  int32_t handle = -1;      // the loader's own room file handle
  int32_t driveSpeed = 0;   // bytes the loader reads per idle millisecond ("CDROMBufferingSpeed" x 1024 / 1000)
  int32_t noBuffering = 0;  // "NoCDBuffering": nothing is ever queued
  int32_t measuredSpeed = 0;
};

}  // namespace qm
