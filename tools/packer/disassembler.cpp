/*
 * Turns script bytecode back into assembler text and finds where code sits inside script and room
 * blocks. A Disassembler first reads the code into a list of instructions and undecodable data
 * runs; Print then resolves jumps to labels and formats each line. HighestGlobal and Variables
 * walk the same list without printing. Read appends to the list and never clears it, so each
 * Disassembler serves one public call, and every free function builds a fresh one. CodeOfBlock and
 * CodeOfRoom only locate code spans by walking block headers and verb tables, and they throw
 * PackError on bytes that do not fit.
 */
#include "packer/disassembler.h"

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "packer/block_writer.h"
#include "platform/files.h"
#include "resources/blocks.h"
#include "script/opcodes.h"
#include "core/vars.h"

namespace qm {

namespace {

// A .byte line holds at most this many bytes; Data also ends a line early before a labelled byte.
constexpr size_t kBytesPerLine = 16;
// Instruction and data text shorter than this is padded with spaces up to it before the " ;
// offset" comment, so the comments line up.
constexpr size_t kCommentColumn = 40;

// One decoded operand. Kind is its letter from the opcode's operand string, so a string operand
// has value 0 and a numeric operand has an empty text.
struct Operand {
  char kind;
  size_t at;      // offset of the operand in the code
  int64_t value;  // numbers, variables, sub-opcodes, jump offsets
  std::string_view text;  // strings (without the 0)
  bool label = false;     // a jump shown by its target's label
};

// An entry of the read list: either a decoded instruction, or, with embedded set, a run of bytes
// that decoded as nothing and has no opcode and no operands. Print also sets data on an
// instruction whose jump leaves the code. Both kinds then print as .byte lines, with note as the
// reason.
struct Instruction {
  size_t at = 0;
  size_t size = 0;
  const OpcodeInfo* op = nullptr;
  std::vector<Operand> operands;
  bool data = false;      // shown as bytes
  bool embedded = false;  // bytes that are no instruction, up to the next jump target
  std::string note;
};

// The format's '*' takes the width first, then the value: Printf("%0*llx", 26, 4) gives "001a".
// Output longer than the buffer is cut short by snprintf.
std::string Printf(const char* format, uint64_t v, int width) {
  char buf[40];
  std::snprintf(buf, sizeof buf, format, width, static_cast<unsigned long long>(v));
  return buf;
}

class Disassembler {
 public:
  // width_ is the number of hex digits used for offsets, chosen so the largest offset fits. Code
  // up to 0xFFFF bytes prints 4 digits, 70000 bytes prints 6, and anything over 0xFFFFFF prints 8.
  explicit Disassembler(std::span<const uint8_t> code, bool showStack = false,
                        std::function<std::string(size_t)> sourceOf = {})
      : code_(code),
        width_(code.size() > 0xFFFF ? (code.size() > 0xFFFFFF ? 8 : 6) : 4),
        showStack_(showStack),
        sourceOf_(std::move(sourceOf)) {}

  // The highest global variable an instruction names, and where; -1 for none.
  int HighestGlobal(size_t& at) {
    Read();
    int highest = -1;
    for (const Instruction& in : list_) {
      if (in.embedded) continue;
      for (const Operand& o : in.operands)
        if (o.kind == 'v' && o.value < 0x1000 && o.value > highest) {
          highest = static_cast<int>(o.value);
          at = in.at;
        }
    }
    return highest;
  }

  std::string Run() {
    Read();
    return Print();
  }

  // Where each variable operand of an instruction lies, and its number.
  std::vector<std::pair<size_t, int>> Variables() {
    Read();
    std::vector<std::pair<size_t, int>> out;
    for (const Instruction& in : list_) {
      if (in.embedded) continue;
      for (const Operand& o : in.operands)
        if (o.kind == 'v') out.emplace_back(o.at, static_cast<int>(o.value));
    }
    return out;
  }

