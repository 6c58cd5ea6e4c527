/*
 * Runs bytecode scripts stored in resource globs. A fixed table of slots records each script's
 * number, kind, resume offset and status; RunScripts resumes each running slot once per pass
 * through InstructionLoop, which fetches opcodes and calls their handlers until the slot yields,
 * ends or is stopped. A small set of opcodes runs in RunInline with pc, sp and the instruction
 * count held in locals, and any uncommon case there is handed to the opcode's handler untouched. A
 * script started from inside another goes through RunScriptNested, which saves the caller on a
 * nest stack and afterwards resumes it only if it is still alive and unfrozen. The operand and
 * string stacks, the sentence stack, freezing, and the cutscene stack with its override resume
 * points are kept here as well.
 */
#include "script/interpreter.h"

#include <algorithm>
#include <cstring>

#include "core/engine.h"
#include "core/int32.h"
#include "resources/globs.h"
#include "script/arrays.h"
#include "script/opcodes.h"
#include "room/objects.h"
#include "room/room.h"

namespace qm {

namespace {

// Indexes the slots directly, so callers make sure currentSlot is not kNoSlot first.
ScriptSlot& Current(Engine& e) { return e.script.slots[e.script.currentSlot]; }

// The heap moved the running glob: keep pc's offset, fetch the base again.
void Relocate(Engine& e, int32_t context) {
  // ctx lives until the function returns, so GetScriptBase runs with this context set; pc is an
  // offset and stays valid across the move.
  ErrorContext ctx(e, context);
  GetScriptBase(e);
}


// ReportError does not return (FindFreeSlot relies on that too). runStart comes from
// BeginScriptRun, so the count is the number of instructions in this run.
[[noreturn]] void InstructionLimitReached(Engine& e) {
  ReportError(e, "Script ran %ld instructions without yielding", e.script.instructions - e.script.runStart);
}

// The engine hands the processor to a script: with a yield limit, the count starts again.
void BeginScriptRun(ScriptState& s) {
  // A limit of zero or less leaves instructionLimit as it is. Otherwise, for example, instructions
  // 1000 and yieldLimit 500 give a limit of 1500, which the 500th instruction of the run reaches,
  // since the checks test for equality.
  if (s.yieldLimit <= 0) return;
  s.runStart = s.instructions;
  s.instructionLimit = s.instructions + s.yieldLimit;
}

#if defined(__GNUC__)
// Compilers that define __GNUC__ (clang does too) dispatch through a table of label addresses; all
// others use the switch at by_switch.
#define QM_LABELS_AS_VALUES 1
#endif

// The registers of the inline loop back in the state, as the instruction
// `op` just fetched (pc past its opcode) would find them on the checked path.
inline void HandOver(ScriptState& s, uint8_t op, int32_t pc, int32_t sp, int64_t count) {
  // The opcode sits one byte before pc, where InstructionLoop would have stored opPc before its
  // fetch; count already includes this instruction, just as on the checked path.
  s.opPc = pc - 1;
  s.opSp = sp;
  s.opcode = op;
  s.pc = pc;
  s.sp = sp;
  s.instructions = count;
}

// Runs the instruction whose opcode `op` was just fetched with the checked
// path's bookkeeping done (its operands lie inside the code), and the ones
// after it, until one runs through its handler. Inline forms neither
// allocate nor leave the slot, so the code cannot move under them: pc, sp
// and the count live in registers, and only the bounds of the code need a
// check (every operand of an opcode at or before `lastInlinePc` is inside
// it; past it, the opcode's own length is checked, and an instruction that
// does not fit returns to the checked path, which reports it). An inline form
// whose case is not the common one (a stack at its limit, a variable of
// another kind, a jump outside the code, an array not at hand) hands the
// instruction, untouched, to its handler.
#if defined(__GNUC__) && !defined(__clang__)
// Each inline form keeps its own dispatch: merged tails would share one indirect jump.
__attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
void RunInline(Engine& e, const OpcodeDispatch& d, uint8_t op) {
  ScriptState& s = e.script;
  // Read once: no inline form can move the glob, and the first handler call ends this function.
  const uint8_t* const code = s.base;
  const int32_t codeSize = s.codeSize;
  // An opcode at or before this offset has all of its operands inside the code as long as no
  // inline form is longer than kLongestInlineOp, so only later opcodes need their length checked.
  const int32_t lastInlinePc = codeSize - kLongestInlineOp;
  int32_t pc = s.pc;
  int32_t sp = s.sp;
  int32_t* const stack = s.stack;
  int32_t* const globals = e.vars.globals;
  // The cap at 0x1000 keeps global numbers below the 0x4000 range used for locals. A null or empty
  // global table gives 0, so every global access goes to the handler.
  const uint32_t globalCount =
      globals && e.vars.globalCount > 0 ? std::min<uint32_t>(static_cast<uint32_t>(e.vars.globalCount), 0x1000) : 0;
  // Null when currentSlot is out of range; locals then go to the handler.
  int32_t* const locals =
      s.currentSlot >= 0 && s.currentSlot < kScriptSlots ? s.slots[s.currentSlot].locals : nullptr;
  int64_t count = s.instructions;
  const int64_t limit = s.instructionLimit;

  // The variable a number names when it is a global or a local; null for any other.
  auto variable = [&](uint32_t number) -> int32_t* {
    // For example, 0x4003 names locals[3] when kLocalCount is above 3. 0x8003 has its top two bits
    // 10, not 01, so it gives null.
    if (number < globalCount) return globals + number;
    if ((number & 0xC000) == 0x4000 && (number & 0x0FFF) < static_cast<uint32_t>(kLocalCount) && locals)
      return locals + (number & 0x0FFF);
    return nullptr;
  };
  // Reads a little-endian 16-bit operand. memcpy avoids an unaligned load, and big-endian hosts
  // swap the bytes, so bytes 0x34 0x12 give 0x1234 on either kind of host.
  auto word = [&](int32_t at) -> uint32_t {
    uint16_t v;
    std::memcpy(&v, code + at, 2);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = static_cast<uint16_t>(v << 8 | v >> 8);
#endif
    return v;
  };

#if QM_LABELS_AS_VALUES
#define QM_INLINE_LABEL(name) &&op_##name,
  // The table is indexed by the InlineOp value. Index 0 is via_handler, so kHandler must be 0 and
  // the other kinds must follow the order of QM_INLINE_OPCODES.
  static const void* const kTargets[] = {&&via_handler, QM_INLINE_OPCODES(QM_INLINE_LABEL)};
#undef QM_INLINE_LABEL
#define QM_GO(kind) goto* kTargets[static_cast<uint8_t>(kind)]
#else
  // Carries the chosen form to by_switch, which jumps to its label.
  InlineOp kindToRun = InlineOp::kHandler;
#define QM_GO(kind)      \
  do {                   \
    kindToRun = (kind);  \
    goto by_switch;      \
  } while (0)
#endif
// The next instruction, fetched and dispatched at the end of each inline
// form (one indirect jump per form predicts better than a shared one).
#define QM_DISPATCH_NEXT                                                                                  \
  do {                                                                                                    \
    if (pc > lastInlinePc && (pc >= codeSize || pc + d.inlineLength[code[pc]] > codeSize)) goto leave; \
    op = code[pc++];                                                                                      \
    if (++count == limit) goto limit_reached;                                                             \
    QM_GO(d.inlineOp[op]);                                                                                \
  } while (0)
#if QM_LABELS_AS_VALUES
// With labels, each form ends in its own copy of the dispatch; the switch build shares a single
// copy at next.
#define QM_NEXT QM_DISPATCH_NEXT
#else
#define QM_NEXT goto next
#endif
// b is the top item and a the one below it, and the result replaces a: Sub on [7, 3] leaves [4].
// With fewer than two items the instruction goes to the handler with nothing popped.
#define QM_BINARY(name, expr)                  \
  op_##name : {                                \
    if (sp < 2) goto via_handler;              \
    const int32_t a = stack[sp - 2];           \
    const int32_t b = stack[sp - 1];           \
    stack[sp - 2] = (expr);                    \
    --sp;                                      \
    QM_NEXT;                                   \
  }

