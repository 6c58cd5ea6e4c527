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

#include "packer/block_writer.h"

namespace qm {

// Assembles `source`; `name` starts every message ("boot.asm:12: ..."). Throws
// PackError whose text is every error found, one "name:line: message" a line.
Bytes Assemble(std::string_view source, const std::string& name);

// Reads and assembles a file; messages name it as given.
Bytes AssembleFile(const std::filesystem::path& path);

// A global script's whole block: "SCRP", its size, the code.
Bytes ScriptBlock(std::span<const uint8_t> code);

}  // namespace qm
