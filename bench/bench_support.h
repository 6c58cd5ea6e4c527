// A fresh headless engine with its platform layer up, for benchmarks.
#pragma once

#include <memory>

#include "core/engine.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/platform.h"

namespace qm::bench {

// The screen the benchmarks draw on.
constexpr int kWidth = 640, kHeight = 480;

inline std::unique_ptr<Engine> MakeEngine() {
  LaunchOptions launch;
  launch.headless = true;
  launch.iniPath = "/tmp/qmbench-kzgames.ini";
  auto e = std::make_unique<Engine>(MakeHeadlessPlatform(), launch);
  InitClock(*e);
  PM_InitMemory(*e);
  PF_InitFiles(*e);
  return e;
}

}  // namespace qm::bench
