// A packed game in a test's scratch folder, with its index read.
#pragma once

#include "packer/block_writer.h"
#include "packer/game_builder.h"
#include "support/test_engine.h"

namespace qm::test {

// Writes the game as GAME.KZ0/GAME.KZ1 into the engine's folder and points the data file names at them.
void WriteGame(TestEngine& t, const GameBuilder& g);
// WriteGame, then the start-up reads: maxima, heap, room names, directories.
void LoadGame(TestEngine& t, const GameBuilder& g, int32_t heapSize = 1 << 20);
// A room's "PALS" block with one palette of `colours` grey entries.
Bytes TestPalettes(int colours = 256);
// A room glob: "RMHD" (width, 480, objects), a palette, then the given blocks.
Bytes TestRoom(std::vector<Bytes> blocks, int32_t objects = 0, int32_t width = 640);
// A room image with `zplanes` z-planes and an empty "IM00".
Bytes TestRoomImage(int32_t zplanes = 0);
// A builder with small maxima, one room and one script.
GameBuilder SmallGame();
// The index's top-level blocks, unkeyed, in file order.
std::vector<Bytes> IndexBlocks(const Bytes& keyedIndex);
// Joins blocks and applies the key.
Bytes KeyedFile(const std::vector<Bytes>& blocks);

}  // namespace qm::test
