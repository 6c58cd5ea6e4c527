/*
 * Keeps the actor table: resetting, placing, showing and hiding actors, costumes, the talk and
 * user condition bits, actor variables, the talkie text slots and scaling from the walk box. Each
 * frame, MarkActorsForRedraw spreads redraw flags between actors that share a visible strip with
 * each other, an object or the background; RestoreActorBackgrounds copies the background buffer
 * over the strips of actors that need restoring; DrawActors draws the room's actors in order of y
 * and then runs the animation events their costumes queued. The screen's strip-usage words hold
 * one bit per actor record, and each actor's per-strip top and bottom rows record what its last
 * draw covered.
 */
#include "actor/actors.h"

#include <algorithm>
#include <cstring>

#include "actor/akos.h"
#include "actor/aux_queue.h"
#include "actor/cels.h"
#include "core/engine.h"
#include "platform/reports.h"
#include "room/boxes.h"
#include "actor/walking.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "room/objects.h"
#include "room/palette.h"
#include "core/vars.h"
#include "sound/sound.h"
#include "text/text.h"

namespace qm {

namespace {

// A scale table must hold at least one byte per room row, indexed by the actor's y.
constexpr int32_t kScaleRows = 480;
// Masking a strip-usage word with this keeps only the bits that stand for actor records 0..61.
constexpr uint64_t kActorBits = (uint64_t{1} << 62) - 1;  // bits 0..61


void CheckActor(Engine& e, int32_t actor) { CheckRange(e, "Actor %d out of range", actor, kFirstActor, kLastActor); }

void ResetAux(Actor& a) { a.aux = ActorAux{}; }

// Copies the default rectangle set through SetActorClipRect with actor -1, and clears the warning
// flag so a later invalid rectangle is reported again.
void SetDefaultClip(Engine& e, Actor& a) {
  const ActorState& s = e.actors;
  a.clipLeft = s.defaultClipLeft;
  a.clipTop = s.defaultClipTop;
  a.clipRight = s.defaultClipRight;
  a.clipBottom = s.defaultClipBottom;
  a.clipWarned = 0;
}

// Bit 0 (not talking) is set exactly when none of the talk bits 1..9 is.
void NormaliseTalkBit(Actor& a) {
  // 0x3FE covers bits 1..9: conditions 0x21 become 0x20, and a word with only a user bit, such as
  // 0x10000, gains bit 0.
  if (a.conditions & 0x3FE)
    a.conditions &= ~1;
  else
    a.conditions |= 1;
}

// The talk condition's own generator: talking never changes the scripts' random numbers.
int32_t TalkRandom(Engine& e) {
  // A linear congruential step whose bits 16..30 give 0..32767; the seed lives in the actor table,
  // so ResetActors reseeds it.
  uint32_t& seed = e.actors.talkSeed;
  seed = seed * 1103515245u + 12345u;
  return static_cast<int32_t>((seed >> 16) & 0x7FFF);
}

void PlaceOnBoxes(Engine& e, int32_t actor) { PlaceActorOnBoxes(e, actor); }

void StandStill(Engine& e, int32_t actor) {
  Actor& a = ActorSlot(e, actor);
  // Only a moving actor is switched to its stand chore in its current direction; a still one keeps
  // its animation.
  if (!a.moving) return;
  StartAnim(e, actor, a.standChore, a.direction);
  a.moving = 0;
}

// Off the screen: the state that hiding and leaving the room share.
void TakeOffScreen(Engine& e, int32_t actor) {
  Actor& a = ActorSlot(e, actor);
  a.visible = 0;
  a.needsRedraw = 0;
  // needsRestore stays set so the next background restore erases what the actor last drew, though
  // it is no longer drawn.
  a.needsRestore = 1;
  ResetAux(a);
  FreeUpActorTalkieSlots(e, actor);
}

// A plane count of 0 or below still gives one plane, and one above kMaxPlanes is capped.
int32_t PlaneCountOfRoom(Engine& e) { return std::clamp(e.room.planeCount, 1, kMaxPlanes); }

}  // namespace

// Does no range check, so the number must be within 0..kActors - 1.
Actor& ActorSlot(Engine& e, int32_t actor) { return e.actors.actors[actor]; }

// --- the table ---

void ResetActors(Engine& e) {
  ActorState& s = e.actors;
  // Replaces the whole table, talkie slots, event and aux queues and the default clip rectangle
  // included.
  s = ActorState{};
  const uint32_t seed = e.launch.seed ? *e.launch.seed : e.script.randomSeed;
  // The launch seed, when given, takes the place of the script seed; either is mixed with a
  // constant before use.
  s.talkSeed = seed ^ 0x5A17C0DEu;
  // Record 0 is not passed to ResetActor and keeps its default-constructed values.
  for (int32_t i = kFirstActor; i <= kLastActor; ++i) ResetActor(e, i, 1);
  InitTalkieEntries(e);
}

void ResetActor(Engine& e, int32_t actor, int32_t mode) {
  CheckActor(e, actor);
  Actor& a = ActorSlot(e, actor);
  // Mode 1 also clears costume, room, position and strips; mode 2 keeps those but resets
  // direction, hidden and conditions; any other mode resets only the fields after this block,
  // which every mode resets.
  if (mode == 1) {
    a.conditionFixed = 0;
    a.hidden = 0;
    a.costume = 0;
    a.direction = 2;
    a.room = 0;
    a.x = a.y = 0;
    ResetActorStrips(e, actor);
    a.conditions = 1;
  } else if (mode == 2) {
    a.direction = 2;
    a.hidden = 0;
    a.conditions = 1;
  }
  a.elevation = 0;
  a.width = 24;
  a.talkColour = static_cast<uint8_t>(EngineVarOr0(e, kVarDefaultTalkColor) & 0xFF);
  std::fill(std::begin(a.sounds), std::end(a.sounds), 0);
  a.talkCharset = 0;
  a.talkOffsetX = 0;
  a.talkOffsetY = -80;
  FreeUpActorTalkieSlots(e, actor);
  std::fill(std::begin(a.talkie), std::end(a.talkie), -1);
  a.scaleX = a.scaleY = 255;
  a.wantedFacing = 0;
  a.moving = 0;
  a.walkSpeedX = 8;  // standing still, so the walking layer's speed setter has nothing to restart
  a.walkSpeedY = 2;
  a.ignoreBoxes = 0;
  a.forcedPlane = 0;
  a.walkOption = 0;
  a.flip = 0;
  a.animPeriod = a.animCount = 0;
  SetDefaultClip(e, a);
  ResetAux(a);
  a.initChore = 1;
  a.walkChore = 2;
  a.standChore = 3;
  a.talkStartChore = 4;
  a.talkStopChore = 5;
  // Clears the object-class entry that has the actor's number, when a class table exists and the
  // number is below the object count.
  if (e.index.objectClass && actor < ObjectCount(e)) e.index.objectClass[actor] = 0;
  SetActorTalking(e, actor, 0);
}

void PutActor(Engine& e, int32_t actor, int32_t x, int32_t y, int32_t room) {
  CheckRange(e, "PutActor %d out of range", actor, kFirstActor, kLastActor);
  Actor& a = ActorSlot(e, actor);
  const int32_t current = e.room.currentRoom;
  // A visible actor that is the talking one stops talking when it is put in another room.
  if (a.visible && room != current && actor == EngineVarOr0(e, kVarTalkingActor)) StopTalking(e);
  a.x = x;
  a.y = y;
  a.room = room;
  a.needsRedraw = a.needsRestore = 1;
  if (actor == EngineVarOr0(e, kVarEgo)) e.room.playerPlaced = 1;
  // Visible and staying: stands still and is re-placed on the boxes. Visible and leaving: its aux
  // frame is erased and it is taken off the screen. Not visible: shown only if the room is the
  // current one; otherwise only the position and room change.
  if (a.visible) {
    if (room == current) {
      StandStill(e, actor);
      PlaceOnBoxes(e, actor);
      return;
    }
    if (a.aux.active != 0) KZQueueEraseAuxActor(e, actor);
    StandStill(e, actor);
    TakeOffScreen(e, actor);
    return;
  }
  if (room == current) {
    ShowActor(e, actor);
    // Every record, actor 0 included, is marked for redraw and restore.
    for (Actor& b : e.actors.actors) b.needsRedraw = b.needsRestore = 1;
  }
}

void ShowActor(Engine& e, int32_t actor) {
  CheckActor(e, actor);
  Actor& a = ActorSlot(e, actor);
  // Does nothing without a current room or when the actor is already visible.
  if (e.room.currentRoom == 0 || a.visible) return;
  PlaceOnBoxes(e, actor);
  if (a.costume != 0) OpenCostume(e, a.costume);
  // Set by SetActorCostume; the init chore runs once at the next show and the flag is cleared so a
  // later show does not repeat it.
  if (a.startInitChore) {
    StartAnim(e, actor, a.initChore, a.direction);
    a.startInitChore = 0;
  }
  a.visible = 1;
  a.moving = 0;
  a.needsRedraw = 1;
}

void HideActor(Engine& e, int32_t actor) {
  CheckActor(e, actor);
  Actor& a = ActorSlot(e, actor);
  if (!a.visible) return;
  StandStill(e, actor);
  TakeOffScreen(e, actor);
}

void HideAllActors(Engine& e) {
  for (int32_t i = kFirstActor; i <= kLastActor; ++i)
    if (ActorSlot(e, i).visible) HideActor(e, i);
}

void ShowActorsInRoom(Engine& e) {
  for (int32_t i = kFirstActor; i <= kLastActor; ++i)
    if (ActorSlot(e, i).room == e.room.currentRoom) ShowActor(e, i);
}

void SetActorCostume(Engine& e, int32_t actor, int32_t costume) {
  CheckActor(e, actor);
  Actor& a = ActorSlot(e, actor);
  // -1 hides the cels and -2 shows them again, leaving the costume as it is; costume 0 clears it
  // without the table check.
  if (costume == -1 || costume == -2) {
    a.needsRedraw = a.needsRestore = 1;
    a.hidden = costume == -1 ? 1 : 0;
    return;
  }
  // A costume number outside the costume table fails here, before the record changes.
  if (costume != 0) CheckGlob(e, "SetActorCostume", kGlobCostume, costume);
  a.startInitChore = 1;
  // Clears vars 0..25; var 26, the last of the 27, keeps its value.
  std::fill(a.vars, a.vars + 26, 0);
  if (a.aux.active != 0) KZQueueEraseAuxActor(e, actor);
  // A visible actor has its animation reset before the new costume is set and starts the init
  // chore at once; an invisible one keeps startInitChore set for ShowActor.
  if (a.visible) {
    ResetAnimation(e, actor);
    a.costume = costume;
    if (costume != 0) OpenCostume(e, costume);
    StartAnim(e, actor, a.initChore, a.direction);
    a.needsRedraw = 1;
  } else {
    a.costume = costume;
    ResetAnimation(e, actor);
  }
  ResetActorColours(e, actor);
  if (actor == EngineVarOr0(e, kVarTalkingActor)) SetEngineVarIfPresent(e, kVarTalkingActor, 0);
}

void TurnActor(Engine& e, int32_t actor, int32_t facing) {
  CheckActor(e, actor);
  Actor& a = ActorSlot(e, actor);
  // Ignored while walkOption is nonzero; otherwise the facing is stored and moving set to 4 for
  // the walking code to act on.
  if (a.walkOption != 0) return;
  a.wantedFacing = static_cast<uint8_t>(facing);
  a.moving = 4;
}

// --- conditions and variables ---

void SetTalkCondition(Engine& e, int32_t actor, int32_t n) {
  CheckActor(e, actor);
  CheckRange(e, "Talk %d out of range", n, 1, 10);
  Actor& a = ActorSlot(e, actor);
  // Clears bits 0..9 and sets bit 0; for n above 1 bit n - 1 is set and normalising drops bit 0. n
  // = 4 leaves bit 3 plus any user bits; n = 1 leaves only bit 0.
  a.conditions = (a.conditions & ~0x3FF) | 1;
  if (n != 1) {
    a.conditions |= 1 << (n - 1);
    NormaliseTalkBit(a);
  }
}

int32_t TestTalkCondition(Engine& e, int32_t actor, int32_t n) {
  CheckActor(e, actor);
  CheckRange(e, "Talk %d out of range", n, 1, 10);
  // Talk n is bit n - 1, so n = 1 tests the not-talking bit.
  return (ActorSlot(e, actor).conditions >> (n - 1)) & 1;
}

void SetUserCondition(Engine& e, int32_t actor, int32_t u, int32_t on) {
  CheckActor(e, actor);
  CheckRange(e, "User-cond %d out of range", u, 1, 15);
  CheckRange(e, "Condition %d out of range", u + 16, 1, 32);
  Actor& a = ActorSlot(e, actor);
  // User condition u is bit u + 15: u = 1 is bit 16 and u = 15 is bit 30.
  const int32_t bit = 1 << (u + 15);
  if (on)
    a.conditions |= bit;
  else
    a.conditions &= ~bit;
  NormaliseTalkBit(a);
}

int32_t TestUserCondition(Engine& e, int32_t actor, int32_t u) {
  CheckActor(e, actor);
  CheckRange(e, "User-cond %d out of range", u, 1, 15);
  CheckRange(e, "Condition %d out of range", u + 16, 1, 32);
  return (ActorSlot(e, actor).conditions >> (u + 15)) & 1;
}

int32_t GetActorVar(Engine& e, int32_t actor, int32_t index) {
  CheckActor(e, actor);
  if (index < 0 || index >= kActorVars) ReportError(e, "Actor %d var %d out of range", actor, index);
  return ActorSlot(e, actor).vars[index];
}

void SetActorVar(Engine& e, int32_t actor, int32_t index, int32_t value) {
  CheckActor(e, actor);
  if (index < 0 || index >= kActorVars) ReportError(e, "Actor %d var %d out of range", actor, index);
  ActorSlot(e, actor).vars[index] = value;
}

int32_t GetActorSoundEntry(Engine& e, int32_t actor, int32_t index) {
  CheckRange(e, "GetActorSoundEntry():Actor %d out of range", actor, kFirstActor, kLastActor);
  CheckRange(e, "GetActorSoundEntry():index %d out of range", index, 0, kActorSoundEntries - 1);
  return ActorSlot(e, actor).sounds[index];
}

void SetActorClipRect(Engine& e, int32_t actor, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Actor -1 sets only the defaults; actors keep their rectangles until reset or until given all
  // four values as -1.
  if (actor == -1) {
    ActorState& s = e.actors;
    s.defaultClipLeft = left;
    s.defaultClipTop = top;
    s.defaultClipRight = right;
    s.defaultClipBottom = bottom;
    return;
  }
  CheckActor(e, actor);
  Actor& a = ActorSlot(e, actor);
  if (left == -1 && top == -1 && right == -1 && bottom == -1) {
    SetDefaultClip(e, a);
    return;
  }
  a.clipLeft = left;
  a.clipTop = top;
  a.clipRight = right;
  a.clipBottom = bottom;
  a.clipWarned = 0;
}

void SetActorTalking(Engine& e, int32_t actor, int32_t on) {
  // Numbers outside 1..61 are ignored without a report.
  if (actor > 0 && actor < kActors) ActorSlot(e, actor).talking = on;
}

// --- talkie slots ---

int32_t AllocTalkieSlot(Engine& e, const std::string& text, int32_t x, int32_t y, int32_t colour) {
  ActorState& s = e.actors;
  // The text must leave room for a terminating zero, so at most 127 characters.
  if (text.size() >= static_cast<size_t>(kTalkieTextSize))
    ReportError(e, "Talkie line longer than %d characters.", kTalkieTextSize);
  int32_t slot = -1;
  // Takes the first free slot; failing that, the first slot named by no actor's talkie entry is
  // freed and reused.
  for (int32_t i = 0; i < kTalkieSlots && slot < 0; ++i)
    if (!s.talkie[i].inUse) slot = i;
  for (int32_t i = 0; i < kTalkieSlots && slot < 0; ++i) {
    bool named = false;
    for (int32_t a = kFirstActor; a <= kLastActor && !named; ++a)
      for (int32_t entry : s.actors[a].talkie) named = named || entry == i;
    if (!named) {
      FreeTalkieSlot(e, i);
      slot = i;
    }
  }
  if (slot < 0) ReportError(e, "Tried to allocate more then %d talkie slots", kTalkieSlots);
  TalkieSlot& t = s.talkie[slot];
  // Clearing the whole buffer first leaves the copied text zero-terminated.
  std::memset(t.text, 0, sizeof t.text);
  std::memcpy(t.text, text.data(), text.size());
  t.x = x;
  t.y = y;
  t.colour = colour;
  t.inUse = 1;
  return slot;
}

void FreeTalkieSlot(Engine& e, int32_t slot) {
  CheckRange(e, "Talkie slot %d out of range", slot, 0, kTalkieSlots - 1);
  e.actors.talkie[slot].inUse = 0;
}

void FreeUpActorTalkieSlots(Engine& e, int32_t actor) {
  CheckRange(e, "FreeUpActorTalkieSlots actor %d out of range", actor, kFirstActor, kLastActor);
  for (int32_t& entry : ActorSlot(e, actor).talkie) {
    // -1 marks an empty entry; each other one is freed and set to -1 so its slot can be reused.
    if (entry == -1) continue;
    FreeTalkieSlot(e, entry);
    entry = -1;
  }
}

void InitTalkieEntries(Engine& e) {
  for (Actor& a : e.actors.actors) std::fill(std::begin(a.talkie), std::end(a.talkie), -1);
}

void SetActorTalkieLine(Engine& e, int32_t actor, int32_t index, const std::string& text) {
  CheckActor(e, actor);
  // Entry 0 is not accepted, so lines go in entries 1..31.
  if (index < 1 || index > kActorTalkieEntries - 1)
    ReportError(e, "Talkie slot out of range (min %d, max %d)", 1, kActorTalkieEntries - 1);
  Actor& a = ActorSlot(e, actor);
  if (a.talkie[index] != -1) FreeTalkieSlot(e, a.talkie[index]);
  // With the entry cleared, the old slot no longer counts as named during allocation, so it can be
  // reused.
  a.talkie[index] = -1;
  // The slot takes the actor's current talk offset and colour.
  a.talkie[index] = AllocTalkieSlot(e, text, a.talkOffsetX, a.talkOffsetY, a.talkColour);
}

// --- scale and position ---

void ComputeActorScale(Engine& e, int32_t actor) {
  CheckActor(e, actor);
  Actor& a = ActorSlot(e, actor);
  // Actors that ignore boxes keep the scale they have.
  if (a.ignoreBoxes) return;
  int32_t v = GetBoxScale(e, a.walkBox);
  // A box scale with bit 15 set names scale table (low 15 bits) + 1, so 0x8002 uses slot 3, and
  // the byte at the actor's row is the scale; otherwise the value is the scale itself and must be
  // 0..255.
  if (v & 0x8000) {
    const int32_t slot = (v & 0x7FFF) + 1;
    const uint8_t* table = slot < GlobCount(e, kGlobScaleTable) ? GetGlobAddr(e, kGlobScaleTable, slot) : nullptr;
    if (!table || GetGlobHeapSize(e, kGlobScaleTable, slot) < kScaleRows)
      ReportError(e, "Scale table %d not defined", slot);
    // Rows above the room use row 0, rows below it the last row.
    v = table[std::clamp(a.y, 0, kScaleRows - 1)];
  }
  if (v < 0 || v > 255) ReportError(e, "Actor %d at %d, scale %d out of range", actor, a.y, v);
  a.scaleX = a.scaleY = static_cast<uint8_t>(v);
}

int32_t FindActorAt(Engine& e, int32_t x, int32_t y) {
  // A point outside the room's strips holds no actor.
  if (x < 0 || x / 8 >= kRoomStrips) return 0;
  // Looks only at the strip that holds x; its usage word tells which actors drew there.
  const uint64_t w = e.screen.stripUsage[x / 8];
  if (!(w & kActorBits)) return 0;
  int32_t best = 0, bestY = 0;
  bool found = false;
  for (int32_t i = 0; i < kActors; ++i) {
    if (!(w & (uint64_t{1} << i))) continue;
    // Actors whose object-class entry has class 32 set are skipped.
    if (i < ObjectCount(e) && e.index.objectClass && getClass(e, i, 32)) continue;
    const Actor& a = ActorSlot(e, i);
    if (a.drawnTop > y || y > a.drawnBottom) continue;
    // The actor with the largest y wins, since it is drawn last and lies over the others; on equal
    // y the lower number stays.
    if (!found || a.y > bestY) {
      best = i;
      bestY = a.y;
      found = true;
    }
  }
  return best;
}

bool ActorPosition(Engine& e, int32_t actor, int32_t& x, int32_t& y, int32_t& scale) {
  if (actor < kFirstActor || actor > kLastActor) return false;
  const Actor& a = ActorSlot(e, actor);
  // Fails for an actor outside the current room or when no room is current; the scale given is the
  // horizontal one.
  if (a.room != e.room.currentRoom || e.room.currentRoom == 0) return false;
  x = a.x;
  y = a.y;
  scale = a.scaleX;
  return true;
}

// --- the per-frame protocol ---

void MarkActorsForRedraw(Engine& e) {
  ActorState& s = e.actors;
  // With redraw-all set, every record with a costume is marked and no overlap test is made.
  if (EngineVarOr0(e, kVarRedrawAllActors) != 0) {
    for (Actor& a : s.actors)
      if (a.costume != 0) a.needsRedraw = a.needsRestore = 1;
    return;
  }
  const ScreenState& sc = e.screen;
  // Every change sets a flag that was clear, so the passes end.
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t u = 0; u < kScreenStrips; ++u) {
      const int64_t r = int64_t{sc.firstStrip} + u;
      if (r < 0 || r >= kRoomStrips) continue;
      const uint64_t w = sc.stripUsage[r];
      if (!(w & kActorBits)) continue;
      for (int32_t i = kFirstActor; i <= kLastActor; ++i) {
        Actor& a = s.actors[i];
        const uint64_t bit = uint64_t{1} << i;
        // Skips an actor already marked for both, one not in this strip, or one alone in it.
        if ((a.needsRedraw && a.needsRestore) || !(w & bit) || w == bit) continue;
        // Sharing the strip with an object or the background marks the actor at once; otherwise
        // another actor in the strip must overlap its rows with one of the two already marked.
        // Actor 3 marked at rows 100..180 and actor 5 at 150..200 in strip u: actor 5 is marked
        // and may spread the marking on the next pass.
        bool mark = (w & (kUsageObject | kUsageBackground)) != 0;
        if (!mark) {
          for (int32_t j = kFirstActor; j <= kLastActor && !mark; ++j) {
            if (j == i || !(w & (uint64_t{1} << j))) continue;
            const Actor& b = s.actors[j];
            mark = a.stripTop[u] <= b.stripBottom[u] && b.stripTop[u] <= a.stripBottom[u] &&
                   (a.needsRedraw || a.needsRestore || b.needsRedraw || b.needsRestore);
          }
        }
        if (mark) {
          a.needsRedraw = a.needsRestore = 1;
          changed = true;
        }
      }
    }
  }
}

