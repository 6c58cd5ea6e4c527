// Walking on arbitrary walk boxes: the input is the box list's payload and the
// box matrix's payload (a 2-byte length of the first, then both), followed by
// nothing else; the points walked between come from a generator seeded with
// the input's size. An actor is put in the room and walked to several points
// for some frames each; box queries run on the same points.
//
// The boxes globs are redirected to allocations of exactly their size, so a
// read outside them is seen by the address sanitizer.
#include <cstring>
#include <vector>

#include "actor/actors.h"
#include "fuzz/fuzz_support.h"
#include "game/frame.h"
#include "packer/block_writer.h"
#include "packer/game_builder.h"
#include "packer/room_source.h"
#include "resources/globs.h"
#include "room/boxes.h"
#include "actor/walking.h"
#include "world/room_change.h"

namespace {

using namespace qm;
using fuzz::Guarded;

void WriteGame(const std::string& folder) {
  static bool written = false;
  if (written) return;
  RoomParts plain;
  plain.picture.width = 640;
  plain.picture.height = 480;
  plain.picture.pixels.assign(640 * 480, 1);
  const BuiltRoom room = BuildRoom(plain);
  GameBuilder g;
  g.SetMax(kMaxGlobalVars, 200).SetMax(kMaxRoomLocalVars, 65).SetMax(kMaxRooms, 2).SetMax(kMaxScripts, 4);
  g.SetMax(kMaxArrays, 16).SetMax(kMaxObjects, 70);
  g.AddGlob(kGlobRoom, 1, room.room).AddGlob(kGlobRoomImage, 1, room.image);
  g.AddGlob(kGlobScript, 1, MakeBlock(ID_SCRP, Bytes{101}), 1);
  g.Write(folder, "GAME");
  written = true;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string folder = fuzz::ScratchFolder();
  WriteGame(folder);
  const size_t listSize = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
  Bytes list = MakeBlock(ID_BOXD, Bytes(data + 2, data + 2 + listSize));
  Bytes matrix = MakeBlock(ID_BOXM, Bytes(data + 2 + listSize, data + size));

  auto owned = fuzz::MakeEngine(folder + "/GAME.KZ0");
  Engine& e = *owned;
  if (!Guarded([&] {
        LoadGameTables(e, 1 << 20);
        ResetActors(e);
        StartRoom(e, 1, 0, 0);
        AllocateRedirectGlob(e, kGlobBoxes, 2, static_cast<int32_t>(list.size()), list.data());
        AllocateRedirectGlob(e, kGlobBoxes, 1, static_cast<int32_t>(matrix.size()), matrix.data());
      }))
    return 0;
  uint32_t seed = static_cast<uint32_t>(size) * 2654435761u;
  auto next = [&](int32_t range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(range)) - range / 4;
  };
  if (!Guarded([&] { PutActor(e, 1, next(800), next(600), 1); })) return 0;
  for (int walk = 0; walk < 4; ++walk) {
    const int32_t x = next(800), y = next(600);
    Guarded([&] { FindBoxAt(e, x, y); });
    Guarded([&] {
      int32_t ax = x, ay = y;
      AdjustToBox(e, 1, ax, ay);
    });
    if (!Guarded([&] { StartWalk(e, 1, x, y, walk == 3 ? 2 : kNoFacing); })) return 0;
    for (int frame = 0; frame < 40; ++frame)
      if (!Guarded([&] { WalkActor(e, 1); })) return 0;
  }
  return 0;
}