 private:
  void Read() {
    // Instructions from the start; where bytes are none, data up to the next
    // place that a jump already read goes to, and instructions again from there.
    size_t at = 0;
    std::vector<size_t> targets;  // of the jumps read so far, inside the code
    // Resume is always past at, so every pass of the loop moves forward and the sweep ends at the
    // end of the code.
    while (at < code_.size()) {
      Instruction in;
      std::string why;
      if (Decode(at, in, why)) {
        for (const Operand& o : in.operands) {
          // A jump's target is relative to the byte after its two-byte offset. An operand at 5
          // holding 10 goes to 5 + 2 + 10 = 17. Targets outside the code are dropped here and
          // reported by Print.
          const int64_t t = static_cast<int64_t>(o.at) + 2 + o.value;
          if (o.kind == 'j' && t >= 0 && t < static_cast<int64_t>(code_.size())) targets.push_back(static_cast<size_t>(t));
        }
        at += in.size;
        list_.push_back(std::move(in));
        continue;
      }
      // With no known target ahead, the data run takes the rest of the code.
      size_t resume = code_.size();
      for (size_t t : targets)
        if (t > at && t < resume) resume = t;
      Instruction data;
      data.at = at;
      data.size = resume - at;
      data.data = true;
      data.embedded = true;
      data.note = why;
      list_.push_back(std::move(data));
      at = resume;
    }
  }

  std::string Print() {

    // Labels may go where an instruction or a data byte starts.
    std::vector<bool> start(code_.size(), false), label(code_.size(), false);
    // Every byte of an undecodable run may take a label, since a jump may land anywhere in it. A
    // decoded instruction may take one only at its first byte.
    for (const Instruction& in : list_) {
      if (in.embedded) {
        for (size_t p = in.at; p < in.at + in.size; ++p) start[p] = true;
      } else {
        start[in.at] = true;
      }
    }
    // An instruction with a jump outside the code is printed as data. This lets the next pass
    // index start and label by target without leaving their range.
    for (Instruction& in : list_) {
      if (in.embedded) continue;
      for (const Operand& o : in.operands) {
        if (o.kind != 'j') continue;
        const int64_t target = static_cast<int64_t>(o.at) + 2 + o.value;
        if (target < 0 || target >= static_cast<int64_t>(code_.size())) {
          in.data = true;
          in.note = "jumps to " + std::to_string(target) + ", outside the code";
        }
      }
    }
    for (Instruction& in : list_) {
      if (in.data) continue;
      for (Operand& o : in.operands) {
        if (o.kind != 'j') continue;
        // The target is within range here, because the pass above turned every instruction with an
        // outside jump into data, and this loop skips those.
        const size_t target = static_cast<size_t>(static_cast<int64_t>(o.at) + 2 + o.value);
        if (start[target]) {
          o.label = true;
          label[target] = true;
        } else {
          // A jump into the middle of an instruction leaves o.label false, so its text keeps the
          // signed offset.
          in.note = "jumps into the instruction at " + Hex(target);
        }
      }
    }
    // label_ must be set before any output, because Label and Data consult it for every line.
    label_ = std::move(label);

    for (const Instruction& in : list_) {
      if (in.embedded) {
        Data(in.at, in.at + in.size, in.note);
        continue;
      }
      if (in.data) {
        Data(in.at, in.at + in.size, in.note);
        continue;
      }
      Label(in.at);
      std::string text = "    " + Text(in);
      if (text.size() < kCommentColumn) text.resize(kCommentColumn, ' ');
      // The source note is printed only when it differs from the last one printed, so a run of
      // instructions from one source line names it once.
      std::string source = sourceOf_ ? sourceOf_(in.at) : std::string();
      if (source == lastSource_) source.clear();
      else lastSource_ = source;
      out_ += text + " ; " + Hex(in.at) + (in.note.empty() ? "" : " " + in.note) + (showStack_ ? StackNote(in) : "") +
              (source.empty() ? "" : " " + source) + "\n";
    }
    return std::move(out_);
  }

  // Offsets print zero-padded to width_ digits with no prefix. LabelName adds an L, giving L001a
  // for offset 0x1a with four digits.
  std::string Hex(size_t v) const { return Printf("%0*llx", v, width_); }
  std::string LabelName(size_t at) const { return "L" + Hex(at); }

  void Label(size_t at) {
    if (at < label_.size() && label_[at]) out_ += LabelName(at) + ":\n";
  }