void RestoreActorBackgrounds(Engine& e) {
  ActorState& s = e.actors;
  ScreenState& sc = e.screen;
  VirtualScreen& b0 = sc.bands[0];
  // The copy runs from buffer glob 5 into buffer glob 1, 8 bytes a row for each strip.
  uint8_t* front = GetRawGlobAddr(e, kGlobBuffer, 1);
  uint8_t* back = GetRawGlobAddr(e, kGlobBuffer, 5);
  const int64_t frontSize = front ? GetGlobHeapSize(e, kGlobBuffer, 1) : 0;
  const int64_t backSize = back ? GetGlobHeapSize(e, kGlobBuffer, 5) : 0;
  for (int32_t u = 0; u < kScreenStrips; ++u) {
    const int64_t r = int64_t{sc.firstStrip} + u;
    if (r < 0 || r >= kRoomStrips) continue;
    uint64_t& w = sc.stripUsage[r];
    // Non-actor bits are dropped from each visible strip's word; an actor's bit stays until its
    // strip is restored.
    w &= kActorBits;
    for (uint64_t bits = w; bits != 0; bits &= bits - 1) {
      const int32_t k = __builtin_ctzll(bits);
      Actor& a = s.actors[k];
      int32_t top = a.stripTop[u], bottom = a.stripBottom[u] + 1;
      // A range of one row (top == bottom) still covers that row.
      if (a.stripBottom[u] < a.stripTop[u]) {
        top = kNothingDrawnTop;
        bottom = 0;
      }
      // While actor drawing is off nothing is restored: the actor keeps its
      // bit and its strips until the thaw restores what it drew.
      if (!a.needsRestore || s.drawingOff) continue;
      // The bit is cleared before the drawn-rows test, so an actor that drew nothing in the strip
      // also leaves it.
      w &= ~(uint64_t{1} << k);
      if (top == kNothingDrawnTop) continue;
      // Rows are cut to band 0's height, and the band's dirty range widens to cover what is
      // restored.
      top = std::clamp(top, 0, b0.height);
      bottom = std::clamp(bottom, 0, b0.height);
      if (bottom <= top) continue;
      b0.topDirty[u] = std::min(b0.topDirty[u], top);
      b0.bottomDirty[u] = std::max(b0.bottomDirty[u], bottom);
      int32_t tl, tt, tr, tb;
      // When the talk text overlaps the strip, the restore goes through RestoreStripKeepingText
      // with the strip described in the screen state, instead of a plain copy.
      if (TalkTextOnScreen(e, tl, tt, tr, tb) && tl <= 8 * u + 8 && 8 * u <= tr && tt <= bottom && top <= tb) {
        sc.currentBand = 0;
        sc.stripRoom = static_cast<int32_t>(r);
        sc.stripTop = top;
        sc.stripHeight = bottom - top;
        RestoreStripKeepingText(e);
        continue;
      }
      // The offset is the strip's top-left byte, row top times the pitch plus 8 bytes per room
      // strip; the span ends after the 8th byte of the last row, so top 10 and bottom 12 give
      // pitch + 8.
      const int64_t offset = int64_t{kScreenPitch} * top + 8 * r;
      const int64_t span = int64_t{kScreenPitch} * (bottom - top - 1) + 8;
      if (!front || !back || offset + span > frontSize || offset + span > backSize)
        ReportError(e, "Actor %d background strip %d rows %d to %d outside the screen buffers", k,
                    static_cast<int32_t>(r), top, bottom - 1);
      if (e.memory.checkLevel > 0) {
        CopyBufferBox(e, front + offset, back + offset, 8, bottom - top);
      } else {
        uint8_t* d = front + offset;
        const uint8_t* b = back + offset;
        for (int32_t y = top; y < bottom; ++y, d += kScreenPitch, b += kScreenPitch) std::memcpy(d, b, 8);
      }
    }
  }
  // Cleared for every actor, also those skipped while drawing is off; ThawActorDrawing sets the
  // flags again.
  for (int32_t i = kFirstActor; i <= kLastActor; ++i) s.actors[i].needsRestore = 0;
}