  // InstructionLoop has already counted this first instruction and checked that it fits.
  QM_GO(d.inlineOp[op]);

#if !QM_LABELS_AS_VALUES
next:
  QM_DISPATCH_NEXT;
#endif

op_PushByte:
  if (sp >= kOperandStack) goto via_handler;
  // The byte is pushed unsigned, so 0xFF pushes 255.
  stack[sp++] = code[pc];
  pc += 1;
  QM_NEXT;
op_PushWord:
  if (sp >= kOperandStack) goto via_handler;
  // The word is sign-extended, so 0xFFFF pushes -1.
  stack[sp++] = static_cast<int16_t>(word(pc));
  pc += 2;
  QM_NEXT;
op_PushDword:
  if (sp >= kOperandStack) goto via_handler;
  // The low word comes first: bytes 01 00 02 00 push 0x00020001.
  stack[sp++] = static_cast<int32_t>(word(pc) | (word(pc + 2) << 16));
  pc += 4;
  QM_NEXT;
op_PushVar: {
  const int32_t* v = variable(word(pc));
  // If either check fails, pc still points at the operand, as the handler expects.
  if (!v || sp >= kOperandStack) goto via_handler;
  stack[sp++] = *v;
  pc += 2;
  QM_NEXT;
}
op_WriteVar: {
  int32_t* v = variable(word(pc));
  if (!v || sp < 1) goto via_handler;
  *v = stack[--sp];
  pc += 2;
  QM_NEXT;
}
op_IncVar: {
  int32_t* v = variable(word(pc));
  // A number that is neither a reachable global nor a local goes to the handler. Otherwise the
  // step is done in unsigned arithmetic, so 0x7FFFFFFF wraps to INT32_MIN without signed overflow;
  // DecVar wraps the same way.
  if (!v) goto via_handler;
  *v = static_cast<int32_t>(static_cast<uint32_t>(*v) + 1u);
  pc += 2;
  QM_NEXT;
}
op_DecVar: {
  int32_t* v = variable(word(pc));
  if (!v) goto via_handler;
  *v = static_cast<int32_t>(static_cast<uint32_t>(*v) - 1u);
  pc += 2;
  QM_NEXT;
}
op_Dup:
  // Needs one item to copy and room for one more.
  if (sp < 1 || sp >= kOperandStack) goto via_handler;
  stack[sp] = stack[sp - 1];
  ++sp;
  QM_NEXT;
op_Pop:
  if (sp < 1) goto via_handler;
  --sp;
  QM_NEXT;
op_Not:
  if (sp < 1) goto via_handler;
  stack[sp - 1] = stack[sp - 1] == 0 ? 1 : 0;
  QM_NEXT;
  // Comparisons, And and Or push 1 or 0. Add and Sub wrap through unsigned arithmetic. Mul forms
  // the product in 64 bits before WrapToInt32 narrows it, so 65536 * 65536 never overflows an
  // int32 first.
  QM_BINARY(Eq, a == b ? 1 : 0)
  QM_BINARY(Ne, a != b ? 1 : 0)
  QM_BINARY(Gt, a > b ? 1 : 0)
  QM_BINARY(Lt, a < b ? 1 : 0)
  QM_BINARY(Le, a <= b ? 1 : 0)
  QM_BINARY(Ge, a >= b ? 1 : 0)
  QM_BINARY(Add, static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)))
  QM_BINARY(Sub, static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)))
  QM_BINARY(Mul, WrapToInt32(static_cast<int64_t>(a) * b))
  QM_BINARY(And, a && b ? 1 : 0)
  QM_BINARY(Or, a || b ? 1 : 0)
  QM_BINARY(BitAnd, a & b)
  QM_BINARY(BitOr, a | b)
