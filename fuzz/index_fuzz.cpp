// The index reader on an arbitrary index file (given unkeyed; written keyed).
#include "fuzz/fuzz_support.h"
#include "game/frame.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "resources/index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  const std::string folder = fuzz::ScratchFolder();
  fuzz::WriteFile(folder + "/GAME.KZ0", data, size, kDataFileKey);
  auto e = fuzz::MakeEngine(folder + "/GAME.KZ0");
  // Only FatalError and ProgramExit are caught, so any other exception thrown by these readers
  // escapes the target and is reported as a crash.
  try {
    ReadIndexMaxima(*e);
    // The later readers run only when InitHeap succeeds, here given 1 << 20, that is 1048576, and
    // 1.
    if (InitHeap(*e, 1 << 20, 1)) {
      LoadRoomNames(*e);
      ReadIndexDirectories(*e);
      DefineStartupArrays(*e);
    }
  } catch (const FatalError&) {
  } catch (const ProgramExit&) {
  }
  return 0;
}
