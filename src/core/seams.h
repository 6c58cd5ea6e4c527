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

// What the sound manager holds: nothing yet.
inline bool IsSoundInUse(Engine&, int32_t) { return false; }
inline bool IsSpoolBufferInUse(Engine&, int32_t) { return false; }
// Loading a sound glob is the sound manager's; until it exists a sound glob is read like any other.
inline bool LoadSoundGlob(Engine&, int32_t, int32_t) { return false; }
// The room redirection table of room loading.
inline int32_t RoomRedirect(Engine&, int32_t n) { return n; }

// What room loading asks of polygons, palettes, talk and the Wiz queue.
inline void AddRoomPolygons(Engine&, const uint8_t* /*pold*/) {}
inline void DeleteRoomPolygons(Engine&) {}
inline void StopTalking(Engine&) {}
inline void ClearWizQueue(Engine&) {}

// Polygons as the object opcodes see them: no polygon (-1).
inline int32_t PointInObjectPolygon(Engine&, int32_t /*object*/, int32_t /*x*/, int32_t /*y*/) { return -1; }
// The saved table of room-command 187, which nothing reads.
inline void SetSavedSpeedEntry(Engine&, int32_t /*index*/, int32_t /*value*/) {}

inline int32_t CharsetWidth(Engine&, uint8_t /*c*/) { return 8; }

// Rooms, objects, drawing, palettes, video, cursor.
inline int32_t PC_InitCursorSubSystem(Engine&) { return 1; }
inline void ShutdownCursorSubSystem(Engine&) {}
inline void SetCursorShown(Engine&, int32_t) {}
// The game's cursor images and the text colours that cursor-command sets.
inline void SetCursorImage(Engine&, int32_t /*image*/, int32_t /*transparent*/, int32_t /*form*/) {}
inline void SelectCharset(Engine&, int32_t /*charset*/) {}
inline void SetCharsetColors(Engine&, const int32_t* /*colors*/, int32_t /*count*/) {}

// What actors ask of walking, sound and text.
// Sound: a costume's sound events start sounds; its tokens ask whether one plays.
inline void StartSoundRequest(Engine&, int32_t /*sound*/, int32_t /*offset*/, int32_t /*channel*/,
                              int32_t /*priority*/, int32_t /*flags*/) {}
inline bool IsSoundPlaying(Engine&, int32_t /*sound*/) { return false; }
inline int32_t SoundVariable(Engine&, int32_t /*sound*/, int32_t /*var*/) { return 0; }
// actor-command 78 queues an actor's sounds for loading.
inline void QueueSoundLoad(Engine&, int32_t /*sound*/) {}
// Text: the rectangle of the text on screen (false: none), and an actor's talkie line spoken.
inline bool TextRectangle(Engine&, int32_t& /*left*/, int32_t& /*top*/, int32_t& /*right*/, int32_t& /*bottom*/) {
  return false;
}
inline void SpeakActorLine(Engine&, int32_t /*actor*/, const char* /*text*/) {}

// Polygons, text.
inline void InitPolygonSlots(Engine&) {}
inline void ResetTextState(Engine&) {}
inline void ProcessTalk(Engine&) {}
inline void StopTalkLine(Engine&) {}
inline void SubtractTalkDelay(Engine&, int32_t) {}
inline int32_t TalkState(Engine&) { return 0; }
inline void ClearCharsetTextBuffer(Engine&) {}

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