void DrawActors(Engine& e) {
  ActorState& s = e.actors;
  if (s.drawingOff) return;
  int32_t list[kActors];
  int32_t n = 0;
  for (int32_t i = kFirstActor; i <= kLastActor; ++i)
    if (s.actors[i].room == e.room.currentRoom) list[n++] = i;
  // The exchange procedure that gives the draw order (not stable for equal y).
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      if (s.actors[list[i]].y < s.actors[list[j]].y) std::swap(list[i], list[j]);
  // The exchange leaves the list in rising y, so actors lower on the screen are drawn later, over
  // the others.
  const ScreenState& sc = e.screen;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t actor = list[k];
    if (s.actors[actor].costume == 0) continue;
    DrawActor(e, actor);
    // The animation advances after each draw, so the next frame shows the new cels.
    AnimateActor(e, actor);
    if (EngineVarOr0(e, kVarRedrawAllActors) != 0) continue;
    for (int32_t u = 0; u < kScreenStrips; ++u) {
      const int64_t r = int64_t{sc.firstStrip} + u;
      if (r < 0 || r >= kRoomStrips) continue;
      const uint64_t w = sc.stripUsage[r];
      if (!(w & kActorBits)) continue;
      // After each draw, every actor except record 0 that shares a visible strip with anything
      // else is marked, so later ones in the list draw again over it and earlier ones stay marked
      // for the next frame.
      for (uint64_t bits = w & kActorBits & ~uint64_t{1}; bits != 0; bits &= bits - 1) {
        const int32_t i = __builtin_ctzll(bits);
        if (w != (uint64_t{1} << i)) s.actors[i].needsRedraw = 1;
      }
    }
  }
  // Events queued by costumes during the draws run only after all actors are drawn.
  ProcessAnimEvents(e);
}

