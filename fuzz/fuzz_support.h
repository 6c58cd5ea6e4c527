// A fresh headless engine for each fuzz input, with a scratch folder.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <vector>
#include <memory>
#include <string>

#include "core/engine.h"
#include "game/frame.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/drawing.h"

namespace qm::fuzz {

// In memory where the machine has it: every fatal error writes the settings
// file, and a disk sync per input would slow fuzzing to a crawl.
inline std::string ScratchFolder() {
  static std::string folder;  // one per fuzzing process
  if (folder.empty()) {
    char shm[] = "/dev/shm/qmfuzz-XXXXXX";
    char tmp[] = "/tmp/qmfuzz-XXXXXX";
    if (::mkdtemp(shm)) {
      folder = shm;
    } else if (::mkdtemp(tmp)) {
      folder = tmp;
    } else {
      return folder = "/tmp";
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
  }
  return folder;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size, uint8_t key) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  for (size_t i = 0; i < size; ++i) std::fputc(data[i] ^ key, f);
  std::fclose(f);
}

// A headless engine with its platform layer up, its settings in the scratch folder.
inline std::unique_ptr<Engine> MakeEngine(const std::string& gameFile) {
  LaunchOptions launch;
  launch.headless = true;
  launch.iniPath = ScratchFolder() + "/kzgames.ini";
  auto e = std::make_unique<Engine>(MakeHeadlessPlatform(), launch);
  SettingsState& s = e->settings;
  s.programPath = gameFile;
  s.programFolder = ScratchFolder() + "/";
  s.programFileName = "GAME";
  s.gameName = "GAME";
  s.paths.gameFolder = s.programFolder;
  s.filePrefix = s.programFolder + "GAME";
  for (int n = 0; n < kDataFileCount; ++n) s.dataFiles[n] = s.filePrefix + ".KZ" + std::to_string(n);
  InitClock(*e);
  PM_InitMemory(*e);
  PF_InitFiles(*e);
  return e;
}

// The same with glob types of the given maxima (every other maximum 0), a
// heap of 4 MB and the fixed tables.
inline std::unique_ptr<Engine> MakeEngineWithGlobs(std::initializer_list<std::pair<int, int32_t>> given) {
  auto e = MakeEngine(ScratchFolder() + "/GAME.KZ0");
  int32_t maxima[kMaxCount] = {};
  for (const auto& [which, value] : given) maxima[which] = value;
  for (int i = 0; i < kMaxCount; ++i) e->index.maxima[i] = maxima[i];
  RegisterGlobTypes(*e, maxima);
  InitHeap(*e, 4 << 20, 1);
  BuildFixedTables(*e);
  return e;
}

// Room 1 shown in one band of `height` rows from strip `firstStrip`, with
// `planes` mask planes; the front, back and mask buffers are separate
// allocations of exactly their size, so any access outside one is seen by
// the address sanitizer. Null when the layout cannot be made.
struct ScreenBuffers {
  std::vector<uint8_t> front, back, mask;
};
inline std::unique_ptr<ScreenBuffers> SetUpScreens(Engine& e, int32_t height, int32_t planes, int32_t firstStrip) {
  e.screen = ScreenState{};
  e.room = RoomState{};
  e.room.currentRoom = e.room.roomResource = 1;
  e.room.widthStrips = firstStrip + 80;
  e.room.height = height;
  e.room.planeCount = planes;
  const int32_t planeSize = height * kMaskPitch + 320;
  for (int p = 0; p < kMaxPlanes; ++p) e.room.planeStarts[p] = p * planeSize;
  const int32_t band0 = height * kScreenPitch + kScrollSpare;
  auto b = std::make_unique<ScreenBuffers>();
  b->front.resize(static_cast<size_t>(band0));
  b->back.resize(static_cast<size_t>(band0));
  b->mask.resize(static_cast<size_t>(planes * planeSize));
  try {
    AllocateRedirectGlob(e, kGlobBuffer, 1, band0, b->front.data());
    AllocateRedirectGlob(e, kGlobBuffer, 5, band0, b->back.data());
    AllocateRedirectGlob(e, kGlobBuffer, kMaskBuffer, planes * planeSize, b->mask.data());
    SetScreenLayout(e, 0, height);
  } catch (const FatalError&) {
    return nullptr;
  } catch (const ProgramExit&) {
    return nullptr;
  }
  if (e.screen.bands[0].height != height) return nullptr;
  e.screen.firstStrip = firstStrip;
  e.screen.lastStrip = firstStrip + 79;
  e.screen.bands[0].scrollOffset = 8 * firstStrip;
  return b;
}

// Runs `f`; false when it ended in a fatal error or ended the program, as
// outside data may make it do.
template <class F>
bool Guarded(F&& f) {
  try {
    f();
    return true;
  } catch (const FatalError&) {
  } catch (const ProgramExit&) {
  }
  return false;
}

}  // namespace qm::fuzz
