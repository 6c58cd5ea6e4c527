/*
 * Changes the current room. StartRoom stops talk, runs the old room's exit code and then kills
 * every script slot running room code. It frees the flobjects not marked to keep, clears the
 * room-local variables and queues, and loads the new room's globs. SetUpRoom then reads the room's
 * blocks, the kept flobjects are appended, and the actor is placed at the object's walk-to point
 * around the entry code. Block positions are kept as offsets into the room glob, and the glob
 * address is read again after calls that allocate rather than held across them.
 */
#include "world/room_change.h"

#include <cstring>

#include "actor/actors.h"
#include "actor/akos.h"
#include "core/engine.h"
#include "image/polygon.h"
#include "image/wiz.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "resources/globs.h"
#include "resources/index.h"
#include "room/drawing.h"
#include "room/objects.h"
#include "room/palette.h"
#include "room/room.h"
#include "script/arrays.h"
#include "script/interpreter.h"
#include "text/text.h"

namespace qm {

namespace {

// A missing block gives offset 0, which later code reads as absent: RunHooked skips room code when
// the position is 0.
int32_t Offset(const uint8_t* glob, const uint8_t* block) { return block ? static_cast<int32_t>(block - glob) : 0; }

// Starts room code (exit or entry) in a free slot, nested.
void RunRoomCode(Engine& e, int32_t position, int32_t number) {
  const int32_t slot = FindFreeSlot(e);
  ScriptSlot& s = e.script.slots[slot];
  s = ScriptSlot{};
  // The code starts past the block's 8-byte header, the same header BlockSize counts and SCAL's
  // payload skips.
  s.offset = position + 8;
  s.number = number;
  s.status = kSlotRunning;
  s.where = kWhereRoomObject;
  RunScriptNested(e, slot);
}

void RunHooked(Engine& e, int32_t before, int32_t position, int32_t number, int32_t after) {
  // The variables hold global script numbers, 0 for none; the order is before-script, room code,
  // after-script.
  if (const int32_t s = ReadVar(e, before)) StartGlobalScript(e, s, 0, 0, nullptr);
  if (position) RunRoomCode(e, position, number);
  if (const int32_t s = ReadVar(e, after)) StartGlobalScript(e, s, 0, 0, nullptr);
}

// The slot's room code may not leave with a cutscene open.
void CheckNoCutscene(Engine& e, const ScriptSlot& slot) {
  // A nonzero cutscene count means the slot stopped with a cutscene or override open. Local
  // scripts are reported by script number, other room code by object number.
  if (!slot.cutsceneCount) return;
  if (slot.where == kWhereLocal) ReportError(e, "Script %d stopped with active cutscene/override in exit", slot.number);
  ReportError(e, "Object %d stopped with active cutscene/override in exit", slot.number);
}

bool RunsRoomCode(const ScriptSlot& s) {
  return s.where == kWhereRoomObject || s.where == kWhereFlobject || s.where == kWhereLocal;
}

// Copies a room block whole into a boxes glob, both globs stuck while copying.
void CopyIntoBoxes(Engine& e, int32_t boxes, int32_t offset, int32_t size) {
  const int32_t room = e.room.roomResource;
  AllocateGlob(e, kGlobBoxes, boxes, size);
  StickGlobPair(e, kGlobBoxes, boxes, kGlobRoom, room);
  QM_COPY(e, GetGlobAddr(e, kGlobBoxes, boxes), GetGlobAddr(e, kGlobRoom, room) + offset, static_cast<size_t>(size));
  UnstickGlobPair(e, kGlobBoxes, boxes, kGlobRoom, room);
}

void AppendSavedFlobjects(Engine& e) {
  RoomState& r = e.room;
  ObjectRow* rows = ObjectRows(e);
  for (int32_t i = 0; i < r.savedFlobjectCount; ++i) {
    // The table's rows bound what can come along: the rest stays behind, freed.
    if (r.objectCount + 1 >= ObjectRowCount(e)) {
      NukeGlob(e, kGlobFlobject, r.savedFlobjects[i].flobject);
      continue;
    }
    rows[++r.objectCount] = r.savedFlobjects[i];
  }
  // The saved list is emptied so that the same rows are never appended twice.
  r.savedFlobjectCount = 0;
}

}  // namespace

void SetUpRoom(Engine& e) {
  RoomState& r = e.room;
  const int32_t n = r.roomResource;
  const uint8_t* image = GetGlobAddr(e, kGlobRoomImage, n);
  if (!image) ReportError(e, "Unable to find room image in room?");
  const uint8_t* im00 = findBlock(e, ID_IM00, image);
  if (!im00) ReportError(e, "Unable to find ID_IM00 block in room");
  r.imagePos = Offset(image, im00);
  r.exitPos = r.entryPos = 0;
  // The previous room's box globs and scale tables go first, so a room without BOXD, BOXM or SCAL
  // does not keep them.
  NukeGlob(e, kGlobBoxes, 1);
  NukeGlob(e, kGlobBoxes, 2);
  for (int32_t i = 1; i <= 4; ++i) NukeGlob(e, kGlobScaleTable, i);

  const uint8_t* room = GetGlobAddr(e, kGlobRoom, n);
  const uint8_t* rmhd = findBlock(e, ID_RMHD, room);
  if (!rmhd) ReportError(e, "Can't find ID_RMHD");
  // The block needs its 8-byte header plus six payload bytes; only the width at 8 and the height
  // at 10 are read.
  if (BlockSize(rmhd) < 14)
    ReportError(e, "RMHD of room %d holds %ld bytes, needs 6", n, static_cast<int32_t>(BlockSize(rmhd)) - 8);
  const int32_t width = ReadLE16(rmhd + 8);
  // The camera and strip arithmetic needs a width of whole strips between one and four screens.
  if (width < kMinRoomWidth || width > kMaxRoomWidth || width % 8)
    ReportError(e, "RMHD of room %d: width %d is not a multiple of 8 from %d to %d", n, width, kMinRoomWidth,
                kMaxRoomWidth);
  // For example, a width of 1280 gives 160 strips.
  r.widthStrips = width / 8;
  r.height = ReadLE16(rmhd + 10);
  if (r.height < 1 || r.height > kMaxRoomHeight)
    ReportError(e, "RMHD of room %d: height %d is not 1 to %d", n, r.height, kMaxRoomHeight);
  r.exitPos = Offset(room, findBlock(e, ID_EXCD, room));
  r.entryPos = Offset(room, findBlock(e, ID_ENCD, room));

  if (const uint8_t* pold = findBlock(e, ID_POLD, room)) AddRoomPolygons(e, pold);

  room = GetGlobAddr(e, kGlobRoom, n);
  if (const uint8_t* boxd = findBlock(e, ID_BOXD, room)) CopyIntoBoxes(e, 2, Offset(room, boxd), BlockSize(boxd));
  room = GetGlobAddr(e, kGlobRoom, n);
  if (const uint8_t* boxm = findBlock(e, ID_BOXM, room)) CopyIntoBoxes(e, 1, Offset(room, boxm), BlockSize(boxm));

  room = GetGlobAddr(e, kGlobRoom, n);
  if (const uint8_t* scal = findBlock(e, ID_SCAL, room)) {
    const int32_t scalOffset = Offset(room, scal);
    const int32_t payload = static_cast<int32_t>(BlockSize(scal)) - 8;
    // SCAL holds up to four 8-byte records, and the loop stops at the first record not wholly
    // inside the payload. A 20-byte payload builds tables 1 and 2 only, while an all-zero record
    // leaves its table freed.
    for (int32_t i = 1; i <= 4 && i * 8 <= payload; ++i) {
      const uint8_t* s = GetGlobAddr(e, kGlobRoom, n) + scalOffset + 8 + (i - 1) * 8;
      const int32_t s1 = ReadLE16(s), y1 = ReadLE16(s + 2), s2 = ReadLE16(s + 4), y2 = ReadLE16(s + 6);
      if (s1 || y1 || s2 || y2) BuildScaleTable(e, i, s1, y1, s2, y2);
    }
  }

  room = GetGlobAddr(e, kGlobRoom, n);
  std::memset(r.localScripts, 0, sizeof r.localScripts);
  // The loop's later calls pass null, continuing the search from the previous LSCR found.
  for (const uint8_t* l = findBlock(e, ID_LSCR, room); l; l = findBlock(e, ID_LSCR, nullptr)) {
    if (BlockSize(l) < 9) ReportError(e, "LSCR of room %d holds no script number", n);
    // The script number is the payload's first byte. Its entry is number minus
    // kFirstGlobalLocalScript, and a repeated number keeps the last block's offset.
    const int32_t number = l[8];
    if (number < kFirstGlobalLocalScript || number >= kFirstGlobalLocalScript + kLocalScriptCount)
      ReportError(e, "LSCR of room %d: local script %d is not 200 to 255", n, number);
    r.localScripts[number - kFirstGlobalLocalScript] = Offset(room, l);
  }
  r.palsPos = Offset(room, findBlock(e, ID_PALS, room));
  LoadRoomPalette(e, 0);
  room = GetGlobAddr(e, kGlobRoom, n);
  findBlock(e, ID_CYCL, room);
  const uint8_t* trns = findBlock(e, ID_TRNS, room);
  // The first payload byte of TRNS is the transparent colour; with no TRNS block or an empty one
  // it is 255.
  r.transparent = trns && BlockSize(trns) > 8 ? trns[8] : 255;
  MakeMaskBuffer(e);
}

void RunExitCode(Engine& e) {
  RunHooked(e, kVarExitScriptBefore, e.room.exitPos, kExitCodeNumber, kVarExitScriptAfter);
}

void RunEntryCode(Engine& e) {
  RunHooked(e, kVarEntryScriptBefore, e.room.entryPos, kEntryCodeNumber, kVarEntryScriptAfter);
}

void StopRoomScripts(Engine& e) {
  RoomState& r = e.room;
  // Slot 0 is never stopped here. Only live slots running room, flobject or local code are killed
  // and their arrays freed.
  for (int32_t i = 1; i < kScriptSlots; ++i) {
    ScriptSlot& s = e.script.slots[i];
    if (s.status == kSlotDead || !RunsRoomCode(s)) continue;
    CheckNoCutscene(e, s);
    s.status = kSlotDead;
    FreeSlotArrays(e, i);
  }
  r.savedFlobjectCount = 0;
  ObjectRow* rows = ObjectRows(e);
  for (int32_t j = 0; j <= r.objectCount && j < ObjectRowCount(e); ++j) {
    if (!rows[j].flobject) continue;
    // Kept flobjects are held in the saved list until AppendSavedFlobjects adds them after the new
    // room's objects; the others' globs are freed.
    if (rows[j].flags & kObjectKeepFlag) {
      if (r.savedFlobjectCount >= kSavedFlobjects) ReportError(e, "Too many flobjects saved on room transition.");
      r.savedFlobjects[r.savedFlobjectCount++] = rows[j];
    } else {
      NukeGlob(e, kGlobFlobject, rows[j].flobject);
    }
  }
  // New-name globs 1 to 9 are freed when their object belongs to the room, together with the
  // record of which object they name.
  for (int32_t j = 1; j <= 9; ++j) {
    const int32_t obj = e.index.newNameObjects[j];
    if (obj > 0 && obj < ObjectCount(e) && e.index.objectOwner[obj] == kObjectOwnerRoom) {
      NukeGlob(e, kGlobNewName, j);
      e.index.newNameObjects[j] = 0;
    }
  }
}

void StartRoom(Engine& e, int32_t room, int32_t actor, int32_t object) {
  RoomState& r = e.room;
  ScriptState& s = e.script;
  StopTalking(e);
  ScreenTransition(e, r.transitionEffect);
  // The effect just shown is the stored one; the next one takes its place for the following room
  // change.
  r.transitionEffect = r.nextTransitionEffect;
  // When the running slot is room code, its arrays are freed and the current slot is cleared
  // before the exit code runs.
  if (s.currentSlot != kNoSlot && RunsRoomCode(s.slots[s.currentSlot])) {
    CheckNoCutscene(e, s.slots[s.currentSlot]);
    FreeSlotArrays(e, s.currentSlot);
    s.currentSlot = kNoSlot;
  }
  WriteVar(e, kVarNewRoom, room);
  RunExitCode(e);
  StopRoomScripts(e);
  DeleteRoomPolygons(e);
  FreeSlotArrays(e, -1);
  // Every room-local variable, 0 to 64, starts the new room at 0.
  for (int32_t i = 0; i < e.vars.roomLocalCount; ++i) e.vars.roomLocals[i] = 0;
  ClearWizQueue(e);
  ClearObjectQueue(e);
  HideAllActors(e);
  for (int i = 0; i < 256; ++i) e.frame.colorTranslation[i] = static_cast<uint8_t>(i);

  WriteVar(e, kVarCurrentRoom, room);
  r.currentRoom = -1;
  r.roomResource = -1;
  e.screen.fullRedraw = 1;
  AgeAllGlobs(e);
  r.currentRoom = room;
  // An alias room -k: entry k of the alias table names its globs.
  r.roomResource = RoomGlobNumber(e, room);
  if (room < 0 && r.roomResource == 0) ReportError(e, "Room alias %d names no room", -room);
  WriteVar(e, kVarCurrentRoom, room);
  WriteVar(e, kVarRoomResource, r.roomResource);
  // Room 0 loads no globs and runs no entry code; its object table holds only the kept flobjects.
  if (room == 0) {
    r.exitPos = r.entryPos = r.objectCount = 0;
    AppendSavedFlobjects(e);
    return;
  }
  LoadGlob(e, kGlobRoomImage, r.roomResource);
  LoadGlob(e, kGlobRoom, r.roomResource);
  SetUpRoom(e);
  SetUpRoomObjects(e);
  AppendSavedFlobjects(e);

  ScreenState& sc = e.screen;
  // The camera starts at x 320, with limits 320 and width minus 320. A 640-wide room gets 320 for
  // both, and a 1280-wide room gets a maximum of 960.
  sc.cameraX = sc.destX = 320;
  sc.cameraMode = 1;
  WriteVar(e, kVarRoomWidth, r.widthStrips * 8);
  WriteVar(e, kVarRoomHeight, r.height);
  // A room whose glob number is 0 stops here, after its size variables are written.
  if (r.roomResource == 0) return;
  WriteVar(e, kVarCameraMaxX, r.widthStrips * 8 - 320);
  WriteVar(e, kVarCameraMinX, 320);
  std::memset(sc.stripUsage, 0, sizeof sc.stripUsage);

  int32_t x = 0, y = 0, dir = 0;
  if (actor) {
    const int32_t where = WhereIsObject(e, object);
    // Only the two locations WhereIsObject returns as 1 or 4 are accepted for the walk-to object.
    if (where != 1 && where != 4) ReportError(e, "Object %d not in room %d", object, room);
    GetWalkToPoint(e, object, x, y, dir);
    PutActor(e, actor, x, y, room);
    StartAnim(e, actor, 62, dir ^ 1);
    e.actors.actors[actor].moving = 0;
  }
  ShowActorsInRoom(e);
  r.playerPlaced = 0;
  RunEntryCode(e);
  // The entry code may set playerPlaced itself. When it does not, the actor is put back at the
  // walk-to point after the entry code and stopped.
  if (actor && !r.playerPlaced) {
    GetWalkToPoint(e, object, x, y, dir);
    PutActor(e, actor, x, y, room);
    e.actors.actors[actor].moving = 0;
  }
  e.frame.roomChanged = 1;
}

}  // namespace qm
