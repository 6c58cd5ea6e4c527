/*
 * Assembles line-based script source into bytecode. Run splits the text into lines; each line is
 * lexed into tokens, and any leading labels are defined at the current code offset. The rest is
 * either a directive (.byte, .var, .const) or an instruction encoded from the opcode table's
 * string of operand-kind letters. Jumps to labels are written as zero placeholders recorded as
 * fixups, and ResolveJumps patches them once every line has been read. Line errors are collected,
 * up to a cap, and thrown together as one PackError; Assemble also copies out AssemblyInfo, which
 * holds the offset-to-line map and the highest global used.
 */
#include "packer/assembler.h"

#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "packer/files.h"
#include "resources/blocks.h"
#include "script/opcodes.h"
#include "core/vars.h"

namespace qm {

namespace {

// Once this many errors are gathered, Run stops reading lines and skips jump resolution.
constexpr size_t kMaxErrors = 30;
// The size limit passed to ReadWholeFile in AssembleFile.
constexpr uintmax_t kMaxSourceSize = 64u << 20;
// Variable number spaces: globals are numbers below 0x1000, room-locals and
// locals carry a tag bit over their index.
constexpr int64_t kGlobalLimit = 0x0FFF;
// Tags are ORed onto the index: "r3" encodes as 0x8003 and "l5" as 0x4005.
constexpr uint32_t kRoomLocalTag = 0x8000;
constexpr uint32_t kLocalTag = 0x4000;
// A dword may be written signed or as its 32-bit pattern.
constexpr int64_t kDwordMin = std::numeric_limits<int32_t>::min();
// Accepts -2147483648..4294967295, so both -1 and 4294967295 are written as FF FF FF FF.
constexpr int64_t kDwordMax = std::numeric_limits<uint32_t>::max();

std::string LineNo(int line) { return std::to_string(line); }

// For kString, `text` already has its escapes decoded.
struct Token {
  enum Kind { kWord, kString, kColon, kEquals } kind;
  std::string text;  // the word, or the string's bytes
};

// An error in the line being assembled.
struct LineError {
  std::string message;
};

// Newline is absent because Run has already split the text on it.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// A word ends at these characters, so "a:b" lexes as a word, a colon and a word, and "x,y" lexes
// as two words.
bool EndsWord(char c) {
  switch (c) {
    case ';': case ',': case '"': case ':': case '=':
      return true;
    default:
      return IsSpace(c);
  }
}

// A token as it may be shown in a message: printable, and not too long.
std::string Shown(std::string_view t) {
  std::string s;
  // Shows at most 40 characters, with non-printable bytes written as \xHH, so a tab appears as
  // '\x09'.
  for (size_t i = 0; i < t.size() && i < 40; ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c >= 0x20 && c < 0x7F) {
      s += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      s += buf;
    }
  }
  if (t.size() > 40) s += "...";
  return "'" + s + "'";
}

constexpr const char* kNameRule = "(a letter or '_', then letters, digits, '_', '-', '.')";

// Names of labels, variables and constants: a letter or '_', then letters,
// digits, '_', '-' and '.'.
bool IsName(std::string_view t) {
  if (t.empty() || !IsLetter(t[0])) return false;
  for (char c : t)
    if (!IsLetter(c) && !IsDigit(c) && c != '-' && c != '.') return false;
  return true;
}

// "g12", "r3", "l5": the space letter and the index (capped, so that a huge
// index still reads as out of range).
bool SplitVariable(std::string_view t, char& space, int64_t& index) {
  if (t.size() < 2 || (t[0] != 'g' && t[0] != 'r' && t[0] != 'l')) return false;
  index = 0;
  for (size_t i = 1; i < t.size(); ++i) {
    if (!IsDigit(t[i])) return false;
    index = std::min<int64_t>(index * 10 + (t[i] - '0'), int64_t{1} << 40);
  }
  space = t[0];
  return true;
}

// A numeric literal: decimal, or hexadecimal after "0x", with an optional
// sign. nullopt when the token does not start like a number; a LineError
// when it does but is malformed. Huge values are capped (they are then out
// of every range).
std::optional<int64_t> Literal(std::string_view t) {
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  if (i >= t.size() || !IsDigit(t[i])) return std::nullopt;
  int base = 10;
  if (t.size() - i > 1 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
    if (i >= t.size()) throw LineError{Shown(t) + " is not a number"};
  }
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    const int d = HexValue(t[i]);
    if (d < 0 || d >= base) throw LineError{Shown(t) + " is not a number"};
    v = std::min<int64_t>(v * base + d, int64_t{1} << 40);
  }
  return negative ? -v : v;
}