  // Decodes the instruction at `at`; false, with the reason, when the bytes
  // there are none.
  bool Decode(size_t at, Instruction& in, std::string& why) const {
    // An opcode row with no name marks a byte that starts no instruction; Read then makes data
    // from here.
    const OpcodeInfo& op = OpcodeFor(code_[at]);
    if (!op.name) {
      why = "opcode " + std::to_string(code_[at]) + " is illegal";
      return false;
    }
    in.at = at;
    in.op = &op;
    // The kinds are b and o (one byte), w, j and v (two bytes), d (four bytes) and s (a
    // zero-terminated string). A sub-opcode o splices its own kinds in right after itself: kinds
    // "o" with a sub-opcode whose kinds are "wv" become "owv", and those decode next.
    std::string kinds = op.code;
    size_t p = at + 1;
    for (size_t k = 0; k < kinds.size(); ++k) {
      const char kind = kinds[k];
      size_t size = 0;
      switch (kind) {
        case 'b': case 'o': size = 1; break;
        case 'w': case 'j': case 'v': size = 2; break;
        case 'd': size = 4; break;
        case 's': {
          size_t end = p;
          while (end < code_.size() && code_[end] != 0) ++end;
          // A string with no 0 before the end of the code fails the decode, so nothing is read
          // past the span.
          if (end >= code_.size()) {
            why = std::string(op.name) + ": its string runs past the end of the code";
            return false;
          }
          in.operands.push_back(Operand{kind, p, 0,
                                        std::string_view(reinterpret_cast<const char*>(code_.data() + p), end - p)});
          p = end + 1;
          continue;
        }
        default:
          why = std::string(op.name) + ": operand kind '" + kind + "' is unknown to the disassembler";
          return false;
      }
      // At this point p never passes the end of the code, so the subtraction does not wrap. An
      // operand with fewer bytes than it needs fails the whole instruction.
      if (code_.size() - p < size) {
        why = std::string(op.name) + ": its operands run past the end of the code";
        return false;
      }
      const uint8_t* b = code_.data() + p;
      int64_t v = 0;
      // Variables are read unsigned. w and j are sign-extended, so 0xFFFE reads as -2 and a jump
      // can go backwards. d is sign-extended from 32 bits.
      switch (kind) {
        case 'b': case 'o': v = b[0]; break;
        case 'v': v = ReadLE16(b); break;
        case 'w': case 'j': v = static_cast<int16_t>(ReadLE16(b)); break;
        default: v = static_cast<int32_t>(ReadLE32(b)); break;
      }
      in.operands.push_back(Operand{kind, p, v, {}});
      p += size;
      if (kind == 'o') {
        const char* more = SubOpcodeOperands(op, static_cast<uint8_t>(v));
        kinds.insert(k + 1, more ? more : "");
      }
    }
    in.size = p - at;
    return true;
  }

  static std::string Variable(int64_t n) {
    // The low 12 bits index the variable, and the high bits must be exactly 0x8000 or 0x4000 for
    // the r and l forms. 0x8005 prints r5 when 5 is within kRoomLocalMax. 0xC005 matches neither
    // form and prints 0xc005.
    const int64_t index = n & 0x0FFF;
    if (n < 0x1000) return "g" + std::to_string(n);
    if (n == (0x8000 | index) && index <= kRoomLocalMax) return "r" + std::to_string(index);
    if (n == (0x4000 | index) && index < kLocalCount) return "l" + std::to_string(index);
    return Printf("0x%0*llx", static_cast<uint64_t>(n), 4);
  }

  static std::string Quoted(std::string_view s) {
    std::string q = "\"";
    // Quote, backslash, newline and tab get short escapes. Any other byte outside printable ASCII
    // becomes \xNN, so 0x07 prints as \x07.
    for (const char ch : s) {
      const unsigned char c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"': q += "\\\""; break;
        case '\\': q += "\\\\"; break;
        case '\n': q += "\\n"; break;
        case '\t': q += "\\t"; break;
        default:
          if (c >= 0x20 && c < 0x7F) {
            q += static_cast<char>(c);
          } else {
            q += Printf("\\x%0*llx", c, 2);
          }
      }
    }
    return q + "\"";
  }

  std::string Text(const Instruction& in) const {
    std::string t = in.op->name;
    bool afterName = true;  // the mnemonic and sub-opcodes are followed by a space, other operands by a comma
    for (const Operand& o : in.operands) {
      t += afterName ? " " : ", ";
      // Operands o, w, v print as "name sub 5, g3": a space follows the mnemonic and the
      // sub-opcode, and a comma comes before v.
      afterName = o.kind == 'o';
      switch (o.kind) {
        case 'o': {
          const SubOpInfo* row = SubOpcodeFor(*in.op, static_cast<uint8_t>(o.value));
          t += row ? row->name : std::to_string(o.value);
          break;
        }
        case 'v': t += Variable(o.value); break;
        case 's': t += Quoted(o.text); break;
        case 'j':
          if (o.label) {
            t += LabelName(static_cast<size_t>(static_cast<int64_t>(o.at) + 2 + o.value));
          } else {
            // An unlabelled jump shows its raw offset with a sign, such as "+12" or "-4".
            t += (o.value >= 0 ? "+" : "") + std::to_string(o.value);
          }
          break;
        default: t += std::to_string(o.value); break;
      }
    }
    return t;
  }

