// The player's view of the room: the camera's moves, each told to the game's
// camera script, and the room drawn again for the frame. The camera's
// geometry and the drawing are the room's (room/drawing.h); this floor adds
// what they start in the scripts, the texts and the images.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

// One camera step (once a frame); a step toward the camera's destination
// starts the camera script.
void MoveCamera(Engine& e);
// Places the camera at once (the next MoveCamera rounds and clamps it) and
// starts the camera script; a talk line stops when the camera left the place
// the screen was last drawn at.
void SetCameraAt(Engine& e, int32_t x);
// Follow-actor mode on `actor`: a followed actor in another room takes the
// game there first; then the camera is placed at the actor (SetCameraAt).
// A number that names no actor leaves the camera where it looks.
void CameraFollowActor(Engine& e, int32_t actor);
// The room drawn for the frame (DrawRoom), then the queued Wiz images; a
// talk line stops first when the camera left the place the screen was last
// drawn at.
void RedrawRoom(Engine& e);

}  // namespace qm
