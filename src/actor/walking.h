// Walking: actors moved along the walk boxes one step a frame, with 16.16
// fixed-point steps scaled by the actor's size, and the facing they show.
//
// The moving byte of an actor: bit 0 a new walk, bit 1 stepping, bit 2
// turning, bit 3 the final leg; 0 standing.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

inline constexpr uint8_t kMovingNewWalk = 1, kMovingStep = 2, kMovingTurn = 4, kMovingFinalLeg = 8;
inline constexpr int32_t kNoFacing = 255;

// The point moved into the walkable area and its box (0 when the actor is 0,
// ignores boxes, or there are no boxes; the point is then unchanged).
int32_t AdjustToBox(Engine& e, int32_t actor, int32_t& x, int32_t& y);
// Puts a placed or shown actor onto the walk boxes.
void PlaceActorOnBoxes(Engine& e, int32_t actor);
// 1: walk straight to the destination; 0: the crossing point is set; -1: the
// two boxes share no edge (the walk cannot go on).
int32_t FindCrossingPoint(Engine& e, int32_t actor, int32_t cur, int32_t next, int32_t dest, int32_t& cx,
                          int32_t& cy);
void StartWalk(Engine& e, int32_t actor, int32_t x, int32_t y, int32_t facing);
int32_t StartStep(Engine& e, int32_t actor, int32_t tx, int32_t ty);
int32_t WalkStep(Engine& e, int32_t actor);
// One frame of walking for one actor.
void WalkActor(Engine& e, int32_t actor);
// After the room's box set changed: an actor of the room that stands in, or
// walks through, a box the new set lacks is put on the new boxes, and a walk
// goes on toward its destination.
void KeepActorsOnBoxes(Engine& e);
// The frame's walking: every actor 1..61 of the current room, in number order.
void WalkActors(Engine& e);
int32_t ComputeFacing(Engine& e, int32_t actor, int32_t stepping);
void SetWalkSpeed(Engine& e, int32_t actor, int32_t sx, int32_t sy);

}  // namespace qm
