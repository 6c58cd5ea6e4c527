// The instruction reference and the tables it is written from: the opcode
// map's stack inputs and results, the engine variables, the script constants,
// and the checked-in docs/instructions.md.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/vars.h"
#include "packer/assembler.h"
#include "packer/disassembler.h"
#include "packer/reference.h"
#include "script/opcodes.h"
#include "script/script_constants.h"
#include "support/script_fixture.h"

namespace qm {
namespace {

using test::Code;

// Inputs as "name", "name$" or "name[N]" (name[] for no limit), joined by spaces.
std::string InputsText(const std::vector<StackInput>& inputs) {
  std::string out;
  for (const StackInput& in : inputs) {
    if (!out.empty()) out += ' ';
    out += std::string(in.name);
    if (in.kind == StackInputKind::kString) out += '$';
    // Any negative capacity prints as empty brackets, since the parser stores -1 for `values[]`;
    // e.g. capacity 16 gives `items[16]`, capacity -1 gives `values[]`.
    if (in.kind == StackInputKind::kList)
      out += "[" + (in.capacity < 0 ? std::string() : std::to_string(in.capacity)) + "]";
  }
  return out;
}

// Looks an instruction up by name; an unknown name records a non-fatal failure and falls back to
// the table entry for byte 5, so callers always get a reference and the test continues, already
// marked failed.
const OpcodeInfo& Named(const char* name) {
  const OpcodeInfo* op = OpcodeByName(name);
  EXPECT_NE(op, nullptr) << name;
  return op ? *op : OpcodeFor(5);
}

// Linear search of the instruction's forms by name, returning the byte that selects that form; an
// unknown form records a failure and returns 0.
uint8_t FormValue(const OpcodeInfo& op, const char* form) {
  for (uint8_t i = 0; i < op.subCount; ++i)
    if (std::string(op.subs[i].name) == form) return op.subs[i].value;
  ADD_FAILURE() << op.name << " has no form " << form;
  return 0;
}

// Accepts lower_snake_case: a lowercase first letter, then only lowercase letters, digits or
// underscores. E.g. "object_a" and "x1" pass, while "Actor", "_x" and the empty string fail.
bool IsSnakeName(std::string_view s) {
  if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// What the instructions take and give, in push order, as the language of the
// engine defines them (checked by hand, not read from the table).
TEST(OpcodeTable, StackInputsAndResultsOfChosenInstructions) {
  // One hand-checked row: the expected inputs use the same notation InputsText writes, and the
  // result is an empty string when the instruction pushes nothing.
  struct Case {
    const char* name;
    const char* form;  // null: no form
    const char* inputs;
    const char* result;
  } cases[] = {
      {"walk-actor-to", nullptr, "actor x y", ""},
      {"put-actor-at", nullptr, "actor x y room", ""},
      {"load-room-with-ego", nullptr, "object room x y", ""},
      {"do-sentence", nullptr, "verb object_a unused object_b", ""},
      {"set-box-flags", nullptr, "boxes[65] flags", ""},
      {"pick-one-of-default", nullptr, "index items[100] default", "item"},
      {"random-between", nullptr, "min max", "number"},
      {"substring", nullptr, "string first last", "string"},
      {"open-file", nullptr, "name$ mode", "file"},
      {"write-array-2d", nullptr, "row column value", ""},
      {"start-object", "freeze-resistant", "object verb args[24]", ""},
      {"jump-to-script", "recursive", "script args[24]", ""},
      {"dim-array", "free", "", ""},
      {"dim-array-2d", "int16", "high_row high_column", ""},
      {"array-command", "assign", "values[] start", ""},
      {"array-command", "format", "format$ value values[31]", ""},
      {"room-command", "set-color", "red green blue index", ""},
      {"room-command", "save-load-named", "kind name$", ""},
      {"draw-object", "at-state", "object x y state", ""},
      {"actor-command", "talkie-line", "index line$", ""},
      {"actor-command", "walk-speed", "speed_x speed_y", ""},
      {"print-actor", "begin", "actor", ""},
      {"print-ego", "begin", "", ""},
      {"print-line", "at", "x y", ""},
      {"read-file", "array", "file size", "array"},
      {"read-file", "word", "file", "value"},
      {"write-file", "dword", "file value", ""},
      {"read-ini-from", "string", "file$ section$ key$", "string"},
      {"write-ini-to", "number", "file$ section$ key$ value", ""},
      {"start-sound", "variable", "sound variable value", ""},
      {"polygon-command", "add", "id x1 y1 x2 y2 x3 y3 x4 y4", ""},
      {"resource-command", "purge", "", ""},
      {"wait", "actor", "actor", ""},
      {"load-progress", "room", "number", "percent"},
      {"heap-info", "largest-free", "", "bytes"},
  };
  for (const Case& c : cases) {
    const OpcodeInfo& op = Named(c.name);
    // Instructions without forms are looked up with form 0, the same value the table-wide test
    // uses for them.
    const uint8_t form = c.form ? FormValue(op, c.form) : 0;
    // Label for failure messages, e.g. "read-file word" or just "substring".
    const std::string what = std::string(c.name) + (c.form ? std::string(" ") + c.form : "");
    EXPECT_EQ(InputsText(StackInputsOf(op, form)), c.inputs) << what;
    EXPECT_STREQ(StackResultOf(op, form), c.result) << what;
  }
}

TEST(OpcodeTable, InputNotationParses) {
  // The doubled space between "actor" and "text$" must not produce an empty entry, so exactly four
  // inputs come back.
  const std::vector<StackInput> in = ParseStackInputs("actor  text$ items[16] values[]");
  ASSERT_EQ(in.size(), 4u);
  EXPECT_EQ(in[0].name, "actor");
  EXPECT_EQ(in[0].kind, StackInputKind::kNumber);
  EXPECT_EQ(in[1].name, "text");
  EXPECT_EQ(in[1].kind, StackInputKind::kString);
  EXPECT_EQ(in[2].name, "items");
  EXPECT_EQ(in[2].kind, StackInputKind::kList);
  EXPECT_EQ(in[2].capacity, 16);
  // Empty brackets mean no limit and parse to capacity -1.
  EXPECT_EQ(in[3].capacity, -1);
  EXPECT_TRUE(ParseStackInputs("").empty());
}

// Every instruction and form can be called by its inputs' names: each is a
// lower_snake_case name, none repeats within one call, and the inputs read
// back as written.
TEST(OpcodeTable, EveryFormHasDistinctWellFormedInputs) {
  // Counts every instruction/form pair visited; the final lower bound catches a table that has
  // shrunk or a loop that skipped most entries.
  int forms = 0;
  for (int n = 0; n < 256; ++n) {
    const OpcodeInfo& op = OpcodeFor(static_cast<uint8_t>(n));
    // Byte values with no name are unassigned and are skipped.
    if (!op.name) continue;
    std::vector<int> values;
    // Instructions with forms are checked once per form value; those without are checked once as
    // form 0.
    if (op.subCount)
      for (uint8_t i = 0; i < op.subCount; ++i) values.push_back(op.subs[i].value);
    else
      values.push_back(0);
    for (int v : values) {
      ++forms;
      const std::vector<StackInput> inputs = StackInputsOf(op, static_cast<uint8_t>(v));
      // The set is per form, so the same input name may appear in different forms of one
      // instruction.
      std::set<std::string_view> seen;
      for (const StackInput& in : inputs) {
        EXPECT_TRUE(IsSnakeName(in.name)) << op.name << " " << v << ": '" << in.name << "'";
        EXPECT_TRUE(seen.insert(in.name).second) << op.name << " " << v << " repeats " << in.name;
      }
      const std::string result = StackResultOf(op, static_cast<uint8_t>(v));
      // An empty result means the form pushes nothing; any other result must follow the same
      // naming rule as the inputs.
      EXPECT_TRUE(result.empty() || IsSnakeName(result)) << op.name << " " << v << ": result '" << result << "'";
    }
  }
  EXPECT_GT(forms, 300);
}

// The table's inputs, pushed in its order, are what the handlers pop: the
// results come out right and nothing is left on the stack.
struct TableOrderTest : ::testing::Test {
  test::TestEngine t{0};
  Engine& e = *t;
  // Pushes the inputs of `op` (form `form`) by name from `values`; lists from `lists`.
  Code& PushInputs(Code& code, const char* name, std::map<std::string, int32_t> values,
                   std::map<std::string, std::vector<int32_t>> lists = {}, uint8_t form = 0) {
    // Walks the table's inputs in order and pushes each one. A list pushes its elements and then
    // its length last, so the handler pops the count first.
    for (const StackInput& in : StackInputsOf(Named(name), form)) {
      const std::string key(in.name);
      if (in.kind == StackInputKind::kList) {
        // A missing list records a failure; operator[] then inserts an empty list, so only a count
        // of 0 is pushed.
        EXPECT_TRUE(lists.count(key)) << name << " needs list " << key;
        for (int32_t v : lists[key]) code.push(v);
        code.push(static_cast<int32_t>(lists[key].size()));
      } else {
        // A missing value likewise records a failure and pushes 0.
        EXPECT_TRUE(values.count(key)) << name << " needs " << key;
        code.push(values[key]);
      }
    }
    // Returns the same Code so the caller can chain the instruction and its operands.
    return code;
  }
};

TEST_F(TableOrderTest, HandlersPopWhatTheTableSays) {
  Code code;
  // a=7 is pushed before b=2, so a handler that pops in table order computes 7-2=5 into G.
  PushInputs(code, "sub", {{"a", 7}, {"b", 2}}).op("sub").write(G);
  // Index 1 into {10, 20, 30} yields 20, so the index counts from zero.
  PushInputs(code, "pick-one-of-default", {{"index", 1}, {"default", 99}}, {{"items", {10, 20, 30}}})
      .op("pick-one-of-default")
      .write(G + 1);
  // Index 3 is past the end of the three items, so the default 99 is returned.
  PushInputs(code, "pick-one-of-default", {{"index", 3}, {"default", 99}}, {{"items", {10, 20, 30}}})
      .op("pick-one-of-default")
      .write(G + 2);
  // Equal bounds make the random result deterministic: 6.
  PushInputs(code, "random-between", {{"min", 6}, {"max", 6}}).op("random-between").write(G + 3);
  // 4 is among {3, 4}, so the result is 1.
  PushInputs(code, "is-any-of", {{"value", 4}}, {{"items", {3, 4}}}).op("is-any-of").write(G + 4);
  const OpcodeInfo& dim2 = Named("dim-array-2d");
  const uint8_t int32Form = FormValue(dim2, "int32");
  // The int32 form byte follows the opcode, then the array variable G+10, which the write and read
  // below use.
  PushInputs(code, "dim-array-2d", {{"high_row", 2}, {"high_column", 3}}, {}, int32Form)
      .op("dim-array-2d")
      .u8(int32Form)
      .u16(G + 10);
  // Writes 77 at row 2, column 1 of the array dimensioned just above.
  PushInputs(code, "write-array-2d", {{"row", 2}, {"column", 1}, {"value", 77}}).op("write-array-2d").u16(G + 10);
  // Pushes the row and then the column, and reads the same cell back into G+5; 77 there shows the
  // write and read agree on input order.
  code.push(2).push(1).op("read-array-2d").u16(G + 10).write(G + 5);
  code.op("end-script");
  test::LoadGame(t, test::ScriptGame({{1, code}}));
  // Stacks are reset before the run, so the final stack-pointer check reflects only this script.
  ResetStacks(e);
  int32_t args[kScriptArgs] = {};
  StartGlobalScript(e, 1, 0, 0, args);
  EXPECT_EQ(ReadVar(e, G), 5);
  EXPECT_EQ(ReadVar(e, G + 1), 20);
  EXPECT_EQ(ReadVar(e, G + 2), 99);
  EXPECT_EQ(ReadVar(e, G + 3), 6);
  EXPECT_EQ(ReadVar(e, G + 4), 1);
  EXPECT_EQ(ReadVar(e, G + 5), 77);
  // A stack pointer of 0 shows each handler popped exactly the inputs the table lists, list counts
  // included.
  EXPECT_EQ(e.script.sp, 0);
}

// A script author's names for the engine's variables, against the kVar
// constants the engine uses (numbers checked by hand).
TEST(EngineVariables, NamesMatchTheConstants) {
  struct Case {
    int32_t constant;
    const char* name;
    int32_t number;
  } cases[] = {
      {kVarEgo, "ego", 9},
      {kVarCurrentRoom, "current_room", 21},
      {kVarInventoryScript, "inventory_script", 35},
      {kVarPauseKey, "pause_key", 43},
      {kVarTalkState, "talk_state", 46},
      {kVarSoundChannel, "sound_channel", 52},
      {kVarGlobLoadCount, "glob_load_count", 57},
      {kVarInputEvent, "input_event", 75},
      {kVarRedrawAllActors, "redraw_all_actors", 95},
  };
  for (const Case& c : cases) {
    const EngineVarInfo* v = EngineVarByName(c.name);
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_EQ(v->number, c.number) << c.name;
    // Ties the kVar constant to the hand-checked number, so a drift in either the constant or the
    // table row fails.
    EXPECT_EQ(c.constant, c.number) << c.name;
  }
  // Every row: the author's name is its constant's name in lower_snake_case,
  // names are unique, numbers ascend and stay below the script-only globals.
  std::set<std::string> names;
  // The check uses >=, so two rows may share a number; only a decrease fails.
  int32_t last = -1;
  for (const EngineVarInfo& v : kEngineVars) {
    std::string snake;
    const std::string constant = v.constant;
    // Every constant name must start with "kVar"; the conversion below begins after those four
    // characters.
    ASSERT_EQ(constant.rfind("kVar", 0), 0u) << constant;
    // Each capital starts a new word, e.g. kVarCurrentRoom becomes "current_room": the 'C' at
    // index 4 gets no underscore, while 'R' does.
    for (size_t i = 4; i < constant.size(); ++i) {
      const char c = constant[i];
      if (std::isupper(static_cast<unsigned char>(c))) {
        if (i > 4) snake += '_';
        snake += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else {
        snake += c;
      }
    }
    EXPECT_EQ(snake, v.name) << constant;
    EXPECT_TRUE(names.insert(v.name).second) << v.name;
    EXPECT_GE(v.number, last) << v.name;
    // Engine variables must stay below 100, the range kept apart from the script-only globals.
    EXPECT_LT(v.number, 100) << v.name;
    last = v.number;
    // Each row needs a non-null, non-empty meaning.
    EXPECT_TRUE(v.meaning && *v.meaning) << v.name;
  }
}

TEST(ScriptConstants, SetsAndNamesAreWhole) {
  std::set<std::string> sets, names;
  // Set keys must be unique.
  for (const ConstantSetInfo& s : kConstantSets) EXPECT_TRUE(sets.insert(s.key).second) << s.key;
  std::set<std::string> used;
  for (const ScriptConstantInfo& c : kScriptConstants) {
    // Every constant must belong to a declared set.
    EXPECT_TRUE(sets.count(c.set)) << c.set << "." << c.name;
    EXPECT_TRUE(IsSnakeName(c.name)) << c.name;
    // Names are unique within a set, keyed as "set.name", so the same name may appear in two
    // different sets.
    EXPECT_TRUE(names.insert(std::string(c.set) + "." + c.name).second) << c.set << "." << c.name;
    used.insert(c.set);
  }
  // Equality also proves that no declared set is left without constants.
  EXPECT_EQ(used, sets);
  struct Case {
    const char* set;
    const char* name;
    int32_t value;
  } cases[] = {{"direction", "left", 0},       {"direction", "right", 1},
               {"direction", "down", 2},       {"direction", "up", 3},
               {"chore", "walk", 2},           {"chore", "talk_stop", 5},
               {"key", "escape", 27},          {"input", "left_click", 0x8000},
               {"sound", "on_channel", 10000}, {"result", "load_failed", 204},
               {"wiz", "polygon", 0x40}};
  for (const Case& c : cases) {
    // Hand-checked values reached through the same set-and-name lookup that scripts use.
    const ScriptConstantInfo* k = ScriptConstant(c.set, c.name);
    ASSERT_NE(k, nullptr) << c.set << "." << c.name;
    EXPECT_EQ(k->value, c.value) << c.set << "." << c.name;
  }
}

// The stack notes are comments: the text still assembles to the same code.
TEST(InstructionReference, DisassemblyNotesStackInputsAndResults) {
  const std::string source =
      "push-byte 1\npush-word 200\npush-word 150\nwalk-actor-to\nread-file array 0\n"
      "start-script freeze-resistant\nend-script\n";
  const Bytes code = Assemble(source, "notes.asm");
  // Passing true adds notes after each instruction, inputs in parentheses and the result after
  // "->", e.g. "(file, size -> array)".
  const std::string text = Disassemble(code, true);
  EXPECT_NE(text.find("walk-actor-to                        ; 0008 (actor, x, y)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("; 0009 (file, size -> array)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("; 000c (script, args[])\n"), std::string::npos) << text;
  EXPECT_NE(text.find("; 0000 (-> value)\n"), std::string::npos) << text;
  // Reassembling the annotated text gives identical bytes, so the notes are read as comments.
  EXPECT_EQ(Assemble(text, "notes.asm"), code);
  // Without the flag, no notes are written.
  EXPECT_EQ(Disassemble(code).find("(actor"), std::string::npos);
}

TEST(InstructionReference, CheckedInFileIsWhatTheCommandWrites) {
  const std::string path = std::string(QM_SOURCE_DIR) + "/docs/instructions.md";
  // Binary mode keeps line endings as they are, so the comparison is byte for byte.
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole file must match the freshly generated text; the message names the command that
  // regenerates it.
  EXPECT_TRUE(file == InstructionReference())
      << "docs/instructions.md is out of date: run `quillkit reference docs/instructions.md`";
}

TEST(InstructionReference, NamesEveryInstructionFormVariableAndConstant) {
  const std::string text = InstructionReference();
  // Two calls must give the same text, so the output is deterministic and the file comparison is
  // stable.
  EXPECT_EQ(text, InstructionReference());
  for (int n = 0; n < 256; ++n) {
    const OpcodeInfo& op = OpcodeFor(static_cast<uint8_t>(n));
    if (!op.name) continue;
    // Each named instruction has a table row "| byte | `name` |".
    EXPECT_NE(text.find("| " + std::to_string(n) + " | `" + op.name + "` |"), std::string::npos) << op.name;
    if (op.subCount) {
      // Instructions with forms also need their own forms heading.
      EXPECT_NE(text.find(std::string("### Forms of `") + op.name + "`"), std::string::npos) << op.name;
    }
  }
  for (const EngineVarInfo& v : kEngineVars)
    EXPECT_NE(text.find("| " + std::to_string(v.number) + " | `" + v.name + "` |"), std::string::npos) << v.name;
  for (const ScriptConstantInfo& c : kScriptConstants)
    EXPECT_NE(text.find("| `" + std::string(c.set) + "." + c.name + "` |"), std::string::npos) << c.name;
}

}  // namespace
}  // namespace qm
