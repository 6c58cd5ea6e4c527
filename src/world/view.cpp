/*
 * Joins the room's camera and drawing to the scripts and texts: each camera placement, and each
 * step MoveCamera reports, starts the script named by the camera-script variable, while
 * SetCameraAt and RedrawRoom stop a talk line once the camera has left its last drawn place.
 */
#include "world/view.h"

#include "actor/actor_state.h"
#include "core/engine.h"
#include "core/vars.h"
#include "image/wiz.h"
#include "room/drawing.h"
#include "script/interpreter.h"
#include "text/text.h"
#include "world/room_change.h"

namespace qm {

namespace {

void StartCameraScript(Engine& e) { StartScriptWithArgs(e, ReadVar(e, kVarCameraScript), 0, 0, 0, 0); }

// A talk line stops once the camera has left the place the screen was last drawn at.
void StopTalkingWhenCameraMoved(Engine& e) {
  if (e.screen.cameraX != e.frame.lastDrawnCameraX && TextOnScreen(e)) StopTalking(e);
}

}  // namespace

void MoveCamera(Engine& e) {
  if (StepCamera(e)) StartCameraScript(e);
}

void SetCameraAt(Engine& e, int32_t x) {
  PointCameraAt(e, x);
  StartCameraScript(e);
  StopTalkingWhenCameraMoved(e);
}

void CameraFollowActor(Engine& e, int32_t actor) {
  ScreenState& s = e.screen;
  s.cameraMode = 2;
  s.followedActor = actor & 0xFF;
  // followedActor is stored (low byte only) even for a number that names no actor; only then does
  // the function return before touching the room or the camera.
  if (actor < 1 || actor >= kActors) return;
  const int32_t room = e.actors.actors[actor].room;
  if (room > 0 && room != e.room.currentRoom) StartRoom(e, room, 0, 0);
  SetCameraAt(e, e.actors.actors[actor].x);
}

void RedrawRoom(Engine& e) {
  StopTalkingWhenCameraMoved(e);
  DrawRoom(e);
  FlushWizQueue(e);
}

}  // namespace qm
