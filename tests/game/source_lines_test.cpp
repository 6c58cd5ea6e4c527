// The map from code to source lines: what the reader refuses, and the line a
// fault in a running script is given.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "core/engine.h"
#include "game/source_lines.h"
#include "script/opcodes.h"
#include "support/test_engine.h"

namespace qm {
namespace {

constexpr const char* kMapHeader = "quillmoor source lines 1\n";

TEST(SourceLines, DamagedMapsAreRefusedNamingTheLine) {
  struct Case {
    const char* text;
    const char* problem;
  };
  const Case cases[] = {
      {"", "line 1: expected \"quillmoor source lines 2\""},
      {"quillmoor source lines 3\n",
       "line 1: expected \"quillmoor source lines 2\" (or \"quillmoor source lines 1\")"},
      // The name map's lines come with the second version only.
      {"game org.example.Lamp\n",
       "line 2: expected \"OFFSET FILE LINE\", \"file\", \"script\", \"room\" or \"object\""},
      {"file 2 a.asm\n", "line 2: file 2 should be file 1"},
      {"file 1\n", "line 2: expected \"file NUMBER PATH\""},
      {"5 0 0\n", "line 2: an offset before any \"script\", \"room\" or \"object\""},
      {"room -1\n", "line 2: expected \"room NUMBER\""},
      {"script 1\n4294967296 0 0\n", "line 3: expected \"OFFSET FILE LINE\", \"file\", \"script\", \"room\" or \"object\""},
      {"script 1\n4 1 2\n", "line 3: file 1 is not named by a \"file\" line"},
      {"file 1 a.asm\nscript 1\n4 1 0\n", "line 4: file 0 (no source) goes with line 0"},
      {"actor 3\n", "line 2: expected \"OFFSET FILE LINE\", \"file\", \"script\", \"room\" or \"object\""},
      {"global 9lives 3\n", "line 2: expected \"global NAME NUMBER\" (0..4095)"},
      {"global lamp_on 4096\n", "line 2: expected \"global NAME NUMBER\" (0..4095)"},
      {"global lamp on 1\n", "line 2: expected \"global NAME NUMBER\" (0..4095)"},
      // The names of a unit's locals: a place l0..l24, a named file, lines forward from 1.
      {"file 1 a.quill\nscript 1\nlocal 25 1 1 2 x\n", "line 4: expected \"local SLOT FILE FROM TO NAME\" (SLOT 0 to 24)"},
      {"file 1 a.quill\nscript 1\nlocal 0 1 1 2\n", "line 4: expected \"local SLOT FILE FROM TO NAME\" (SLOT 0 to 24)"},
      {"file 1 a.quill\nscript 1\nlocal 0 1 1 2 x y\n", "line 4: expected \"local SLOT FILE FROM TO NAME\" (SLOT 0 to 24)"},
      {"file 1 a.quill\nlocal 0 1 1 2 x\n", "line 3: a local before any \"script\", \"room\" or \"object\""},
      {"script 1\nlocal 0 1 1 2 x\n", "line 3: file 1 is not named by a \"file\" line"},
      {"file 1 a.quill\nscript 1\nlocal 0 0 1 2 x\n", "line 4: file 0 is not named by a \"file\" line"},
      {"file 1 a.quill\nscript 1\nlocal 0 1 5 2 x\n", "line 4: a local's lines run from FROM (1 or more) to TO, not back"},
      {"file 1 a.quill\nscript 1\nlocal 0 1 0 2 x\n", "line 4: a local's lines run from FROM (1 or more) to TO, not back"},
  };
  for (const Case& c : cases) {
    SourceLinesState s;
    const std::string text = std::string(c.text).empty() ? "" : kMapHeader + std::string(c.text);
    EXPECT_EQ(ParseSourceLines(c.text[0] == 'q' ? std::string(c.text) : text, s), c.problem) << c.text;
  }
  SourceLinesState s;
  EXPECT_EQ(ParseSourceLines(std::string(kMapHeader) + "file 1 my scripts/a b.asm\r\nglobal lamp_on 100\n\nroom 3\n9 1 2\n0 1 1\n", s), "");
  EXPECT_EQ(s.names.globals, (std::map<std::string, int32_t>{{"lamp_on", 100}}));
  ASSERT_EQ(s.files.size(), 1u);
  EXPECT_EQ(s.files[0], "my scripts/a b.asm");
  const auto& room = s.units.at({SourceUnitKind::Room, 3});
  ASSERT_EQ(room.size(), 2u);
  EXPECT_EQ(room[0].offset, 0u);  // put in order
  EXPECT_EQ(room[1].line, 2);
  EXPECT_TRUE(s.locals.empty());  // a map without names of locals: they show by their places

  // A unit's locals named: each with its place, file and lines.
  ASSERT_EQ(ParseSourceLines("quillmoor source lines 2\nfile 1 a.quill\nfile 2 kit.quill\nscript 4\n8 1 3\n"
                             "local 0 1 2 9 chosen\nlocal 3 2 40 44 text\nobject 9\nlocal 1 1 1 1 x\n", s), "");
  const auto& named = s.locals.at({SourceUnitKind::Script, 4});
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(std::make_tuple(named[1].slot, named[1].fileNumber, named[1].from, named[1].to, named[1].name),
            std::make_tuple(3, 2, 40, 44, std::string("text")));
  EXPECT_EQ(s.locals.at({SourceUnitKind::Object, 9}).at(0).name, "x");
}

// Global script 3 holds code from a.asm at 8 (lines 5 and 7) and nothing
// mapped from 30; its instruction at 25 faults having popped 4 and 5.
TEST(SourceLines, AFaultNamesTheLineOfItsInstructionAndWhatItPopped) {
  test::TestEngine t{0};
  Engine& e = *t;
  ASSERT_EQ(ParseSourceLines(std::string(kMapHeader) + "file 1 a.asm\nscript 3\n8 1 5\n20 1 7\n30 0 0\n", e.sourceLines),
            "");
  ScriptState& s = e.script;
  s.currentSlot = 1;
  s.slots[1].where = kWhereGlobal;
  s.slots[1].number = 3;
  s.opcode = OpcodeByName("div")->number;
  s.stack[0] = 9;
  s.stack[1] = 4;
  s.stack[2] = 5;
  s.opSp = 3;
  s.sp = 1;
  struct Case {
    int32_t pc;
    const char* says;
  };
  const Case cases[] = {
      {25, "a.asm:7: div(a 4, b 5): Divide by zero\n    the engine: div: Divide by zero (popped a 4, b 5)"},
      {8, "a.asm:5: div(a 4, b 5): Divide by zero\n    the engine: div: Divide by zero (popped a 4, b 5)"},
      {19, "a.asm:5: div(a 4, b 5): Divide by zero\n    the engine: div: Divide by zero (popped a 4, b 5)"},
      {4, ""},   // before the mapped code
      {30, ""},  // past it
  };
  for (const Case& c : cases) {
    s.opPc = c.pc;
    EXPECT_EQ(DescribeFaultSource(e, "Divide by zero"), c.says) << c.pc;
  }
  s.opPc = 25;
  s.slots[1].number = 4;  // a script the map does not know
  EXPECT_EQ(DescribeFaultSource(e, "Divide by zero"), "");
}

}  // namespace
}  // namespace qm