op_Jump: {
  // The offset counts from the end of the 2-byte operand: with the operand at pc 10, an offset of
  // -5 lands at 7. A target at codeSize or beyond, or below 0, goes to the handler.
  const int64_t target = static_cast<int64_t>(pc) + 2 + static_cast<int16_t>(word(pc));
  if (target < 0 || target >= codeSize) goto via_handler;
  pc = static_cast<int32_t>(target);
  QM_NEXT;
}
// The condition is popped only after the target is known to be inside the code. The untaken target
// pc + 2 must be inside too, so a conditional jump that ends the code goes to the handler.
#define QM_CONDITIONAL_JUMP(name, when)                                                                 \
  op_##name : {                                                                                        \
    if (sp < 1) goto via_handler;                                                                      \
    const int32_t value = stack[sp - 1];                                                               \
    const int64_t target = (when) ? static_cast<int64_t>(pc) + 2 + static_cast<int16_t>(word(pc)) : pc + 2; \
    if (target < 0 || target >= codeSize) goto via_handler;                                            \
    --sp;                                                                                              \
    pc = static_cast<int32_t>(target);                                                                 \
    QM_NEXT;                                                                                           \
  }
  // Both forms pop the condition whether or not the jump is taken.
  QM_CONDITIONAL_JUMP(JumpIf, value != 0)
  QM_CONDITIONAL_JUMP(JumpUnless, value == 0)
#undef QM_CONDITIONAL_JUMP
op_ReadArray: {
  // The variable holds the array's number, and the element replaces the index on top of the stack.
  // When ReadArrayQuick fails, nothing has been changed, so the handler starts from a clean
  // instruction.
  const int32_t* v = variable(word(pc));
  int32_t value = 0;
  if (!v || sp < 1 || !ReadArrayQuick(e, *v, stack[sp - 1], value)) goto via_handler;
  stack[sp - 1] = value;
  pc += 2;
  QM_NEXT;
}
op_WriteArray: {
  const int32_t* v = variable(word(pc));
  // Two items are popped only after WriteArrayQuick succeeds.
  if (!v || sp < 2 || !WriteArrayQuick(e, *v, stack[sp - 2], stack[sp - 1])) goto via_handler;
  sp -= 2;
  pc += 2;
  QM_NEXT;
}

#if !QM_LABELS_AS_VALUES
// Reached only in the switch build; kHandler breaks out of the switch into limit_reached.
by_switch:
  switch (kindToRun) {
#define QM_INLINE_CASE(name) \
  case InlineOp::k##name:    \
    goto op_##name;
    QM_INLINE_OPCODES(QM_INLINE_CASE)
#undef QM_INLINE_CASE
    case InlineOp::kHandler:
      break;
  }
#endif

// The state is handed over first, so the error sees the instruction as the checked path would.
// InstructionLimitReached does not return, so this never falls into via_handler.
limit_reached:
  HandOver(s, op, pc, sp, count);
  InstructionLimitReached(e);

via_handler:
  // pc is just past the opcode and nothing of the instruction is done yet.
  HandOver(s, op, pc, sp, count);
  // After one handler the function returns: a handler may yield, start a script or move the glob,
  // and any of these would invalidate the cached code pointer, locals and registers.
  d.handler[op](e);
  return;

leave:
  // pc points at an opcode that has not been fetched or counted yet; InstructionLoop's checked
  // path fetches it next.
  s.pc = pc;
  s.sp = sp;
  s.instructions = count;
#undef QM_BINARY
#undef QM_NEXT
#undef QM_DISPATCH_NEXT
#undef QM_GO
}
#undef QM_LABELS_AS_VALUES

void InstructionLoop(Engine& e) {
  ScriptState& s = e.script;
  const OpcodeDispatch& d = OpcodeDispatchTable();
  // Yielding, ending and stopping each set currentSlot to kNoSlot, which ends this turn.
  while (s.currentSlot != kNoSlot) {
    s.opPc = s.pc;
    s.opSp = s.sp;
    const uint8_t op = FetchByte(e);
    s.opcode = op;
    // Marks the slot so RunScripts' pass skips it, including a slot started nested during the
    // pass.
    s.slots[s.currentSlot].didRun = 1;
    if (s.watch) s.watch(e);
    // Counted before dispatch, so RunInline starts with this instruction already included in the
    // count.
    if (++s.instructions == s.instructionLimit) InstructionLimitReached(e);
    // A watched run (the inspector's breakpoints) sees every instruction, so
    // none runs inline past the watch.
    if (!s.watch && d.inlineOp[op] != InlineOp::kHandler && s.pc - 1 + d.inlineLength[op] <= s.codeSize) {
      // The length is measured from the opcode at pc - 1: an opcode at 98 with an inline length of
      // 3 in 100 bytes goes to its handler.
      RunInline(e, d, op);
    } else {
      d.handler[op](e);
    }
  }
}