  // What the instruction takes from the stack and pushes back, in the
  // reference's notation: " (actor, x, y -> moving)"; nothing for neither.
  static std::string StackNote(const Instruction& in) {
    // The form is the value of the last sub-opcode operand, or 0 for an instruction that has none.
    uint8_t form = 0;
    for (const Operand& o : in.operands)
      if (o.kind == 'o') form = static_cast<uint8_t>(o.value);
    std::string inputs;
    for (const StackInput& s : StackInputsOf(*in.op, form)) {
      inputs += inputs.empty() ? "" : ", ";
      inputs += std::string(s.name);
      if (s.kind == StackInputKind::kString) inputs += '$';
      if (s.kind == StackInputKind::kList) inputs += "[]";
    }
    const std::string result = StackResultOf(*in.op, form);
    if (inputs.empty() && result.empty()) return "";
    // Gives " (a, b$ -> r)", " (-> r)" when there are no inputs, or " (a)" when there is no
    // result. String inputs carry $ and list inputs carry [].
    return " (" + inputs + (result.empty() ? "" : (inputs.empty() ? "-> " : " -> ") + result) + ")";
  }

  // `.byte` lines for [from, to), broken where a label goes.
  void Data(size_t from, size_t to, const std::string& why) {
    // The reason comes first, as a comment line of its own with the run's offset.
    if (!why.empty()) out_ += "; " + Hex(from) + ": " + why + "\n";
    size_t p = from;
    while (p < to) {
      Label(p);
      std::string line = "    .byte ";
      const size_t first = p;
      do {
        line += Printf("0x%0*llx", code_[p], 2);
        ++p;
        // The separator is added only when the loop goes on, so a line never ends in a comma. A
        // labelled byte starts a new line, so Label can print before it.
        if (p < to && p - first < kBytesPerLine && !label_[p]) line += ", ";
      } while (p < to && p - first < kBytesPerLine && !label_[p]);
      if (line.size() < kCommentColumn) line.resize(kCommentColumn, ' ');
      out_ += line + " ; " + Hex(first) + "\n";
    }
  }

  std::span<const uint8_t> code_;
  int width_;
  bool showStack_ = false;
  std::function<std::string(size_t)> sourceOf_;
  std::string lastSource_;
  std::vector<Instruction> list_;
  std::vector<bool> label_;
  std::string out_;
};

}  // namespace

std::string Disassemble(std::span<const uint8_t> code, bool showStack,
                        const std::function<std::string(size_t)>& sourceOf) {
  return Disassembler(code, showStack, sourceOf).Run();
}

// where stays 0 when no global is found, so *at is then 0.
int HighestGlobalVariable(std::span<const uint8_t> code, size_t* at) {
  size_t where = 0;
  const int highest = Disassembler(code).HighestGlobal(where);
  if (at) *at = where;
  return highest;
}

// Only Read runs here, so the list includes instructions that Print would have shown as data for a
// jump outside the code.
std::vector<std::pair<size_t, int>> VariableOperands(std::span<const uint8_t> code) {
  return Disassembler(code).Variables();
}

// The header's size must equal the span exactly. The first payload byte of an LSCR is the script
// number, so its code starts at 9 instead of 8. Any other block kind throws.
CodeBlock CodeOfBlock(std::span<const uint8_t> block) {
  if (block.size() < 8) throw PackError(std::to_string(block.size()) + " bytes hold no block header");
  const uint32_t id = BlockId(block.data());
  if (BlockSize(block.data()) != block.size())
    throw PackError("block header size " + std::to_string(BlockSize(block.data())) + " but " +
                    std::to_string(block.size()) + " bytes");
  CodeBlock c;
  c.id = id;
  c.start = 8;
  if (id == ID_LSCR) {
    if (block.size() < 9) throw PackError("the local script block holds no script number");
    c.number = block[8];
    c.start = 9;
  } else if (id != ID_SCRP && id != ID_ENCD && id != ID_EXCD) {
    throw PackError("'" + BlockIdString(id) + "' is no block that holds code (SCRP, ENCD, EXCD, LSCR)");
  }
  c.code = block.subspan(c.start);
  return c;
}

std::string RoomCodeName(const RoomCode& c) {
  switch (c.kind) {
    case RoomCode::kEntry: return "entry code";
    case RoomCode::kExit: return "exit code";
    case RoomCode::kLocal: return "local script " + std::to_string(c.number);
    case RoomCode::kVerb: return "object " + std::to_string(c.number) + " verb " + std::to_string(c.verb);
  }
  // Reached only for a kind value outside the enum.
  return "code";
}

