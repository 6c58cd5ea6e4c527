// Room entry on an arbitrary room: the input is room 1's room glob and room
// image glob. The room is entered as a room change does (set-up, objects,
// palette, mask planes, entry code), its object rows are looked up (where
// each object is, its verb code, its walk-to point) and the room is drawn.
// Then the room is left for a plain room 2 (the exit code runs), objects of
// room 1 become flobjects there, are looked up and drawn, and go along into
// the next room or are picked up.
//
// Room 1's globs are in no directory of the packed game, so loading them
// reads nothing; they are redirected to separate allocations of exactly
// their size, so a read outside them is seen by the address sanitizer
// rather than landing in a neighbouring glob of the heap.
//
// The entry and exit code run in the interpreter: a loop that never yields
// is bounded by the interpreter's instruction limit, a fatal error.
//
// Input: an 8-byte header (below), the room image's payload (the children of
// "RMIM", as many bytes as the header says), then the room's payload (the
// children of "RMDA"). Each payload gets its container header here, as the
// loader checks a glob's identifier and size before anything reads it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "packer/block_writer.h"
#include "packer/game_builder.h"
#include "packer/room_source.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "resources/index.h"
#include "room/drawing.h"
#include "room/objects.h"
#include "room/palette.h"
#include "script/interpreter.h"
#include "world/room_change.h"
#include "world/view.h"