void SetupSlot(Engine& e, int32_t slot, int32_t number, int32_t offset, int32_t where, int32_t freezeResistant,
               int32_t recursive, const int32_t* args) {
  ScriptSlot& s = e.script.slots[slot];
  s.number = number;
  s.offset = offset;
  s.status = kSlotRunning;
  s.where = where;
  s.freezeResistant = freezeResistant;
  s.recursive = recursive;
  s.freezeCount = 0;
  s.frameDelay = 0;
  // args must hold kScriptArgs values when given. Only that many locals are set here; the rest
  // keep whatever the slot held.
  for (int i = 0; i < kScriptArgs; ++i) s.locals[i] = args ? args[i] : 0;
}

// Stops every live slot of the given kinds running `number` (StopScript and StopObjectScript).
void StopMatching(Engine& e, int32_t number, bool objects, const char* message) {
  ScriptState& s = e.script;
  auto kindMatches = [&](int32_t where) {
    return objects ? (where == kWhereInventory || where == kWhereRoomObject || where == kWhereFlobject)
                   : (where == kWhereGlobal || where == kWhereLocal);
  };
  // Slot 0 is never searched, as in FindFreeSlot and RunScripts.
  for (int32_t i = 1; i < kScriptSlots; ++i) {
    ScriptSlot& slot = s.slots[i];
    if (slot.number != number || !kindMatches(slot.where) || slot.status == kSlotDead) continue;
    // ReportError does not return, so a matching slot with an open cutscene or override is left
    // running.
    if (slot.cutsceneCount) ReportError(e, message, number);
    slot.number = 0;
    slot.status = kSlotDead;
    FreeSlotArrays(e, i);
    // Stopping the running script ends its turn in InstructionLoop.
    if (s.currentSlot == i) s.currentSlot = kNoSlot;
  }
  // Nest entries for the stopped script are reset, and their slots' arrays freed, so
  // RunScriptNested finds nothing of them to resume.
  for (int32_t k = 0; k < s.nestDepth; ++k) {
    NestEntry& n = s.nest[k];
    if (n.number == number && kindMatches(n.where)) {
      FreeSlotArrays(e, n.slot);
      n = NestEntry{};
    }
  }
}

}  // namespace

// --- the code stream ---

void NeedCodeSlow(Engine& e, int32_t n, int32_t context) {
  // Checked in order: with no script base at all this is an error, a moved glob (the watched
  // address no longer equals base) is fetched again, and then n bytes from pc must fit. With pc
  // 98, n 4 and size 100, 98 > 96 is reported.
  ScriptState& s = e.script;
  if (!s.watched) ReportError(e, "No script is running");
  if (*s.watched != s.base) Relocate(e, context);
  if (s.pc < 0 || s.pc > s.codeSize - n)
    ReportError(e, "Script code runs past its end (offset %d, size %d)", s.pc, s.codeSize);
}

void JumpBy(Engine& e, int32_t offset) {
  ScriptState& s = e.script;
  // The 64-bit sum cannot overflow. A target equal to codeSize is rejected as well.
  const int64_t target = static_cast<int64_t>(s.pc) + offset;
  if (target < 0 || target >= s.codeSize)
    ReportError(e, "Jump to %ld outside the script's code (size %d)", static_cast<int32_t>(target), s.codeSize);
  s.pc = static_cast<int32_t>(target);
}

// --- stacks ---

void StackOverflow(Engine& e) { ReportError(e, "Operand stack overflow"); }
void StackUnderflow(Engine& e) { ReportError(e, "Operand stack underflow"); }

// Pops a count, then that many items, so the deepest item lands at index 0: [.., 5, 6, 7, 3] gives
// {5, 6, 7}. The whole buffer is zeroed first, so entries past n read 0; a negative count or one
// above capacity is an error.
int32_t PopList(Engine& e, int32_t* buffer, int32_t capacity) {
  for (int32_t i = 0; i < capacity; ++i) buffer[i] = 0;
  const int32_t n = Pop(e);
  if (n > capacity || n < 0) ReportError(e, "Too many items in stack list");
  for (int32_t i = n - 1; i >= 0; --i) buffer[i] = Pop(e);
  return n;
}

// Strings sit back to back on the string stack, each ended by a 0. Characters may fill at most
// kStringStack - 1 bytes, and the terminator is checked separately.
void PushCodeString(Engine& e) {
  ScriptState& s = e.script;
  for (;;) {
    const uint8_t c = FetchByte(e);
    if (c == 0) break;
    if (s.strPos >= kStringStack - 1) ReportError(e, "String stack overflow");
    s.strings[s.strPos++] = c;
  }
  if (s.strPos >= kStringStack) ReportError(e, "String stack overflow");
  s.strings[s.strPos++] = 0;
}

