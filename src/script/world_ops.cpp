// The opcodes that act on rooms, objects, the inventory, the camera and colours.
#include <string>

#include "actor/actors.h"
#include "core/engine.h"
#include "image/polygon.h"
#include "image/cursor.h"
#include "image/wiz.h"
#include "platform/reports.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "room/objects.h"
#include "room/palette.h"
#include "script/arrays.h"
#include "script/handlers.h"
#include "script/interpreter.h"
#include "script/world_queries.h"
#include "text/text.h"
#include "world/room_change.h"
#include "world/view.h"

namespace qm {

namespace {

constexpr int32_t kNewNameSlots = 10;

}  // namespace

// Rows 1..objectCount are scanned in order and the first hit wins; 0 means no hit. Objects with
// class 32 set are skipped.
int32_t ObjectAt(Engine& e, int32_t x, int32_t y, const int32_t* classes, int32_t classCount) {
  // A room with no objects, or a negative y, returns 0 without scanning.
  if (e.room.objectCount == 0 || y < 0) return 0;
  ObjectRow* rows = ObjectRows(e);
  for (int32_t r = 1; r <= e.room.objectCount; ++r) {
    const ObjectRow& row = rows[r];
    if (row.number == 0 || row.number >= ObjectCount(e)) continue;
    if (getClass(e, row.number, 32)) continue;
    // An object with a polygon is hit inside it, and by its box too unless variable 76 says otherwise.
    bool candidate = false;
    if (PolygonExists(e, row.number)) {
      candidate = IsPointInPolygonId(e, row.number, x, y) != 0;
      if (!candidate && ReadVar(e, kVarPolygonHitOnly)) continue;
    }
    // Row positions and sizes are in 8-pixel cells. For example, x 10 with width 4 covers cells
    // 10..13, which is pixels 80..111.
    if (!candidate)
      candidate = x / 8 >= row.x && x / 8 <= row.x + row.width - 1 && y / 8 >= row.y && y / 8 <= row.y + row.height - 1;
    if (!candidate) continue;
    // Only classes[0] is tested. With bit 7 set, the class must be set; otherwise it must be
    // clear.
    if (classCount > 0) {
      const int32_t c = classes[0];
      const int32_t set = getClass(e, row.number, c & 127);
      if ((c & 128) ? !set : set) continue;
    }
    return row.number;
  }
  return 0;
}

namespace {

// The position of an object or actor for distances; false when it has none in this room.
bool Position(Engine& e, int32_t n, int32_t& x, int32_t& y, int32_t& scale) {
  // Numbers up to the maximum actor number are actors. A result of 0 means an owned object: it
  // takes its owner's position.
  if (n <= ReadVar(e, kVarMaxActorNumber)) return ActorPosition(e, n, x, y, scale);
  const int32_t where = WhereIsObject(e, n);
  if (where == -1) return false;
  scale = 255;
  // The comma expression resets scale to 255 after ActorPosition wrote it, but only when that call
  // succeeded.
  if (where == 0) return ActorPosition(e, getOwner(e, n), x, y, scale) && (scale = 255, true);
  int32_t dir;
  GetWalkToPoint(e, n, x, y, dir);
  return true;
}

// Two objects trade their rows (and so their drawing order); the scripts
// running their code stop, since the code moves with the row.
void SwapObjectRows(Engine& e, int32_t a, int32_t b) {
  CheckRange(e, "object %d out of range(3)", a, 0, ObjectCount(e) - 1);
  CheckRange(e, "object %d out of range(4)", b, 0, ObjectCount(e) - 1);
  ObjectRow* rows = ObjectRows(e);
  int32_t ra = -1, rb = -1;
  for (int32_t r = 0; r <= e.room.objectCount; ++r) {
    if (rows[r].number == a) ra = r;
    if (rows[r].number == b) rb = r;
  }
  // A swap happens only when both rows exist and b's row comes before a's; otherwise nothing
  // changes and no script stops.
  if (ra < 0 || rb < 0 || rb >= ra) return;
  StopObjectScript(e, a);
  StopObjectScript(e, b);
  const ObjectRow t = rows[ra];
  rows[ra] = rows[rb];
  rows[rb] = t;
}

}  // namespace

void OpGetState(Engine& e) { Push(e, getState(e, Pop(e))); }
void OpSetState(Engine& e) {
  const int32_t state = Pop(e);
  const int32_t obj = Pop(e);
  // The state is stored with bit 15 cleared, and any queued draw of the object's row is dropped.
  putState(e, obj, state & 0x7FFF);
  const int32_t row = FindObjectRow(e, obj);
  if (row > 0) UnqueueObjectDraw(e, row);
}
void OpGetOwner(Engine& e) { Push(e, getOwner(e, Pop(e))); }

void OpSetOwner(Engine& e) {
  const int32_t owner = Pop(e);
  const int32_t obj = Pop(e);
  // Giving an object to owner 0 first frees any new name it had. If the running script is that
  // object's own inventory script, the script ends at once, after the owner is cleared and the
  // inventory script restarted.
  if (owner == 0) {
    for (int32_t j = 1; j < kNewNameSlots; ++j)
      if (e.index.newNameObjects[j] == obj) {
        NukeGlob(e, kGlobNewName, j);
        e.index.newNameObjects[j] = 0;
      }
    const ScriptState& s = e.script;
    if (s.currentSlot != kNoSlot && s.slots[s.currentSlot].where == kWhereInventory &&
        s.slots[s.currentSlot].number == obj) {
      putOwner(e, obj, 0);
      StartInventoryScript(e, 0);
      EndCurrentScript(e);
      return;
    }
  }
  putOwner(e, obj, owner);
  StartInventoryScript(e, obj);
}

void OpClassOfIs(Engine& e) {
  int32_t items[16];
  const int32_t n = PopList(e, items, 16);
  const int32_t obj = Pop(e);
  // An empty class list pushes getClass with -1 instead of a 0/1 result.
  if (n == 0) {
    Push(e, getClass(e, obj, -1));
    return;
  }
  int32_t all = 1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t set = getClass(e, obj, items[i] & 127);
    // Every listed test must hold. Bit 7 requires the class set; otherwise it must be clear.
    if ((items[i] & 128) ? !set : set) all = 0;
  }
  Push(e, all);
}