void DrawActor(Engine& e, int32_t actor) {
  CheckActor(e, actor);
  Actor& a = ActorSlot(e, actor);
  if (a.costume == 0) return;
  // Unless fixed, the talking actor's mouth comes from the talkie sound's lip-sync variable or,
  // failing that, a random talk 1..10, and other actors get the not-talking bit; conditionFixed
  // holds for one draw only.
  if (!a.conditionFixed) {
    if (actor == EngineVarOr0(e, kVarTalkingActor)) {
      // The talkie line's mouth shape, from its lip-sync code.
      int32_t n = IsSoundRunning(e, kTalkieSound) ? GetSoundVariable(e, kTalkieSound, 19) : 0;
      // TalkRandom % 10 is 0..9, so n is 1..10, where 1 is the not-talking condition.
      if (n == 0) n = 1 + TalkRandom(e) % 10;
      SetTalkCondition(e, actor, n);
    } else {
      a.conditions = (a.conditions & ~0x3FF) | 1;
    }
  }
  a.conditionFixed = 0;
  CelContext ctx;
  // Unsigned arithmetic wraps instead of overflowing; x becomes a screen column by subtracting
  // band 0's scroll offset, and elevation raises y.
  ctx.x = static_cast<int32_t>(static_cast<uint32_t>(a.x) + static_cast<uint32_t>(a.drawOffsetX) -
                               static_cast<uint32_t>(e.screen.bands[0].scrollOffset));
  ctx.y = static_cast<int32_t>(static_cast<uint32_t>(a.y) + static_cast<uint32_t>(a.drawOffsetY) -
                               static_cast<uint32_t>(a.elevation));
  const int32_t highest = PlaneCountOfRoom(e) - 1;
  // The box plane and any forced plane are both cut to the room's highest plane.
  ctx.plane = std::min<int32_t>(a.boxPlane, highest);
  // A forced plane from costume data or scripts is cut to the room's planes as well.
  if (a.forcedPlane != 0) ctx.plane = std::min<int32_t>(a.forcedPlane, highest);
  // Scale and colour map are refreshed on every call, even when nothing is redrawn.
  ComputeActorScale(e, actor);
  ctx.scaleX = a.scaleX;
  ctx.scaleY = a.scaleY;
  ctx.toBackground = a.drawToBackground;
  const Costume c = OpenCostume(e, a.costume);
  BuildCostumeColourMap(e, actor, c.akplBlock);
  // Without needsRedraw the call ends here; otherwise the drawn extent and strips are reset first,
  // so a hidden actor draws nothing and leaves empty strips.
  if (!a.needsRedraw) return;
  a.needsRedraw = 0;
  a.drawnTop = kNothingDrawnTop;
  a.drawnBottom = 0;
  ResetActorStrips(e, actor);
  if (!a.hidden) DrawLimbs(e, actor, c, ctx);
}