namespace {

// The blocks laid back to back in block[begin, end): (offset, size) each.
std::vector<std::pair<size_t, size_t>> Children(std::span<const uint8_t> block, size_t begin, size_t end) {
  std::vector<std::pair<size_t, size_t>> out;
  // A size below 8 is rejected, which also keeps at moving forward on every pass.
  for (size_t at = begin; at < end;) {
    if (end - at < 8) throw PackError("a block header at offset " + std::to_string(at) + " is cut off");
    const uint32_t size = BlockSize(block.data() + at);
    if (size < 8 || size > end - at)
      throw PackError("block '" + BlockIdString(BlockId(block.data() + at)) + "' at offset " + std::to_string(at) +
                      " has size " + std::to_string(size) + ", outside its container");
    out.emplace_back(at, size);
    at += size;
  }
  return out;
}

}  // namespace

std::vector<RoomCode> CodeOfRoom(std::span<const uint8_t> room) {
  if (room.size() < 8 || BlockId(room.data()) != ID_RMDA || BlockSize(room.data()) != room.size())
    throw PackError("not one whole room block (RMDA)");
  std::vector<RoomCode> out;
  for (const auto& [at, size] : Children(room, 8, room.size())) {
    const uint32_t id = BlockId(room.data() + at);
    RoomCode c;
    if (id == ID_ENCD || id == ID_EXCD) {
      c.kind = id == ID_ENCD ? RoomCode::kEntry : RoomCode::kExit;
      c.start = at + 8;
      c.code = room.subspan(c.start, size - 8);
      out.push_back(c);
    } else if (id == ID_LSCR) {
      if (size < 9) throw PackError("the local script block at offset " + std::to_string(at) + " has no number");
      c.kind = RoomCode::kLocal;
      c.number = room[at + 8];
      c.start = at + 9;
      c.code = room.subspan(c.start, size - 9);
      out.push_back(c);
    } else if (id == ID_OBCD) {
      int32_t object = -1;
      std::vector<std::pair<size_t, size_t>> verbBlocks;
      for (const auto& [k, ksize] : Children(room, at + 8, at + size)) {
        const uint32_t kid = BlockId(room.data() + k);
        // The object number is the first 16-bit payload field of a CDHD with at least two payload
        // bytes. Verb blocks are gathered first and handled afterwards, so a CDHD may come after
        // its VERB and still number it. Without a CDHD the number stays -1.
        if (kid == ID_CDHD && ksize >= 10) object = ReadLE16(room.data() + k + 8);
        if (kid == ID_VERB) verbBlocks.emplace_back(k, ksize);
      }
      for (const auto& [v, vsize] : verbBlocks) {
        std::vector<std::pair<int32_t, size_t>> entries;  // verb, offset from the VERB block's first byte
        // The table holds 3-byte entries, each a verb byte and a 16-bit offset from the VERB
        // block's first byte, and ends with a 0 byte. A missing end or a cut entry throws.
        size_t p = v + 8;
        for (;;) {
          if (p >= v + vsize) throw PackError("the verb table at offset " + std::to_string(v) + " has no end");
          if (room[p] == 0) break;
          if (v + vsize - p < 3) throw PackError("the verb table at offset " + std::to_string(v) + " is cut off");
          entries.emplace_back(room[p], ReadLE16(room.data() + p + 1));
          p += 3;
        }
        // Worked example: a 40-byte VERB with two entries has its table at bytes 8-13 and its 0 at
        // 14, so codeStart is 15. Entries at 15 and 25 then give 10 and 15 bytes of code.
        const size_t codeStart = p + 1 - v;
        for (const auto& [verb, offset] : entries) {
          if (offset < codeStart || offset > vsize)
            throw PackError("the code of object " + std::to_string(object) + " verb " + std::to_string(verb) +
                            " at offset " + std::to_string(offset) + " is outside its verb block");
          // Each verb's code ends at the nearest larger offset among all entries, or at the
          // block's end. Two entries with the same offset share one span, and an offset equal to
          // the block size gives empty code.
          size_t next = vsize;
          for (const auto& [other, start] : entries)
            if (start > offset && start < next) next = start;
          c.kind = RoomCode::kVerb;
          c.number = object;
          c.block = at;
          c.verb = verb;
          c.start = v + offset;
          c.code = room.subspan(c.start, next - offset);
          out.push_back(c);
        }
      }
    }
  }
  return out;
}

}  // namespace qm
