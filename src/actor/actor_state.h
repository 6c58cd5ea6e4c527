// The actor table and the per-frame queues of the actor layer: plain records
// owned by the engine context. The save-game layout of an actor record is
// written field by field by the save code; nothing here relies on how the
// compiler lays these structs out.
#pragma once

#include <cstdint>

namespace qm {

inline constexpr int kActors = 62;             // actor records 0..61; actor 0 is never drawn
inline constexpr int32_t kFirstActor = 1, kLastActor = 61;
inline constexpr int kActorVars = 27;
inline constexpr int kLimbs = 16;
inline constexpr int kActorSoundEntries = 32;
inline constexpr int kActorTalkieEntries = 32;
inline constexpr int kTalkieSlots = 16;
inline constexpr int kTalkieTextSize = 128;
inline constexpr int kAnimEvents = 32;
inline constexpr int kAuxQueue = 16;
inline constexpr int kActorStrips = 80;       // one per screen strip
inline constexpr int32_t kNoPosition = 0xFFFF;  // limb position or sequence: none
inline constexpr int32_t kNothingDrawnTop = 480;

// Per-limb animation state (the costume's token streams, see akos.h).
struct AnimState {
  uint8_t command[kLimbs] = {};
  uint8_t spare = 0;
  uint32_t hiddenLimbs = 0;  // bit n: limb n is not drawn
  int32_t current[kLimbs] = {};
  int32_t start[kLimbs] = {};
  int32_t end[kLimbs] = {};
  int32_t sequence[kLimbs] = {};
  int32_t frameTable[kLimbs] = {};  // offset of the limb's frame table in "AKFO"
  int32_t frameCount[kLimbs] = {};
  int32_t support[kLimbs] = {};     // offset of the limb's support table in "AKCT"
};

// Auxiliary frames (aux_queue.h): active flag and erase rectangle.
struct ActorAux {
  int32_t active = 0;
  int32_t left = 0, top = 0, right = -1, bottom = -1;
};

// Where a walk goes and the step under way (the walking code in actor/walking.h).
struct WalkRecord {
  int32_t destX = 0, destY = 0;
  uint8_t destBox = 0;
  uint8_t destFacing = 0;  // 255: keep the facing
  uint8_t nextBox = 0;
  int32_t startX = 0, startY = 0;    // where the step began
  int32_t targetX = 0, targetY = 0;  // where it ends
  int32_t stepX = 0, stepY = 0;      // 16.16 pixels per step at full scale
  int32_t fractionX = 0, fractionY = 0;
};

struct Actor {
  int32_t vars[kActorVars] = {};
  int32_t drawnTop = kNothingDrawnTop;  // smallest screen row drawn at the last draw
  int32_t drawnBottom = 0;              // one past the largest row drawn
  int32_t x = 0, y = 0;
  int32_t elevation = 0;
  int32_t drawOffsetX = 0, drawOffsetY = 0;
  int32_t walkSpeedX = 8, walkSpeedY = 2;
  // The actor's colour entries live with the palette (PaletteState::actorColours).
  int32_t talkOffsetX = 0, talkOffsetY = -80;
  int32_t width = 24;
  int32_t stripTop[kActorStrips] = {};
  int32_t stripBottom[kActorStrips] = {};
  int32_t clipLeft = 0, clipTop = 0, clipRight = 639, clipBottom = 479;
  ActorAux aux;
  int32_t talking = 0;
  int32_t sounds[kActorSoundEntries] = {};
  int32_t talkie[kActorTalkieEntries] = {};
  int32_t hidden = 0;  // cels are not drawn
  int32_t animCounter = 0;
  int32_t conditions = 1;
  uint8_t visible = 0;
  int32_t room = 0;
  int32_t costume = 0;
  uint8_t boxPlane = 0;
  uint8_t conditionFixed = 0;
  uint8_t scaleX = 255, scaleY = 255;
  uint8_t talkColour = 0;
  uint8_t currentChore = 0;
  uint8_t ignoreBoxes = 0;
  uint8_t forcedPlane = 0;
  uint8_t walkOption = 0;
  uint8_t drawToBackground = 0;
  uint8_t animPeriod = 0, animCount = 0;
  uint8_t walkBox = 0;
  uint8_t needsRedraw = 0, needsRestore = 0;
  uint8_t direction = 2;
  uint8_t wantedFacing = 0;
  uint8_t moving = 0;
  uint8_t flip = 0;
  uint8_t startInitChore = 0;
  uint8_t talkCharset = 0;
  uint8_t initChore = 1, walkChore = 2, standChore = 3, talkStartChore = 4, talkStopChore = 5;
  AnimState anim;
  WalkRecord walk;
  // Not saved: the invalid clipping rectangle was reported for this rectangle.
  uint8_t clipWarned = 0;
};

struct TalkieSlot {
  int32_t inUse = 0;
  int32_t x = 0, y = 0;
  int32_t colour = 0;
  char text[kTalkieTextSize] = {};
};

struct AnimEvent {
  int32_t type = 0, actor = 0, a = 0, b = 0;
};

struct AuxFrameEntry {
  int32_t actor = 0, frame = 0;
};
struct AuxEraseEntry {
  int32_t actor = 0, left = 0, top = 0, right = 0, bottom = 0;
};

struct ActorState {
  Actor actors[kActors];
  TalkieSlot talkie[kTalkieSlots];
  AnimEvent events[kAnimEvents];
  int32_t eventCount = 0;
  int32_t defaultClipLeft = 0, defaultClipTop = 0, defaultClipRight = 639, defaultClipBottom = 479;
  int32_t drawingOff = 0;
  int32_t currentActor = 0;  // the actor that actor-command modifies
  uint32_t talkSeed = 1;     // the talk condition's own random generator
  AuxFrameEntry auxFrames[kAuxQueue];
  int32_t auxFrameCount = 0;
  AuxEraseEntry auxErase[kAuxQueue];
  int32_t auxEraseCount = 0;
};

// Whether some actor in the current room wears costume n (the glob manager's in-use test).
inline bool CostumeWornInRoom(const ActorState& s, int32_t currentRoom, int32_t costume) {
  if (currentRoom == 0) return false;
  for (int i = kFirstActor; i <= kLastActor; ++i)
    if (s.actors[i].room == currentRoom && s.actors[i].costume == costume) return true;
  return false;
}

}  // namespace qm