void DrawActorIntoBackground(Engine& e, int32_t actor) {
  CheckActor(e, actor);
  Actor& a = ActorSlot(e, actor);
  // Draws once into the background and once normally, then merges the earlier extent and strips so
  // the next restore covers both old and new rows.
  const int32_t top = a.drawnTop, bottom = a.drawnBottom;
  int32_t stripTop[kActorStrips], stripBottom[kActorStrips];
  std::copy(std::begin(a.stripTop), std::end(a.stripTop), stripTop);
  std::copy(std::begin(a.stripBottom), std::end(a.stripBottom), stripBottom);
  a.drawToBackground = 1;
  a.needsRedraw = 1;
  DrawActor(e, actor);
  a.drawToBackground = 0;
  a.needsRedraw = 1;
  DrawActor(e, actor);
  // Cleared so the frame's DrawActors does not draw the actor again.
  a.needsRedraw = 0;
  a.drawnTop = std::min(a.drawnTop, top);
  a.drawnBottom = std::max(a.drawnBottom, bottom);
  for (int i = 0; i < kActorStrips; ++i) {
    a.stripTop[i] = std::min(a.stripTop[i], stripTop[i]);
    a.stripBottom[i] = std::max(a.stripBottom[i], stripBottom[i]);
  }
}

void MarkActorStrips(Engine& e, int32_t actor, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Actor& a = ActorSlot(e, actor);
  // Rows are cut to 0..479 and columns to strips 0..79; a left edge beyond strip 79 marks nothing.
  // Left 5 and right 20 mark strips 0..2.
  top = std::max(top, 0);
  bottom = std::min(bottom, 479);
  const int32_t first = left < 0 ? 0 : left / 8;
  if (first >= kActorStrips) return;
  const int32_t last = std::min(right / 8, kActorStrips - 1);
  for (int32_t u = first; u <= last; ++u) {
    a.stripTop[u] = std::min(a.stripTop[u], top);
    a.stripBottom[u] = std::max(a.stripBottom[u], bottom);
  }
}