void PopString(Engine& e, std::string& out, int32_t capacity) {
  ScriptState& s = e.script;
  out.clear();
  const int32_t v = Pop(e);
  // -1 names the newest string on the string stack; any other value is an array number.
  if (v == -1) {
    // strPos 1 means only the sentinel 0 at index 0 is left.
    if (s.strPos <= 1) ReportError(e, "String stack underflow");
    // The walk stops after the previous string's 0. With strings 0 'a' 'b' 0 and strPos 4, start
    // moves from 3 to 1, the length is 2, and strPos becomes 1.
    int32_t start = s.strPos - 1;  // the terminator of the newest string
    while (start > 0 && s.strings[start - 1] != 0) --start;
    const int32_t length = s.strPos - 1 - start;
    // A stacked string over capacity is an error, while array text is cut to capacity.
    if (length > capacity) ReportError(e, "String too long to pop");
    out.assign(reinterpret_cast<const char*>(s.strings + start), static_cast<size_t>(length));
    s.strPos = start;
    if (s.strPos < 1) s.strPos = 1;
    return;
  }
  // The text comes straight from the array. It is not made the temporary of
  // variable 0: the instruction's own result would free it there, taking a
  // string the script keeps in a variable of its own (a key it reads a
  // setting with, say) from under it.
  std::string text;
  // The string stack is not touched here.
  ArrayText(e, v, text);
  if (static_cast<int32_t>(text.size()) > capacity) text.resize(static_cast<size_t>(capacity));
  out = text;
}

void ResetStacks(Engine& e) {
  ScriptState& s = e.script;
  s.sp = 0;
  // strPos starts at 1 above a 0 at index 0, which stops PopString's backward walk.
  s.strPos = 1;
  s.strings[0] = 0;
}

// Reports the current opcode together with the bad subopcode.
void IllegalSubopcode(Engine& e, int32_t sub) { ReportError(e, "Illegal subopcode %d,%d", e.script.opcode, sub); }

// --- slots ---

int32_t FindFreeSlot(Engine& e) {
  // Returns the first dead slot from 1 upwards; a full table is an error.
  for (int32_t i = 1; i < kScriptSlots; ++i)
    if (e.script.slots[i].status == kSlotDead) return i;
  ReportError(e, "Too many scripts running, %d max", kScriptSlots);
}

void GetScriptBase(Engine& e) {
  ScriptState& s = e.script;
  if (s.currentSlot == kNoSlot) return;
  const ScriptSlot& slot = Current(e);
  int32_t type = 0, number = 0;
  // Global scripts have a glob of their own, and room-object and local scripts use the current
  // room's glob. Inventory and flobject code is located by GetObjectCodeLocation, and a kind it
  // cannot locate falls through to the error, as does any other kind.
  switch (slot.where) {
    case kWhereGlobal:
      type = kGlobScript;
      number = slot.number;
      break;
    case kWhereRoomObject:
    case kWhereLocal:
      type = kGlobRoom;
      number = e.room.roomResource;
      break;
    case kWhereInventory:
    case kWhereFlobject: {
      int32_t offset = 0;
      if (GetObjectCodeLocation(e, slot.number, type, number, offset)) break;
      [[fallthrough]];
    }
    default:
      ReportError(e, "Bad type %d while getting base address (s=%d,n=%d)", slot.where, s.currentSlot, slot.number);
  }
  uint8_t* base = GetGlobAddr(e, type, number);
  if (!base) ReportError(e, "Bad type %d while getting base address (s=%d,n=%d)", slot.where, s.currentSlot, slot.number);
  s.base = base;
  // The heap's address cell for this glob: NeedCodeSlow compares it with base to detect a move.
  s.watched = &e.globs.types[type].addr[number];
  // pc and slot offsets are measured inside this glob.
  s.codeSize = GetGlobHeapSize(e, type, number);
}

void RunScriptNested(Engine& e, int32_t slot) {
  ScriptState& s = e.script;
  // Saves the caller's place before its slot is replaced.
  if (s.currentSlot != kNoSlot) Current(e).offset = s.pc;
  if (s.nestDepth >= kNestDepth) ReportError(e, "Too many nested scripts");
  // A script started by another runs in its caller's turn.
  if (s.currentSlot == kNoSlot && s.nestDepth == 0) BeginScriptRun(s);
  NestEntry& entry = s.nest[s.nestDepth++];
  // A start from outside any script leaves a blank entry.
  if (s.currentSlot == kNoSlot) {
    entry = NestEntry{};
  } else {
    entry.number = Current(e).number;
    entry.where = static_cast<uint8_t>(Current(e).where);
    entry.slot = static_cast<uint8_t>(s.currentSlot);
  }
  s.currentSlot = slot;
  {
    ErrorContext ctx(e, 16);
    GetScriptBase(e);
  }
  // Nested scripts start at the slot's offset set by SetupSlot.
  s.pc = Current(e).offset;
  // The caller's instruction goes on once the nested script yields.
  const int32_t callerOpcode = s.opcode, callerOpPc = s.opPc, callerOpSp = s.opSp;
  InstructionLoop(e);
  s.opcode = callerOpcode;
  s.opPc = callerOpPc;
  s.opSp = callerOpSp;
  // The caller is resumed only if its slot still holds the same script of the same kind, is alive
  // and is unfrozen. Otherwise currentSlot stays kNoSlot and the caller's InstructionLoop ends its
  // turn when the starting handler returns.
  const NestEntry back = s.nest[--s.nestDepth];
  s.currentSlot = kNoSlot;
  if (back.number != kNoCaller && back.slot < kScriptSlots) {
    const ScriptSlot& caller = s.slots[back.slot];
    if (caller.number == back.number && caller.where == back.where && caller.status != kSlotDead &&
        caller.freezeCount == 0) {
      s.currentSlot = back.slot;
      ErrorContext ctx(e, 11);
      GetScriptBase(e);
      s.pc = caller.offset;
    }
  }
}

