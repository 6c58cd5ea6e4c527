// The script assembler: text with one instruction a line (the opcode's name
// from the opcode map, then its code operands), labels, variable names,
// string literals and raw bytes, turned into script code. docs/assembly.md
// describes the language. Every opcode, sub-opcode and operand kind comes
// from script/opcodes.h.
//
//   Bytes code = Assemble("loop:\n  inc-var g100\n  jump loop\n", "loop.asm");
//   Bytes block = ScriptBlock(code);   // "SCRP" + size + code
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "packer/block_writer.h"
#include "packer/voice_files.h"

namespace qm {

// What the code uses that the game's maxima must allow.
struct AssemblyInfo {
  int highestGlobal = -1;      // the highest global variable an instruction names, -1 for none
  int highestGlobalLine = 0;   // the line that names it first
  // Given by the caller: the game's named talkie lines. An instruction whose
  // last operand is a string may end in `line=NAME`: the string then starts
  // with the token that speaks that line (packer/voice_files.h).
  const TalkieIndex* talkie = nullptr;
  // Filled by the assembler: the code offset of each line's first byte and
  // the line's number, in code order (lines that make no bytes are left out).
  std::vector<std::pair<uint32_t, int>> lines;
};

// Assembles `source`; `name` starts every message ("boot.asm:12: ..."). Throws
// PackError whose text is every error found, one "name:line: message" a line.
// A byte-order mark at the start is skipped.
Bytes Assemble(std::string_view source, const std::string& name, AssemblyInfo* info = nullptr);

// Reads and assembles a file; messages name it as given.
Bytes AssembleFile(const std::filesystem::path& path, AssemblyInfo* info = nullptr);

// A global script's whole block: "SCRP", its size, the code.
Bytes ScriptBlock(std::span<const uint8_t> code);

}  // namespace qm
