// The script disassembler: code back into the assembler's language, so that
// assembling the text gives the same bytes again. Opcodes, sub-opcodes and
// operand kinds come from script/opcodes.h. Takes outside data: nothing is
// read past the code, and bytes that are no instruction become `.byte` data.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qm {

// The text of `code`, one instruction a line with its offset in a comment.
// Jump targets get labels ("L001a:"); a jump into the middle of an
// instruction keeps its numeric offset; a jump that leaves the code, and
// everything from an illegal opcode, an opcode that is not built yet or an
// instruction cut by the end of the code onwards, is printed as `.byte` data.
std::string Disassemble(std::span<const uint8_t> code);

// Where the code is in one whole block of a kind that holds code.
struct CodeBlock {
  uint32_t id = 0;       // ID_SCRP, ID_ENCD, ID_EXCD or ID_LSCR
  int32_t number = -1;   // a local script's number (its first payload byte), else -1
  size_t start = 0;      // offset of the code in the block
  std::span<const uint8_t> code;
};

// The code of `block`: the payload of "SCRP" (a global script), "ENCD" and
// "EXCD" (a room's entry and exit code), and the payload after the script
// number byte of "LSCR" (a room-local script). Throws PackError when the
// bytes are not one whole block of these kinds.
CodeBlock CodeOfBlock(std::span<const uint8_t> block);

}  // namespace qm
