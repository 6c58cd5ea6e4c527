// The file side of the sound manager: talkie lines and spooled music.
//
// Talkie lines are the recorded speech of messages. A message's talkie token
// names a line by its offset and size in the talkie file (the data file with
// digit 2); the line, one sound glob ("TALK" or "DIGI" block and 8 spare
// bytes), is read into sound glob 1 and queued on the talkie channel
// (variable 51). A line may also live in a file of its own (debug builds of a
// game, setting "TLKPath").
//
// Spooled sounds are numbered at or above the number of sound globs. The
// music file (digit 4) begins with their table:
//   "SONG" size
//   "SGHD" size s, count n (LE32), s - 12 bytes skipped
//   n x "SGEN" size, sound (LE32), offset (LE32), length in samples (LE32), file name (zero-terminated)
// and holds each sound at its offset laid out like a sound glob ("DIGI" with
// "HSHD", optional "SBNG", "SDAT"); an offset of 0 means the sound is in a
// file of its own (the entry's name, in the folder "MUSPath"). Its samples
// are streamed by the mixer (sound/spool.h).
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

// Reads the spooled music table from the music file (start-up, after the mixer).
int32_t InitSpoolingMusic(Engine& e);
// Starts spooled sound `sound` on `channel`; returns variable 8's value: 0 started, -1 not.
int32_t StartSpoolingSound(Engine& e, int32_t sound, int32_t offset, int32_t channel);
// The length (samples) of a spooled sound from the table; 0 when it has no entry.
int32_t SpooledSoundLength(Engine& e, int32_t sound);
// Loads the talkie line at `offset` of `size` bytes into sound glob 1 and queues it.
void PlayTalkieLine(Engine& e, int32_t offset, int32_t size);
// Loads the talkie line kept in the file `name` and queues it.
void PlayTalkieFile(Engine& e, const char* name);
// 1 while a talkie line is queued or plays.
int32_t IsTalkiePlaying(Engine& e);
void StopTalkie(Engine& e);
// Closes the music, own-file and talkie handles (shut-down).
void CloseVoiceFiles(Engine& e);

}  // namespace qm
