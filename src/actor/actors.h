// Actors: the table of 62 actor records (actor 0 is never drawn), placing,
// showing and hiding them, costume changes, talk and user conditions, actor
// variables, sound and talkie entries, scale tables, clipping rectangles, the
// per-frame redraw protocol and the queue of animation events that costumes
// raise while they animate.
//
// Numbers from scripts (actors, indices, slots) are range checked before any
// record is touched.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

struct Engine;
struct Actor;

// The record of an actor number the caller has checked.
Actor& ActorSlot(Engine& e, int32_t actor);

// Start-up: the default clipping rectangle, actors 1..61 reset (mode 1), every talkie entry -1.
void ResetActors(Engine& e);
// Mode 1 full, 2 partial, 0 settings only.
void ResetActor(Engine& e, int32_t actor, int32_t mode);

void PutActor(Engine& e, int32_t actor, int32_t x, int32_t y, int32_t room);
void ShowActor(Engine& e, int32_t actor);
void HideActor(Engine& e, int32_t actor);
// Room changes: every visible actor hidden; every actor of the current room shown.
void HideAllActors(Engine& e);
void ShowActorsInRoom(Engine& e);
// A costume number, or -1 hide the cels, -2 show them again.
void SetActorCostume(Engine& e, int32_t actor, int32_t costume);
// The walking layer's turn: head for `facing` unless the walk option forbids it.
void TurnActor(Engine& e, int32_t actor, int32_t facing);

void SetTalkCondition(Engine& e, int32_t actor, int32_t n);
int32_t TestTalkCondition(Engine& e, int32_t actor, int32_t n);
void SetUserCondition(Engine& e, int32_t actor, int32_t u, int32_t on);
int32_t TestUserCondition(Engine& e, int32_t actor, int32_t u);

int32_t GetActorVar(Engine& e, int32_t actor, int32_t index);
void SetActorVar(Engine& e, int32_t actor, int32_t index, int32_t value);
int32_t GetActorSoundEntry(Engine& e, int32_t actor, int32_t index);
// Actor -1 sets the default rectangle; all four -1 give the actor the default.
void SetActorClipRect(Engine& e, int32_t actor, int32_t left, int32_t top, int32_t right, int32_t bottom);
void SetActorTalking(Engine& e, int32_t actor, int32_t on);

// Talkie slots: lines that costume talkie events speak.
int32_t AllocTalkieSlot(Engine& e, const std::string& text, int32_t x, int32_t y, int32_t colour);
void FreeTalkieSlot(Engine& e, int32_t slot);
void FreeUpActorTalkieSlots(Engine& e, int32_t actor);
void InitTalkieEntries(Engine& e);
// The script command: talkie entry `index` (1..31) of the actor speaks `text`.
void SetActorTalkieLine(Engine& e, int32_t actor, int32_t index, const std::string& text);

// Scale from the walk box (a room without boxes: full size).
void ComputeActorScale(Engine& e, int32_t actor);
// The frontmost actor drawn at a room point; 0 for none.
int32_t FindActorAt(Engine& e, int32_t x, int32_t y);
// An actor's position for distances and facing: false when the number names no actor.
bool ActorPosition(Engine& e, int32_t actor, int32_t& x, int32_t& y, int32_t& scale);

// The per-frame protocol, in this order: mark, restore, (auxiliary erase), draw.
void MarkActorsForRedraw(Engine& e);
void RestoreActorBackgrounds(Engine& e);
void DrawActors(Engine& e);
void DrawActor(Engine& e, int32_t actor);
void DrawActorIntoBackground(Engine& e, int32_t actor);
// Widens the actor's strip ranges over an inclusive screen rectangle.
void MarkActorStrips(Engine& e, int32_t actor, int32_t left, int32_t top, int32_t right, int32_t bottom);
void ResetActorStrips(Engine& e, int32_t actor);
void FreezeActorDrawing(Engine& e);
void ThawActorDrawing(Engine& e);
// Both flags of every actor (the reload-all step).
void MarkEveryActorForRedraw(Engine& e);

// Animation events: queued while actors animate, run last first after all are drawn.
void QueueAnimEvent(Engine& e, int32_t type, int32_t actor, int32_t a, int32_t b);
void ProcessAnimEvents(Engine& e);

}  // namespace qm