void RunScripts(Engine& e) {
  ScriptState& s = e.script;
  // Cleared first, so a slot that a nested start has already run this pass is skipped when the
  // loop reaches it.
  for (int32_t i = 1; i < kScriptSlots; ++i) s.slots[i].didRun = 0;
  for (int32_t i = 1; i < kScriptSlots; ++i) {
    if (s.slots[i].status != kSlotRunning || s.slots[i].didRun) continue;
    s.currentSlot = i;
    GetScriptBase(e);
    s.pc = s.slots[i].offset;
    BeginScriptRun(s);
    InstructionLoop(e);
  }
}

void StartGlobalScript(Engine& e, int32_t script, int32_t freezeResistant, int32_t recursive, const int32_t* args) {
  // Script 0 starts nothing.
  if (script == 0) return;
  // Unless the start is recursive, a running copy of the script is stopped first.
  if (!recursive) StopScript(e, script);
  int32_t offset, where;
  // Numbers below kFirstGlobalLocalScript are global scripts entered at offset 8 of their glob.
  // The others are room-local scripts entered 9 bytes past their room offset, and an offset of 0
  // means the room lacks the script.
  if (script < kFirstGlobalLocalScript) {
    CheckGlob(e, "GetGlobAddr", kGlobScript, script);
    GetGlobAddr(e, kGlobScript, script);
    offset = 8;
    where = kWhereGlobal;
  } else {
    const int32_t local = LocalScriptOffset(e, script);
    if (local == 0) ReportError(e, "Local script %d is not in room %d", script, e.room.currentRoom);
    offset = local + 9;
    where = kWhereLocal;
  }
  const int32_t slot = FindFreeSlot(e);
  SetupSlot(e, slot, script, offset, where, freezeResistant, recursive, args);
  RunScriptNested(e, slot);
}

void StartObjectScript(Engine& e, int32_t object, int32_t entry, int32_t freezeResistant, int32_t recursive,
                       const int32_t* args) {
  if (object == 0) return;
  if (!recursive) StopObjectScript(e, object);
  const int32_t whereIs = WhereIsObject(e, object);
  if (whereIs == -1) ReportError(e, "Code for object %d not in room %d", object, e.room.currentRoom);
  // WhereIsObject gives 0 for the inventory and 4 for a flobject; any other value except -1 counts
  // as a room object.
  const int32_t where = whereIs == 0 ? kWhereInventory : whereIs == 4 ? kWhereFlobject : kWhereRoomObject;
  const int32_t codeBase = GetObjectCodeOffset(e, object);
  // A free slot is sought before the entry, so a full table is an error even for an object with no
  // entry. An entry of 0 starts nothing, after the object's running script has already been
  // stopped.
  const int32_t slot = FindFreeSlot(e);
  const int32_t entryOffset = FindVerbEntry(e, object, entry);
  if (entryOffset == 0) return;
  SetupSlot(e, slot, object, codeBase + entryOffset, where, freezeResistant, recursive, args);
  RunScriptNested(e, slot);
}

void StartScriptWithArgs(Engine& e, int32_t script, int32_t a, int32_t b, int32_t c, int32_t d) {
  // Arguments past the fourth are zero.
  if (!script) return;
  int32_t args[kScriptArgs] = {a, b, c, d};
  StartGlobalScript(e, script, 0, 0, args);
}

void StartInventoryScript(Engine& e, int32_t object) {
  // The inventory script receives the object as its first argument.
  StartScriptWithArgs(e, ReadVar(e, kVarInventoryScript), object, 0, 0, 0);
}

void StopScript(Engine& e, int32_t number) {
  if (number == 0) return;
  StopMatching(e, number, false, "Script %d stopped with active cutscene/override");
}

void StopObjectScript(Engine& e, int32_t object) {
  if (object == 0) return;
  StopMatching(e, object, true, "Object %d stopped with active cutscene/override");
}

void EndCurrentScript(Engine& e) {
  ScriptState& s = e.script;
  if (s.currentSlot == kNoSlot) return;
  ScriptSlot& slot = Current(e);
  // ReportError does not return, so the second message is reached only for object kinds.
  if (slot.cutsceneCount) {
    if (slot.where == kWhereGlobal || slot.where == kWhereLocal)
      ReportError(e, "Script %d ending with active cutscene/override", slot.number);
    ReportError(e, "Object %d ending with active cutscene/override", slot.number);
  }
  slot.number = 0;
  slot.status = kSlotDead;
  FreeSlotArrays(e, s.currentSlot);
  s.currentSlot = kNoSlot;
}

void YieldCurrentScript(Engine& e) {
  ScriptState& s = e.script;
  if (s.currentSlot == kNoSlot) return;
  // The slot keeps its status, so the next RunScripts pass resumes it at this offset.
  Current(e).offset = s.pc;
  s.currentSlot = kNoSlot;
}

void CountDownDelays(Engine& e, int32_t jiffies) {
  for (int32_t i = 1; i < kScriptSlots; ++i) {
    ScriptSlot& slot = e.script.slots[i];
    if (slot.status != kSlotDelayed) continue;
    slot.delay -= jiffies;
    // A slot wakes only once its delay drops below zero: a delay of 5 counted down by 5 jiffies
    // each call wakes on the second call (5, 0, -5).
    if (slot.delay < 0) {
      slot.status = kSlotRunning;
      slot.delay = 0;
    }
  }
}