void OpSetClass(Engine& e) {
  int32_t items[16];
  const int32_t n = PopList(e, items, 16);
  const int32_t obj = Pop(e);
  // Items are applied last to first, so earlier items override later ones; item 0 clears every
  // class of the object.
  for (int32_t i = n - 1; i >= 0; --i) {
    if (items[i] == 0) {
      CheckRange(e, "object %d out of range in putClass", obj, 0, ObjectCount(e) - 1);
      e.index.objectClass[obj] = 0;
    } else {
      putClass(e, obj, items[i], items[i] & 128);
    }
  }
}

void OpObjectDrawX(Engine& e) {
  const int32_t row = FindObjectRow(e, Pop(e));
  // A missing row (row 0 or less) gives 0.
  Push(e, row > 0 ? ObjectRows(e)[row].x : 0);
}
void OpObjectDrawY(Engine& e) {
  const int32_t row = FindObjectRow(e, Pop(e));
  Push(e, row > 0 ? ObjectRows(e)[row].y : 0);
}

void OpDrawObject(Engine& e) {
  const uint8_t sub = FetchByte(e);
  // -100 marks "no new position"; only sub 62 and sub 65 supply one.
  int32_t obj, x = -100, y = -100, state;
  switch (sub) {
    case 62:
      state = Pop(e);
      y = Pop(e);
      x = Pop(e);
      obj = Pop(e);
      break;
    case 63:
      state = Pop(e);
      obj = Pop(e);
      // For sub 63, state 0 becomes 1.
      if (state == 0) state = 1;
      break;
    case 65:
      y = Pop(e);
      x = Pop(e);
      obj = Pop(e);
      state = 1;
      break;
    default:
      ReportError(e, "Illegal draw-object subopcode\n");
  }
  const int32_t row = FindObjectRow(e, obj);
  if (row < 0) return;
  if (x != -100 && y != -100) {
    ObjectRows(e)[row].x = x;
    ObjectRows(e)[row].y = y;
  }
  // State -1 only moves the object; nothing is queued or changed.
  if (state != -1) {
    QueueObjectDraw(e, row);
    putState(e, obj, state);
  }
}

void OpStampObject(Engine& e) {
  const int32_t state = Pop(e);
  const int32_t y = Pop(e);
  const int32_t x = Pop(e);
  const int32_t obj = Pop(e);
  const int32_t row = FindObjectRow(e, obj);
  if (row < 0) return;
  // x -1 keeps the old position; y is only used with x. State 0 becomes 1. The object is drawn
  // immediately instead of queued.
  if (x != -1) {
    ObjectRows(e)[row].x = x;
    ObjectRows(e)[row].y = y;
  }
  putState(e, obj, state == 0 ? 1 : state);
  DrawObject(e, row, 0);
}

void OpFindInventory(Engine& e) {
  const int32_t index = Pop(e);
  const int32_t owner = Pop(e);
  int32_t seen = 0;
  // index counts from 1 among the owner's objects. Index 0, or one larger than the owned count,
  // gives 0.
  for (int32_t i = 0; i < e.index.maxima[kMaxInventory]; ++i) {
    const int32_t obj = e.index.inventoryObjects[i];
    if (obj > 0 && obj < ObjectCount(e) && e.index.objectOwner[obj] == owner && ++seen == index) {
      Push(e, obj);
      return;
    }
  }
  Push(e, 0);
}