void ResetActorStrips(Engine& e, int32_t actor) {
  Actor& a = ActorSlot(e, actor);
  // Top 480 with bottom 0 is the empty range that RestoreActorBackgrounds treats as nothing drawn.
  std::fill(std::begin(a.stripTop), std::end(a.stripTop), kNothingDrawnTop);
  std::fill(std::begin(a.stripBottom), std::end(a.stripBottom), 0);
}

void FreezeActorDrawing(Engine& e) {
  for (Actor& a : e.actors.actors) a.needsRedraw = a.needsRestore = 0;
  // While set, DrawActors does nothing and restores are skipped; ThawActorDrawing marks every
  // record for both.
  e.actors.drawingOff = 1;
}

void ThawActorDrawing(Engine& e) {
  for (Actor& a : e.actors.actors) a.needsRedraw = a.needsRestore = 1;
  e.actors.drawingOff = 0;
}

void MarkEveryActorForRedraw(Engine& e) {
  for (Actor& a : e.actors.actors) a.needsRedraw = a.needsRestore = 1;
}

// --- animation events ---

void QueueAnimEvent(Engine& e, int32_t type, int32_t actor, int32_t a, int32_t b) {
  ActorState& s = e.actors;
  // The queue holds 32 events; overflow is reported before writing.
  if (s.eventCount >= kAnimEvents) ReportError(e, "AnimQue overflow");
  s.events[s.eventCount++] = AnimEvent{type, actor, a, b};
}

