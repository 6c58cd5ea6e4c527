// A room's "POLD" block with arbitrary bytes, as room loading hands it to
// the polygon table: the block lies inside its room (the block search sees to
// that), but its count and records are outside data. The polygons it adds
// are then looked up at points of the input and purged as on leaving the room.
//
// The block is an allocation of exactly its size, so a read past it is seen
// by the address sanitizer.
//
// Input: the block's payload.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/polygon.h"
#include "packer/block_writer.h"
#include "resources/blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  static std::unique_ptr<Engine> engine = fuzz::MakeEngine(fuzz::ScratchFolder() + "/GAME.KZ0");
  Engine& e = *engine;
  if (size > 65536) return 0;
  const Bytes block = MakeBlock(ID_POLD, std::span<const uint8_t>(data, size));
  ClearPolygons(e);
  fuzz::Guarded([&] { AddRoomPolygons(e, block.data()); });
  for (size_t at = 0; at + 8 <= size && at < 64; at += 8) {
    int32_t xy[2];
    std::memcpy(xy, data + at, sizeof xy);
    fuzz::Guarded([&] {
      const int32_t id = FindPolygonAt(e, xy[0], xy[1]);
      IsPointInPolygonId(e, id, xy[1], xy[0]);
    });
  }
  DeleteRoomPolygons(e);
  for (const PolygonSlot& s : e.image.polygons)
    if (s.id != 0) __builtin_trap();  // every polygon of a room goes with it
  return 0;
}