void OpInventoryCount(Engine& e) {
  const int32_t owner = Pop(e);
  int32_t count = 0;
  for (int32_t i = 0; i < e.index.maxima[kMaxInventory]; ++i) {
    const int32_t obj = e.index.inventoryObjects[i];
    // The bool result adds 0 or 1.
    count += obj > 0 && obj < ObjectCount(e) && e.index.objectOwner[obj] == owner;
  }
  Push(e, count);
}

void OpPickUpObject(Engine& e) {
  int32_t room = Pop(e);
  const int32_t obj = Pop(e);
  // Room 0 means the object's own room.
  if (room == 0) room = getRoom(e, obj);
  PickUpObject(e, obj, room);
  putOwner(e, obj, ReadVar(e, kVarEgo));
  StartInventoryScript(e, obj);
}

void OpNewNameOf(Engine& e) {
  std::string text;
  PopString(e, text, 256);
  const int32_t obj = Pop(e);
  if (obj <= ReadVar(e, kVarMaxActorNumber)) ReportError(e, "Can't set actor %d name with new-name-of", obj);
  if (WhereIsObject(e, obj) == -1) ReportError(e, "Can't set name of object %d", obj);
  // Any old name is freed before a slot is chosen, so an object holds at most one name. Slot 0 is
  // never used, leaving 9.
  for (int32_t j = 1; j < kNewNameSlots; ++j)
    if (e.index.newNameObjects[j] == obj) {
      NukeGlob(e, kGlobNewName, j);
      e.index.newNameObjects[j] = 0;
    }
  for (int32_t j = 1; j < kNewNameSlots; ++j) {
    if (e.index.newNameObjects[j] != 0) continue;
    e.index.newNameObjects[j] = obj;
    StoreStringGlob(e, kGlobNewName, j, text);
    StartInventoryScript(e, 0);
    return;
  }
  // Reached only when all 9 slots hold other objects.
  ReportError(e, "New name of %d overflows name table (max = %d)", obj, kNewNameSlots);
}

void OpVerbEntryPoint(Engine& e) {
  const int32_t verb = Pop(e);
  // The object is popped after the verb.
  Push(e, FindVerbEntry(e, Pop(e), verb));
}

void OpObjectAt(Engine& e) {
  const int32_t y = Pop(e);
  const int32_t x = Pop(e);
  Push(e, ObjectAt(e, x, y, nullptr, 0));
}

void OpObjectAtWithClasses(Engine& e) {
  int32_t classes[16];
  const int32_t n = PopList(e, classes, 16);
  const int32_t y = Pop(e);
  const int32_t x = Pop(e);
  Push(e, ObjectAt(e, x, y, classes, n));
}

void OpDistanceObjectObject(Engine& e) {
  const int32_t b = Pop(e);
  const int32_t a = Pop(e);
  int32_t x1, y1, s1, x2, y2, s2;
  // If either position is missing, the result is -1.
  if (!Position(e, a, x1, y1, s1) || !Position(e, b, x2, y2, s2)) {
    Push(e, -1);
    return;
  }
  Push(e, ObjectDistanceBetweenPoints(x1, y1, s1, x2, y2, s2));
}

void OpDistanceObjectPoint(Engine& e) {
  const int32_t y = Pop(e);
  const int32_t x = Pop(e);
  const int32_t a = Pop(e);
  int32_t x1, y1, s1;
  if (!Position(e, a, x1, y1, s1)) {
    Push(e, -1);
    return;
  }
  Push(e, ObjectDistanceBetweenPoints(x1, y1, s1, x, y, 255));
}

void OpDistancePointPoint(Engine& e) {
  const int32_t y2 = Pop(e);
  const int32_t x2 = Pop(e);
  const int32_t y1 = Pop(e);
  const int32_t x1 = Pop(e);
  Push(e, ObjectDistanceBetweenPoints(x1, y1, 255, x2, y2, 255));
}

void OpLoadRoom(Engine& e) {
  StartRoom(e, Pop(e), 0, 0);
  // After the room starts, the camera is set to CameraX and the whole screen redrawn.
  SetCameraAt(e, CameraX(e));
  RequestFullRedraw(e);
}

void OpSetCameraAt(Engine& e) {
  const int32_t x = Pop(e);
  // Camera mode 1 keeps the camera at x. OpPanCameraTo's mode 3 instead moves toward destX.
  e.screen.cameraMode = 1;
  e.screen.cameraX = x;
  SetCameraAt(e, x);
}

void OpPanCameraTo(Engine& e) {
  e.screen.cameraMode = 3;
  e.screen.destX = Pop(e);
}