namespace {

void StartActorSound(Engine& e, int32_t actor, int32_t sound, int32_t flags) {
  // Sound 1, negative numbers and numbers beyond the sound table are reported.
  if (sound < 0 || sound == 1 || sound >= GlobCount(e, kGlobSound))
    ReportError(e, "Illegal sound %d started by actor %d", sound, actor);
  QueueActorSound(e, sound, 0, -1, 255, flags);
}

void SpeakTalkieEvent(Engine& e, int32_t actor, int32_t index) {
  // Costume talkie entries 1..31 are accepted; a slot in use supplies offset, colour and text, and
  // otherwise a warning and a fallback line with offset (0, -1) and colour 15 are used.
  CheckRange(e, "costume talkie slot %d out of range", index, 1, kActorTalkieEntries - 1);
  Actor& a = ActorSlot(e, actor);
  const int32_t slot = a.talkie[index];
  if (slot < 0 || slot >= kTalkieSlots) ReportWarning(e, "Accessing illegal talkie slot %d", slot);
  if (slot >= 0 && slot < kTalkieSlots && e.actors.talkie[slot].inUse) {
    const TalkieSlot& t = e.actors.talkie[slot];
    a.talkOffsetX = t.x;
    a.talkOffsetY = t.y;
    a.talkColour = static_cast<uint8_t>(t.colour);
    SpeakActorLine(e, actor, t.text);
    return;
  }
  ReportWarning(e, "Actor %d invalid talkie slot %d (%d)", actor, index, slot);
  a.talkOffsetX = 0;
  a.talkOffsetY = -1;
  a.talkColour = 15;
  SpeakActorLine(e, actor, "TORVOWARNING: Invalid talkie slot");
}

}  // namespace

