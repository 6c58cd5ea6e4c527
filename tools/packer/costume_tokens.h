// The costume animation tokens in words: one row per token gives its byte
// layout and the text that the packer reads (docs/quillkit.md, Costumes)
// and `quillkit dump` prints. Token bytes are stored high byte first; the
// operands after them are little-endian.
#pragma once

#include <cstdint>
#include <span>

namespace qm {

// One operand of a token: its letter in the text, its offset from the
// token's first byte, its width in bytes and whether it is signed. 't' is a
// jump target (a stream position, written as a label); 'n', 'a', 'b' and 'i'
// are actor variables (0..26), 's' a sound entry (0..31), 'c' a chore (0..63).
struct TokenOperand {
  char name = 0;
  uint8_t offset = 0;
  uint8_t width = 0;
  bool isSigned = false;
};

enum class TokenLayout : uint8_t {
  Fixed,        // `length` bytes
  LengthByte,   // the byte at 2 is the length
  Frame,        // 0xC020: count at 2, entries from 3
  MovedFrame,   // 0xC025: move x at 2, move y at 4, count at 6, entries from 7
  RandomJump,   // 0xC0A6/0xC0A7: length at 2, count at 3, fixed target at 4, targets from 6
};

struct TokenInfo {
  uint16_t token;
  TokenLayout layout;
  uint8_t length;  // for Fixed and LengthByte (the length written)
  // The words: literal words, and {x} for operand x. Empty for tokens the
  // packer does not write (the dump names them by number).
  const char* text;
  TokenOperand operands[3];
};

std::span<const TokenInfo> CostumeTokens();
const TokenInfo* CostumeTokenInfo(uint16_t token);

inline constexpr uint16_t kTokenFirst = 0xC000;
inline constexpr uint16_t kTokenEmpty = 0xC001;
inline constexpr uint16_t kTokenFrame = 0xC020;
inline constexpr uint16_t kTokenMovedFrame = 0xC025;
inline constexpr uint16_t kTokenGoto = 0xC030;
inline constexpr uint16_t kTokenOffset = 0xC087;
inline constexpr uint16_t kTokenFrameGoto = 0xC088;
inline constexpr uint16_t kTokenAux = 0xC08E;
inline constexpr uint16_t kTokenRandomSilent = 0xC0A6;
inline constexpr uint16_t kTokenRandomTalking = 0xC0A7;
// Cel items: below 128 one byte; else two bytes 0x8000 | cel, cel below 4096.
inline constexpr int kMaxCels = 4096;

}  // namespace qm

namespace qm {

// The values an operand may take in the text.
inline void OperandRange(const TokenOperand& o, int32_t& lo, int32_t& hi) {
  switch (o.name) {
    case 'n': case 'a': case 'b': case 'i': lo = 0; hi = 26; return;
    case 's': lo = 0; hi = 31; return;
    case 'c': lo = 0; hi = 63; return;
    default: break;
  }
  if (o.width == 1) {
    lo = 0;
    hi = 255;
  } else if (o.isSigned) {
    lo = -32768;
    hi = 32767;
  } else {
    lo = 0;
    hi = 65535;
  }
}

}  // namespace qm