void OpCursorCommand(Engine& e) {
  InputState& in = e.input;
  const uint8_t sub = FetchByte(e);
  switch (sub) {
    case 144: in.cursorState = 1; break;
    case 145: in.cursorState = 0; break;
    case 148:
      // A state above 1 is warned about but kept.
      if (++in.cursorState > 1)
        ReportWarning(e, "Cursor state greater than 1 in script %d", e.script.currentSlot != kNoSlot
                                                                           ? e.script.slots[e.script.currentSlot].number
                                                                           : -1);
      break;
    case 149: --in.cursorState; break;
    case 146: in.userInputState = 1; break;
    case 147: in.userInputState = 0; break;
    case 150: ++in.userInputState; break;
    case 151: --in.userInputState; break;
    case 19:
    // Sub 19 passes 0 and sub 20 passes 1 as the last argument.
    case 20: SetCursorImage(e, Pop(e), kWizTransparent, sub == 19 ? 0 : 1); break;
    case 153: ReportError(e, "Can't set cursors to ID.  Use images.\n");
    case 156: SetCurrentCharset(e, Pop(e)); break;
    case 157: {
      int32_t colors[16];
      const int32_t n = PopList(e, colors, 16);
      SetCharsetColours(e, colors, n);
      break;
    }
    default: break;
  }
  // Both states are copied to their variables after every subcommand, including unknown ones.
  WriteVar(e, kVarCursorState, in.cursorState);
  WriteVar(e, kVarUserInputState, in.userInputState);
}

void OpRoomCommand(Engine& e) {
  const uint8_t sub = FetchByte(e);
  switch (sub) {
    case 172: {
      int32_t max = Pop(e), min = Pop(e);
      // Both limits are clamped to 160..width*8-160. For example, 80 strips give a limit of 480,
      // so min 100 becomes 160 and max 600 becomes 480.
      const int32_t limit = e.room.widthStrips * 8 - 160;
      min = min < 160 ? 160 : min > limit ? limit : min;
      max = max < 160 ? 160 : max > limit ? limit : max;
      WriteVar(e, kVarCameraMinX, min);
      WriteVar(e, kVarCameraMaxX, max);
      return;
    }
    case 174:
      Pop(e);
      // The first popped value is dropped.
      SetScreenLayout(e, Pop(e), 480);
      return;
    case 175: {
      const int32_t index = Pop(e), blue = Pop(e), green = Pop(e), red = Pop(e);
      SetPaletteColor(e, index, red, green, blue);
      return;
    }
    case 179: {
      const int32_t last = Pop(e), first = Pop(e), scale = Pop(e);
      SetPaletteIntensity(e, first, last, scale, scale, scale);
      return;
    }
    case 182: {
      const int32_t last = Pop(e), first = Pop(e), blue = Pop(e), green = Pop(e), red = Pop(e);
      SetPaletteIntensity(e, first, last, red, green, blue);
      return;
    }
    case 180: {
      const int32_t slot = Pop(e), kind = Pop(e);
      // The load or save is only recorded as a request; kind and slot are cut to 8 bits.
      e.frame.saveLoad = SaveLoadRequest{static_cast<uint8_t>(kind), static_cast<uint8_t>(slot), std::string()};
      return;
    }
    case 221: {
      std::string name;
      PopString(e, name, 100);
      const int32_t kind = Pop(e);
      // A named request always uses slot 1.
      e.frame.saveLoad = SaveLoadRequest{static_cast<uint8_t>(kind), 1, name};
      return;
    }
    case 181:
      e.room.nextTransitionEffect = Pop(e);
      return;
    case 186:
      // Four values are popped and discarded to keep the stack balanced.
      for (int i = 0; i < 4; ++i) Pop(e);
      return;
    case 187: {
      const int32_t value = Pop(e), index = Pop(e);
      if (index < 0 || index >= kSpeedEntries)
        ReportError(e, "Speed entry %d out of range (min 0, max %d)", index, kSpeedEntries - 1);
      // The product is taken in 64 bits and the quotient truncated: value 2 gives 16384/152 = 107.
      // Value 0 stores 0 instead of dividing.
      e.room.speedEntries[index] = value == 0 ? 0 : static_cast<int32_t>(16384 / (int64_t{value} * 76));
      return;
    }
    case 213:
      LoadRoomPalette(e, Pop(e));
      return;
    case 220: {
      const int32_t dst = Pop(e), src = Pop(e);
      CopyPaletteColor(e, dst, src);
      return;
    }
    case 234: {
      // b was pushed last and pops first.
      const int32_t b = Pop(e), a = Pop(e);
      SwapObjectRows(e, a, b);
      return;
    }
    case 236: {
      const int32_t room = Pop(e), index = Pop(e);
      LoadPaletteFromRoom(e, index, room);
      return;
    }
    default:
      return;
  }
}

}  // namespace qm
