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
// A builder with small maxima, one room and one script.
GameBuilder SmallGame();
// The index's top-level blocks, unkeyed, in file order.
std::vector<Bytes> IndexBlocks(const Bytes& keyedIndex);
// Joins blocks and applies the key.
Bytes KeyedFile(const std::vector<Bytes>& blocks);

}  // namespace qm::test