void FreezeScripts(Engine& e, int32_t flag) {
  ScriptState& s = e.script;
  for (int32_t i = 1; i < kScriptSlots; ++i) {
    ScriptSlot& slot = s.slots[i];
    // The running script and dead slots are never frozen.
    if (i == s.currentSlot || slot.status == kSlotDead) continue;
    // Freeze-resistant slots freeze only when flag is 128 or more. Each freeze adds one to
    // freezeCount, and the set bit makes the status differ from kSlotRunning, so RunScripts skips
    // the slot.
    if (!slot.freezeResistant || flag >= 128) {
      slot.status |= kSlotFrozenBit;
      ++slot.freezeCount;
    }
  }
  // Every queued sentence is frozen too, and RunPendingSentence holds back a frozen one.
  for (Sentence& q : s.sentences) ++q.freezeCount;
  // The script that began the cutscene is thawed completely.
  if (s.cutsceneSlot != kNoSlot) {
    s.slots[s.cutsceneSlot].status &= ~kSlotFrozenBit;
    s.slots[s.cutsceneSlot].freezeCount = 0;
  }
}

void UnfreezeScripts(Engine& e) {
  ScriptState& s = e.script;
  for (int32_t i = 1; i < kScriptSlots; ++i) {
    ScriptSlot& slot = s.slots[i];
    if (!(slot.status & kSlotFrozenBit)) continue;
    // Each unfreeze removes one freeze, and the bit clears once the count reaches 0, which is also
    // its floor.
    if (--slot.freezeCount <= 0) {
      slot.freezeCount = 0;
      slot.status &= ~kSlotFrozenBit;
    }
  }
  // Sentence counts are decremented here with no floor.
  for (Sentence& q : s.sentences) --q.freezeCount;
}

int32_t IsScriptRunning(Engine& e, int32_t number) {
  // Free slots carry number 0: no script is "script 0", or a wait for an unset
  // sentence script would wait for ever.
  if (number == 0) return 0;
  // Any slot with the number counts, whatever its kind or status; ending and stopping set a slot's
  // number to 0.
  for (int32_t i = 1; i < kScriptSlots; ++i)
    if (e.script.slots[i].number == number) return 1;
  return 0;
}

void RunInputScript(Engine& e) {
  // Cleared on every call, so the variable is set only for the frame that has an event.
  WriteVar(e, kVarInputEvent, 0);
  const int32_t event = e.frame.inputEvent;
  if (e.input.userInputState <= 0 || event == 0) return;
  WriteVar(e, kVarInputEvent, event);
  const int32_t script = ReadVar(e, kVarInputScript);
  if (!script) return;
  int32_t args[kScriptArgs] = {};
  // An event below 512 gives {4, event, 1}. An event with bit 15 or 14 set gives {2, 0, 1 for bit
  // 15 or else 2, clickX, clickY}. Any other event starts nothing.
  if (event < 512) {
    args[0] = 4;
    args[1] = event;
    args[2] = 1;
  } else if (event & 0xC000) {
    args[0] = 2;
    args[2] = (event & 0x8000) ? 1 : 2;
    args[3] = e.input.clickX;
    args[4] = e.input.clickY;
  } else {
    return;
  }
  StartGlobalScript(e, script, 0, 0, args);
}

void PushSentence(Engine& e, int32_t verb, int32_t objectA, int32_t objectB) {
  ScriptState& s = e.script;
  // A top of 128 or more marks an empty stack (ClearSentences sets 255), so the first sentence
  // goes to index 0.
  const int32_t top = s.sentenceTop >= 128 ? 0 : s.sentenceTop + 1;
  // A seventh sentence while six are queued is dropped.
  if (top >= kSentences) return;
  s.sentenceTop = top;
  s.sentences[top] = Sentence{static_cast<uint8_t>(verb), static_cast<uint8_t>(objectB != 0), objectA, objectB, 0};
}

void ClearSentences(Engine& e) {
  // 255 marks the stack empty. The sentence script is stopped, and the key count and the low bit
  // of each mouse button are cleared.
  e.script.sentenceTop = 255;
  StopScript(e, ReadVar(e, kVarSentenceScript));
  e.input.keyCount = 0;
  e.input.leftButton &= 0xFE;
  e.input.rightButton &= 0xFE;
}

void RunPendingSentence(Engine& e) {
  ScriptState& s = e.script;
  const int32_t script = ReadVar(e, kVarSentenceScript);
  // Nothing is taken while the sentence script runs as a live, unfrozen global.
  for (int32_t i = 1; i < kScriptSlots; ++i) {
    const ScriptSlot& slot = s.slots[i];
    if (script && slot.number == script && slot.where == kWhereGlobal && slot.status != kSlotDead &&
        slot.freezeCount == 0)
      return;
  }
  if (s.sentenceTop >= 128) return;
  // The newest sentence is taken first.
  const Sentence q = s.sentences[s.sentenceTop];
  if (q.freezeCount) return;
  --s.sentenceTop;
  // Taking the last entry goes from 0 to -1, which becomes 255, the empty mark.
  if (s.sentenceTop < 0) s.sentenceTop = 255;
  // A sentence whose two objects are the same is dropped after being taken.
  if (q.hasSecondObject && q.objectA == q.objectB) return;
  s.currentSlot = kNoSlot;
  if (!script) return;
  int32_t args[kScriptArgs] = {q.verb, q.objectA, q.objectB};
  StartGlobalScript(e, script, 0, 0, args);
}

