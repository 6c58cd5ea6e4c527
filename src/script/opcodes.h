// The opcode map: one row per opcode number with its name (the assembler's
// mnemonic), the operands that follow it in the code stream, and its
// handler. The interpreter, the assembler and the disassembler all read it.
//
// Code operand letters:
//   b  byte (0..255)          w  signed word         d  signed dword
//   v  variable number (u16)  s  zero-terminated string
//   j  signed word, a jump offset counted from the byte after it
//   o  a sub-opcode byte; the operands after it are those of the matching
//      sub-opcode row, or `subDefault` for a value with no row
#pragma once

#include <cstdint>
#include <string_view>

namespace qm {

struct Engine;

using OpHandler = void (*)(Engine&);

struct SubOpInfo {
  uint8_t value;
  const char* name;
  const char* code;
};

struct OpcodeInfo {
  uint8_t number = 0;
  const char* name = nullptr;  // null: an illegal opcode number
  const char* code = nullptr;  // the operand kinds; null only for illegal numbers
  OpHandler handler = nullptr;
  const SubOpInfo* subs = nullptr;
  uint8_t subCount = 0;
  const char* subDefault = "";
};

// The row of an opcode number (every number has one; illegal numbers have no name).
const OpcodeInfo& OpcodeFor(uint8_t number);
// The row with that name, or null.
const OpcodeInfo* OpcodeByName(std::string_view name);
// The sub-opcode row of `op` for `value`, or null.
const SubOpInfo* SubOpcodeFor(const OpcodeInfo& op, uint8_t value);
// The code operands that follow the sub-opcode `value` of `op`.
const char* SubOpcodeOperands(const OpcodeInfo& op, uint8_t value);

}  // namespace qm
