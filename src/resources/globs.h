// The glob manager: resources by type and number, their disk places, heap
// addresses, ages and protections, loading on first use and purging by age
// when memory runs short.
#pragma once

#include <cstdint>

#include "resources/index_format.h"
#include "resources/globs_state.h"

namespace qm {

struct Engine;

inline constexpr int32_t kMaxGlobSize = 4000000;

// TimeStamp[] bits
inline constexpr uint8_t kGlobLockedBit = 0x80;
inline constexpr uint8_t kGlobAgeMask = 0x7F;
// Status[] bits
inline constexpr uint8_t kGlobStuckBit = 0x01;
inline constexpr uint8_t kGlobCleanBit = 0x08;
inline constexpr uint8_t kGlobModifiedBit = 0x10;

void RegisterGlobType(Engine& e, int32_t type, uint32_t id, int32_t count, const char* name, bool fileBacked,
                      bool keepWhileInUse);
// Registers every type of the type table with counts from the maxima.
void RegisterGlobTypes(Engine& e, const int32_t (&maxima)[kMaxCount]);

uint8_t* AllocateGlob(Engine& e, int32_t type, int32_t n, int32_t size);
uint8_t* GetGlobAddr(Engine& e, int32_t type, int32_t n);
uint8_t* GetRawGlobAddr(Engine& e, int32_t type, int32_t n);
// GetGlobAddr's common case for a glob that is in memory and needs nothing
// else (no heap check, redirect or loading from a data file): its address,
// marked used as GetGlobAddr marks it, and its size in `size`. Null, with
// nothing marked, when GetGlobAddr has more to do (or would fail).
uint8_t* GetResidentGlobAddr(Engine& e, int32_t type, int32_t n, int32_t& size);
int32_t GetGlobHeapSize(Engine& e, int32_t type, int32_t n);
int32_t GetGlobSize(Engine& e, int32_t type, int32_t n);
int32_t IsGlobInUse(Engine& e, int32_t type, int32_t n);
void NukeGlob(Engine& e, int32_t type, int32_t n);
uint8_t* AllocateRedirectGlob(Engine& e, int32_t type, int32_t n, int32_t size, uint8_t* address);
int32_t GetGlobDisk(Engine& e, int32_t type, int32_t n);
uint8_t* StickGlobPair(Engine& e, int32_t t1, int32_t n1, int32_t t2, int32_t n2);
void UnstickGlobPair(Engine& e, int32_t t1, int32_t n1, int32_t t2, int32_t n2);
void AgeAllGlobs(Engine& e);
void PurgeUnusedGlobs(Engine& e);
void ResetMemoryGlobs(Engine& e);
int32_t PurgeGlobsByAge(Engine& e, int32_t threshold);
void PurgeGlobsByScore(Engine& e, int32_t needed);
int32_t GlobPurgeScore(Engine& e, int32_t type, int32_t n);
// Checks type and number with the operation's label; fatal when outside.
void CheckGlob(Engine& e, const char* label, int32_t type, int32_t n);
int32_t GlobCount(Engine& e, int32_t type);
const char* GlobTypeName(Engine& e, int32_t type);

void GLOBLOCKED(Engine& e, int32_t type, int32_t n);
void GLOBUNLOCKED(Engine& e, int32_t type, int32_t n);
int32_t ISGLOBLOCKED(Engine& e, int32_t type, int32_t n);
void GLOBSTUCK(Engine& e, int32_t type, int32_t n);
void GLOBUNSTUCK(Engine& e, int32_t type, int32_t n);
int32_t ISGLOBSTUCK(Engine& e, int32_t type, int32_t n);
void GLOBMODIFIED(Engine& e, int32_t type, int32_t n);
void GLOBUNMODIFIED(Engine& e, int32_t type, int32_t n);
int32_t ISGLOBMODIFIED(Engine& e, int32_t type, int32_t n);
void GLOBCLEAN(Engine& e, int32_t type, int32_t n);
int32_t ISGLOBCLEAN(Engine& e, int32_t type, int32_t n);
void GLOBDIRTY(Engine& e, int32_t type, int32_t n);
void GLOBTIME(Engine& e, int32_t type, int32_t n, int32_t age);

// Keeps a glob stuck (never purged) for the length of a scope; fetch its
// address again after any call that may allocate, since the heap still moves it.
class StuckGlob {
 public:
  StuckGlob(Engine& e, int32_t type, int32_t n) : e_(e), type_(type), n_(n) { GLOBSTUCK(e_, type_, n_); }
  ~StuckGlob() { GLOBUNSTUCK(e_, type_, n_); }
  StuckGlob(const StuckGlob&) = delete;
  StuckGlob& operator=(const StuckGlob&) = delete;

 private:
  Engine& e_;
  int32_t type_, n_;
};

}  // namespace qm
