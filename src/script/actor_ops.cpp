// The opcodes that place, animate, set up and ask about actors, and the
// actor switches of kernel-get and kernel-set.
#include <algorithm>
#include <string>

#include "actor/actors.h"
#include "actor/akos.h"
#include "actor/aux_queue.h"
#include "core/engine.h"
#include "platform/controls.h"
#include "platform/reports.h"
#include "resources/globs.h"
#include "script/capture.h"
#include "resources/queued_loader.h"
#include "room/drawing.h"
#include "room/objects.h"
#include "room/palette.h"
#include "save/savegame.h"
#include "actor/walking.h"
#include "script/arrays.h"
#include "script/handlers.h"
#include "script/interpreter.h"
#include "text/text.h"

namespace qm {

namespace {

// Indexes the actor table with no check of its own; in this file every number that comes from a
// script goes through PopActor or CheckRange before it reaches here.
Actor& ActorRecord(Engine& e, int32_t actor) { return e.actors.actors[actor]; }

// The popped actor, range checked with the opcode's own message.
int32_t PopActor(Engine& e, const char* message) {
  // The check runs on the popped value before any caller indexes with it, so each opcode's own
  // message names which query failed.
  const int32_t actor = Pop(e);
  CheckRange(e, message, actor, kFirstActor, kLastActor);
  return actor;
}

// Only colours 0..255 go through the frame's translation table; any other value passes through
// unchanged. For example, 5 becomes colorTranslation[5], while 300 or -1 stays as it is.
int32_t Translate(Engine& e, int32_t colour) {
  return colour >= 0 && colour < 256 ? e.frame.colorTranslation[colour] : colour;
}

// Valid chores are 0..kChores-1; the actor number is passed only so the message can name it.
void CheckChore(Engine& e, int32_t chore, int32_t actor) {
  if (chore < 0 || chore >= kChores) ReportError(e, "Illegal chore %d, actor %d", chore, actor);
}

// The shared position of an actor or object; false when it has none.
bool ResolvePosition(Engine& e, int32_t n, int32_t& x, int32_t& y) {
  // Numbers up to the game's highest actor number (variable kVarMaxActorNumber) are taken as
  // actors, and larger ones as objects. An actor number outside kFirstActor..kLastActor gives
  // false rather than an error, so OpFaceActor just does nothing.
  if (n <= ReadVar(e, kVarMaxActorNumber)) {
    if (n < kFirstActor || n > kLastActor) return false;
    x = ActorRecord(e, n).x;
    y = ActorRecord(e, n).y;
    return true;
  }
  // WhereIsObject gives -1 for an object that cannot be found, and then there is no position. It
  // gives 0 for an object held by an owner, whose position is then looked up again through the
  // same actor-or-object test. Any other answer uses the object's walk-to point, and the direction
  // is dropped.
  const int32_t where = WhereIsObject(e, n);
  if (where == -1) return false;
  if (where == 0) return ResolvePosition(e, getOwner(e, n), x, y);
  int32_t dir;
  GetWalkToPoint(e, n, x, y, dir);
  return true;
}

// object-x and object-y: an actor's position, an object's walk-to point, or the position of its owner.
int32_t ObjectCoordinate(Engine& e, int32_t n, bool wantY) {
  // Unlike ResolvePosition, an actor number out of range is reported as an error here; an object
  // that cannot be found gives -1 instead.
  if (n <= ReadVar(e, kVarMaxActorNumber)) {
    CheckRange(e, "Actor %d out of range", n, kFirstActor, kLastActor);
    return wantY ? ActorRecord(e, n).y : ActorRecord(e, n).x;
  }
  const int32_t where = WhereIsObject(e, n);
  if (where == -1) return -1;
  if (where == 0) {
    // An owned object reports its owner's coordinate, so the owner must be an actor in range.
    const int32_t owner = getOwner(e, n);
    CheckRange(e, "Actor %d out of range", owner, kFirstActor, kLastActor);
    return wantY ? ActorRecord(e, owner).y : ActorRecord(e, owner).x;
  }
  int32_t x, y, dir;
  GetWalkToPoint(e, n, x, y, dir);
  return wantY ? y : x;
}


}  // namespace

// --- queries ---

void OpActorMoving(Engine& e) { Push(e, ActorRecord(e, PopActor(e, "actor(j) %d out of range")).moving); }
void OpActorWalkBox(Engine& e) { Push(e, ActorRecord(e, PopActor(e, "actor(f) %d out of range")).walkBox); }
void OpActorCostume(Engine& e) { Push(e, ActorRecord(e, PopActor(e, "actor(c) %d out of range")).costume); }
void OpActorElevation(Engine& e) { Push(e, ActorRecord(e, PopActor(e, "actor(i) %d out of range")).elevation); }
void OpActorWidth(Engine& e) { Push(e, ActorRecord(e, PopActor(e, "actor(g) %d out of range")).width); }
void OpActorScale(Engine& e) { Push(e, ActorRecord(e, PopActor(e, "actor(i) %d out of range")).scaleX); }
void OpActorAnimCounter(Engine& e) {
  Push(e, ActorRecord(e, PopActor(e, "actor(b) %d out of range")).animCounter);
}

void OpActorRoom(Engine& e) {
  const int32_t n = PopActor(e, "actor(a) %d out of range");
  // A number above the highest actor number is asked of getRoom as an object, even though PopActor
  // has already held it to the actor range.
  Push(e, n > ReadVar(e, kVarMaxActorNumber) ? getRoom(e, n) : ActorRecord(e, n).room);
}

void OpObjectDirection(Engine& e) {
  const int32_t n = PopActor(e, "actor(h) %d out of range");
  // For an object, the direction comes from its walk-to point rather than an actor record.
  if (n > ReadVar(e, kVarMaxActorNumber)) {
    int32_t x, y, dir;
    GetWalkToPoint(e, n, x, y, dir);
    Push(e, dir);
    return;
  }
  Push(e, ActorRecord(e, n).direction);
}

void OpActorVariable(Engine& e) {
  // The index is popped first because the script pushes the actor, then the index.
  const int32_t index = Pop(e);
  const int32_t actor = Pop(e);
  Push(e, GetActorVar(e, actor, index));
}

void OpObjectX(Engine& e) { Push(e, ObjectCoordinate(e, Pop(e), false)); }
void OpObjectY(Engine& e) { Push(e, ObjectCoordinate(e, Pop(e), true)); }

void OpActorAt(Engine& e) {
  // Stack order is x then y, so y comes off first.
  const int32_t y = Pop(e);
  const int32_t x = Pop(e);
  Push(e, FindActorAt(e, x, y));
}

void OpClosestActor(Engine& e) { ReportError(e, "closest-actor function has been removed"); }

// --- placement and animation ---

void OpPutActorAt(Engine& e) {
  // The script pushes actor, x, y and room in that order; they are popped in reverse. A room of
  // 255 keeps the actor's current room.
  int32_t room = Pop(e);
  const int32_t y = Pop(e);
  const int32_t x = Pop(e);
  const int32_t actor = Pop(e);
  CheckRange(e, "PutActor %d out of range", actor, kFirstActor, kLastActor);
  if (room == 255) room = ActorRecord(e, actor).room;
  PutActor(e, actor, x, y, room);
}

void OpPutActorAtObject(Engine& e) {
  int32_t room = Pop(e);
  const int32_t object = Pop(e);
  const int32_t actor = Pop(e);
  CheckRange(e, "PutActor %d out of range", actor, kFirstActor, kLastActor);
  // This position is used when WhereIsObject cannot find the object; otherwise the object's
  // walk-to point replaces it.
  int32_t x = 160, y = 120;
  if (WhereIsObject(e, object) != -1) {
    int32_t dir;
    GetWalkToPoint(e, object, x, y, dir);
  }
  if (room == 255) room = ActorRecord(e, actor).room;
  PutActor(e, actor, x, y, room);
}

void OpFaceActor(Engine& e) {
  const int32_t target = Pop(e);
  const int32_t actor = Pop(e);
  int32_t ax, ay, tx, ty;
  // Both the actor and the target must resolve to a position, otherwise the opcode does nothing.
  // Facing uses only x: direction 1 when the actor's x is less than the target's, otherwise 0. For
  // example, an actor at x 100 facing a target at x 250 turns to 1.
  if (!ResolvePosition(e, actor, ax, ay) || !ResolvePosition(e, target, tx, ty)) return;
  TurnActor(e, actor, ax < tx ? 1 : 0);
}

void OpAnimateActor(Engine& e) {
  const int32_t chore = Pop(e);
  const int32_t actor = Pop(e);
  CheckRange(e, "StartAnim Illegal actor %d", actor, kFirstActor, kLastActor);
  Actor& a = ActorRecord(e, actor);
  const bool here = a.room == e.room.currentRoom;
  // The low two bits of the chore carry a direction and chore / 4 picks a command; only 61, 62 and
  // 63 are special. For example, chore 250 gives 250 / 4 = 62 with direction 2. A negative chore
  // maps to -1, so it goes to the default branch unchanged.
  const int32_t dir = chore & 3;
  switch (chore >= 0 ? chore / 4 : -1) {
    case 63:
      // Stand: this restarts the stand chore in the current direction and clears every moving
      // flag, but only for an actor in the current room.
      if (here) {
        StartAnim(e, actor, a.standChore, a.direction);
        a.moving = 0;
      }
      return;
    case 62:
      if (here) {
        // Chore 62 starts in the encoded direction and clears bit 4 of the moving flags; the
        // direction is stored even when the actor is elsewhere.
        StartAnim(e, actor, 62, dir);
        a.moving &= ~4;
      }
      a.direction = static_cast<uint8_t>(dir);
      return;
    case 61:
      // In the current room the actor turns through TurnActor; elsewhere only the stored direction
      // changes.
      if (here)
        TurnActor(e, actor, dir);
      else
        a.direction = static_cast<uint8_t>(dir);
      return;
    default:
      // Every other chore, including negative ones, is started in the actor's present direction.
      StartAnim(e, actor, chore, a.direction);
      return;
  }
}

// --- actor-command ---

void OpActorCommand(Engine& e) {
  // Sub-opcode 197 chooses the actor that the later sub-opcodes change, and 64 needs no actor at
  // all. Every other sub-opcode works on s.currentActor as it was left by an earlier 197.
  const uint8_t sub = FetchByte(e);
  ActorState& s = e.actors;
  if (sub == 197) {
    s.currentActor = PopActor(e, "Actor stuff %d out of range");
    return;
  }
  if (sub == 64) {
    // The rectangle is pushed as left, top, right, bottom and is passed with -1 as the actor
    // number.
    const int32_t bottom = Pop(e), right = Pop(e), top = Pop(e), left = Pop(e);
    SetActorClipRect(e, -1, left, top, right, bottom);
    return;
  }
  const int32_t actor = s.currentActor;
  // The actor number is range-checked each time this is called, so a current actor that was never
  // set or is out of range is reported at its first use.
  auto current = [&]() -> Actor& {
    CheckRange(e, "Actor stuff %d out of range", actor, kFirstActor, kLastActor);
    return ActorRecord(e, actor);
  };
  // This pops one chore, checks it against 0..kChores-1 and narrows it to a byte.
  auto chore = [&]() {
    const int32_t c = Pop(e);
    CheckChore(e, c, actor);
    return static_cast<uint8_t>(c);
  };
  switch (sub) {
    case 21: {
      int32_t items[8];
      const int32_t n = PopList(e, items, 8);
      current();
      // Each item packs a condition number in its low 7 bits and its setting in bit 7. For
      // example, 130 sets condition 2 with 128, and 2 sets condition 2 with 0.
      for (int32_t i = 0; i < n; ++i) SetUserCondition(e, actor, items[i] & 127, items[i] & 128);
      return;
    }
    case 24: {
      const int32_t value = Pop(e);
      current();
      // The talk value must be 1..10; conditionFixed is set before SetTalkCondition runs.
      CheckRange(e, "Talk %d out of range", value, 1, 10);
      current().conditionFixed = 1;
      SetTalkCondition(e, actor, value);
      return;
    }
    case 76:
      // The comma operator checks the actor before the costume number is popped.
      SetActorCostume(e, actor, (current(), Pop(e)));
      return;
    case 77: {
      const int32_t sy = Pop(e), sx = Pop(e);
      current();
      SetWalkSpeed(e, actor, sx, sy);  // a step under way takes the new speed
      return;
    }
    case 78: {
      int32_t items[32];
      const int32_t n = PopList(e, items, 32);
      Actor& a = current();
      for (int32_t i = 0; i < n; ++i) {
        // All popped entries are stored, zeros included. Only nonzero ones are queued to load as
        // sound globs, each under its own ErrorContext that lasts for that iteration.
        a.sounds[i] = items[i];
        if (items[i] == 0) continue;
        ErrorContext ctx(e, 9);
        QL_QueueGlob(e, kGlobSound, items[i], 0);
      }
      return;
    }
    case 79: current().walkChore = chore(); return;
    case 80: {
      // The stop chore comes off first because the script pushes start, then stop.
      const uint8_t stop = chore(), start = chore();
      Actor& a = current();
      a.talkStartChore = start;
      a.talkStopChore = stop;
      return;
    }
    case 81: current().standChore = chore(); return;
    case 82:
      Pop(e);
      Pop(e);
      Pop(e);
      return;
    case 83: ResetActor(e, (current(), actor), 0); return;
    case 84: {
      const int32_t v = Pop(e);
      Actor& a = current();
      a.elevation = static_cast<int16_t>(v);
      // A new elevation moves where the actor draws, so both a redraw and a background restore are
      // requested.
      a.needsRedraw = a.needsRestore = 1;
      return;
    }
    case 85: {
      Actor& a = current();
      // These give the five chore slots the numbers 1 to 5, in the order init, walk, stand, talk
      // start, talk stop.
      a.initChore = 1;
      a.walkChore = 2;
      a.standChore = 3;
      a.talkStartChore = 4;
      a.talkStopChore = 5;
      return;
    }
    case 86: {
      const int32_t value = Pop(e), colour = Pop(e);
      Actor& a = current();
      // The costume's palette block is passed only when the actor has a costume. Both the colour
      // index and its new value go through the colour translation.
      const uint8_t* akpl = a.costume != 0 ? OpenCostume(e, a.costume).akplBlock : nullptr;
      SetActorColor(e, actor, akpl, Translate(e, colour), Translate(e, value));
      a.needsRedraw = 1;
      return;
    }
    case 87: {
      const int32_t colour = Pop(e);
      current().talkColour = static_cast<uint8_t>(Translate(e, colour));
      return;
    }
    case 88: {
      std::string name;
      PopString(e, name, 256);
      current();
      StoreStringGlob(e, kGlobActorName, actor, name);
      return;
    }
    case 89: current().initChore = chore(); return;
    case 91: {
      const int32_t w = Pop(e);
      current().width = w;
      return;
    }
    case 92: {
      const int32_t scale = Pop(e);
      Actor& a = current();
      // The scale must be 0..255 and is applied to both axes.
      if (scale < 0 || scale > 255) ReportError(e, "Actor %d at %d, scale %d out of range", actor, a.y, scale);
      a.scaleX = a.scaleY = static_cast<uint8_t>(scale);
      a.needsRedraw = a.needsRestore = 1;
      return;
    }
    case 93: current().forcedPlane = 0; return;
    case 94: {
      const int32_t plane = Pop(e);
      current().forcedPlane = static_cast<uint8_t>(plane);
      return;
    }
    case 95:
    case 96: {
      Actor& a = current();
      a.ignoreBoxes = sub == 95 ? 1 : 0;
      a.forcedPlane = 0;
      // An actor in the current room is put down again at its own position, so placement runs
      // under the new box setting. An actor in another room keeps the flag and forcedPlane 0 only.
      if (a.room == e.room.currentRoom) PutActor(e, actor, a.x, a.y, a.room);
      return;
    }
    case 97: {
      const int32_t period = Pop(e);
      Actor& a = current();
      a.animPeriod = static_cast<uint8_t>(period);
      // The count is reset so that the new period is counted from zero.
      a.animCount = 0;
      return;
    }
    case 99: {
      const int32_t y = Pop(e), x = Pop(e);
      Actor& a = current();
      a.talkOffsetX = x;
      a.talkOffsetY = y;
      return;
    }
    case 156: {
      const int32_t charset = Pop(e);
      current().talkCharset = static_cast<uint8_t>(charset);
      return;
    }
    case 198: {
      // The value is pushed last, so it is popped before the index.
      const int32_t value = Pop(e), index = Pop(e);
      SetActorVar(e, (current(), actor), index, value);
      return;
    }
    case 215: current().walkOption = 1; return;
    case 216: current().walkOption = 0; return;
    case 217: ResetActor(e, (current(), actor), 2); return;
    case 218: DrawActorIntoBackground(e, (current(), actor)); return;
    case 219: {
      Actor& a = current();
      a.drawToBackground = 0;
      a.needsRedraw = a.needsRestore = 1;
      return;
    }
    case 225: {
      std::string text;
      PopString(e, text, 256);
      // The script pushes the index before the string, so the text is popped first.
      const int32_t index = Pop(e);
      SetActorTalkieLine(e, (current(), actor), index, text);
      return;
    }
    default:
      return;
  }
}

// --- kernel-get and kernel-set ---

namespace {

// Places of its own and names a game may give at once: more are dropped.
constexpr size_t kMaxOwnHotspots = 256;
// The characters of a name a mark shows (a line of the picture holds fewer).
constexpr size_t kMaxHotspotName = 80;

// The switches of play by keys and pad: the marks and the player's map.
int32_t ControlsKernelGet(Engine& e, const int32_t* items) {
  ControlsState& s = e.controls;
  switch (items[0]) {
    case 43:
      // An object or actor marked now that the game has given no name yet.
      KeepGivenForRoom(s, e.room.currentRoom);
      // The result is the first mark that is not one of the game's own places and whose number has
      // no entry in names, or 0 when every mark is named.
      for (const Hotspot& h : s.marks)
        if (!h.own && !s.names.count(h.number)) return h.number;
      return 0;
    case 44:
      return MarksOn(s) ? 1 : 0;
    case 45: {
      // Controls are numbered 1..kControlCount-1; any other number, and a control with no key
      // (kNoKey), gives 0.
      if (items[1] <= 0 || items[1] >= kControlCount) return 0;
      const int32_t key = ReadControlMap(e).key[items[1]];
      return key == kNoKey ? 0 : key;
    }
    default: {
      // 46: a control's key or pad button by name.
      const ControlMap m = ReadControlMap(e);
      std::string name = "none";
      if (items[1] > 0 && items[1] < kControlCount) {
        if (items[2] == 2)
          name = PadButtonGlyph(m.pad[items[1]]);
        else
          name = KeyName(m.key[items[1]]);
      }
      return NewStringArray(e, kVarTempArray, name);
    }
  }
}

}  // namespace

void OpKernelGet(Engine& e) {
  int32_t items[29];
  // Each selector in items[0] is tested on its own. Selectors 1, 2, 30, 31 and 43..46 each push
  // one value; any other selector pushes nothing.
  PopList(e, items, 29);
  if (items[0] == 1) Push(e, CaptureScreenToArray(e, items[1], items[2], items[3], items[4]));
  // How many screen pixels show each of the picture's, rounded down (at least 1).
  if (items[0] == 2) Push(e, e.window.pictureScale);
  if (items[0] >= 43 && items[0] <= 46) {
    Push(e, ControlsKernelGet(e, items));
    return;
  }
  if (items[0] == 30 || items[0] == 31) {
    // A saved game's file, for the game's save screen.
    std::string name, version;
    ArrayText(e, items[1], name);
    // An empty name gives -1 without looking for a file. Selector 31 pushes InspectSaveFile's
    // answer, -1..2, and 30 pushes a string array with the version text.
    const int32_t age = name.empty() ? -1 : InspectSaveFile(e, name, version);
    Push(e, items[0] == 31 ? age : NewStringArray(e, kVarTempArray, version));
  }
}

void OpKernelSet(Engine& e) {
  int32_t items[29];
  PopList(e, items, 29);
  switch (items[0]) {
    case 1:
      DrawCapturedArray(e, items[1], items[2], items[3], items[4], items[5]);
      return;
    case 10:
      ReportWarning(e, "Preload KLUDGE not working.  Use command.");
      return;
    case 20:
      KZQueueEraseAuxActor(e, items[1]);
      return;
    case 21:
      e.screen.objectDrawingOff = 1;
      return;
    case 22:
      e.screen.objectDrawingOff = 0;
      return;
    case 23:
      ClearCharsetTextBuffer(e);
      RequestFullRedraw(e);
      MarkEveryActorForRedraw(e);
      return;
    case 24:
      FreezeActorDrawing(e);
      return;
    case 25:
      ThawActorDrawing(e);
      return;
    case 26:
      ClearAuxRectangle(e, items[1]);
      return;
    case 40: {
      // A place of the game's own, in screen pixels: its middle is where the pointer jumps.
      KeepGivenForRoom(e.controls, e.room.currentRoom);
      Hotspot h;
      h.own = true;
      // The two corners may come in any order: min and max sort them, and then each side is
      // clamped to the screen. For example, items 300, 50, 100, 150 give left 100, right 300, top
      // 50, bottom 150 and a middle of (200, 100).
      h.left = std::clamp(std::min(items[1], items[3]), 0, kScreenWidth - 1);
      h.right = std::clamp(std::max(items[1], items[3]), 0, kScreenWidth - 1);
      h.top = std::clamp(std::min(items[2], items[4]), 0, kScreenHeight - 1);
      h.bottom = std::clamp(std::max(items[2], items[4]), 0, kScreenHeight - 1);
      h.x = h.left + (h.right - h.left) / 2;
      h.y = h.top + (h.bottom - h.top) / 2;
      if (items[5]) ArrayText(e, items[5], h.name);
      h.name.resize(std::min<size_t>(h.name.size(), kMaxHotspotName));
      // Once kMaxOwnHotspots places are held, further ones are dropped without a message.
      if (e.controls.own.size() < kMaxOwnHotspots) e.controls.own.push_back(std::move(h));
      return;
    }
    case 41:
      KeepGivenForRoom(e.controls, e.room.currentRoom);
      e.controls.own.clear();
      return;
    case 42: {
      KeepGivenForRoom(e.controls, e.room.currentRoom);
      std::string name;
      if (items[2]) ArrayText(e, items[2], name);
      // A new object number is added only while fewer than kMaxOwnHotspots names are held, but a
      // number already present can always be renamed. The name is cut to kMaxHotspotName
      // characters.
      if (e.controls.names.size() < kMaxOwnHotspots || e.controls.names.count(items[1]))
        e.controls.names[items[1]] = name.substr(0, kMaxHotspotName);
      return;
    }
    case 45:
      // The control number is clamped into 0..kControlCount-1, and a key of 0 is stored as kNoKey.
      GiveControlKey(e, static_cast<Control>(std::clamp(items[1], 0, kControlCount - 1)),
                     items[2] == 0 ? kNoKey : items[2]);
      return;
    case 47:
      e.controls.nextKeyToGame = items[1] != 0;
      return;
    case 48:
      KeepGivenForRoom(e.controls, e.room.currentRoom);
      e.controls.coverLeft = items[1];
      e.controls.coverTop = items[2];
      e.controls.coverRight = items[3];
      e.controls.coverBottom = items[4];
      return;
    default:
      return;
  }
}

}  // namespace qm
