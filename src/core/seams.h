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

// Sound: the manager, the mixer, music spooling.
inline void PauseMixer(Engine&, int) {}
inline void UpdateSounds(Engine&) {}
inline void ProcessSoundQueue(Engine&) {}
inline void StopAllSoundsAndQueue(Engine&) {}
inline void ResetMixerQueueTarget(Engine&) {}
inline int32_t SpoolMusic(Engine&, int32_t /*budgetMs*/) { return 0; }
inline void ServiceMixer(Engine&) {}
// The fade's mixer service: music spool buffers refilled, every output buffer serviced.
inline void FillSpoolBuffers(Engine&) {}
inline void ServiceMixerFully(Engine&) {}
inline int32_t InitMyMixer(Engine&) { return 1; }
inline void ShutdownMixer(Engine&) {}
inline int32_t InitSpoolingMusic(Engine&) { return 1; }

// Queued loader: nothing is ever queued.
inline void InitQueuedLoader(Engine&) {}
inline void QL_Service(Engine&, int32_t /*budgetMs*/) {}
inline bool QL_IsGlobQueued(Engine&, int32_t, int32_t) { return false; }
inline void QL_KillGlobInQueue(Engine&, int32_t, int32_t) {}
inline void QL_FinishGlobRead(Engine&, int32_t, int32_t) {}

// What actors and the sound manager hold: nothing yet.
inline bool IsCostumeInUse(Engine&, int32_t) { return false; }
inline bool IsSoundInUse(Engine&, int32_t) { return false; }
inline bool IsSpoolBufferInUse(Engine&, int32_t) { return false; }
// Loading a sound glob is the sound manager's; until it exists a sound glob is read like any other.
inline bool LoadSoundGlob(Engine&, int32_t, int32_t) { return false; }
// The room redirection table of room loading.
inline int32_t RoomRedirect(Engine&, int32_t n) { return n; }

// What room loading asks of actors, polygons, palettes, talk and the Wiz queue.
inline void AddRoomPolygons(Engine&, const uint8_t* /*pold*/) {}
inline void DeleteRoomPolygons(Engine&) {}
inline void ClearWizQueue(Engine&) {}
inline void HideAllActors(Engine&) {}
inline void ShowActorsInRoom(Engine&) {}
inline void PutActor(Engine&, int32_t /*actor*/, int32_t /*x*/, int32_t /*y*/, int32_t /*room*/) {}
inline void StartAnim(Engine&, int32_t /*actor*/, int32_t /*chore*/, int32_t /*dir*/) {}

// Polygons and actors as the object opcodes see them: no polygon (-1), no actor in the room.
inline int32_t PointInObjectPolygon(Engine&, int32_t /*object*/, int32_t /*x*/, int32_t /*y*/) { return -1; }
inline bool ActorPosition(Engine&, int32_t /*actor*/, int32_t& /*x*/, int32_t& /*y*/, int32_t& /*scale*/) {
  return false;
}
// The saved table of room-command 187, which nothing reads.
inline void SetSavedSpeedEntry(Engine&, int32_t /*index*/, int32_t /*value*/) {}

inline bool IsActorMoving(Engine&, int32_t /*actor*/) { return false; }

// Rooms, objects, drawing, palettes, video, cursor.
inline void WalkActors(Engine&) {}
inline int32_t PC_InitCursorSubSystem(Engine&) { return 1; }
inline void ShutdownCursorSubSystem(Engine&) {}
inline void SetCursorShown(Engine&, int32_t) {}
// The game's cursor images and the text colours that cursor-command sets.
inline void SetCursorImage(Engine&, int32_t /*image*/, int32_t /*transparent*/, int32_t /*form*/) {}

// Actors, animation, text.
inline void ResetActors(Engine&) {}
inline void MarkActorsForRedraw(Engine&) {}
inline void RestoreActorBackgrounds(Engine&) {}
inline void FlushAuxEraseQueue(Engine&) {}
inline void DrawActors(Engine&) {}
inline void FlushAuxQueue(Engine&) {}
inline void MarkEveryActorForRedraw(Engine&) {}
inline void InitPolygonSlots(Engine&) {}

// What talk needs of actors (actors 1..61): until the actor table exists no
// actor is in the current room, so only the narrator talks.
struct ActorTalkGeometry {
  int32_t x = 0, y = 0, elevation = 0;
  int32_t talkX = 0, talkY = 0;        // talk offset
  int32_t scaleX = 255, scaleY = 255;
};
inline bool ActorInCurrentRoom(Engine&, int32_t /*actor*/) { return false; }
inline int32_t ActorTalkColor(Engine&, int32_t /*actor*/) { return 0; }
inline int32_t ActorTalkCharset(Engine&, int32_t /*actor*/) { return 0; }
inline bool ActorTalkPosition(Engine&, int32_t /*actor*/, ActorTalkGeometry& /*out*/) { return false; }
inline void SetActorTalking(Engine&, int32_t /*actor*/, int32_t /*on*/) {}
// StartAnim(actor, its talk start / talk stop chore, its direction).
inline void StartTalkChore(Engine&, int32_t /*actor*/) {}
inline void StopTalkChore(Engine&, int32_t /*actor*/) {}
// draw-line's actor kind: the actor placed at the point.
inline void PlaceActorAt(Engine&, int32_t /*actor*/, int32_t /*x*/, int32_t /*y*/) {}

// Talkie lines (the sound manager): none plays yet.
inline bool IsTalkiePlaying(Engine&) { return false; }
inline void PlayTalkieLine(Engine&, int32_t /*offset*/, int32_t /*size*/) {}
inline void PlayTalkieFile(Engine&, const char* /*name*/) {}
inline void StopTalkie(Engine&) {}

// Wiz images: draw-line's image kind.
inline void DrawWizAt(Engine&, int32_t /*image*/, int32_t /*x*/, int32_t /*y*/) {}

// Save games, dialogs, printing, the debug room jump and object pick-up.
inline int32_t SaveGame(Engine&, int32_t /*slot*/, const char* /*name*/) { return 0; }
inline int32_t LoadGame(Engine&, int32_t /*slot*/, const char* /*name*/) { return 0; }
inline void ShowPauseDialog(Engine&) {}
inline void ReadPrintSettings(Engine&) {}
inline void SavePrintSettings(Engine&) {}
// The room jump puts the ego back at its own position in the new room and lets the camera follow it.
inline void PlaceEgoAndFollow(Engine&, int32_t /*ego*/) {}

}  // namespace seam
}  // namespace qm
