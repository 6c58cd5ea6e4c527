// Costumes: the "AKOS" glob's blocks, and the animation of an actor's 16
// limbs through the costume's chores, sequences and token streams.
//
// A costume is outside data. Every offset, count, table index and token read
// here is checked against the block it lies in; a violation is a fatal error
// saying "costume" with the costume's number and naming the block. A token
// stream that reaches neither a cel nor an end within kMaxTokensPerStep
// tokens is stopped the same way.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

struct Engine;

inline constexpr int32_t kMaxTokensPerStep = 1000;
inline constexpr int32_t kChores = 64;
// The chore that only turns an actor to a new facing.
inline constexpr int32_t kTurnChore = 62;

// One child block of the costume: its payload and size (null when absent).
struct CostumePart {
  const uint8_t* p = nullptr;
  int32_t size = 0;
  uint32_t id = 0;
  explicit operator bool() const { return p != nullptr; }  // a missing block keeps its id for messages
};

// A costume's blocks, found in its glob. The pointers are valid until the
// next call that may allocate a glob; open the costume again after one.
struct Costume {
  int32_t number = 0;
  const uint8_t* akos = nullptr;  // the whole "AKOS" block
  CostumePart akhd, akpl, akch, aksq, akst, aksf, akfo, akof, akci, akcd, akct;
  const uint8_t* akplBlock = nullptr;  // "AKPL" with its header, as the palette code takes it
  const uint8_t* akaxBlock = nullptr;  // "AKAX" with its header, null when absent
  int32_t flags = 0;
  int32_t sequences = 0;
  int32_t codec = 0;
};

// Loads costume `number` when needed and finds its blocks. "AKHD", "AKPL",
// "AKCH" and "AKSQ" must be present.
Costume OpenCostume(Engine& e, int32_t number);

// Checked reads inside one block of a costume.
uint32_t CostumeU8(Engine& e, const Costume& c, const CostumePart& part, int64_t at);
uint32_t CostumeU16(Engine& e, const Costume& c, const CostumePart& part, int64_t at);
int32_t CostumeS16(Engine& e, const Costume& c, const CostumePart& part, int64_t at);
uint32_t CostumeU32(Engine& e, const Costume& c, const CostumePart& part, int64_t at);
// Fails unless bytes at..at+count-1 lie inside the block.
void CostumeNeed(Engine& e, const Costume& c, const CostumePart& part, int64_t at, int64_t count);
// The fatal error for costume data: "costume N: <what> (<block> block)".
[[noreturn]] void CostumeFault(Engine& e, const Costume& c, const CostumePart& part, const std::string& what);

// The item at position p of the token streams: its value and length in bytes.
int32_t StreamItem(Engine& e, const Costume& c, int64_t p, int32_t& length);

void StartAnim(Engine& e, int32_t actor, int32_t chore, int32_t direction);
void SetupSequence(Engine& e, int32_t actor, int32_t sequence, int32_t limbMask);
void ResetAnimation(Engine& e, int32_t actor);
void AnimateActor(Engine& e, int32_t actor);
// One limb's step; 1 when it changed.
int32_t StepLimb(Engine& e, int32_t actor, int32_t limb, const Costume& c);

}  // namespace qm
