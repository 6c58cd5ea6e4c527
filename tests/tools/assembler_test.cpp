// The script assembler and disassembler: operand encodings, every built
// opcode form through a round trip, error messages with their lines, code
// from outside, assembly sources in the manifest, and the sample game's
// scripts through quillkit.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "packer/assembler.h"
#include "packer/disassembler.h"
#include "packer/game_reader.h"
#include "packer/manifest.h"
#include "save/sample_session.h"
#include "resources/blocks.h"
#include "script/opcodes.h"
#include "support/test_engine.h"

namespace qm {
namespace {

// Looks up the opcode number for a mnemonic. An unknown name records a non-fatal failure and
// yields 0, so the case tables below still build and the remaining cases still run.
uint8_t Op(const char* name) {
  const OpcodeInfo* op = OpcodeByName(name);
  EXPECT_NE(op, nullptr) << name;
  return op ? op->number : 0;
}

// Searches the opcode's sub-opcode rows, first `subCount` of them, for a matching name and returns
// that row's value. A missing name fails the test and yields 0.
uint8_t Sub(const char* opName, const char* sub) {
  const OpcodeInfo& op = OpcodeFor(Op(opName));
  for (uint8_t i = 0; i < op.subCount; ++i)
    if (std::string(op.subs[i].name) == sub) return op.subs[i].value;
  ADD_FAILURE() << opName << " has no sub-opcode " << sub;
  return 0;
}

// The first opcode number for which `pick` holds.
template <class F>
const OpcodeInfo& FirstOpcode(F pick) {
  // Scans opcode numbers 0 to 255 in order and returns the first one that `pick` accepts. If none
  // matches, the test fails and opcode 0 is returned, so callers always get a reference.
  for (int n = 0; n < 256; ++n)
    if (pick(OpcodeFor(static_cast<uint8_t>(n)))) return OpcodeFor(static_cast<uint8_t>(n));
  ADD_FAILURE() << "no such opcode";
  return OpcodeFor(0);
}
// The lowest opcode number that has no name: a byte the disassembler cannot decode, used to put
// data into code.
const OpcodeInfo& Illegal() { return FirstOpcode([](const OpcodeInfo& o) { return !o.name; }); }

// Assembles under the name "t.asm", so error messages begin "t.asm:<line>:" as the expectations in
// ErrorsNameTheLine spell them.
Bytes Asm(const std::string& source) { return Assemble(source, "t.asm"); }

// Returns the PackError text, or a marker when assembly succeeds. A case expecting an error then
// fails with a readable message instead of an uncaught success.
std::string AsmErrors(const std::string& source) {
  try {
    Assemble(source, "t.asm");
  } catch (const PackError& e) {
    return e.what();
  }
  return "(assembled without error)";
}

// Words and dwords are little-endian: -2 as a word is FE FF. A variable is 16 bits: r adds 0x8000
// (r64 gives 40 80) and l adds 0x4000. Jump offsets count from the byte after the jump: "top: jump
// top" is 3 bytes at offset 0, so the offset is -3 (FD FF). In "back:", push-byte takes 2 bytes
// and wait takes 4, so the wait ends at 6 and the offset is -6 (FA FF).
TEST(Assembler, EncodesEveryOperandKind) {
  const struct {
    std::string source;
    Bytes bytes;
  } cases[] = {
      {"push-byte 255", {Op("push-byte"), 255}},
      {"push-word -2", {Op("push-word"), 0xFE, 0xFF}},
      {"push-word 0xFFFF", {Op("push-word"), 0xFF, 0xFF}},
      {"push-dword 0x12345678", {Op("push-dword"), 0x78, 0x56, 0x34, 0x12}},
      {"push-dword -2147483648", {Op("push-dword"), 0, 0, 0, 0x80}},
      {"push-var g12", {Op("push-var"), 12, 0}},
      {"push-var g4095", {Op("push-var"), 0xFF, 0x0F}},
      {"write-var r64", {Op("write-var"), 64, 0x80}},
      {"write-var l24", {Op("write-var"), 24, 0x40}},
      {"inc-var 0x9003", {Op("inc-var"), 0x03, 0x90}},
      {".var score = g300\ndec-var score", {Op("dec-var"), 0x2C, 0x01}},
      {".const n = -3\npush-word n", {Op("push-word"), 0xFD, 0xFF}},
      {"push-string \"a\\\"b\\\\\\n\\t\\x7f\"", {Op("push-string"), 'a', '"', 'b', '\\', '\n', '\t', 0x7F, 0}},
      {"push-string \"\"", {Op("push-string"), 0}},
      {"start-script freeze-resistant", {Op("start-script"), Sub("start-script", "freeze-resistant")}},
      {"start-script 7", {Op("start-script"), 7}},
      {"dim-array string l3", {Op("dim-array"), Sub("dim-array", "string"), 3, 0x40}},
      {"skip-dwords 1, -1", {Op("skip-dwords"), 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"top: jump top", {Op("jump"), 0xFD, 0xFF}},
      {"jump -3", {Op("jump"), 0xFD, 0xFF}},
      {"jump-unless next\nnext: no-op", {Op("jump-unless"), 0, 0, Op("no-op")}},
      {"back: push-byte 1\nwait actor back", {Op("push-byte"), 1, Op("wait"), Sub("wait", "actor"), 0xFA, 0xFF}},
      {".byte 1, 0xff \"ab\"", {1, 0xFF, 'a', 'b'}},
      {"a: b: no-op ; a comment\n\n   ; only a comment\n", {Op("no-op")}},
      {"", {}},
  };
  // Each source must produce exactly its bytes, no more and no fewer.
  for (const auto& c : cases) EXPECT_EQ(Asm(c.source), c.bytes) << c.source;
}

// One line for `op` with sample operands; `sub` is the value of its sub-opcode, if it has one.
std::string Form(const OpcodeInfo& op, int sub, int& variety) {
  // One shared counter cycles these four spellings, so across all forms every variable kind is
  // assembled and disassembled: global, room-local, local and raw number.
  static const char* const kVariables[] = {"g7", "r3", "l5", "0x1234"};
  // `kinds` holds one letter per operand, from the opcode's `code` string. It is a copy because
  // the 'o' case inserts into it.
  std::string kinds = op.code, line = op.name;
  for (size_t k = 0; k < kinds.size(); ++k) {
    // The first operand follows a space after the mnemonic; each later one follows a comma.
    line += k ? ", " : " ";
    switch (kinds[k]) {
      case 'b': line += "200"; break;
      case 'w': line += "-1234"; break;
      case 'd': line += "-100000"; break;
      case 'v': line += kVariables[variety++ % 4]; break;
      case 's': line += "\"say \\\"hi\\\"\\n\\xff\""; break;
      // The label `top` is defined at the very start of the source by
      // EveryBuiltOpcodeFormRoundTrips, so every jump lands inside the code.
      case 'j': line += "top"; break;
      case 'o': {
        const SubOpInfo* row = SubOpcodeFor(op, static_cast<uint8_t>(sub));
        // A value with no row is written as a number, which tests the numeric sub-opcode spelling.
        line += row ? row->name : std::to_string(sub);
        // Adds the sub-opcode's own operand letters right after this one. Because the loop
        // re-reads `kinds.size()`, those operands are emitted next, in order.
        kinds.insert(k + 1, SubOpcodeOperands(op, static_cast<uint8_t>(sub)));
        break;
      }
      // Any other operand letter is a kind this helper cannot write a sample for.
      default: ADD_FAILURE() << op.name << ": operand kind " << kinds[k];
    }
  }
  return line + "\n";
}

// Builds one source with every built form: every opcode, every sub-opcode row, plus one unnamed
// sub-opcode value. The disassembly must give back exactly one instruction line per form, and
// those lines must reassemble to the same bytes.
TEST(Assembler, EveryBuiltOpcodeFormRoundTrips) {
  std::string source = "top:\n";
  int forms = 0, variety = 0;
  for (int n = 0; n < 256; ++n) {
    const OpcodeInfo& op = OpcodeFor(static_cast<uint8_t>(n));
    // Skips opcode numbers that are illegal (no name) or have no operand layout to build.
    if (!op.name || !op.code) continue;
    if (std::string(op.code).find('o') == std::string::npos) {
      source += Form(op, -1, variety);
      ++forms;
      continue;
    }
    // `forms` counts each row in the loop header, then once more for the unnamed value below.
    for (uint8_t i = 0; i < op.subCount; ++i, ++forms) source += Form(op, op.subs[i].value, variety);
    int other = 0;  // a value with no row
    while (SubOpcodeFor(op, static_cast<uint8_t>(other))) ++other;
    source += Form(op, other, variety);
    ++forms;
  }
  const Bytes code = Asm(source);
  const std::string text = Disassemble(code);
  // No `.byte` in the output means every byte was decoded as an instruction, not left as data.
  EXPECT_EQ(text.find(".byte"), std::string::npos) << text;
  // Jumps target `top` at offset 0, so the disassembler must put the label L0000 first.
  EXPECT_EQ(text.find("L0000:"), 0u) << text;
  int lines = 0;
  // Counts instruction lines as lines indented by four spaces. Labels and comments are not
  // indented this way.
  for (size_t at = 0; (at = text.find("\n    ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, forms) << text;
  EXPECT_EQ(Asm(text), code) << text;
}

// For bytes that are no valid instruction, the disassembler must write a comment and `.byte` data,
// and still reassemble to the same bytes. Offsets traced: "jump 0x10" ends at byte 3, so it
// targets 19; FC FF targets 3 - 4 = -1; the jump at 3 with offset -5 lands at 1, inside push-word;
// the final jump at 7 with F6 (-10) targets 10 - 10 = 0.
TEST(Disassembler, CodeThatIsNoInstructionBecomesDataAndStillRoundTrips) {
  const struct {
    Bytes code;
    std::vector<std::string> says;
  } cases[] = {
      {{}, {}},
      {{Op("push-word"), 1}, {"; 0000: push-word: its operands run past the end of the code", ".byte 0x01, 0x01"}},
      {{Op("push-string"), 'a'}, {"its string runs past the end of the code"}},
      {{Op("no-op"), Illegal().number, 0xAA},
       {"no-op", "; 0001: opcode " + std::to_string(Illegal().number) + " is illegal"}},
      {{Op("jump"), 0x10, 0, Op("no-op")}, {"jumps to 19, outside the code", "    no-op"}},
      {{Op("jump"), 0xFC, 0xFF}, {"jumps to -1, outside the code"}},
      {{Op("push-word"), 0, 0, Op("jump"), 0xFB, 0xFF}, {"jump -5", "jumps into the instruction at 0001"}},
      {{Op("jump"), 1, 0, Illegal().number, Illegal().number}, {"jump L0004", "L0004:\n    .byte 0x"}},
      // Data embedded in the code: the text goes on with instructions at the jump's target after it.
      {{Op("jump"), 2, 0, Illegal().number, 7, Op("push-byte"), 5, Op("jump"), 0xF6, 0xFF},
       {"    jump L0005", "; 0003: opcode " + std::to_string(Illegal().number) + " is illegal\n    .byte 0x" ,
        "L0005:\n    push-byte 5", "    jump L0000"}},
      {{Op("push-var"), 0x41, 0x80, Op("push-var"), 0x19, 0x40, Op("push-var"), 0, 0x10, Op("push-var"), 0, 0xC0},
       {"push-var 0x8041", "push-var 0x4019", "push-var 0x1000", "push-var 0xc000"}},
      {{Op("push-string"), '"', '\\', 0x80, '\r', 0}, {"push-string \"\\\"\\\\\\x80\\x0d\""}},
  };
  for (const auto& c : cases) {
    const std::string text = Disassemble(c.code);
    for (const std::string& s : c.says)
      EXPECT_NE(text.find(s), std::string::npos) << "expected: " << s << "\ngot:\n" << text;
    // Whatever the text says, the round trip has to give back the original bytes.
    EXPECT_EQ(Asm(text), c.code) << text;
  }
}

// Fixed seed 7, so the 400 rounds are the same on every run. Each round has up to 79 bytes; in
// about three cases of four a byte is a built opcode, otherwise any value, which mixes
// instructions and junk.
TEST(Disassembler, AnyBytesRoundTrip) {
  std::vector<uint8_t> built;
  for (int n = 0; n < 256; ++n)
    if (OpcodeFor(static_cast<uint8_t>(n)).code) built.push_back(static_cast<uint8_t>(n));
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    Bytes code(rng() % 80);
    for (uint8_t& b : code) b = rng() % 4 ? built[rng() % built.size()] : static_cast<uint8_t>(rng());
    const std::string text = Disassemble(code);
    // ASSERT stops at the first failure, so only one failing text is shown.
    ASSERT_EQ(Asm(text), code) << text;
  }
}

// `far` puts 2048 lines of 16 bytes (32768) after a 3-byte jump. The label lands at 32771, an
// offset of 32768 from the jump's end, one past the largest reachable offset.
TEST(Assembler, ErrorsNameTheLine) {
  std::string far = "jump far\n";
  for (int i = 0; i < 2048; ++i) far += ".byte 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  far += "far: no-op\n";
  const struct {
    std::string source;
    std::string says;
  } cases[] = {
      {"push-byte 1\n  pushbyte 2", "t.asm:2: unknown mnemonic 'pushbyte'"},
      {"\xEF\xBB\xBFpushbyte 2", "t.asm:1: unknown mnemonic 'pushbyte'"},  // past a byte-order mark
      {"no-op\njump 5", "t.asm:2: the jump offset 5 leaves the code: its target, byte 9, is not within the code's 4 bytes"},
      {"jump 1\nno-op", "t.asm:1: the jump offset 1 leaves the code: its target, byte 4, is not within the code's 4 bytes"},
      {"no-op\njump -5", "t.asm:2: the jump offset -5 leaves the code: its target, byte -1, is before the code"},
      {"push-byte", "t.asm:1: 'push-byte' takes 1 operand (byte), not 0"},
      {"push-byte 1 2", "t.asm:1: 'push-byte' takes 1 operand (byte), not 2"},
      {"skip-dwords 1", "'skip-dwords' takes 2 operands (dword, dword), not 1"},
      {"wait actor", "t.asm:1: 'wait actor' takes 2 operands (sub-opcode, jump target), not 1"},
      {"wait walk",
       "t.asm:1: 'walk' is no sub-opcode of 'wait' (actor, message, camera, sentence, or a number 0..255)"},
      {"wait 256", "256 is out of range for a sub-opcode (0..255)"},
      {"push-byte 256", "t.asm:1: 256 is out of range for a byte (0..255)"},
      {"push-byte -1", "-1 is out of range for a byte (0..255)"},
      {"push-word 65536", "65536 is out of range for a word (-32768..65535)"},
      {"push-dword 0x100000000", "4294967296 is out of range for a dword (-2147483648..4294967295)"},
      {"push-var g4096", "4096 is out of range for a global variable (0..4095)"},
      {"push-var r65", "65 is out of range for a room-local variable (0..64)"},
      {"push-var l25", "25 is out of range for a local variable (0..24)"},
      {"push-var 70000", "70000 is out of range for a variable number (0..65535)"},
      {"push-var score", "expected a variable (g<n>, r<n>, l<n>, a .var name or a number 0..65535), not 'score'"},
      {"push-word 0x", "'0x' is not a number"},
      {"push-word 12ab", "'12ab' is not a number"},
      {".var x = g1\npush-byte x", "t.asm:2: 'x' is a variable (line 1), not a byte"},
      {"push-byte \"a\"", "expected a byte, not a string"},
      {"push-string 5", "expected a string in double quotes, not '5'"},
      {"push-string \"abc", "the string has no closing '\"'"},
      {"push-string \"a\\qb\"", "unknown escape '\\q'"},
      {"push-string \"a\\x00\"", "a string cannot hold a zero byte"},
      {"jump 40000", "40000 is out of range for a jump offset (-32768..32767)"},
      {"no-op\njump nowhere", "t.asm:2: undefined label 'nowhere'"},
      {"jump end\nend:", "t.asm:1: the jump to 'end' leaves the code: the label is at its end"},
      {far, "t.asm:1: the jump to 'far' is too far (32768 bytes; a jump reaches -32768..32767)"},
      {"loop: no-op\nloop: no-op", "t.asm:2: label 'loop' is already defined on line 1"},
      {"9lives: no-op", "'9lives' cannot be a label"},
      {"no-op top:", "a label goes at the start of a line"},
      {".word 1", "unknown directive '.word' (known: .byte, .var, .const)"},
      {".byte", "'.byte' needs at least one value"},
      {".var g5 = g6", "'g5' cannot be a name: it is a variable"},
      {".var x g6", "expected '.var NAME = VARIABLE'"},
      {".const x = 1\n.var x = g2", "t.asm:2: name 'x' is already defined on line 1"},
      {"bad1\nno-op\nbad2 1", "t.asm:1: unknown mnemonic 'bad1'\nt.asm:3: unknown mnemonic 'bad2'"},
  };
  // Calls AsmErrors a second time only to show the actual message when the expected text is not
  // found.
  for (const auto& c : cases)
    EXPECT_NE(AsmErrors(c.source).find(c.says), std::string::npos)
        << "expected: " << c.says << "\ngot: " << AsmErrors(c.source) << "\nsource:\n" << c.source.substr(0, 200);
}

// A thousand bad lines must stop early, with one notice and a message under 2000 characters
// instead of a thousand lines.
TEST(Assembler, StopsAfterManyErrors) {
  std::string source;
  for (int i = 0; i < 1000; ++i) source += "bad\n";
  const std::string message = AsmErrors(source);
  EXPECT_NE(message.find("t.asm: too many errors, stopped"), std::string::npos);
  EXPECT_LT(message.size(), 2000u);
}

// Code starts after the 8-byte block header. An LSCR block first holds a one-byte script number,
// so its code starts at 9 and the number is 201; the other code blocks report -1. The last case
// closes a block of size 9, then adds a tenth byte after it.
TEST(Disassembler, FindsTheCodeOfBlocksThatHoldIt) {
  const Bytes code{Op("no-op")};
  const struct {
    Bytes block;
    size_t start;
    int32_t number;
    std::string error;
  } cases[] = {
      {MakeBlock(ID_SCRP, code), 8, -1, ""},
      {MakeBlock(ID_ENCD, code), 8, -1, ""},
      {MakeBlock(ID_EXCD, code), 8, -1, ""},
      {MakeBlock(ID_LSCR, Bytes{201, Op("no-op")}), 9, 201, ""},
      {MakeBlock(ID_LSCR), 0, 0, "the local script block holds no script number"},
      {MakeBlock(ID_RMDA, code), 0, 0, "'RMDA' is no block that holds code (SCRP, ENCD, EXCD, LSCR)"},
      {Bytes{'S', 'C', 'R'}, 0, 0, "3 bytes hold no block header"},
      {BlockWriter().Begin(ID_SCRP).U8(0).End().U8(0).Take(), 0, 0, "block header size 9 but 10 bytes"},
  };
  // A case with an empty `error` must not throw. A case with an error must throw exactly that
  // text.
  for (const auto& c : cases) {
    try {
      const CodeBlock b = CodeOfBlock(c.block);
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(b.start, c.start);
      EXPECT_EQ(b.number, c.number);
      EXPECT_EQ(Bytes(b.code.begin(), b.code.end()), code);
    } catch (const PackError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

TEST(AssemblySource, TheManifestNamesTheSourceAndItsLine) {
  const std::string head = "[maxima]\nrooms = 2\nscripts = 4\n\n[[rooms]]\nnumber = 1\nname = \"first\"\n";
  const struct {
    std::string manifest, says;
  } cases[] = {
      {head + "\n[[scripts]]\nnumber = 1\nroom = 1\nsource = \"s.asm\"\n",
       "game.toml:12: scripts[0].source: " + std::string("DIR/s.asm:2: unknown mnemonic 'nop'")},
      {head + "source = \"s.asm\"\n", "game.toml:8: rooms[0].source: assembly makes scripts only, not a room"},
      {head + "\n[[scripts]]\nnumber = 1\nroom = 1\nsource = \"none.asm\"\n", "none.asm: no such file"},
      {head + "\n[[scripts]]\nnumber = 1\nroom = 1\nsource = \"s.asm\"\nfile = \"s.scrp\"\n",
       "gives both 'file' and 'source'"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    dir.write("game.toml", c.manifest);
    dir.write("s.asm", "no-op\nnop\n");
    std::string message = "(packed)";
    try {
      PackGame(dir.path());
    } catch (const PackError& e) {
      message = e.what();
    }
    std::string says = c.says;
    // The expectations cannot know the temporary directory, so the placeholder DIR is replaced
    // with it here.
    if (const size_t at = says.find("DIR"); at != std::string::npos) says.replace(at, 3, dir.path());
    EXPECT_NE(message.find(says), std::string::npos) << "expected: " << says << "\ngot: " << message;
  }
}

// Runs a command with its output discarded and returns the raw wait status from `system`. That is
// why callers compare with 0 or take WEXITSTATUS for a particular exit code.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Each named piece of the packed sample's room 1 must equal the bytes of its own assembly source,
// assembled on its own.
TEST(Disassembler, FindsTheCodeOfARoom) {
  test::TempDir dir;
  const std::string sample = sample::AssemblySample(dir.path());
  WriteGameFiles(PackGame(sample), dir.path(), "SAMPLE");
  const Bytes room = ReadPackedGlob(dir.file("SAMPLE.KZ0"), kGlobRoom, 1);
  std::vector<std::pair<std::string, Bytes>> got;
  for (const RoomCode& c : CodeOfRoom(room)) got.emplace_back(RoomCodeName(c), Bytes(c.code.begin(), c.code.end()));
  // The pieces are the sources of the manifest, assembled apart.
  const std::vector<std::pair<std::string, Bytes>> want = {
      {"object 2 verb 1", AssembleFile(sample + "/rooms/hall/lamp_switch.asm")},
      {"object 3 verb 1", AssembleFile(sample + "/rooms/hall/rug_look.asm")},
      {"entry code", AssembleFile(sample + "/rooms/hall/entry.asm")},
      {"local script 200", AssembleFile(sample + "/rooms/hall/open_door.asm")},
  };
  EXPECT_EQ(got, want);

  // Broken rooms are refused: nothing is read past the block.
  const Bytes verbs = BlockWriter().Begin(ID_VERB).U8(1).U16(40).U8(0).Raw(Bytes{Op("end-script")}).End().Take();
  // A whole RMDA container followed by one extra byte, so the input is more than one room block.
  Bytes trailing = MakeContainer(ID_RMDA, {MakeBlock(ID_ENCD, Bytes{1})});
  trailing.push_back(0);
  const struct {
    Bytes room;
    const char* says;
  } broken[] = {
      {MakeBlock(ID_SCRP, Bytes{1}), "not one whole room block (RMDA)"},
      {trailing, "not one whole room block"},
      {MakeBlock(ID_RMDA, Bytes{'E', 'N', 'C', 'D', 0, 0, 0, 9}), "block 'ENCD' at offset 8 has size 9, outside its container"},
      {MakeContainer(ID_RMDA, {MakeContainer(ID_OBCD, {verbs})}), "the code of object -1 verb 1 at offset 40 is outside its verb block"},
      {MakeContainer(ID_RMDA, {MakeContainer(ID_OBCD, {MakeBlock(ID_VERB, Bytes{1, 12})})}), "is cut off"},
      {MakeContainer(ID_RMDA, {MakeContainer(ID_OBCD, {MakeBlock(ID_VERB, Bytes{})})}), "has no end"},
      {MakeContainer(ID_RMDA, {MakeBlock(ID_LSCR, Bytes{})}), "has no number"},
  };
  // Every broken room must throw a PackError with the expected text; "(read)" marks a room that
  // was read without one.
  for (const auto& b : broken) {
    std::string e = "(read)";
    try {
      CodeOfRoom(b.room);
    } catch (const PackError& x) {
      e = x.what();
    }
    EXPECT_NE(e.find(b.says), std::string::npos) << e;
  }
}

// Packs the hall test game. Each script goes through quillkit disasm and back through asm, and
// must come back byte for byte equal to its packed block.
TEST(Quillkit, EverySampleScriptRoundTripsThroughDisasmAndAsm) {
  test::TempDir dir;
  WriteGameFiles(PackGame(std::string(QM_SOURCE_DIR) + "/tests/games/hall"), dir.path(), "SAMPLE");
  const std::string game = dir.file("SAMPLE.KZ0");
  const std::string quillkit = std::string("'") + QM_BINARY_DIR + "/quillkit'";
  const std::vector<int32_t> scripts = PackedGlobNumbers(game, kGlobScript);
  // The exact list of script numbers the hall game packs.
  EXPECT_EQ(scripts, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 12, 13}));
  for (const int32_t n : scripts) {
    const std::string name = dir.file(std::to_string(n));
    const std::string script = " --script " + std::to_string(n);
    ASSERT_EQ(Shell(quillkit + " disasm --game '" + game + "'" + script + " -o '" + name + ".asm'"), 0);
    ASSERT_EQ(Shell(quillkit + " asm '" + name + ".asm' -o '" + name + ".scrp'"), 0);
    const Bytes block = ReadPackedGlob(game, kGlobScript, n);
    EXPECT_EQ(dir.read(std::to_string(n) + ".scrp"), std::string(block.begin(), block.end())) << "script " << n;
    // The block file disassembles to the same text but for its first comment
    // line and the source lines, which only the packed game's map knows.
    ASSERT_EQ(Shell(quillkit + " disasm '" + name + ".scrp' -o '" + name + ".again'"), 0);
    const std::string a = dir.read(std::to_string(n) + ".asm"), b = dir.read(std::to_string(n) + ".again");
    EXPECT_NE(a.find(" scripts/"), std::string::npos) << "script " << n << " names no source line";
    // Strips the source-file and line notes that only disassembly from the packed game can add.
    const std::string unmapped = std::regex_replace(a, std::regex(" scripts/[a-z_]+\\.quill:[0-9]+\n"), "\n");
    // Compares both texts from their first newline onward, skipping the first comment line, which
    // names where the code came from.
    EXPECT_EQ(unmapped.substr(unmapped.find('\n')), b.substr(b.find('\n')));
  }
  // A script number the game lacks makes disasm fail.
  EXPECT_NE(Shell(quillkit + " disasm --game '" + game + "' --script 9"), 0);
  // `--script` without `--game` or a block file ends with exit status 2.
  EXPECT_EQ(WEXITSTATUS(Shell(quillkit + " disasm --script 1")), 2);
  // The output may not be the input: the input is left as it was.
  const std::string before = dir.read("1.scrp");
  // Three outputs that would overwrite an input: the block file itself, the game file, and a file
  // beside the game. Each must be refused with status 2.
  for (const std::string& args : {"'" + dir.file("1.scrp") + "' -o '" + dir.file("1.scrp") + "'",
                                  "--game '" + game + "' --script 1 -o '" + game + "'",
                                  "--game '" + game + "' --script 1 -o '" + dir.file("SAMPLE.KZ1") + "'"})
    EXPECT_EQ(WEXITSTATUS(Shell(quillkit + " disasm " + args)), 2) << args;
  // The refusals left the block file and the game's script list as they were.
  EXPECT_EQ(dir.read("1.scrp"), before);
  EXPECT_EQ(PackedGlobNumbers(game, kGlobScript), scripts);

  // A room's code: each part by its options, and all of it.
  const Bytes room = ReadPackedGlob(game, kGlobRoom, 1);
  const std::vector<RoomCode> pieces = CodeOfRoom(room);
  const struct {
    const char* options;
    const char* piece;
  } parts[] = {{"--entry", "entry code"}, {"--local 200", "local script 200"}, {"--object 2 --verb 1", "object 2 verb 1"}};
  // Each option set must select exactly the matching room piece. `asm --raw` assembles it back to
  // the bare code bytes, and these must equal that piece's code.
  for (const auto& p : parts) {
    ASSERT_EQ(Shell(quillkit + " disasm --game '" + game + "' --room 1 " + p.options + " -o '" + dir.file("part.asm") + "'"), 0)
        << p.options;
    ASSERT_EQ(Shell(quillkit + " asm --raw '" + dir.file("part.asm") + "' -o '" + dir.file("part.bin") + "'"), 0);
    Bytes want;
    for (const RoomCode& c : pieces)
      if (RoomCodeName(c) == p.piece) want.assign(c.code.begin(), c.code.end());
    ASSERT_FALSE(want.empty()) << p.piece;
    EXPECT_EQ(dir.read("part.bin"), std::string(want.begin(), want.end())) << p.options;
  }
  // With no piece selected, the whole room is written, each piece under a comment that names it.
  ASSERT_EQ(Shell(quillkit + " disasm --game '" + game + "' --room 1 -o '" + dir.file("all.asm") + "'"), 0);
  const std::string all = dir.read("all.asm");
  for (const char* says : {"; object 2 verb 1 of room 1 of ", "; entry code of room 1", "; local script 200 of room 1"})
    EXPECT_NE(all.find(says), std::string::npos) << all;
  // `--exit` alone on this room gives status 1; `--entry` with `--exit` together, and `--verb`
  // without `--object`, give status 2.
  EXPECT_EQ(WEXITSTATUS(Shell(quillkit + " disasm --game '" + game + "' --room 1 --exit")), 1);
  EXPECT_EQ(WEXITSTATUS(Shell(quillkit + " disasm --game '" + game + "' --room 1 --entry --exit")), 2);
  EXPECT_EQ(WEXITSTATUS(Shell(quillkit + " disasm --game '" + game + "' --room 1 --verb 1")), 2);
}

}  // namespace
}  // namespace qm