namespace {

using namespace qm;
using fuzz::Guarded;

constexpr size_t kHeader = 8;
constexpr int64_t kInstructionLimit = 20000;
constexpr int32_t kHeapSize = 2 << 20;
constexpr int32_t kObjects = 32;      // objects 1..31 belong to room 1
constexpr int32_t kRoomObjects = 16;  // rows of the room object table
constexpr int32_t kFlobjects = 8;
constexpr int32_t kInventory = 8;
constexpr int32_t kActor = 1;

// Header bits.
constexpr uint8_t kEnterWithActor = 1;  // StartRoom places actor 1 at the object of byte 1
constexpr uint8_t kRedraw = 2;          // draw room 1 with the camera at bytes 4..5
constexpr uint8_t kPickUp = 4;          // pick up the object of the row chosen by byte 3
constexpr uint8_t kLeave = 8;           // go to room 2 and make flobjects of room 1's objects
constexpr uint8_t kKeep = 16;           // keep a flobject and go on to room 0

// A one-screen room of 64 rows with one palette, no objects and no code.
void WriteGame(const std::string& folder) {
  static bool written = false;
  if (written) return;
  RoomParts plain;
  plain.picture.width = 640;
  plain.picture.height = 64;
  plain.screenLayout = ScreenLayout::Entry;  // its entry code sets the screen band to its 64 rows
  plain.picture.pixels.assign(640 * 64, 0);
  for (size_t i = 0; i < plain.picture.pixels.size(); ++i) plain.picture.pixels[i] = static_cast<uint8_t>(i / 80 % 4);
  for (int i = 0; i < 4; ++i) plain.picture.palette[3 * i] = static_cast<uint8_t>(60 * i);
  const BuiltRoom two = BuildRoom(plain);

  GameBuilder g;
  g.SetMax(kMaxGlobalVars, 200).SetMax(kMaxRoomLocalVars, 65).SetMax(kMaxRooms, 3).SetMax(kMaxScripts, 4);
  g.SetMax(kMaxArrays, 16).SetMax(kMaxObjects, kObjects).SetMax(kMaxRoomObjects, kRoomObjects);
  g.SetMax(kMaxFlobjects, kFlobjects).SetMax(kMaxInventory, kInventory);
  g.SetRoomName(1, "fuzzed").SetRoomName(2, "plain");
  g.AddGlob(kGlobRoom, 2, two.room).AddGlob(kGlobRoomImage, 2, two.image);
  g.AddGlob(kGlobScript, 1, MakeBlock(ID_SCRP, Bytes{101}), 2);  // end-script
  for (int32_t n = 1; n < kObjects; ++n)
    g.SetObject(n, static_cast<uint8_t>(n % 3), kObjectOwnerRoom, 1, static_cast<uint32_t>(n));
  g.Write(folder, "GAME");
  written = true;
}

// A glob as the loader leaves it: identifier, size, payload.
std::vector<uint8_t> Glob(uint32_t id, const uint8_t* payload, size_t size) {
  std::vector<uint8_t> glob(8 + size);
  WriteLE32(glob.data(), id);
  WriteBE32(glob.data() + 4, static_cast<uint32_t>(glob.size()));
  if (size) std::memcpy(glob.data() + 8, payload, size);
  return glob;
}

// The lookups a verb, a walk or a sentence makes on an object; none changes the room.
void LookUp(Engine& e, int32_t obj, int32_t verb) {
  Guarded([&] { WhereIsObject(e, obj); });
  Guarded([&] { GetObjectCodeBase(e, obj); });
  Guarded([&] { FindVerbEntry(e, obj, verb); });
  Guarded([&] {
    int32_t x, y, dir;
    GetWalkToPoint(e, obj, x, y, dir);
  });
}

void LookUpRows(Engine& e, int32_t verb) {
  const int32_t count = std::min(e.room.objectCount, ObjectRowCount(e) - 1);
  for (int32_t r = 1; r <= count; ++r) LookUp(e, ObjectRows(e)[r].number, verb);
}

void Draw(Engine& e, int32_t cameraX) {
  SetScreenLayout(e, 0, e.room.height);
  PlaceCamera(e, cameraX);
  RequestFullRedraw(e);
  RefreshObjectStates(e);
  RedrawRoom(e);
  ClearFullRedraw(e);
  e.frame.lastDrawnCameraX = CameraX(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader || size > 65536) return 0;
  const std::string folder = fuzz::ScratchFolder();
  WriteGame(folder);

  const uint8_t flags = data[0];
  const int32_t actorObject = data[1];
  const int32_t verb = data[2];
  const int32_t row = data[3];
  const int32_t cameraX = data[4] | (data[5] << 8);
  const size_t imageSize = std::min<size_t>(data[6] | (data[7] << 8), size - kHeader);
  std::vector<uint8_t> image = Glob(ID_RMIM, data + kHeader, imageSize);
  std::vector<uint8_t> room = Glob(ID_RMDA, data + kHeader + imageSize, size - kHeader - imageSize);

  auto owned = fuzz::MakeEngine(folder + "/GAME.KZ0");
  Engine& e = *owned;
  const bool ready = Guarded([&] {
    LoadGameTables(e, kHeapSize);
    AllocateRedirectGlob(e, kGlobRoomImage, 1, static_cast<int32_t>(image.size()), image.data());
    AllocateRedirectGlob(e, kGlobRoom, 1, static_cast<int32_t>(room.size()), room.data());
  });
  if (!ready) return 0;
  e.script.randomSeed = 1;
  e.script.instructionLimit = kInstructionLimit;

  // A fatal error ends a game: after one, nothing else runs on this engine
  // but the lookups, which change nothing.
  if (!Guarded([&] { StartRoom(e, 1, (flags & kEnterWithActor) ? kActor : 0, actorObject); })) return 0;
  if (e.room.currentRoom != 1) return 0;  // the entry code went elsewhere
  LookUpRows(e, verb);

  Guarded([&] {
    if (flags & kRedraw) Draw(e, cameraX);
    const int32_t count = std::min(e.room.objectCount, ObjectRowCount(e) - 1);
    if ((flags & kPickUp) && count > 0) {
      const int32_t obj = ObjectRows(e)[1 + row % count].number;
      PickUpObject(e, obj, 1);
      putOwner(e, obj, 1);
      LookUp(e, obj, verb);
    }
    if (!(flags & kLeave)) return;
    // Room 1's objects as flobjects in room 2, in the order of room 1's rows.
    std::vector<int32_t> objects(static_cast<size_t>(kRoomObjects));
    objects.resize(static_cast<size_t>(ObjectsInRoom(e, objects.data(), kRoomObjects)));
    StartRoom(e, 2, 0, 0);
    if (e.room.currentRoom != 2) return;
    int32_t made = 0;
    for (const int32_t obj : objects) {
      if (obj <= 0 || obj >= kObjects || getOwner(e, obj) != kObjectOwnerRoom) continue;
      MakeFlobject(e, obj, -1);
      LookUp(e, obj, verb);
      if (++made == 3) break;
    }
    LookUpRows(e, verb);
    if (flags & kRedraw) Draw(e, cameraX);
    if (made == 0) return;
    const int32_t obj = ObjectRows(e)[1 + row % e.room.objectCount].number;
    if (flags & kKeep) {
      SetFlobjectKeep(e, obj, 1);
      StartRoom(e, 0, 0, 0);
      LookUpRows(e, verb);
    } else if (flags & kPickUp) {
      PickUpObject(e, obj, 1);
      putOwner(e, obj, 1);
      LookUp(e, obj, verb);
    }
  });
  return 0;
}
