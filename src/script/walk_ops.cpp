// The opcodes that walk actors, ask about and change walk boxes, and queue
// sentences.
#include "actor/actors.h"
#include "core/engine.h"
#include "room/boxes.h"
#include "room/objects.h"
#include "actor/walking.h"
#include "script/handlers.h"
#include "script/interpreter.h"

namespace qm {

void OpWalkActorTo(Engine& e) {
  const int32_t y = Pop(e);
  const int32_t x = Pop(e);
  const int32_t actor = Pop(e);
  StartWalk(e, actor, x, y, kNoFacing);
}

// Targets from 17 up are objects: the actor walks to the object's walk-to point and takes its
// direction, and nothing happens when the object is nowhere (-1). Lower targets are actors.
void OpWalkActorToObject(Engine& e) {
  const int32_t distance = Pop(e);
  const int32_t target = Pop(e);
  const int32_t actor = Pop(e);
  CheckRange(e, "Illegal StartWalk actor %d", actor, kFirstActor, kLastActor);
  if (target >= 17) {
    if (WhereIsObject(e, target) == -1) return;
    int32_t x, y, dir;
    GetWalkToPoint(e, target, x, y, dir);
    StartWalk(e, actor, x, y, dir);
    return;
  }
  // An actor: beside it, on the walker's side.
  if (target < kFirstActor || target > kLastActor) return;
  const Actor& walker = e.actors.actors[actor];
  const Actor& t = e.actors.actors[target];
  // Both actors must be in the current room, or no walk starts.
  if (walker.room != e.room.currentRoom || t.room != e.room.currentRoom) return;
  int64_t d = distance;
  // A zero distance is derived from the target's scaled width. For example, scaleX 255 and width
  // 40 give s=10200, so d=40+20=60.
  if (d == 0) {
    const int64_t s = int64_t{t.scaleX} * t.width;
    d = s / 255 + s / 510;
  }
  // The walker stops d pixels from the target on its own side: to the right when the walker is
  // right of the target.
  const int64_t x = t.x < walker.x ? t.x + d : t.x - d;
  StartWalk(e, actor, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x))), t.y, kNoFacing);
}

void OpIsActorInBox(Engine& e) {
  const int32_t box = Pop(e);
  const int32_t actor = Pop(e);
  CheckRange(e, "Actor %d out of range", actor, kFirstActor, kLastActor);
  CheckBox(e, box);
  const Actor& a = e.actors.actors[actor];
  Push(e, IsPointInBox(e, box, a.x, a.y));
}

void OpFindBoxAt(Engine& e) {
  const int32_t y = Pop(e);
  const int32_t x = Pop(e);
  Push(e, FindBoxAt(e, x, y));
}

void OpSetBoxFlags(Engine& e) {
  const int32_t flags = Pop(e);
  int32_t boxes[65];
  // At most 65 boxes are read, and each gets the same flags.
  const int32_t n = PopList(e, boxes, 65);
  for (int32_t i = 0; i < n; ++i) SetBoxFlags(e, boxes[i], flags);
}

void OpSetBoxPath(Engine& e) { ReportError(e, "set-box-path not implemented in this version"); }

void OpSetBoxSet(Engine& e) {
  SelectBoxSet(e, Pop(e));
  // Switching the box set can leave actors outside every box, so they are moved back onto the new
  // set's boxes.
  KeepActorsOnBoxes(e);
}

void OpDoSentence(Engine& e) {
  const int32_t objectB = Pop(e);
  Pop(e);  // not used
  const int32_t objectA = Pop(e);
  const int32_t verb = Pop(e);
  PushSentence(e, verb, objectA, objectB);
}

void OpStopSentence(Engine& e) { ClearSentences(e); }

}  // namespace qm
