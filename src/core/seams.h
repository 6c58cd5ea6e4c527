// Seams: the calls the frame loop and the platform make into subsystems that
// are not built yet. Each one is named after the operation it stands for and
// answers "nothing to do" / "not in use". Building a subsystem means deleting
// its seams here and calling the real operation; `grep seam::` lists what is
// still missing.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

namespace seam {

// The room redirection table of room loading.
inline int32_t RoomRedirect(Engine&, int32_t n) { return n; }

// What room loading asks of polygons, palettes, talk and the Wiz queue.
inline void AddRoomPolygons(Engine&, const uint8_t* /*pold*/) {}
inline void DeleteRoomPolygons(Engine&) {}
inline void ClearWizQueue(Engine&) {}

// Polygons as the object opcodes see them: no polygon (-1).
inline int32_t PointInObjectPolygon(Engine&, int32_t /*object*/, int32_t /*x*/, int32_t /*y*/) { return -1; }
// The saved table of room-command 187, which nothing reads.
inline void SetSavedSpeedEntry(Engine&, int32_t /*index*/, int32_t /*value*/) {}


// Rooms, objects, drawing, palettes, video, cursor.
inline int32_t PC_InitCursorSubSystem(Engine&) { return 1; }
inline void ShutdownCursorSubSystem(Engine&) {}
inline void SetCursorShown(Engine&, int32_t) {}
// The game's cursor images and the text colours that cursor-command sets.
inline void SetCursorImage(Engine&, int32_t /*image*/, int32_t /*transparent*/, int32_t /*form*/) {}

// Polygons, text.
inline void InitPolygonSlots(Engine&) {}

// Wiz images: draw-line's image kind.
inline void DrawWizAt(Engine&, int32_t /*image*/, int32_t /*x*/, int32_t /*y*/) {}

// Save games, dialogs, printing, the debug room jump and object pick-up.
inline int32_t SaveGame(Engine&, int32_t /*slot*/, const char* /*name*/) { return 0; }
inline int32_t LoadGame(Engine&, int32_t /*slot*/, const char* /*name*/) { return 0; }
inline void ShowPauseDialog(Engine&) {}
inline void ReadPrintSettings(Engine&) {}
inline void SavePrintSettings(Engine&) {}
// The camera's follow command (the room jump makes the camera follow the ego).
inline void CameraFollowActor(Engine&, int32_t /*actor*/) {}

}  // namespace seam
}  // namespace qm
