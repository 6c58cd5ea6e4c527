// The opcode map: one row per opcode number with its name (the assembler's
// mnemonic), the operands that follow it in the code stream, its handler, and
// what it does to the operand stack. The interpreter, the assembler, the
// disassembler and the instruction reference all read it.
//
// Code operand letters:
//   b  byte (0..255)          w  signed word         d  signed dword
//   v  variable number (u16)  s  zero-terminated string
//   j  signed word, a jump offset counted from the byte after it
//   o  a sub-opcode byte; the operands after it are those of the matching
//      sub-opcode row, or `subDefault` for a value with no row
//
// Stack inputs (`inputs`) are names separated by spaces, in push order (the
// handler pops them last-pushed-first):
//   name      a number
//   name$     a string: -1 for the newest string of the string stack (what
//             push-string leaves there), or the handle of a string array
//   name[N]   a counted list: the items, first item pushed first, then their
//             count; at most N items (name[] has no fixed limit)
// An opcode with sub-opcodes pops its own `inputs` and then those of the
// sub-opcode row, so the whole push order is the opcode's inputs followed by
// the row's. `result` names the value pushed back, empty when none; a row's
// result stands in for the opcode's.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qm {

struct Engine;

using OpHandler = void (*)(Engine&);

struct SubOpInfo {
  uint8_t value;
  const char* name;
  const char* code;
  const char* inputs = "";
  const char* result = "";
  const char* meaning = "";
};

// The families of instructions, in the order the reference lists them.
enum class OpGroup : uint8_t {
  kStack,
  kArithmetic,
  kLists,
  kJumps,
  kScripts,
  kWaiting,
  kArrays,
  kStrings,
  kActors,
  kObjects,
  kRooms,
  kBoxes,
  kCursor,
  kText,
  kDrawing,
  kImages,
  kSound,
  kResources,
  kFiles,
  kSettings,
  kSystem,
  kIgnored,
  kCount
};

struct OpcodeInfo {
  uint8_t number = 0;
  const char* name = nullptr;  // null: an illegal opcode number
  const char* code = nullptr;  // the operand kinds; null only for illegal numbers
  OpHandler handler = nullptr;
  const SubOpInfo* subs = nullptr;
  uint8_t subCount = 0;
  const char* subDefault = "";
  OpGroup group = OpGroup::kStack;
  const char* inputs = "";
  const char* result = "";
  const char* meaning = "";
  const char* subOther = "";  // what a sub-opcode value without a row does
};

// The row of an opcode number (every number has one; illegal numbers have no name).
const OpcodeInfo& OpcodeFor(uint8_t number);
// The row with that name, or null.
const OpcodeInfo* OpcodeByName(std::string_view name);
// The sub-opcode row of `op` for `value`, or null.
const SubOpInfo* SubOpcodeFor(const OpcodeInfo& op, uint8_t value);
// The code operands that follow the sub-opcode `value` of `op`.
const char* SubOpcodeOperands(const OpcodeInfo& op, uint8_t value);

// The opcodes the interpreter runs inline, named by their handlers; it finds
// them in the map by handler, so the map stays the one place that numbers them.
#define QM_INLINE_OPCODES(X)                                                                                \
  X(PushByte) X(PushWord) X(PushDword) X(PushVar) X(WriteVar) X(IncVar) X(DecVar) X(Dup) X(Pop) X(Not) X(Eq) \
  X(Ne) X(Gt) X(Lt) X(Le) X(Ge) X(Add) X(Sub) X(Mul) X(And) X(Or) X(BitAnd) X(BitOr) X(Jump) X(JumpIf)      \
  X(JumpUnless) X(ReadArray) X(WriteArray)

enum class InlineOp : uint8_t {
  kHandler,  // run through the handler
#define QM_INLINE_OP_ENUM(name) k##name,
  QM_INLINE_OPCODES(QM_INLINE_OP_ENUM)
#undef QM_INLINE_OP_ENUM
};

// The map as the interpreter dispatches it: each number's handler, inline
// form, and for an inline form its length in the code (opcode and operands).
inline constexpr int kLongestInlineOp = 5;  // an opcode and a dword
struct OpcodeDispatch {
  OpHandler handler[256];
  InlineOp inlineOp[256];
  uint8_t inlineLength[256];
};
const OpcodeDispatch& OpcodeDispatchTable();

// The title of a family of instructions.
const char* OpGroupTitle(OpGroup group);

enum class StackInputKind : uint8_t { kNumber, kString, kList };

struct StackInput {
  std::string_view name;
  StackInputKind kind = StackInputKind::kNumber;
  int32_t capacity = -1;  // of a list; -1 when it has no fixed limit
};

// The stack inputs written in `inputs` (the notation above), in push order.
std::vector<StackInput> ParseStackInputs(const char* inputs);
// Every stack input of `op` with the sub-opcode `value` (ignored for an
// opcode without sub-opcodes), in push order.
std::vector<StackInput> StackInputsOf(const OpcodeInfo& op, uint8_t value = 0);
// The name of the value that `op` with the sub-opcode `value` pushes, "" when none.
const char* StackResultOf(const OpcodeInfo& op, uint8_t value = 0);

}  // namespace qm