// Turns the opcode map's operand-kind letters into words for the operand-count message.
const char* KindName(char kind) {
  switch (kind) {
    case 'b': return "byte";
    case 'w': return "word";
    case 'd': return "dword";
    case 'v': return "variable";
    case 's': return "string";
    case 'j': return "jump target";
    case 'o': return "sub-opcode";
    default: return "operand";
  }
}

// ';' starts a comment only outside strings, and commas count as spaces. Strings are decoded here;
// a zero byte is refused because the encoder appends 0 as the string's terminator.
void Lex(std::string_view line, std::vector<Token>& out) {
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    const char c = line[i];
    if (c == ';') break;
    if (IsSpace(c) || c == ',') {
      ++i;
    } else if (c == ':') {
      out.push_back({Token::kColon, ":"});
      ++i;
    } else if (c == '=') {
      out.push_back({Token::kEquals, "="});
      ++i;
    } else if (c == '"') {
      ++i;
      std::string s;
      for (;;) {
        if (i >= n) throw LineError{"the string has no closing '\"'"};
        const char ch = line[i++];
        if (ch == '"') break;
        if (ch == '\0') throw LineError{"a string cannot hold a zero byte (it ends the string)"};
        if (ch != '\\') {
          s += ch;
          continue;
        }
        if (i >= n) throw LineError{"the string has no closing '\"'"};
        const char esc = line[i++];
        switch (esc) {
          case 'n': s += '\n'; break;
          case 't': s += '\t'; break;
          case 'r': s += '\r'; break;
          case '\\': s += '\\'; break;
          case '"': s += '"'; break;
          case 'x': {
            // Both bounds are checked before reading, so "\x4" at the end of the line gives lo =
            // -1 and an error instead of a read past the end.
            const int hi = i < n ? HexValue(line[i]) : -1;
            const int lo = i + 1 < n ? HexValue(line[i + 1]) : -1;
            if (hi < 0 || lo < 0) throw LineError{"'\\x' needs two hexadecimal digits"};
            i += 2;
            if (hi == 0 && lo == 0) throw LineError{"a string cannot hold a zero byte (it ends the string)"};
            s += static_cast<char>(hi * 16 + lo);
            break;
          }
          default:
            throw LineError{"unknown escape " + Shown(std::string("\\") + esc) +
                            " (known: \\n \\t \\r \\\\ \\\" \\xHH)"};
        }
      }
      out.push_back({Token::kString, std::move(s)});
    } else {
      const size_t start = i;
      while (i < n && !EndsWord(line[i])) ++i;
      out.push_back({Token::kWord, std::string(line.substr(start, i - start))});
    }
  }
}

