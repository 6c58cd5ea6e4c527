// The polygon opcodes: adding and deleting polygons, the polygon at a point,
// and drawing a Wiz image warped into a polygon.
#include "core/engine.h"
#include "image/polygon.h"
#include "image/wiz.h"
#include "room/drawing.h"
#include "script/handlers.h"
#include "script/interpreter.h"

namespace qm {

namespace {

constexpr uint8_t kAddPolygon = 246;
constexpr uint8_t kDeletePolygons = 247;
constexpr uint8_t kAddRoomPolygon = 248;

}  // namespace

void OpPolygonCommand(Engine& e) {
  const uint8_t sub = FetchByte(e);
  switch (sub) {
    case kAddPolygon:
    case kAddRoomPolygon: {
      int32_t v[9];  // id, x1, y1, x2, y2, x3, y3, x4, y4 as pushed
      for (int i = 8; i >= 0; --i) v[i] = Pop(e);
      AddPolygon(e, v[0], sub == kAddRoomPolygon ? 1 : 0, v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
      return;
    }
    case kDeletePolygons: {
      const int32_t toId = Pop(e);
      const int32_t fromId = Pop(e);
      DeletePolygons(e, fromId, toId);
      return;
    }
    default:
      return;  // other forms do nothing
  }
}

void OpFindPolygonAt(Engine& e) {
  const int32_t y = Pop(e);
  const int32_t x = Pop(e);
  Push(e, FindPolygonAt(e, x, y));
}

// Queued while the room waits for a full redraw, which would cover it.
void OpDrawWizInPolygon(Engine& e) {
  const int32_t polygon = Pop(e);
  const int32_t image = Pop(e);
  DrawOrQueueWizImage(e, image, polygon, 0, kWizPolygon);
}

}  // namespace qm
