// The interpreter on arbitrary code: the input is global script 1 of a small
// packed game (a few scripts, rooms and global arrays, a small heap), started
// and then run for a few frames. A script that loops without yielding keeps
// the engine in that loop, so the run is bounded by an instruction limit.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fuzz/fuzz_support.h"
#include "packer/block_writer.h"
#include "packer/game_builder.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "resources/index.h"
#include "script/interpreter.h"

namespace {

constexpr int kFrames = 4;
constexpr int64_t kInstructionLimit = 20000;
constexpr int32_t kHeapSize = 256 << 10;

// The game on disk, written once per process.
void WriteGame(const std::string& folder) {
  static bool written = false;
  if (written) return;
  using namespace qm;
  GameBuilder g;
  g.SetMax(kMaxGlobalVars, 128).SetMax(kMaxArrays, 16).SetMax(kMaxRooms, 3).SetMax(kMaxScripts, 4);
  g.SetMax(kMaxObjects, 8);
  g.SetRoomName(1, "first").SetRoomName(2, "second");
  const Bytes header{0x80, 2, 0xE0, 1, 0, 0};
  g.AddGlob(kGlobRoom, 1, MakeContainer(ID_RMDA, {MakeBlock(ID_RMHD, header)}));
  g.AddGlob(kGlobRoom, 2, MakeContainer(ID_RMDA, {MakeBlock(ID_RMHD, header)}));
  g.AddGlob(kGlobScript, 1, MakeBlock(ID_SCRP, Bytes{101}), 1);           // replaced by the input
  g.AddGlob(kGlobScript, 2, MakeBlock(ID_SCRP, Bytes{108, 101}), 1);      // break-here, end-script
  g.AddGlob(kGlobScript, 3, MakeBlock(ID_SCRP, Bytes{0, 7, 135, 101}), 2);  // random 7, end-script
  g.AddArray(90, 1, 3, 2).AddArray(91, 0, 15, 1);
  g.Write(folder, "GAME");
  written = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  if (size > 60000) return 0;
  const std::string folder = fuzz::ScratchFolder();
  WriteGame(folder);
  auto e = fuzz::MakeEngine(folder + "/GAME.KZ0");
  // The script's own files (the file and ini opcodes) go to a folder of their
  // own, so that no input overwrites the game's data files for the next ones.
  e->settings.paths.gameFolder = folder + "/play/";
  e->settings.paths.saveFolder = folder + "/play/save/";
  try {
    ReadIndexMaxima(*e);
    if (!InitHeap(*e, kHeapSize, 1)) return 0;
    LoadRoomNames(*e);
    ReadIndexDirectories(*e);
    e->room.currentRoom = 1;
    e->room.roomResource = 1;
    const int32_t globSize = 8 + static_cast<int32_t>(size);
    uint8_t* p = AllocateGlob(*e, kGlobScript, 1, globSize);
    std::memcpy(p, "SCRP", 4);
    WriteBE32(p + 4, static_cast<uint32_t>(globSize));
    if (size) std::memcpy(p + 8, data, size);
    GLOBSTUCK(*e, kGlobScript, 1);  // never purged and read back from the data file
    e->script.randomSeed = 1;
    e->script.instructionLimit = kInstructionLimit;
    StartGlobalScript(*e, 1, 0, 0, nullptr);
    for (int frame = 0; frame < kFrames; ++frame) {
      CountDownDelays(*e, 60);
      RunScripts(*e);
    }
  } catch (const FatalError&) {
  } catch (const ProgramExit&) {
  }
  return 0;
}
