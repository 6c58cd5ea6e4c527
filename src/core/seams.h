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

// Sound: music spooling, spooled sounds and talkie lines.
inline int32_t SpoolMusic(Engine&, int32_t /*budgetMs*/) { return 0; }
// The fade's music service: spool buffers refilled.
inline void FillSpoolBuffers(Engine&) {}
inline int32_t InitSpoolingMusic(Engine&) { return 1; }
// A sound number at or above the number of sound globs: a spooled sound.
// Returns the start's result for variable 8: 0 started, -1 not in the table.
inline int32_t StartSpoolingSound(Engine&, int32_t /*sound*/, int32_t /*offset*/, int32_t /*channel*/) { return -1; }
// The length of a spooled sound from the spooled music table: none yet.
inline int32_t SpooledSoundLength(Engine&, int32_t /*sound*/) { return 0; }

// Queued loader: nothing is ever queued.
inline void InitQueuedLoader(Engine&) {}
inline void QL_Service(Engine&, int32_t /*budgetMs*/) {}
inline bool QL_IsGlobQueued(Engine&, int32_t, int32_t) { return false; }
inline void QL_KillGlobInQueue(Engine&, int32_t, int32_t) {}
inline void QL_FinishGlobRead(Engine&, int32_t, int32_t) {}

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

// What actors ask of walking, sound and text.
// actor-command 78 queues an actor's sounds for loading (the queued loader).
inline void QueueSoundLoad(Engine&, int32_t /*sound*/) {}
// Text: an actor's talkie line spoken.
inline void SpeakActorLine(Engine&, int32_t /*actor*/, const char* /*text*/) {}

// Polygons, text.
inline void InitPolygonSlots(Engine&) {}

// Talkie lines (the sound manager): none plays yet.
inline bool IsTalkiePlaying(Engine&) { return false; }
inline void PlayTalkieLine(Engine&, int32_t /*offset*/, int32_t /*size*/) {}
inline void PlayTalkieFile(Engine&, const char* /*name*/) {}
inline void StopTalkie(Engine&) {}

// Wiz images: draw-line's image kind.
inline void DrawWizAt(Engine&, int32_t /*image*/, int32_t /*x*/, int32_t /*y*/) {}

// Dialogs, printing, the debug room jump and object pick-up.
inline void ShowPauseDialog(Engine&) {}
inline void ReadPrintSettings(Engine&) {}
inline void SavePrintSettings(Engine&) {}
// The camera's follow command (the room jump makes the camera follow the ego).
inline void CameraFollowActor(Engine&, int32_t /*actor*/) {}

}  // namespace seam
}  // namespace qm
