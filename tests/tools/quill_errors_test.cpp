// Quill's compile errors as an author meets them: each error said once at
// its place, the rest of the file read on after it (never an error that only
// echoes an earlier one), a near name offered for a mistyped one, and every
// file of a game compiled by one pack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packer/assembler.h"
#include "packer/manifest.h"
#include "packer/quill.h"
#include "packer/starter.h"
#include "support/test_engine.h"

namespace qm {
namespace {

// The first line of each error a compile of `source` reports ("t.quill:3:5:
// message"); empty when it compiles.
std::vector<std::string> Errors(const std::string& source, QuillGame* game = nullptr) {
  QuillGame alone;
  try {
    CompileQuill(source, "t.quill", game ? *game : alone, QuillTarget{});
  } catch (const QuillErrors& e) {
    std::vector<std::string> firstLines;
    for (const std::string& one : e.each) firstLines.push_back(one.substr(0, one.find('\n')));
    if (e.more > 0) firstLines.push_back("(and " + std::to_string(e.more) + " more errors)");
    return firstLines;
  }
  return {};
}

using Lines = std::vector<std::string>;

// A mistyped name in a condition, a switch's subject and a loop is said once;
// the else branches, the cases and the bodies after it are read for errors of
// their own, and none echoes it.
TEST(QuillErrors, ThreeIndependentErrorsAreThreeAtTheirPlaces) {
  const std::string source =
      "global kit_used at 100, b at 101\n"  // 1
      "if kit_usde == 1 {\n"                // 2: the first
      "  b = 1\n"
      "} else if kit_usde == 2 {\n"
      "  b = walk_actor_to(1)\n"  // 5: the second
      "} else {\n"
      "  b = 2\n"
      "}\n"
      "switch kit_usde {\n"
      "case 1 { b = 3 }\n"
      "case 2 { b = zzq }\n"  // 11: the third
      "default { b = kit_usde }\n"
      "}\n"
      "while kit_usde < 3 {\n"
      "  kit_usde++\n"
      "}\n"
      "cutscene(kit_usde) {\n"
      "  b = 4\n"
      "}\n";
  EXPECT_EQ(Errors(source), (Lines{"t.quill:2:4: unknown variable 'kit_usde'; did you mean 'kit_used'?",
                                   "t.quill:5:7: 'walk_actor_to' gives no value",
                                   "t.quill:11:14: unknown variable 'zzq' (declare it with var, global or room_var)"}));
}

// What an error leaves behind raises nothing more: a name is unknown once in
// a script and once in each function's body; a declaration that failed still
// declares its name; a loop whose range failed reads its body with its counter.
TEST(QuillErrors, AnErrorLeavesNoEchoes) {
  struct Case {
    const char* what;
    std::string source;
    Lines errors;
  };
  const std::string a = "global a at 100\n";
  const Case cases[] = {
      {"an unknown name used five times",
       a + "a = nmae + 1\nif nmae {\n a = 2\n}\na = nmae\nnmae = 3\nwalk_actor_to(nmae, 1, 2)\n",
       {"t.quill:2:5: unknown variable 'nmae' (declare it with var, global or room_var)"}},
      {"once in the script and once in a function's body",
       a + "fn f() {\n a = nmae\n a = nmae * 2\n}\na = nmae\nf()\na = nmae\n",
       {"t.quill:3:6: unknown variable 'nmae' (declare it with var, global or room_var)",
        "t.quill:6:5: unknown variable 'nmae' (declare it with var, global or room_var)"}},
      {"an unknown function called twice", "opne(1)\nopne(2)\n",
       {"t.quill:1:1: unknown function or instruction 'opne'"}},
      {"a var whose value failed", a + "var r = nmae\nr = r + 1\na = r\n",
       {"t.quill:2:9: unknown variable 'nmae' (declare it with var, global or room_var)"}},
      {"a constant whose value failed", a + "const k = random(3)\na = k\na = k + 1\n",
       {"t.quill:2:11: a constant's value must be known when compiling (numbers, constants and operators)"}},
      {"a function whose parameters failed", "fn f(x y) {\n}\nf(1)\nf(2)\n",
       {"t.quill:1:8: expected ')' after the function's parameters, found 'y'"}},
      {"a loop whose range failed", a + "for i = 1 to nmae {\n a = i\n}\n",
       {"t.quill:2:14: unknown variable 'nmae' (declare it with var, global or room_var)"}},
      {"a loop over a constant", a + "const k = 1\nfor k = 1 to 3 {\n a = k\n}\na = k\n",
       {"t.quill:3:5: 'k' is a constant, not a variable"}},
      {"a name declared after its first use is known from there on",
       a + "a = later\nglobal later at 101\nlater = nmae\n",
       {"t.quill:2:5: unknown variable 'later' (declare it with var, global or room_var)",
        "t.quill:4:9: unknown variable 'nmae' (declare it with var, global or room_var)"}},
      {"the errors of a cutscene's body after its arguments failed", "cutscene(nmae) {\n zzq = 1\n}\n",
       {"t.quill:1:10: unknown variable 'nmae' (declare it with var, global or room_var)",
        "t.quill:2:2: unknown variable 'zzq' (declare it with var, global or room_var)"}},
      {"a condition with no block after it: the lines after it are its block", a + "if nmae\na = 1\n",
       {"t.quill:2:4: unknown variable 'nmae' (declare it with var, global or room_var)",
        "t.quill:2:8: expected '{', found the end of the line"}},
      {"a block's '{' left out", a + "if a == 1\n a = zzq\n}\na = 2\n",
       {"t.quill:2:10: expected '{', found the end of the line",
        "t.quill:3:6: unknown variable 'zzq' (declare it with var, global or room_var)"}},
      {"a call's ')' left out: the next lines are read", a + "walk_actor_to(1, 2\na = zzq\n",
       {"t.quill:2:19: expected ')' after the arguments, found the end of the line",
        "t.quill:3:5: unknown variable 'zzq' (declare it with var, global or room_var)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Errors(c.source), c.errors) << c.what;
}

// A mistyped name is answered with the nearest name of its kind in scope.
TEST(QuillErrors, ANearNameIsSuggested) {
  QuillGame game;
  game.names = {{"object.lamp", 2}, {"room.hall", 1}};
  game.globals = {{"elsewhere", 150}};
  struct Case {
    std::string source;
    const char* says;
  };
  const std::string a = "global a at 100\n";
  const Case cases[] = {
      {"global kit_used at 100\nkit_used = kit_usde", "2:12: unknown variable 'kit_usde'; did you mean 'kit_used'?"},
      {a + "a = egoo", "2:5: unknown variable 'egoo'; did you mean 'ego'?"},  // the engine's variable
      {a + "const limit = 3\na = limt", "3:5: unknown variable 'limt'; did you mean 'limit'?"},
      // A constant is no variable to assign.
      {a + "const limit = 3\nlimt = 2", "3:1: unknown variable 'limt' (declare it with var, global or room_var)"},
      {a + "a = zebra", "2:5: unknown variable 'zebra' (declare it with var, global or room_var)"},  // nothing near
      // A global another file declares.
      {a + "a = elsewhere", "2:5: unknown variable 'elsewhere' here: it is a global of the game (declare it with "
                            "'global elsewhere', or import the file that does)"},
      {"fn open_door() {\n}\nopen_dor()", "3:1: unknown function or instruction 'open_dor'; did you mean 'open_door'?"},
      {"walk_actor_ot(1, 2, 3)", "1:1: unknown function or instruction 'walk_actor_ot'; did you mean 'walk_actor_to'?"},
      {"print_line.txt(\"a\")", "1:12: 'print_line' has no form 'txt' (forms: "},
      {"print_line.txt(\"a\")", "; did you mean 'print_line.text'?"},
      {"prnt_line.text(\"a\")", "1:1: unknown instruction 'prnt_line'; did you mean 'print_line'?"},
      {a + "a = object.lmap", "2:5: unknown name 'object.lmap'; did you mean 'object.lamp'?"},
      {a + "a = rooom.hall", "2:5: unknown name 'rooom.hall'; did you mean 'room.hall'?"},
      {a + "a = key.escpae", "2:5: unknown name 'key.escpae'; did you mean 'key.escape'?"},
      // A statement's word: its block is skipped with it.
      {a + "whiel a < 3 {\n a = zzq\n}", "2:1: 'whiel' begins no statement; did you mean 'while'?"},
      {a + "swich a {\ncase 1 {\n}\n}", "2:1: 'swich' begins no statement; did you mean 'switch'?"},
  };
  for (const Case& c : cases) {
    QuillGame fresh = game;
    const Lines errors = Errors(c.source, &fresh);
    ASSERT_EQ(errors.size(), 1u) << c.source;
    EXPECT_NE(errors[0].find(c.says), std::string::npos) << c.source << "\n" << errors[0];
  }
}

// A source that is not UTF-8 as a whole is Latin-1: it compiles as the same
// text in UTF-8 would, with one warning at its first byte that is not UTF-8.
TEST(QuillErrors, ALatin1SourceIsReadAsLatin1WithOneWarning) {
  QuillGame game;
  const QuillUnit latin1 = CompileQuill("global a at 100\n// caf\xe9\nvar s = \"\xe0 la cr\xe8me\"\na = 1\ns = s\n",
                                        "t.quill", game);
  const QuillUnit utf8 = CompileQuill(
      "global a at 100\n// caf\xc3\xa9\nvar s = \"\xc3\xa0 la cr\xc3\xa8me\"\na = 1\ns = s\n", "t.quill", game);
  EXPECT_EQ(latin1.code, utf8.code);
  ASSERT_EQ(latin1.warnings.size(), 1u);
  EXPECT_EQ(latin1.warnings[0], "t.quill:2:7: warning: not UTF-8: read as Latin-1\n    // caf\xc3\xa9\n          ^");
  EXPECT_TRUE(utf8.warnings.empty());
}

// One pack compiles every script of the game, room code and global scripts
// alike, and reports the errors of all of them, up to 30, each once.
TEST(QuillErrors, OnePackReportsTheErrorsOfEveryFile) {
  test::TempDir dir;
  const std::filesystem::path game = dir.file("attic");
  WriteStarterGame(game);
  auto packErrors = [&] {
    try {
      PackGame(game);
    } catch (const PackError& e) {
      return std::string(e.what());
    }
    return std::string("(packed)");
  };
  dir.write("attic/rooms/attic/entry.quill", dir.read("attic/rooms/attic/entry.quill") + "nmae = 1\n");
  dir.write("attic/scripts/boot.quill", dir.read("attic/scripts/boot.quill") + "zzq = 2\n");
  const std::string both = packErrors();
  EXPECT_NE(both.find("entry.quill:"), std::string::npos) << both;
  EXPECT_NE(both.find(": unknown variable 'nmae'"), std::string::npos) << both;
  EXPECT_NE(both.find("boot.quill:"), std::string::npos) << both;
  EXPECT_NE(both.find(": unknown variable 'zzq'"), std::string::npos) << both;
  // Forty errors in two files: the first thirty, and how many more.
  std::string many;
  for (int i = 0; i < 20; ++i) many += "unknown" + std::to_string(i) + " = 1\n";
  dir.write("attic/rooms/attic/entry.quill", dir.read("attic/rooms/attic/entry.quill") + many);
  dir.write("attic/scripts/boot.quill", dir.read("attic/scripts/boot.quill") + many);
  const std::string capped = packErrors();
  size_t said = 0;
  for (size_t at = capped.find("unknown variable"); at != std::string::npos; at = capped.find("unknown variable", at + 1))
    ++said;
  EXPECT_EQ(said, 30u) << capped;
  EXPECT_NE(capped.find("(and 12 more errors)"), std::string::npos) << capped;
}

}  // namespace
}  // namespace qm