void ProcessAnimEvents(Engine& e) {
  ActorState& s = e.actors;
  // Events are taken from the end, so the last queued runs first, and the count is reread each
  // time so events queued while processing also run.
  while (s.eventCount > 0) {
    const AnimEvent ev = s.events[--s.eventCount];
    switch (ev.type) {
      // Type 1 puts the actor at 0,0 in room 0; 3 and 9 start sounds with flags 0 and 4; 4 starts
      // a chore in the actor's direction; 5 forces a plane; 6 sets draw offsets; 7 queues an aux
      // frame; 8 speaks a talkie line; other types are ignored.
      case 1:
        PutActor(e, ev.actor, 0, 0, 0);
        break;
      case 2:
        ReportError(e, "Start script token not implemeted in actor %d", ev.actor);
      case 3:
        StartActorSound(e, ev.actor, ev.a, 0);
        break;
      case 4:
        StartAnim(e, ev.actor, ev.a, ActorSlot(e, std::clamp(ev.actor, 0, kLastActor)).direction);
        break;
      case 5:
        CheckActor(e, ev.actor);
        ActorSlot(e, ev.actor).forcedPlane = static_cast<uint8_t>(ev.a);
        break;
      case 6:
        CheckActor(e, ev.actor);
        ActorSlot(e, ev.actor).drawOffsetX = ev.a;
        ActorSlot(e, ev.actor).drawOffsetY = ev.b;
        break;
      case 7:
        KZQueueAnimAuxFrame(e, ev.actor, ev.a);
        break;
      case 8:
        CheckActor(e, ev.actor);
        SpeakTalkieEvent(e, ev.actor, ev.a);
        break;
      case 9:
        StartActorSound(e, ev.actor, ev.a, 4);
        break;
      default:
        break;
    }
  }
  s.eventCount = 0;
}

}  // namespace qm