void ResetScriptState(Engine& e) {
  ScriptState& s = e.script;
  for (ScriptSlot& slot : s.slots) slot = ScriptSlot{};
  s.currentSlot = kNoSlot;
  s.nestDepth = 0;
  for (NestEntry& n : s.nest) n = NestEntry{};
  for (CutsceneEntry& c : s.cutscenes) c = CutsceneEntry{};
  s.cutsceneDepth = 0;
  s.cutsceneSlot = kNoSlot;
  for (Sentence& q : s.sentences) q = Sentence{};
  s.sentenceTop = 255;
  s.systemWindowIndex = 0;
  for (int32_t& w : s.systemWindows) w = 0;
}

// --- cutscenes and overrides ---

void BeginCutscene(Engine& e, const int32_t* args, int32_t count) {
  ScriptState& s = e.script;
  // Arguments beyond count are zero.
  for (int32_t i = 0; i < kCutsceneArgs; ++i) s.cutsceneArgs[i] = i < count ? args[i] : 0;
  // Depth counts from 1 and may reach kCutsceneDepth - 1; entry 0 is the level that BeginOverride
  // uses when no cutscene is open.
  if (s.cutsceneDepth + 1 > kCutsceneDepth - 1) ReportError(e, "Cutscene stack overflow");
  ++s.cutsceneDepth;
  if (s.currentSlot != kNoSlot) ++Current(e).cutsceneCount;
  s.cutscenes[s.cutsceneDepth] = CutsceneEntry{s.cutsceneArgs[0], 0, 0};
  // Set only while the start script runs, so a FreezeScripts call made from it leaves this slot
  // running.
  s.cutsceneSlot = s.currentSlot;
  const int32_t script = ReadVar(e, kVarCutsceneStartScript);
  if (script) {
    int32_t copy[kScriptArgs];
    std::memcpy(copy, s.cutsceneArgs, sizeof copy);
    StartGlobalScript(e, script, 0, 0, copy);
  }
  s.cutsceneSlot = kNoSlot;
}

void EndCutscene(Engine& e) {
  ScriptState& s = e.script;
  if (s.cutsceneDepth == 0) ReportError(e, "Cutscene stack empty");
  CutsceneEntry& c = s.cutscenes[s.cutsceneDepth];
  if (s.currentSlot != kNoSlot) --Current(e).cutsceneCount;
  s.cutsceneArgs[0] = c.data;
  WriteVar(e, kVarOverrideHit, 0);
  // An override still open in this entry was counted separately, so it is uncounted here too.
  if (c.overrideOffset && s.currentSlot != kNoSlot) --Current(e).cutsceneCount;
  c.overrideOffset = 0;
  c.overrideSlot = 0;
  --s.cutsceneDepth;
  const int32_t script = ReadVar(e, kVarCutsceneEndScript);
  if (script) {
    int32_t copy[kScriptArgs];
    std::memcpy(copy, s.cutsceneArgs, sizeof copy);
    StartGlobalScript(e, script, 0, 0, copy);
  }
}

void BeginOverride(Engine& e) {
  ScriptState& s = e.script;
  CutsceneEntry& c = s.cutscenes[s.cutsceneDepth];
  // Only the entry's first override adds to the count.
  if (!c.overrideOffset && s.currentSlot != kNoSlot) ++Current(e).cutsceneCount;
  // The saved pc points at the jump itself. Normal flow steps over its three bytes, and a skip
  // resumes at the jump and takes it.
  c.overrideOffset = s.pc;
  c.overrideSlot = static_cast<uint8_t>(s.currentSlot);
  FetchByte(e);  // the jump that follows is the override's target: skipped here
  FetchWord(e);
  WriteVar(e, kVarOverrideHit, 0);
}

void EndOverride(Engine& e) {
  ScriptState& s = e.script;
  CutsceneEntry& c = s.cutscenes[s.cutsceneDepth];
  if (c.overrideOffset && s.currentSlot != kNoSlot) --Current(e).cutsceneCount;
  c.overrideOffset = 0;
  c.overrideSlot = 0;
  WriteVar(e, kVarOverrideHit, 0);
}

int32_t TakeOverride(Engine& e) {
  ScriptState& s = e.script;
  CutsceneEntry& c = s.cutscenes[s.cutsceneDepth];
  // Returns 0 when there is no override or its slot number is out of range.
  if (!c.overrideOffset || c.overrideSlot >= kScriptSlots) return 0;
  ScriptSlot& slot = s.slots[c.overrideSlot];
  // The slot resumes at the saved jump and runs at once, unfrozen.
  slot.offset = c.overrideOffset;
  slot.status = kSlotRunning;
  slot.freezeCount = 0;
  // The skip ends the wait it interrupted: a wait after the override counts from nothing.
  slot.delay = 0;
  slot.frameDelay = 0;
  // Drops the count that BeginOverride added, since the override is now used up.
  --slot.cutsceneCount;
  WriteVar(e, kVarOverrideHit, 1);
  c.overrideOffset = 0;
  return 1;
}

void ResetCutscenes(Engine& e) {
  ScriptState& s = e.script;
  for (CutsceneEntry& c : s.cutscenes) c = CutsceneEntry{};
  s.cutsceneDepth = 0;
  // Every slot's cutscene count is cleared, so stopping or ending one afterwards is no longer an
  // error.
  for (ScriptSlot& slot : s.slots) slot.cutsceneCount = 0;
  WriteVar(e, kVarOverrideHit, 0);
}

}  // namespace qm
