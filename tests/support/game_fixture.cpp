/*
 * Packs a GameBuilder's game into a test engine's scratch folder, runs the engine through its
 * start-up reads, and builds the room, palette and index blocks that tests give a builder.
 * LoadGame needs WriteGame to have pointed each data file name at GAME.KZ0, GAME.KZ1 and so on.
 * IndexBlocks and KeyedFile turn a keyed file into its list of top-level blocks and join blocks
 * back into a keyed file.
 */
#include "support/game_fixture.h"

#include "game/frame.h"
#include "platform/files.h"
#include "resources/blocks.h"
#include "resources/heap.h"
#include "resources/index.h"

namespace qm::test {

void WriteGame(TestEngine& t, const GameBuilder& g) {
  g.Write(t.dir.path(), "GAME");
  Engine& e = *t;
  for (int n = 0; n < kDataFileCount; ++n) e.settings.dataFiles[n] = t.dir.file("GAME.KZ" + std::to_string(n));
}

void LoadGame(TestEngine& t, const GameBuilder& g, int32_t heapSize) {
  WriteGame(t, g);
  Engine& e = *t;
  ReadIndexMaxima(e);
  // ASSERT_EQ returns from LoadGame at once when the heap cannot be set up, so none of the reads
  // after it run.
  ASSERT_EQ(InitHeap(e, heapSize, 1), 1);
  LoadRoomNames(e);
  ReadIndexDirectories(e);
  DefineStartupArrays(e);
}

Bytes TestPalettes(int colours) {
  Bytes rgb;
  // Entry i is (i, i, i); the cast wraps, so past 256 colours the greys start again from 0.
  for (int i = 0; i < colours; ++i) rgb.insert(rgb.end(), 3, static_cast<uint8_t>(i));
  Bytes offs(4);
  WriteLE32(offs.data(), 12);  // the palette follows the 12-byte offset table
  return MakeContainer(ID_PALS, {MakeContainer(ID_WRAP, {MakeBlock(ID_OFFS, offs), MakeBlock(ID_APAL, rgb)})});
}

Bytes TestRoom(std::vector<Bytes> blocks, int32_t objects, int32_t width) {
  BlockWriter header;
  // Three 16-bit fields in this order: the width, a fixed height of 480, then the object count.
  header.U16(static_cast<uint32_t>(width)).U16(480).U16(static_cast<uint32_t>(objects));
  std::vector<Bytes> children{MakeBlock(ID_RMHD, header.Take()), TestPalettes()};
  children.insert(children.end(), blocks.begin(), blocks.end());
  return MakeContainer(ID_RMDA, children);
}

Bytes TestRoomImage(int32_t zplanes) {
  BlockWriter header;
  header.U16(static_cast<uint32_t>(zplanes));
  return MakeContainer(ID_RMIM, {MakeBlock(ID_RMIH, header.Take()), MakeContainer(ID_IM00, {})});
}

GameBuilder SmallGame() {
  GameBuilder g;
  g.SetMax(kMaxGlobalVars, 100).SetMax(kMaxRooms, 4).SetMax(kMaxScripts, 8).SetMax(kMaxObjects, 8);
  g.SetRoomName(1, "first").SetRoomName(2, "second");
  g.AddGlob(kGlobRoom, 1, MakeContainer(ID_RMDA, {MakeBlock(ID_RMHD, Bytes{0x80, 2, 0xE0, 1, 0, 0})}));
  g.AddGlob(kGlobRoom, 2, MakeContainer(ID_RMDA, {MakeBlock(ID_RMHD, Bytes{0x80, 2, 0xE0, 1, 0, 0})}));
  g.AddGlob(kGlobScript, 1, MakeBlock(ID_SCRP, Bytes{101, 2, 3}), 1);  // end-script
  g.AddGlob(kGlobScript, 2, MakeBlock(ID_SCRP, Bytes{4, 5, 6, 7}), 2);
  return g;
}

std::vector<Bytes> IndexBlocks(const Bytes& keyedIndex) {
  Bytes plain = keyedIndex;
  ApplyKey(plain, kDataFileKey);
  std::vector<Bytes> out;
  // Cuts at each block's stored size; a tail shorter than one 8-byte header is dropped.
  for (size_t pos = 0; pos + 8 <= plain.size();) {
    const uint32_t size = BlockSize(&plain[pos]);
    out.emplace_back(plain.begin() + static_cast<long>(pos), plain.begin() + static_cast<long>(pos + size));
    pos += size;
  }
  return out;
}

Bytes KeyedFile(const std::vector<Bytes>& blocks) {
  Bytes out;
  for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
  ApplyKey(out, kDataFileKey);
  return out;
}

}  // namespace qm::test
