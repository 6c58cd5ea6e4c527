// Music spooling: long sounds are streamed from a file while they play.
// A spooled channel owns a ring of SPOOL_CHUNK_COUNT chunks of 64 KB (the
// "spool buffer" glob numbered channel + 1); the mixer reads the ring as it
// mixes, and the reader here keeps it filled ahead of the play position in
// three tiers: an immediate read when less than 16 KB is loaded ahead, a
// prime of the drive when less than 48 KB is, and reads of the primed range
// within the idle time the frame loop gives.
//
// Every read seeks to its own place in the file first, so that two spooled
// sounds may share a file handle (the music file) and each reads its own
// samples. No read overwrites ring data that has not been played.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

inline constexpr int32_t kSpoolChunkSize = 65536;              // SPOOL_CHUNK_SIZE
inline constexpr int32_t kSpoolStartLoadPosition = 16384;      // read at once below this much ahead
inline constexpr int32_t kSpoolCriticalLoadPosition = 49152;   // prime the drive below this much ahead
inline constexpr int32_t kMinSpoolChunks = 2;
inline constexpr int32_t kMaxSpoolChunks = 16;

// SPOOL_BUFFER_SIZE: the ring's size in bytes.
int32_t SpoolBufferSize(const Engine& e);

// Starts channel `ch` streaming `length` samples from the handle's current
// position. 1 started; 0 when the channel is invalid, there is no device or
// the ring cannot be had.
int32_t StartSpoolingChannel(Engine& e, int32_t ch, int32_t handle, int32_t length, int32_t frequency,
                             int32_t volume, int32_t callbackId, int32_t flags);
// Immediate reads, primes and (with a budget) reads of primed ranges. 1 when
// anything was read or primed.
int32_t SpoolMusic(Engine& e, int32_t budgetMs);
// Fills every spooled ring as far as it can take without touching unplayed
// data. 1 when a spooled channel was handled.
int32_t FillSpoolBuffers(Engine& e);
// Before long blocking work: the output queue filled as far as the loaded music allows.
void PrequeueBeforeLoad(Engine& e);

}  // namespace qm
