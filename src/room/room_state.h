// The world's state outside the scripts: the current room and its tables,
// the room object rows, the screen bands and camera, and the palette.
#pragma once

#include <cstdint>

namespace qm {

inline constexpr int kLocalScriptCount = 56;  // local scripts 200..255
inline constexpr int kRoomAliases = 127;
// The 32-bit table that room-command 187 fills; kept in saves, read by nothing.
inline constexpr int kSpeedEntries = 59;
inline constexpr int kSavedFlobjects = 100;
inline constexpr int kMaxPlanes = 4;  // the text mask plane and three z-planes
inline constexpr int kRoomStrips = 320;
// A room is whole strips, one to four screens wide, and at most one screen tall.
inline constexpr int32_t kMinRoomWidth = 640, kMaxRoomWidth = 2560, kMaxRoomHeight = 480;
inline constexpr int kScreenStrips = 80;
inline constexpr int kBands = 4;
inline constexpr int kObjectQueue = 80;
inline constexpr int32_t kObjectOwnerRoom = 15;
inline constexpr int32_t kExitCodeNumber = 10001;
inline constexpr int32_t kEntryCodeNumber = 10002;

// One row of the room object table ("Objects", 56 bytes a row, saved with the game).
struct ObjectRow {
  int32_t imagePos;    // offset of the object's "OBIM" in the room glob (0 for a flobject)
  int32_t codePos;     // offset of its "OBCD" (0 for a flobject)
  int32_t number;      // 0: empty row
  int32_t x, y;        // in strips and in units of 8 rows
  int32_t width, height;
  int32_t actorDir;
  int32_t parent;      // row of the parent object, 0 = none
  int32_t parentState;
  int32_t state;       // the master state, refreshed every frame
  int32_t flobject;    // flobject glob holding the code and images, 0 for room objects
  int32_t flobjectRoom;
  int32_t flags;       // bit 0: image flag from "IMHD"; bit 1: keep into the next room
};
static_assert(sizeof(ObjectRow) == 56, "object rows are 56 bytes");
inline constexpr int32_t kObjectKeepFlag = 2;

struct RoomState {
  int32_t currentRoom = 0;
  int32_t roomResource = 0;  // the room glob of the current room, after the alias table
  int32_t widthStrips = 0;
  int32_t height = 0;
  int32_t objectCount = 0;
  int32_t exitPos = 0, entryPos = 0;
  int32_t localScripts[kLocalScriptCount] = {};
  int32_t palsPos = 0;
  uint8_t transparent = 255;
  int32_t imagePos = 0;  // offset of "IM00" in the room image glob
  int32_t planeCount = 1;
  int32_t planeStarts[kMaxPlanes] = {};
  int32_t aliases[kRoomAliases] = {};
  int32_t speedEntries[kSpeedEntries] = {};
  ObjectRow savedFlobjects[kSavedFlobjects] = {};
  int32_t savedFlobjectCount = 0;
  int32_t transitionEffect = 1;      // in force for the next screen transition
  int32_t nextTransitionEffect = 1;  // chosen by the room command for the next room change
  int32_t playerPlaced = 0;          // set whenever the player's actor is placed
};

// One screen band.
struct VirtualScreen {
  int32_t top = 0;
  int32_t width = 640;
  int32_t height = 0;
  int32_t size = 0;
  uint8_t twoBuffers = 0;
  uint8_t scrollable = 0;
  int32_t scrollOffset = 0;
  int32_t topDirty[kScreenStrips] = {};
  int32_t bottomDirty[kScreenStrips] = {};
};

struct ScreenState {
  VirtualScreen bands[kBands];
  int32_t currentBand = 0;
  // Camera (room pixels).
  int32_t cameraX = 320;
  int32_t destX = 320;
  int32_t cameraMode = 1;  // 2: follow an actor
  int32_t followedActor = 0;
  int32_t leftTrigger = 10, rightTrigger = 70;
  int32_t movingToActor = 0;
  int32_t firstStrip = 0, lastStrip = 79;
  uint64_t stripUsage[kRoomStrips] = {};
  int32_t fullRedraw = 1;
  int32_t objectDrawingOff = 0;
  int32_t objectQueue[kObjectQueue] = {};  // object rows to draw; rows may exceed 255
  int32_t objectQueueLength = 0;
  // Strip drawing state.
  int32_t stripTop = 0;
  int32_t stripHeight = 0;
  int32_t stripRoom = 0;
};

inline constexpr int kActorRecords = 62;        // actors 0..61
inline constexpr int kActorColourEntries = 64;  // one a costume colour

struct PaletteState {
  uint8_t rgb[768] = {};
  int32_t dirtyLow = 1000, dirtyHigh = -1;
  int32_t stamp = 1;
  int32_t loadedColors = 0;
  int32_t transitionPending = 0;
  // Each actor's colour for each of its costume's colours; -1: the costume's own.
  int32_t actorColours[kActorRecords][kActorColourEntries] = {};
  // Built before an actor is drawn: costume colour index -> engine colour.
  uint8_t costumeColourMap[kActorColourEntries] = {};
};

}  // namespace qm