// Writes the low `bytes` bytes, least significant first: 0x1234 with 2 gives 34 12. A negative
// value cast to uint32 keeps its two's-complement bytes, so -2 gives FE FF.
void PutLE(Bytes& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One instance per source text. Labels, names, code and fixups accumulate across lines and are
// only final after Run.
class Assembler {
 public:
  // The talkie index is only pointed to, not copied, and it is used in TalkieTokenFor.
  Assembler(std::string name, const TalkieIndex* talkie) : name_(std::move(name)) { info_.talkie = talkie; }
  const AssemblyInfo& info() const { return info_; }

  Bytes Run(std::string_view source) {
    // A byte-order mark that an editor put at the top is no part of the text.
    if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
    int line = 0;
    size_t at = 0;
    // Using `at <= size` also processes the text after the last newline, even when it is empty.
    // Line numbers start at 1.
    while (at <= source.size() && errors_.size() < kMaxErrors) {
      size_t end = source.find('\n', at);
      if (end == std::string_view::npos) end = source.size();
      ++line;
      try {
        Line(source.substr(at, end - at), line);
      } catch (const LineError& e) {
        Error(line, e.message);
      }
      at = end + 1;
    }
    // When reading stopped early, labels in unread lines are missing, so resolving would only add
    // false "undefined label" errors.
    if (errors_.size() < kMaxErrors) ResolveJumps();
    if (!errors_.empty()) {
      std::string all;
      for (const std::string& e : errors_) all += (all.empty() ? "" : "\n") + e;
      if (errors_.size() >= kMaxErrors) all += "\n" + name_ + ": too many errors, stopped";
      throw PackError(all);
    }
    return std::move(code_);
  }

 private:
  // `at` starts relative to the line's own bytes and is shifted to an absolute code offset in
  // Line.
  struct Fixup {
    size_t at;  // offset of the jump word in the code
    std::string label;  // empty: a numeric offset, checked only
    int line;
    // Only meaningful when `label` is empty: the literal offset as written.
    int64_t offset = 0;
  };
  struct Label {
    size_t offset;
    int line;
  };
  struct Name {
    bool variable;  // a .var name; else a .const name
    int64_t value;
    int line;
  };

  // A member so that its storage is reused from line to line.
  std::vector<Token> lineTokens_;

  void Error(int line, const std::string& message) {
    errors_.push_back(name_ + ":" + std::to_string(line) + ": " + message);
  }

  void Line(std::string_view text, int line) {
    std::vector<Token>& t = lineTokens_;  // kept from line to line, so its room is made once
    t.clear();
    Lex(text, t);
    size_t i = 0;
    // Labels: "name:" before the instruction, if any.
    while (i + 1 < t.size() && t[i].kind == Token::kWord && t[i + 1].kind == Token::kColon) {
      DefineLabel(t[i].text, line);
      i += 2;
    }
    // The line held only labels, a comment, or nothing.
    if (i == t.size()) return;
    if (t[i].kind != Token::kWord) throw LineError{"expected a mnemonic, a directive or a label"};
    const std::string& word = t[i].text;
    const std::span<const Token> args(t.data() + i + 1, t.size() - i - 1);
    for (const Token& a : args)
      if (a.kind == Token::kColon) throw LineError{"a label goes at the start of a line ('name:')"};
    Bytes out;
    std::vector<Fixup> fixups;
    if (!word.empty() && word[0] == '.') {
      Directive(word, args, line, out);
    } else {
      const OpcodeInfo* op = OpcodeByName(word);
      if (!op) throw LineError{"unknown mnemonic " + Shown(word)};
      std::span<const Token> operands = args;
      talkiePrefix_.clear();
      const size_t n = args.size();
      // `say "Hi" line=greet` lexes its suffix as the word "line", an equals sign and the word
      // "greet". The suffix is removed from the operands, and its token is kept for Instruction to
      // place before the last string operand.
      if (n >= 3 && args[n - 3].kind == Token::kWord && args[n - 3].text == "line" &&
          args[n - 2].kind == Token::kEquals) {
        talkiePrefix_ = TalkieTokenFor(args[n - 1]);
        operands = args.first(n - 3);
      }
      Instruction(*op, operands, line, out, fixups);
      if (!talkiePrefix_.empty()) throw LineError{"'line=' goes after an instruction's string operand"};
    }
    // Fixups and bytes are committed only after the whole line encoded without throwing, so a bad
    // line leaves no partial output.
    for (Fixup& f : fixups) {
      f.at += code_.size();
      fixups_.push_back(std::move(f));
    }
    // Maps the offset of each emitting line's first byte to its source line. Label-only and
    // .var/.const lines add no entry.
    if (!out.empty()) info_.lines.emplace_back(static_cast<uint32_t>(code_.size()), line);
    code_.insert(code_.end(), out.begin(), out.end());
  }

  void DefineLabel(const std::string& label, int line) {
    if (!IsName(label)) throw LineError{Shown(label) + " cannot be a label " + kNameRule};
    // A label's offset is code_.size() at the time it is defined.
    const auto [it, added] = labels_.emplace(label, Label{code_.size(), line});
    if (!added) throw LineError{"label " + Shown(label) + " is already defined on line " + LineNo(it->second.line)};
  }

  // --- directives ---

  void Directive(const std::string& word, std::span<const Token> args, int line, Bytes& out) {
    // Strings are copied as raw bytes with no terminator, and numbers go through Number, so .const
    // names work too.
    if (word == ".byte") {
      if (args.empty()) throw LineError{"'.byte' needs at least one value"};
      for (const Token& a : args) {
        if (a.kind == Token::kString) {
          out.insert(out.end(), a.text.begin(), a.text.end());
        } else {
          out.push_back(static_cast<uint8_t>(Number(a, 0, 255, "a byte")));
        }
      }
    } else if (word == ".var" || word == ".const") {
      const bool variable = word == ".var";
      // Exactly three tokens are required: NAME, '=' and a value.
      if (args.size() != 3 || args[0].kind != Token::kWord || args[1].kind != Token::kEquals)
        throw LineError{std::string("expected '") + word + (variable ? " NAME = VARIABLE'" : " NAME = NUMBER'")};
      const std::string& name = args[0].text;
      char space;
      int64_t index;
      if (!IsName(name)) throw LineError{Shown(name) + " cannot be a name " + kNameRule};
      // VariableNumber tries the g/r/l form before looking up names, so a name like "g12" could
      // never be reached.
      if (SplitVariable(name, space, index)) throw LineError{Shown(name) + " cannot be a name: it is a variable"};
      const int64_t value = variable ? VariableNumber(args[2]) : Number(args[2], kDwordMin, kDwordMax, "a number");
      const auto [it, added] = names_.emplace(name, Name{variable, value, line});
      if (!added) throw LineError{"name " + Shown(name) + " is already defined on line " + LineNo(it->second.line)};
    } else {
      throw LineError{"unknown directive " + Shown(word) + " (known: .byte, .var, .const)"};
    }
  }

  // --- instructions ---

  void Instruction(const OpcodeInfo& op, std::span<const Token> args, int line, Bytes& out,
                   std::vector<Fixup>& fixups) {
    // The operand kinds: the opcode's, with a sub-opcode's own after it.
    std::string kinds = op.code;
    std::string form = op.name;
    std::vector<uint8_t> subs;
    for (size_t k = 0; k < kinds.size() && k < args.size(); ++k) {
      if (kinds[k] != 'o') continue;
      const uint8_t sub = SubOpcode(op, args[k]);
      subs.push_back(sub);
      const SubOpInfo* row = SubOpcodeFor(op, sub);
      form += " " + (row ? std::string(row->name) : std::to_string(sub));
      const char* more = SubOpcodeOperands(op, sub);
      kinds.insert(k + 1, more ? more : "");
    }
    if (args.size() != kinds.size()) {
      std::string list;
      for (char k : kinds) list += std::string(list.empty() ? "" : ", ") + KindName(k);
      throw LineError{Shown(form) + " takes " + std::to_string(kinds.size()) +
                      (kinds.size() == 1 ? " operand" : " operands") + (list.empty() ? "" : " (" + list + ")") +
                      ", not " + std::to_string(args.size())};
    }
    // The opcode byte comes first, then each operand in kind order. Sub-opcode bytes are taken
    // from `subs` in the order they were found.
    out.push_back(op.number);
    size_t sub = 0;
    for (size_t k = 0; k < kinds.size(); ++k) {
      const Token& a = args[k];
      switch (kinds[k]) {
        case 'b':
          out.push_back(static_cast<uint8_t>(Number(a, 0, 255, "a byte")));
          break;
        case 'w':
          // Words accept both a signed and an unsigned spelling, from -32768 to 65535.
          PutLE(out, static_cast<uint32_t>(Number(a, -32768, 65535, "a word")), 2);
          break;
        case 'd':
          PutLE(out, static_cast<uint32_t>(Number(a, kDwordMin, kDwordMax, "a dword")), 4);
          break;
        case 'v': {
          const int64_t v = VariableNumber(a);
          // Only untagged numbers below 0x1000 count as globals for the highest-global record. The
          // first line reaching a new maximum is kept.
          if (v < 0x1000 && v > info_.highestGlobal) {
            info_.highestGlobal = static_cast<int>(v);
            info_.highestGlobalLine = line;
          }
          PutLE(out, static_cast<uint32_t>(v), 2);
          break;
        }
        case 's':
          if (a.kind != Token::kString) throw LineError{"expected a string in double quotes, not " + Shown(a.text)};
          // The talkie token goes only before a string that is the last operand. Otherwise
          // talkiePrefix_ stays set and Line reports the misplaced 'line='.
          if (k + 1 == kinds.size()) {
            out.insert(out.end(), talkiePrefix_.begin(), talkiePrefix_.end());
            talkiePrefix_.clear();
          }
          out.insert(out.end(), a.text.begin(), a.text.end());
          out.push_back(0);
          break;
        case 'j':
          Jump(a, line, out, fixups);
          break;
        case 'o':
          out.push_back(subs[sub++]);
          break;
        default:
          throw LineError{"the opcode map gives " + Shown(op.name) + " an operand kind " +
                          Shown(std::string(1, kinds[k])) + " that the assembler does not know"};
      }
    }
  }

  // A sub-opcode name from the table is tried first. Otherwise the token must be a literal or a
  // known name, and Number then checks 0..255 and refuses .var names.
  uint8_t SubOpcode(const OpcodeInfo& op, const Token& a) {
    if (a.kind == Token::kWord)
      for (uint8_t i = 0; i < op.subCount; ++i)
        if (a.text == op.subs[i].name) return op.subs[i].value;
    std::string names;
    for (uint8_t i = 0; i < op.subCount; ++i) names += std::string(op.subs[i].name) + ", ";
    if (a.kind != Token::kWord || (!Literal(a.text) && !names_.count(a.text)))
      throw LineError{Shown(a.text) + " is no sub-opcode of " + Shown(op.name) + " (" + names + "or a number 0..255)"};
    return static_cast<uint8_t>(Number(a, 0, 255, "a sub-opcode"));
  }

  // Offsets count from the byte after the 2-byte jump word. A literal is written as it stands and
  // still recorded, so its target can be checked; a label gets a zero placeholder.
  void Jump(const Token& a, int line, Bytes& out, std::vector<Fixup>& fixups) {
    if (a.kind == Token::kWord) {
      if (const std::optional<int64_t> v = Literal(a.text)) {
        CheckRange(*v, -32768, 32767, "a jump offset");
        // Its target is checked once the code's length is known, as a label's is.
        fixups.push_back(Fixup{out.size(), "", line, *v});
        PutLE(out, static_cast<uint32_t>(*v), 2);
        return;
      }
      if (IsName(a.text)) {
        fixups.push_back(Fixup{out.size(), a.text, line});
        PutLE(out, 0, 2);
        return;
      }
    }
    throw LineError{"expected a label or a jump offset, not " + Shown(a.text)};
  }

  // Runs once all code is known. Patches label jumps and reports targets outside the code. A
  // target equal to the code's length counts as outside.
  void ResolveJumps() {
    for (const Fixup& f : fixups_) {
      if (f.label.empty()) {
        const int64_t target = static_cast<int64_t>(f.at) + 2 + f.offset;
        if (target < 0 || target >= static_cast<int64_t>(code_.size()))
          Error(f.line, "the jump offset " + std::to_string(f.offset) + " leaves the code: its target, byte " +
                            std::to_string(target) + ", is " +
                            (target < 0 ? std::string("before the code")
                                        : "not within the code's " + std::to_string(code_.size()) + " bytes"));
        continue;
      }
      const auto it = labels_.find(f.label);
      if (it == labels_.end()) {
        Error(f.line, "undefined label " + Shown(f.label));
        continue;
      }
      const size_t target = it->second.offset;
      if (target >= code_.size()) {
        Error(f.line, "the jump to " + Shown(f.label) + " leaves the code: the label is at its end");
        continue;
      }
      // For a jump word at 10 and a label at 30, the offset is 30 - 12 = 18, written as 12 00.
      const int64_t offset = static_cast<int64_t>(target) - static_cast<int64_t>(f.at + 2);
      if (offset < -32768 || offset > 32767) {
        Error(f.line, "the jump to " + Shown(f.label) + " is too far (" + std::to_string(offset) +
                          " bytes; a jump reaches -32768..32767)");
        continue;
      }
      code_[f.at] = static_cast<uint8_t>(offset);
      code_[f.at + 1] = static_cast<uint8_t>(static_cast<uint32_t>(offset) >> 8);
    }
  }

  // --- values ---

  static void CheckRange(int64_t v, int64_t lo, int64_t hi, const char* what) {
    if (v < lo || v > hi)
      throw LineError{std::to_string(v) + " is out of range for " + what + " (" + std::to_string(lo) + ".." +
                      std::to_string(hi) + ")"};
  }

  // A number: a literal or a .const name.
  int64_t Number(const Token& a, int64_t lo, int64_t hi, const char* what) {
    if (a.kind != Token::kWord) throw LineError{std::string("expected ") + what + ", not a string"};
    std::optional<int64_t> v = Literal(a.text);
    if (!v) {
      const auto it = names_.find(a.text);
      if (it == names_.end()) throw LineError{std::string("expected ") + what + ", not " + Shown(a.text)};
      if (it->second.variable)
        throw LineError{Shown(a.text) + " is a variable (line " + LineNo(it->second.line) + "), not " + what};
      v = it->second.value;
    }
    CheckRange(*v, lo, hi, what);
    return *v;
  }

  // A variable number: g<n>, r<n>, l<n>, a .var name, or the number itself.
  int64_t VariableNumber(const Token& a) {
    if (a.kind == Token::kWord) {
      char space;
      int64_t index;
      if (SplitVariable(a.text, space, index)) {
        switch (space) {
          case 'g':
            CheckRange(index, 0, kGlobalLimit, "a global variable");
            return index;
          case 'r':
            CheckRange(index, 0, kRoomLocalMax, "a room-local variable");
            return kRoomLocalTag | index;
          default:
            CheckRange(index, 0, kLocalCount - 1, "a local variable");
            return kLocalTag | index;
        }
      }
      const auto it = names_.find(a.text);
      if (it != names_.end() && it->second.variable) return it->second.value;
      if (it != names_.end() || Literal(a.text)) return Number(a, 0, 0xFFFF, "a variable number");
    }
    throw LineError{"expected a variable (g<n>, r<n>, l<n>, a .var name or a number 0..65535), not " + Shown(a.text)};
  }

  std::string name_;
  // The token of a talkie line named with `line=NAME`.
  std::string TalkieTokenFor(const Token& name) const {
    if (name.kind != Token::kWord) throw LineError{"'line=' takes the name of a talkie line, not a string"};
    if (!info_.talkie)
      throw LineError{"'line=" + name.text + "' names a talkie line, but no [[talkie]] lines were given (the " +
                      "game's manifest gives them)"};
    const auto it = info_.talkie->find(name.text);
    if (it == info_.talkie->end()) {
      std::string known;
      for (const auto& [n, l] : *info_.talkie) known += (known.empty() ? "" : ", ") + n;
      throw LineError{"no talkie line named " + Shown(name.text) +
                      (known.empty() ? std::string(" (the game has none)") : " (the game's lines: " + known + ")")};
    }
    return TalkieToken(it->second);
  }

  AssemblyInfo info_;
  // Set in Line and cleared in Line once Instruction has placed it; if it is still set afterwards,
  // the suffix was misplaced.
  std::string talkiePrefix_;
  Bytes code_;
  std::vector<std::string> errors_;
  // Offsets here are absolute in code_, accumulated over all lines.
  std::vector<Fixup> fixups_;
  std::map<std::string, Label> labels_;
  std::map<std::string, Name> names_;
};

}  // namespace

// `info` is read for its talkie index and, on success, overwritten whole. When Run throws, `info`
// is left untouched.
Bytes Assemble(std::string_view source, const std::string& name, AssemblyInfo* info) {
  Assembler a(name, info ? info->talkie : nullptr);
  Bytes code = a.Run(source);
  if (info) *info = a.info();
  return code;
}

// The path's string is the name used in every error message.
Bytes AssembleFile(const std::filesystem::path& path, AssemblyInfo* info) {
  const Bytes bytes = ReadWholeFile(path, kMaxSourceSize);
  return Assemble(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path.string(), info);
}

Bytes ScriptBlock(std::span<const uint8_t> code) { return MakeBlock(ID_SCRP, code); }

}  // namespace qm
