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
// A script's request to read a glob ahead: never queued.
inline void QL_QueueGlob(Engine&, int32_t /*type*/, int32_t /*number*/) {}
// The loaded percentage of the glob being read ahead; with nothing queued
// there is none (-1), and the caller answers from residence alone.
inline int32_t QL_Progress(Engine&) { return -1; }

// The room redirection table of room loading.
inline int32_t RoomRedirect(Engine&, int32_t n) { return n; }


// The saved table of room-command 187, which nothing reads.
inline void SetSavedSpeedEntry(Engine&, int32_t /*index*/, int32_t /*value*/) {}


// What actors ask of walking, sound and text.
// actor-command 78 queues an actor's sounds for loading (the queued loader).
inline void QueueSoundLoad(Engine&, int32_t /*sound*/) {}
// Text: an actor's talkie line spoken.
inline void SpeakActorLine(Engine&, int32_t /*actor*/, const char* /*text*/) {}

// Talkie lines (the sound manager): none plays yet.
inline bool IsTalkiePlaying(Engine&) { return false; }
inline void PlayTalkieLine(Engine&, int32_t /*offset*/, int32_t /*size*/) {}
inline void PlayTalkieFile(Engine&, const char* /*name*/) {}
inline void StopTalkie(Engine&) {}

// Printing: a Wiz image's pixels (width x height palette indices) printed.
inline void PrintWizImage(Engine&, const uint8_t* /*pixels*/, int32_t /*width*/, int32_t /*height*/) {}

// Dialogs, printing, the debug room jump and object pick-up.
inline void ShowPauseDialog(Engine&) {}
inline void ReadPrintSettings(Engine&) {}
inline void SavePrintSettings(Engine&) {}

}  // namespace seam
}  // namespace qm
