// The script disassembler: code back into the assembler's language, so that
// assembling the text gives the same bytes again. Opcodes, sub-opcodes and
// operand kinds come from script/opcodes.h. Takes outside data: nothing is
// read past the code, and bytes that are no instruction become `.byte` data.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qm {

// The text of `code`, one instruction a line with its offset in a comment.
// Jump targets get labels ("L001a:"); a jump into the middle of an
// instruction keeps its numeric offset; a jump that leaves the code is
// printed as `.byte` data, and so is everything from an illegal opcode or an
// instruction cut by the end of the code
// up to the next target of a jump read before it, where instructions go on.
// With `showStack` the comment also names what each instruction takes from
// the stack and pushes back: "; 0004 (actor, x, y -> moving)".
// With `sourceOf` the comment also names the source line that an
// instruction at a code offset came from ("boot.asm:12"), where it changes.
std::string Disassemble(std::span<const uint8_t> code, bool showStack = false,
                        const std::function<std::string(size_t)>& sourceOf = {});

// The highest global variable (0..4095) that an instruction of `code` names,
// as the disassembler reads it; -1 for none. `at` gets the instruction's offset.
int HighestGlobalVariable(std::span<const uint8_t> code, size_t* at = nullptr);

// The variable operands of the instructions of `code`, as the disassembler
// reads it: each operand's offset in the code (its two bytes) and the
// variable's number.
std::vector<std::pair<size_t, int>> VariableOperands(std::span<const uint8_t> code);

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

// One piece of code a room holds.
struct RoomCode {
  enum Kind { kEntry, kExit, kLocal, kVerb } kind = kEntry;
  int32_t number = -1;  // the local script's or the object's number
  int32_t verb = -1;    // a verb's number
  size_t start = 0;     // offset of the code in the room block
  size_t block = 0;     // a verb's: offset of its object's "OBCD" in the room block
  std::span<const uint8_t> code;
};

// "entry code", "local script 200", "object 3 verb 1".
std::string RoomCodeName(const RoomCode& c);

// The code in one whole "RMDA" block, in block order: its exit and entry
// code, each local script and the code of each verb of each object (a
// verb's code runs to the next verb's code in the table, or to the end of
// "VERB"). Throws PackError when the bytes are not one whole room block or
// a block in it is cut or lies outside it. Takes outside data: nothing is
// read past the block.
std::vector<RoomCode> CodeOfRoom(std::span<const uint8_t> room);

}  // namespace qm
