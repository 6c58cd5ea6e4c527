// The Quill compiler: each construct against the assembly an author would
// write for it, the errors and warnings it gives, programs run in the engine,
// and the sample game compiled against its assembly version.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/vars.h"
#include "packer/assembler.h"
#include "packer/disassembler.h"
#include "packer/game_reader.h"
#include "packer/manifest.h"
#include "packer/quill.h"
#include "packer/starter.h"
#include "resources/blocks.h"
#include "save/sample_session.h"
#include "script/interpreter.h"
#include "support/run_program.h"
#include "support/script_fixture.h"
#include "support/test_engine.h"

namespace qm {
namespace {

// Compiles under the file name "t.quill", which is why every expected message below begins
// "t.quill:". With no game given it compiles against `alone`, a QuillGame that lives only for this
// call, so globals, constants and restartable marks it records are dropped; tests that check those
// records pass a game of their own.
QuillUnit Quill(const std::string& source, QuillGame* game = nullptr, int room = 0) {
  QuillGame alone;
  return CompileQuill(source, "t.quill", game ? *game : alone, QuillTarget{room});
}

// Turns a compile into text: the PackError's message when compiling throws, or "(compiled)" when
// it does not. Tests can then either search the message for a substring or compare it whole, and a
// clean compile compares equal to "(compiled)".
std::string QuillErrors(const std::string& source, QuillGame* game = nullptr, int room = 0) {
  try {
    Quill(source, game, room);
  } catch (const PackError& e) {
    return e.what();
  }
  return "(compiled)";
}

// Compiles `source` as a global script and runs it for three frames in a
// small game (20 arrays); `fatal` is the error it stopped with, "" for none.
struct QuillRun {
  // A compile error is not caught here: the PackError leaves the constructor, and the caller
  // catches it. The program is stored as global script 2 of the test game, and script 2 is the one
  // started below.
  explicit QuillRun(const std::string& source, int32_t arg = 0) {
    const QuillUnit unit = Quill(source);
    GameBuilder g = test::ScriptGame({});
    g.AddGlob(kGlobScript, 2, ScriptBlock(unit.code), 1);
    test::LoadGame(t, g);
    ResetStacks(e);
    // Only the first argument is set from `arg`; aggregate initialisation zeroes the other
    // kScriptArgs - 1 slots, so a `param` after the first reads 0.
    int32_t args[kScriptArgs] = {arg};
    // Any error the engine stops with while the script starts or during the frames is caught here
    // and kept as text in `fatal`; it stays "" when the run ends cleanly.
    fatal = test::FatalMessage([&] {
      StartGlobalScript(e, 2, 0, 0, args);
      // Every case runs for exactly three frames. A program that waits longer than that still has
      // unfinished values in its globals when they are read.
      for (int i = 0; i < 3; ++i) test::Frame(e);
    });
  }
  // Reads one engine variable by number after the run, so `run[101]` gives what the program left
  // in g101.
  int32_t operator[](uint32_t var) { return ReadVar(e, var); }
  // `t` is declared before `e` and `fatal`, so it is built first; `e` binds to `*t` in its
  // initialiser and depends on that order.
  test::TestEngine t{0};
  Engine& e = *t;
  std::string fatal;
};

// Every construct compiles to the code of the assembly written beside it.
TEST(Quill, EachConstructCompilesToTheAssemblyAnAuthorWouldWrite) {
  // Declares a at g100 and b at g101. Most cases start with this line, so their expected assembly
  // can name those two globals directly.
  const std::string ab = "global a at 100, b at 101\n";
  struct Case {
    const char* what;
    std::string quill;
    std::string assembly;
  };
  // Each case is traced by hand. In the first, k + 3 * 4 folds to 14, one push-byte. 300 needs
  // push-word, 70000 needs push-dword, and -1 is pushed with push-word. (7 - 1) / -4 is 6 / -4,
  // which truncates to -1, and -1 % 5 is -1. In the function case, the constant 2 stays a
  // constant, while `a` is copied to l0. The result of `twice` goes to l1, which is set to 0
  // first.
  const Case cases[] = {
      {"constants fold, numbers take the smallest push",
       ab + "const k = 2\na = k + 3 * 4\na = 300\na = 70000\na = -1\nb = (7 - 1) / -4 % 5",
       "push-byte 14\nwrite-var g100\npush-word 300\nwrite-var g100\npush-dword 70000\nwrite-var g100\n"
       "push-word -1\nwrite-var g100\npush-word -1\nwrite-var g101\nend-script\n"},
      {"steps of one use inc-var and dec-var", ab + "a++\na += 1\na = a - 1\nb--\na -= 2",
       "inc-var g100\ninc-var g100\ndec-var g100\ndec-var g101\npush-var g100\npush-byte 2\nsub\nwrite-var g100\n"
       "end-script\n"},
      {"&& jumps out at the first false", ab + "if a == 1 && b != 2 {\n a = 0\n} else {\n b = 0\n}",
       "push-var g100\npush-byte 1\neq\njump-unless e\npush-var g101\npush-byte 2\nne\njump-unless e\n"
       "push-byte 0\nwrite-var g100\njump end\ne:\npush-byte 0\nwrite-var g101\nend:\nend-script\n"},
      {"|| jumps in at the first true; ! turns the jump", ab + "if a || !b {\n a = 1\n}",
       "push-var g100\njump-if t\npush-var g101\njump-if e\nt:\npush-byte 1\nwrite-var g100\ne:\nend-script\n"},
      {"else if chains", ab + "if a == 1 {\n b = 1\n} else if a == 2 {\n b = 2\n}",
       "push-var g100\npush-byte 1\neq\njump-unless n\npush-byte 1\nwrite-var g101\njump end\n"
       "n:\npush-var g100\npush-byte 2\neq\njump-unless end\npush-byte 2\nwrite-var g101\nend:\nend-script\n"},
      {"while, continue and break",
       ab + "while a < 10 {\n a++\n if a == 5 {\n  continue\n }\n if a == 8 {\n  break\n }\n}",
       "top:\npush-var g100\npush-byte 10\nlt\njump-unless end\ninc-var g100\npush-var g100\npush-byte 5\neq\n"
       "jump-unless n1\njump top\nn1:\npush-var g100\npush-byte 8\neq\njump-unless n2\njump end\nn2:\njump top\n"
       "end:\nend-script\n"},
      {"do while tests after the body", ab + "do {\n a++\n break_here()\n} while a < 3",
       "top:\ninc-var g100\nbreak-here\npush-var g100\npush-byte 3\nlt\njump-if top\nend-script\n"},
      {"for counts with a local of its own", ab + "for i = 1 to 3 {\n a = a + i\n}\nfor j = 9 to 1 step -4 {\n}",
       "push-byte 1\nwrite-var l0\nt1:\npush-var l0\npush-byte 3\nle\njump-unless e1\npush-var g100\npush-var l0\n"
       "add\nwrite-var g100\ninc-var l0\njump t1\ne1:\npush-byte 9\nwrite-var l0\nt2:\npush-var l0\npush-byte 1\n"
       "ge\njump-unless e2\npush-var l0\npush-word -4\nadd\nwrite-var l0\njump t2\ne2:\nend-script\n"},
      {"switch tests each case in turn", ab + "switch a {\ncase 1 {\n b = 5\n}\ncase 2, 3 {\n b = 6\n}\ndefault {\n b = 7\n}\n}",
       "push-var g100\npush-byte 1\neq\njump-unless c2\npush-byte 5\nwrite-var g101\njump end\nc2:\npush-var g100\n"
       "push-byte 2\npush-byte 3\npush-byte 2\nis-any-of\njump-unless d\npush-byte 6\nwrite-var g101\njump end\n"
       "d:\npush-byte 7\nwrite-var g101\nend:\nend-script\n"},
      {"a switch over an expression keeps it in a local", ab + "switch a + 1 {\ncase 2 {\n b = 1\n}\n}",
       "push-var g100\npush-byte 1\nadd\nwrite-var l0\npush-var l0\npush-byte 2\neq\njump-unless end\n"
       "push-byte 1\nwrite-var g101\nend:\nend-script\n"},
      {"a cutscene without an override goes on after it when skipped", "cutscene {\n break_here()\n}",
       "push-byte 0\nbegin-cutscene\nbegin-override\njump skip\nbreak-here\nskip:\nend-override\nend-cutscene\n"
       "end-script\n"},
      {"a cutscene with arguments and an override",
       ab + "cutscene(1, a) {\n break_here()\n} override {\n a = 2\n}",
       "push-byte 1\npush-var g100\npush-byte 2\nbegin-cutscene\nbegin-override\njump skip\nbreak-here\n"
       "end-override\njump end\nskip:\npush-byte 2\nwrite-var g100\nend:\nend-cutscene\nend-script\n"},
      {"waits", ab + "wait for actor 3\nwait for message\nwait frames 30\nwait jiffies 2\nwait seconds 1\n"
                     "wait until a > 2\nwait for script 7",
       "w1:\npush-byte 3\nwait actor w1\nwait message\npush-byte 30\nwait-frames\npush-byte 2\ndelay\npush-byte 1\n"
       "delay-seconds\nw2:\npush-var g100\npush-byte 2\ngt\njump-if d2\nbreak-here\njump w2\nd2:\nw3:\npush-byte 7\n"
       "is-script-running\njump-unless d3\nbreak-here\njump w3\nd3:\nend-script\n"},
      {"instructions: inputs in push order, then code operands; forms; lists; an unused result is popped",
       ab + "walk_actor_to(1, a, 200)\nstart_script(5)\nstart_script.recursive(5, [a, 2])\n"
            "print_line.at(20, 380)\ntalk_actor(1, \"Hi\\nthere{wait}\")\nrandom(3)\na = random(9) + 1",
       "push-byte 1\npush-var g100\npush-byte 200\nwalk-actor-to\npush-byte 5\npush-byte 0\nstart-script 0\n"
       "push-byte 5\npush-var g100\npush-byte 2\npush-byte 2\nstart-script recursive\npush-byte 20\npush-word 380\n"
       "print-line at\npush-byte 1\ntalk-actor \"Hi\\x7fnthere\\x7fw\"\npush-byte 3\nrandom\npop\npush-byte 9\n"
       "random\npush-byte 1\nadd\nwrite-var g100\nend-script\n"},
      {"strings, arrays and their elements",
       ab + "a = \"tea\"\nb = string_length(a)\ndim a[10]\ndim byte b[3, 4]\na[2] = 7\na[2]++\nb[1, 2] = a[2] + 1\n"
            "a[0] += 3",
       "push-string \"tea\"\npush-word -1\narray-command string g100\npush-var g100\nstring-length\nwrite-var g101\n"
       "push-byte 9\ndim-array int32 g100\npush-byte 2\npush-byte 3\ndim-array-2d byte g101\npush-byte 2\npush-byte 7\n"
       "write-array g100\npush-byte 2\ninc-array g100\npush-byte 1\npush-byte 2\npush-byte 2\nread-array g100\n"
       "push-byte 1\nadd\nwrite-array-2d g101\npush-byte 0\npush-byte 0\nread-array g100\npush-byte 3\nadd\n"
       "write-array g100\nend-script\n"},
      {"functions are inlined: constants stay constants, other arguments go to locals",
       ab + "fn walk_and_wait(actor, x) {\n walk_actor_to(actor, x, 400)\n wait for actor actor\n}\n"
            "fn twice(v) {\n return v * 2\n}\nwalk_and_wait(2, a)\nb = twice(a)",
       "push-var g100\nwrite-var l0\npush-byte 2\npush-var l0\npush-word 400\nwalk-actor-to\nw:\npush-byte 2\n"
       "wait actor w\npush-var g100\nwrite-var l0\npush-byte 0\nwrite-var l1\npush-var l0\npush-byte 2\nmul\n"
       "write-var l1\npush-var l1\nwrite-var g101\nend-script\n"},
      {"parameters, vars, a return that ends the script, a % b and -x",
       "param kind, key\nvar left = kind % key\nif kind == 4 {\n return\n}\nleft = -left",
       "push-var l0\nwrite-var l3\npush-var l1\nwrite-var l4\npush-var l3\npush-var l3\npush-var l4\ndiv\npush-var l4\n"
       "mul\nsub\nwrite-var l2\npush-var l0\npush-byte 4\neq\njump-unless e\nend-script\ne:\npush-byte 0\n"
       "push-var l2\nsub\nwrite-var l2\nend-script\n"},
      {"strings as constants and as a function's arguments",
       "const hello = \"Hello{wait}\"\nfn say(actor, text) {\n talk_actor(actor, text)\n wait for message\n}\n"
       "say(1, hello)\nsay(2, \"Bye\\n\")",
       "push-byte 1\ntalk-actor \"Hello\\x7fw\"\nwait message\npush-byte 2\ntalk-actor \"Bye\\x7fn\"\n"
       "wait message\nend-script\n"},
      {"the engine's variables and named numbers", "input_script = 5\nanimate_actor(1, animate.face + direction.right)",
       "push-byte 5\nwrite-var g33\npush-byte 1\npush-byte 249\nanimate-actor\nend-script\n"},
      {"UTF-8 text is the game's Latin-1", ab + "a = 'é'\ntalk_actor(1, \"Café à \\xe9\")",
       "push-byte 233\nwrite-var g100\npush-byte 1\ntalk-actor \"Caf\\xe9 \\xe0 \\xe9\"\nend-script\n"},
  };
  for (const Case& c : cases) {
    // Attaches the case's description to every failure raised in this iteration, so a failure
    // tells which construct broke.
    SCOPED_TRACE(c.what);
    QuillUnit unit;
    try {
      unit = Quill(c.quill);
    } catch (const PackError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    // Compares the compiled bytes with the bytes the assembler makes from the hand-written
    // listing. On a mismatch it prints `unit.assembly`, the compiler's own listing, so the two can
    // be compared.
    EXPECT_EQ(unit.code, Assemble(c.assembly, "want.asm")) << unit.assembly;
    // gtest evaluates the streamed message only when the expectation fails. `front()` is therefore
    // only reached when at least one warning exists.
    EXPECT_TRUE(unit.warnings.empty()) << unit.warnings.front();
  }
}

// The names a script's locals have where the source gives them: a
// parameter and a top-level var to the end of the file, a var in a block to
// its '}', a function's parameter and var through its body (each call).
TEST(Quill, NamesEachLocalPlaceOnTheLinesWhereItsNameHolds) {
  // The numbers at the ends of the lines are the source's line numbers, and the ranges expected
  // below are written in them.
  const std::string source =
      "param who\n"                                      // 1
      "fn twice(n) {\n"                                  // 2
      "    var doubled = n * 2\n"                        // 3
      "    return doubled\n"                             // 4
      "}\n"                                              // 5
      "var total = who + 1\n"                            // 6
      "if total > 2 {\n"                                 // 7
      "    var inner = total * 2\n"                      // 8
      "    total = inner\n"                              // 9
      "}\n"                                              // 10
      "total = twice(total) + twice(total + 1)\n";       // 11
  const QuillUnit unit = Quill(source);
  std::map<std::string, std::set<std::pair<int, int>>> ranges;
  std::map<std::string, std::set<int>> slots;
  for (const QuillLocal& l : unit.locals) {
    EXPECT_EQ(l.file, "t.quill");
    ranges[l.name].insert({l.from, std::min(l.to, 11)});  // to the end of the file: its last line or after
    slots[l.name].insert(l.slot);
    // A local's range never ends before it starts, even after inlining.
    EXPECT_GE(l.to, l.from) << l.name;
  }
  const std::map<std::string, std::set<std::pair<int, int>>> expected = {
      {"who", {{1, 11}}}, {"total", {{6, 11}}}, {"inner", {{8, 10}}}, {"n", {{2, 5}}}, {"doubled", {{3, 5}}}};
  EXPECT_EQ(ranges, expected);
  // Names that hold on the same lines are in places of their own.
  for (const char* name : {"who", "total", "inner"}) ASSERT_EQ(slots[name].size(), 1u) << name;
  EXPECT_EQ((std::set<int>{*slots["who"].begin(), *slots["total"].begin(), *slots["inner"].begin()}).size(), 3u);
  // Each slot of each name lies in [0, kLocalCount), including the slots of every inlined call.
  for (const auto& [name, places] : slots)
    for (int slot : places) EXPECT_TRUE(slot >= 0 && slot < kLocalCount) << name;
}

TEST(Quill, ManifestNamesGlobalsRoomVariablesAndVoicesComeFromTheGame) {
  // The talkie line "greeting" has the numbers 100 and 20; the expected message carries them as
  // "\x7fT100,20" in front of the text.
  TalkieIndex talkie{{"greeting", TalkieLine{100, 20}}};
  QuillGame game;
  game.names = {{"room.hall", 1}, {"object.lamp", 7}};
  game.talkie = &talkie;
  // Numbering runs over an empty list of files before either compile. `lamp_on`, declared without
  // `at`, then comes out as g100, and the second script's `other` as g101. Globals first seen
  // while compiling are numbered in turn and recorded in `game`.
  NumberQuillGlobals({}, game);
  // The target is room 1, so `room_var` is allowed, and `seen` becomes r0. Names from `game.names`
  // fold to their numbers: object.lamp is 7 and room.hall is 1.
  const QuillUnit unit = Quill(
      "global lamp_on\nglobal pinned at 150\nroom_var seen\nlamp_on = object.lamp\npinned = room.hall\nseen = 1\n"
      "talk_actor(1, \"{voice greeting}Hello\")",
      &game, 1);
  EXPECT_EQ(unit.code, Assemble("push-byte 7\nwrite-var g100\npush-byte 1\nwrite-var g150\npush-byte 1\n"
                                "write-var r0\npush-byte 1\ntalk-actor \"\\x7fT100,20\\x7fHello\"\nend-script\n",
                                "want.asm"));
  // Another script of the game: the same names, the next numbers.
  const QuillUnit other = Quill("global lamp_on, other\nroom_var seen, more\nother = lamp_on\nmore = seen", &game, 1);
  EXPECT_EQ(other.code, Assemble("push-var g100\nwrite-var g101\npush-var r0\nwrite-var r1\nend-script\n", "want.asm"));
  EXPECT_EQ(game.globals, (std::map<std::string, int32_t>{{"lamp_on", 100}, {"other", 101}, {"pinned", 150}}));
  // Pinning an already-numbered global at a different number fails, and the message names the
  // number it already has.
  EXPECT_NE(QuillErrors("global lamp_on at 120", &game).find("global 'lamp_on' is g100 elsewhere in the game"),
            std::string::npos);
  // Pinning a number that another name already holds fails, and the message names the holder.
  EXPECT_NE(QuillErrors("global x at 150", &game).find("g150 is already the global 'pinned'"), std::string::npos);
}

TEST(Quill, NumberingReadsEveryFileFirstSoPinnedGlobalsAreNeverTaken) {
  test::TempDir dir;
  // `first` is declared unpinned in a.quill, which is listed first. b.quill pins it later.
  dir.write("a.quill", "import \"shared.quill\"\nglobal first\n");
  dir.write("shared.quill", "global second, third at 100\n");
  // Every file is read before any number is handed out. So `first` gets 101 from b.quill. `second`
  // then skips 100 (third) and 101 (first) and lands on 102.
  dir.write("b.quill", "global first at 101\n");  // pinned in a file read later
  QuillGame game;
  NumberQuillGlobals({dir.file("a.quill"), dir.file("b.quill")}, game);
  EXPECT_EQ(game.globals, (std::map<std::string, int32_t>{{"first", 101}, {"second", 102}, {"third", 100}}));
  // A clash names both declarations.
  dir.write("c.quill", "\nglobal fourth at 100\n");
  dir.write("d.quill", "global third at 103\n");
  struct Clash {
    const char* second;
    std::string says;
  };
  const Clash clashes[] = {
      {"c.quill", dir.file("c.quill") + ":2:8: g100 is pinned for 'fourth' here and for 'third' at " +
                      dir.file("shared.quill") + ":1:16"},
      {"d.quill", dir.file("d.quill") + ":1:8: global 'third' is pinned at g103 here and at g100 at " +
                      dir.file("shared.quill") + ":1:16"},
  };
  // Each clash numbers into a fresh QuillGame, so numbers from the earlier attempt cannot change
  // what the next one reports.
  for (const Clash& c : clashes) {
    QuillGame clash;
    try {
      NumberQuillGlobals({dir.file("a.quill"), dir.file(c.second)}, clash);
      // Reached only if numbering did not throw, which would mean the clash went unreported.
      ADD_FAILURE() << c.second << " numbered";
    } catch (const PackError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// The variables of a room are numbered among all the room's code before any
// of it is compiled: a pinned one is kept, whichever file comes first.
TEST(Quill, RoomVariablesAreNumberedAmongTheRoomsCodePinnedOnesFirst) {
  test::TempDir dir;
  dir.write("entry.quill", "room_var visits\nvisits++\n");
  dir.write("exit.quill", "room_var leaving at 0\nleaving = 1\n");
  dir.write("other.quill", "room_var visits at 0\n");
  QuillGame game;
  // exit.quill is listed second, yet its pin of `leaving` at r0 holds. The unpinned `visits` from
  // entry.quill takes r1.
  NumberQuillRoomVars(1, {dir.file("entry.quill"), dir.file("exit.quill")}, game);
  // Room 2 is numbered on its own: with only entry.quill, `visits` gets r0 there, independent of
  // room 1.
  NumberQuillRoomVars(2, {dir.file("entry.quill")}, game);
  EXPECT_EQ(game.roomVars[1], (std::map<std::string, int32_t>{{"leaving", 0}, {"visits", 1}}));
  EXPECT_EQ(game.roomVars[2], (std::map<std::string, int32_t>{{"visits", 0}}));
  // Both files are compiled against the room-1 numbers made above, so `visits++` becomes inc-var
  // r1.
  const QuillUnit entry = CompileQuillFile(dir.file("entry.quill"), game, QuillTarget{1});
  const QuillUnit exit = CompileQuillFile(dir.file("exit.quill"), game, QuillTarget{1});
  EXPECT_EQ(entry.code, Assemble("inc-var r1\nend-script\n", "want.asm"));
  EXPECT_EQ(exit.code, Assemble("push-byte 1\nwrite-var r0\nend-script\n", "want.asm"));
  // The packer does so for each room of a game.
  const std::filesystem::path attic = dir.file("attic");
  WriteStarterGame(attic);
  std::string manifest = dir.read("attic/game.toml");
  // The starter manifest must contain this exact line. The ASSERT stops the test before `replace`
  // would be called with the npos that a failed `find` returns.
  const std::string entryKey = "entry = \"rooms/attic/entry.quill\"\n";
  ASSERT_NE(manifest.find(entryKey), std::string::npos);
  // Inserts a line for exit.quill just after the entry line of the manifest.
  manifest.replace(manifest.find(entryKey), entryKey.size(), entryKey + "exit = \"rooms/attic/exit.quill\"\n");
  dir.write("attic/game.toml", manifest);
  dir.write("attic/rooms/attic/entry.quill", dir.read("attic/rooms/attic/entry.quill") + "room_var visits\nvisits++\n");
  dir.write("attic/rooms/attic/exit.quill", "room_var leaving at 0\nleaving = 1\n");
  // Both files now declare variables of the attic room, and one of them is pinned at r0; packing
  // the whole game must not throw.
  EXPECT_NO_THROW(PackGame(attic));
  try {
    // exit.quill pins `leaving` at r0 and other.quill pins `visits` at r0, so room 3 clashes.
    // "room_var " is 9 characters, which puts both names at column 10.
    NumberQuillRoomVars(3, {dir.file("exit.quill"), dir.file("other.quill")}, game);
    ADD_FAILURE() << "a clash numbered";
  } catch (const PackError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.file("other.quill") + ":1:10: r0 is pinned for 'visits' here and for "
                                          "'leaving' at " + dir.file("exit.quill") + ":1:10"),
              std::string::npos)
        << e.what();
  }
}

TEST(Quill, ErrorsNameTheFileLineAndColumnWithTheLineAndACaret) {
  EXPECT_EQ(QuillErrors("global a at 100\na = 1\n  b = a\na = +\n"),
            "t.quill:3:3: unknown variable 'b' (declare it with var, global or room_var)\n      b = a\n      ^\n"
            "t.quill:5:1: expected a value, found the end of the file");
  struct Case {
    const char* source;
    const char* says;
  };
  // Each entry is searched for as a substring, so it may give only a message's start or its
  // column. In the locals case, names start at column 5 + 3·k, and column 80 is k = 25: the 26th
  // name, `z`, is the one reported.
  const Case cases[] = {
      {"walk_actor_to(1, 2)", "1:1: 'walk_actor_to' takes 3 arguments (actor, x, y), not 2"},
      {"global ego", "1:8: 'ego' is the engine's variable g9; use it by that name"},
      {"global a at 100\nif a {\n", "expected '}' to end the block, found the end of the file"},
      {"break", "1:1: 'break' outside a loop"},
      {"fn f(x) {\n f(x)\n}\nf(1)", "2:2: 'f' calls itself: functions are inlined, so they cannot recurse"},
      {"print_line.txt(\"a\")", "1:12: 'print_line' has no form 'txt' (forms: at, color,"},
      {"print_line(\"a\")", "1:1: 'print_line' needs a form: print_line.FORM(...)"},
      {"const c = random(3)", "1:11: a constant's value must be known when compiling"},
      {"talk_actor(1, \"{voice nope}\")", "1:15: {voice nope} names no talkie line of the game"},
      {"talk_actor(1, \"{wiat}\")", "unknown message code '{wiat}'"},
      {"global a at 100\na = 1 / (2 - 2)", "2:7: division by zero"},
      {"jump(1)", "1:1: 'jump' jumps: write it with if, while, wait and the other statements"},
      {"global a at 100\na = \"open", "2:5: this string has no closing '\"' on its line"},
      {"import \"missing.quill\"", "1:8: cannot import \"missing.quill\": no such file"},
      {"room_var seen", "1:1: room variables belong to a room's code"},
      {"start_script(1, 2)", "1:17: 'args' of 'start_script' is a list: write it in [ ]"},
      {"var a = 1\nvar a = 2", "2:5: 'a' is already declared at t.quill:1"},
      {"param secret\nfn peek() {\n return secret\n}\nglobal a at 100\na = peek()",
       "3:9: unknown variable 'secret'"},  // a function sees the file's names, not the script's
      {"var a = 1\nglobal a", "2:8: 'a' is already declared at t.quill:1"},
      {"global a at 100\na = random(1, 2)", "2:5: 'random' takes 1 argument (max), not 2"},
      {"global a at 100\na = break_here()", "2:5: 'break_here' gives no value"},
      {"global a at 100\na = 1\nparam p", "3:1: 'param' goes before the script's first statement"},
      {"global a at 100\nif a {\nconst k = 2\n}", "3:1: 'const' goes at the top of the file"},
      {"var a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z", "1:80: out of local variables"},
      {"global a at 100\na = 0x", "a hexadecimal number needs digits after '0x'"},
      {"global a at 100\nfn slow() {\n break_here()\n return 2\n}\na = slow()\na = 1 + slow()",
       "7:9: 'slow' waits, so it is called as a statement of its own or as the whole value of an assignment"},
      {"global a at 100\na = 11111111111111111111111111111", "2:5: this number does not fit in 32 bits"},
      {"global a at 100\na = 'ab'", "2:5: a character is one character or escape in single quotes"},
      {"global a at 100\na /= 0", "2:3: division by zero"},
      {"global a at 100\ndim a[2]\na[1] /= 0", "3:6: division by zero"},
      {"global a at 100\na = \"x€\"", "2:7: the character '€' (U+20AC) is not in the game's text"},
      {"global a at 100\na = '\xc2\x85'", "2:6: the character (U+0085) is not in the game's text"},
      // The body of a function no code calls is checked all the same.
      {"fn helper() {\n thnig = 3\n}", "2:2: unknown variable 'thnig'"},
      {"fn helper() {\n thnig = = 3 +\n}", "2:10: expected a value, found '='"},
      {"fn helper() {\n walk_actor_to(1)\n}\nfn other() {\n helper()\n}", "2:2: 'walk_actor_to' takes 3"},
      // A fault that an argument makes is named at the call.
      {"global a at 100\nfn say(t) {\n talk_actor(1, t)\n}\nsay(a)",
       "5:1: 'talk_actor' takes a string here, in double quotes (at t.quill:3:16 in 'say', with this call's argument)"},
      {"fn part(n) {\n return 10 / n\n}\nfn whole(m) {\n return part(m)\n}\nglobal a at 100\na = whole(0)",
       "8:5: division by zero (at t.quill:2:14 in 'part', with this call's argument)"},
  };
  // The source and the full message are streamed only on failure, and only then does the second
  // compile they need run.
  for (const Case& c : cases) EXPECT_NE(QuillErrors(c.source).find(c.says), std::string::npos) << c.source << "\n" << QuillErrors(c.source);
  // A loop too long for a jump is named by its lines, not by the assembly's.
  std::string far = "global a at 100\nwhile a < 3 {\n";
  for (int i = 0; i < 4000; ++i) far += "  a = a + 100000\n";
  EXPECT_NE(QuillErrors(far + "}\n").find("t.quill:2: the jump to"), std::string::npos) << QuillErrors(far + "}\n");
  // Nesting has a limit, and a long chain of operators is no deeper than it is long.
  EXPECT_NE(QuillErrors("global a at 100\na = " + std::string(5000, '(') + "1").find("nested deeper than 200 levels"),
            std::string::npos);
  EXPECT_NE(QuillErrors(std::string(5000, '{')).find("nested deeper than 200 levels"), std::string::npos);
  // Only real nesting counts: chains of operators, long else-if chains and
  // sums of many terms are followed without recursion.
  std::string sum = "global a at 100\na = a", logic = sum;
  for (int i = 0; i < 60000; ++i) {
    sum += " - a * a";
    logic += " || a && a";
  }
  // A flat chain of 60000 subtractions of products compiles completely: it is neither counted as
  // nesting nor made of jumps.
  EXPECT_EQ(QuillErrors(sum), "(compiled)");
  // `&&` and `||` compile to jumps, as the first test shows. 60000 of them overrun a jump, and
  // that error is reported rather than one about nesting.
  EXPECT_NE(QuillErrors(logic).find("t.quill:2: the jump to"), std::string::npos);  // too long for its jumps only
  std::string elses = "global a at 100\nif a == 0 {\n}";
  // 59999 else-if branches, numbered 1 to 59999. Only the jumps' length fails, not depth.
  for (int i = 1; i < 60000; ++i) elses += " else if a == " + std::to_string(i) + " {\n}";
  EXPECT_NE(QuillErrors(elses).find("t.quill:2: the jump to"), std::string::npos);
  // Functions that call each other twice over come to too much code, said at once.
  std::string twice = "global a at 100\nfn f0() {\n a++\n}\n";
  for (int i = 1; i < 31; ++i)
    twice += "fn f" + std::to_string(i) + "() {\n f" + std::to_string(i - 1) + "()\n f" + std::to_string(i - 1) + "()\n}\n";
  EXPECT_NE(QuillErrors(twice + "f30()\n").find("once each call is written out"), std::string::npos);
  // Several errors in one run; each statement on its own, and each case of a switch.
  const std::string several = QuillErrors("x = 1\nwalk_actor_to()\ny = 2\n");
  for (const char* says : {"t.quill:1:1: unknown variable 'x'", "t.quill:2:1: 'walk_actor_to' takes 3",
                           "t.quill:3:1: unknown variable 'y'"})
    EXPECT_NE(several.find(says), std::string::npos) << several;
  // Checks five faults in one switch: a repeated case value, a case value not known when
  // compiling, an unknown name inside that same case's body, a second `default`, and an unknown
  // name after the switch. Each is reported separately.
  const std::string switchErrors = QuillErrors(
      "global g at 100\nswitch g {\n  case 1 { g = 2 }\n  case 1 { g = 3 }\n  case g { h = 1 }\n  default { }\n"
      "  default { }\n}\nx = 1\n");
  EXPECT_EQ(switchErrors,
            "t.quill:4:8: the value 1 has a case already\n      case 1 { g = 3 }\n           ^\n"
            "t.quill:5:8: a case's value must be known when compiling\n      case g { h = 1 }\n           ^\n"
            "t.quill:5:12: unknown variable 'h' (declare it with var, global or room_var)\n      case g { h = 1 }\n"
            "               ^\n"
            "t.quill:7:3: 'default' is the switch's last case, and only one\n      default { }\n      ^\n"
            "t.quill:9:1: unknown variable 'x' (declare it with var, global or room_var)\n    x = 1\n    ^");
  // Columns count characters, not bytes; a function with no call that takes
  // a message or a constant is no error of its own.
  EXPECT_EQ(QuillErrors("global g at 100\nvar s = \"Café\"; g = thnig\n"),
            "t.quill:2:21: unknown variable 'thnig' (declare it with var, global or room_var)\n"
            "    var s = \"Café\"; g = thnig\n    " + std::string(20, ' ') + "^");
  // Neither function is called. `t` used as a message and `n` used as a case value are checked
  // only against a call's argument, so nothing is reported.
  EXPECT_EQ(QuillErrors("fn say(t) {\n talk_actor(1, t)\n}\nfn pick(n) {\n switch 1 {\n case n { }\n }\n}"), "(compiled)");
  // Nor one that names a part of the game, in a file compiled alone; in a game, such a name is checked.
  const std::string named = "fn go() {\n load_room(room.nowhere)\n}";
  // Compiled alone, the unknown `room.nowhere` in an uncalled function is no error.
  EXPECT_EQ(QuillErrors(named), "(compiled)");
  QuillGame whole;
  // With `wholeGame` set, the same name is checked against the game's names and reported at column
  // 12.
  whole.wholeGame = true;
  EXPECT_NE(QuillErrors(named, &whole).find("t.quill:2:12: unknown name 'room.nowhere'"), std::string::npos);
}

TEST(Quill, WarnsOfUnusedVariablesUnreachableCodeAndTheEnginesGlobals) {
  // g33 is the engine's `input_script`, as in the first test. `unused` is written but never read,
  // and `a = 1` follows a `return`.
  const QuillUnit unit = Quill("global a at 100\nglobal mine at 33\nvar unused = 1\nreturn\na = 1\n");
  // Exactly three warnings, no more; the loop below then checks each one's text.
  ASSERT_EQ(unit.warnings.size(), 3u);
  std::string all;
  for (const std::string& w : unit.warnings) all += w + "\n";
  for (const char* says : {"t.quill:2:16: warning: g33 is the engine's variable 'input_script'",
                           "t.quill:3:5: warning: 'unused' is never read", "t.quill:5:1: warning: unreachable code"})
    EXPECT_NE(all.find(says), std::string::npos) << all;
  // The unreachable part makes no code.
  EXPECT_EQ(unit.code, Assemble("push-byte 1\nwrite-var l0\nend-script\n", "want.asm"));
  // A script's value is left for the engine (the options box asks the options script so).
  EXPECT_EQ(Quill("param ask\nif ask {\n    return 7\n}\n").code,
            Assemble("push-var l0\njump-unless _e\npush-byte 7\nend-script\n_e:\nend-script\n", "want.asm"));
  // A function's branch that one call's constant argument leaves out is that call's choice.
  const QuillUnit call = Quill("global a at 100\nfn pick(n) {\n    if n == 1 {\n        a = 5\n    } else {\n"
                               "        a = 6\n    }\n}\npick(1)\n");
  // `pick(1)` leaves the else branch out for this call, and that produces no unreachable-code
  // warning.
  EXPECT_TRUE(call.warnings.empty()) << call.warnings.front();
}

// `restartable`, a line of its own in the script's file, marks the script
// for the packer's name map with its count of parameters; it makes no code,
// and the word stays free for names elsewhere.
TEST(Quill, RestartableMarksTheScriptWithItsParameters) {
  QuillGame game;
  // A script marked `restartable` with two parameters records 2 in `restartParams` and in
  // `game.restartable`, keyed by the compiled file's name.
  const QuillUnit marked = Quill("restartable\nparam a, b\nglobal g at 100\ng = a + b\n", &game);
  EXPECT_EQ(marked.restartParams, 2);
  EXPECT_EQ(game.restartable.at("t.quill"), 2);
  // The mark makes no code: the output equals the same script compiled without it.
  EXPECT_EQ(marked.code, Quill("param a, b\nglobal g at 100\ng = a + b\n").code);
  // -1 stands for a script that is not marked.
  EXPECT_EQ(Quill("global g at 100\ng = 1\n").restartParams, -1);
  // Used as a variable, `restartable` is an ordinary name and marks nothing.
  EXPECT_EQ(Quill("var restartable = 2\nrestartable = restartable + 1\n").restartParams, -1);
  // It marks the script whose file says it, not one that imports it.
  test::TempDir dir;
  dir.write("lib.quill", "restartable\n");
  QuillGame other;
  try {
    // Only the file's name is passed, together with its source text, so main.quill does not need
    // to exist. The import is looked up as lib.quill, which does exist.
    CompileQuill("import \"lib.quill\"\n", dir.file("main.quill"), other);
    ADD_FAILURE() << "compiled";
  } catch (const PackError& e) {
    EXPECT_NE(std::string(e.what()).find("an imported file holds declarations only"), std::string::npos) << e.what();
  }
}

// The game keeps its scripts' numeric constants for the name map: a name
// declared with two values in two files has none; a text is no number.
TEST(Quill, TheGameKeepsItsScriptsNumericConstants) {
  QuillGame game;
  // keeper is 2, twice folds to 2 * 2 = 4, and low is -5. `greeting` is text, so it is not kept.
  Quill("const keeper = 2, twice = keeper * 2, low = -5\nconst greeting = \"Hello\"\nconst speed = 3\n", &game);
  // `keeper` has the same value again and survives. `speed` is 3 in one script and 4 in the other,
  // so it is kept as nullopt.
  Quill("const keeper = 2\nconst speed = 4\n", &game);
  const std::map<std::string, std::optional<int32_t>> expected{
      {"keeper", 2}, {"twice", 4}, {"low", -5}, {"speed", std::nullopt}};
  EXPECT_EQ(game.constants, expected);
}

// Programs run in the engine: what they leave in globals is worked out by hand.
TEST(Quill, CompiledProgramsComputeWhatTheySay) {
  // The script is run below with start = 1. `nested` is twice(factorial(3)) = twice(6) = 12.
  // `logic` relies on `||` stopping at the true `odd == 5`, so `sum / zero`, a division by 0, is
  // never evaluated.
  const QuillUnit unit = Quill(R"(
param start
var zero = 0
global sum at 100, odd at 101, modulo at 102, logic at 103, table at 104, text at 105, length at 106, fact at 107
fn factorial(n) {
    var f = 1
    for i = 2 to n {
        f = f * i
    }
    return f
}
fn twice(n) {
    return n * 2
}
fn twice_factorial(n) {
    return twice(factorial(n))  // a return whose value calls functions in turn
}
global nested at 108
nested = twice_factorial(start + 2)
for i = start to 10 {
    if i % 2 == 0 {
        continue
    }
    odd++
    sum += i
    if sum > 20 {
        break
    }
}
modulo = -7 % 3 * 10 + 7 % -3
logic = (odd == 5 && sum > 100) * 10 + (odd == 5 || sum / zero == 1)
dim table[3, 4]
table[2, 3] = 42
table[2, 3] += 1
text = "lantern"
length = string_length(text) * 100 + table[2, 3]
fact = factorial(start + 4)
switch fact {
case 1, 2 { fact = 0 }
case 120 { fact = -fact }
default { fact = 1 }
}
)");
  test::TestEngine t(0);
  Engine& e = *t;
  GameBuilder g = test::ScriptGame({});
  g.AddGlob(kGlobScript, 2, ScriptBlock(unit.code), 1);
  test::LoadGame(t, g);
  ResetStacks(e);
  // The first argument, 1, is what `param start` reads.
  int32_t args[kScriptArgs] = {1};
  StartGlobalScript(e, 2, 0, 0, args);
  for (int i = 0; i < 3; ++i) test::Frame(e);
  // i takes 1, 3, 5, 7 and 9, giving sums 1, 4, 9, 16 and 25. The break fires once 25 passes 20.
  EXPECT_EQ(ReadVar(e, 100), 1 + 3 + 5 + 7 + 9);  // 25 > 20 after 9
  // Five odd values of i were counted before the break.
  EXPECT_EQ(ReadVar(e, 101), 5);
  // -7 % 3 is -1, and times 10 that gives -10. 7 % -3 is 1.
  EXPECT_EQ(ReadVar(e, 102), -10 + 1);            // remainders keep the dividend's sign
  EXPECT_EQ(ReadVar(e, 103), 0 + 1);              // sum / zero is never worked out
  // "lantern" has 7 characters; table[2, 3] went from 42 to 43 with `+= 1`.
  EXPECT_EQ(ReadVar(e, 106), 7 * 100 + 43);
  // factorial(1 + 4) is 120, so the switch takes `case 120` and negates it.
  EXPECT_EQ(ReadVar(e, 107), -120);               // 5! = 120
  // twice_factorial(1 + 2): 3! is 6, doubled.
  EXPECT_EQ(ReadVar(e, 108), 2 * 6);              // twice 3!
}

// Programs that once computed the wrong thing, stopped the game or were
// refused: what they leave in globals, worked out by hand.
TEST(Quill, CompoundAssignmentsParametersAndStringVariablesRunAsWritten) {
  const std::string g = "global a at 100, b at 101, c at 102, calls at 103\n";
  std::string sum = "global a at 100\nvar x = 1\na = x";
  // 249 more terms after the first `x`, each 1, so the sum is 250.
  for (int i = 1; i < 250; ++i) sum += " + x";
  struct Case {
    const char* what;
    std::string source;
    std::map<uint32_t, int32_t> globals;
  };
  // Traces: next() runs once, so a[1] = 0 + 5 = 5, a[2] stays 100, and calls is 1. row() adds 1
  // and column() adds 10, giving calls = 11 and a[1, 2] = 50 - 8 = 42. longer("abc") is 3 * 10 + 6
  // = 36. The loop cases give 1 + 2 + 3 = 6 and 3 * 4 = 12. The 40 passes are twice the game's 20
  // arrays, and give 40 * 2 = 80.
  const Case cases[] = {
      {"a[f()] += works the index out once",
       g + "fn next() {\n calls++\n return calls\n}\ndim a[5]\na[2] = 100\na[next()] += 5\nb = a[1]\nc = a[2]\n",
       {{101, 5}, {102, 100}, {103, 1}}},
      {"and so does a[f(), g()] -=",
       g + "fn row() {\n calls++\n return 1\n}\nfn column() {\n calls += 10\n return 2\n}\ndim a[3, 3]\n"
           "a[1, 2] = 50\na[row(), column()] -= 8\nb = a[1, 2]\n",
       {{101, 42}, {103, 11}}},
      {"a parameter the body assigns takes a constant as well as a variable",
       g + "fn countdown(n) {\n var k = 0\n while n > 0 {\n  n--\n  k++\n }\n return k\n}\nvar five = 5\n"
           "b = countdown(five)\nc = countdown(5)\n",
       {{101, 5}, {102, 5}}},
      {"and a string literal",
       g + "fn longer(t) {\n var n = string_length(t)\n t = \"abcdef\"\n return n * 10 + string_length(t)\n}\n"
           "b = longer(\"abc\")\n",
       {{101, 36}}},
      {"a string var in a place a number had",
       g + "{\n var n = 7\n b = n\n}\n{\n var s = \"abc\"\n c = string_length(s)\n}\n", {{101, 7}, {102, 3}}},
      {"round a loop too",
       g + "for i = 1 to 3 {\n {\n  var n = i\n  b += n\n }\n {\n  var s = \"abcd\"\n  c += string_length(s)\n }\n}\n",
       {{101, 6}, {102, 12}}},
      {"a string var round a loop frees its last string (of 20 arrays)",
       g + "for i = 1 to 40 {\n var s = \"ab\"\n b += string_length(s)\n}\n", {{101, 80}}},
      {"a flat sum of 250 terms", sum, {{100, 250}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // QuillRun compiles inside its constructor, so a compile error arrives here as a PackError and
    // fails just this case.
    try {
      QuillRun run(c.source);
      EXPECT_EQ(run.fatal, "");
      for (const auto& [var, want] : c.globals) EXPECT_EQ(run[var], want) << "g" << var;
    } catch (const PackError& e) {
      ADD_FAILURE() << e.what();
    }
  }
  // The condition of a do-while is the code of its own line.
  const QuillUnit unit = Quill("global a at 100\nvar b = 0\ndo {\n a = a + 1\n} while 10 / b > 0\n");
  std::set<int> lines;
  for (const QuillLine& l : unit.lines) lines.insert(l.line);
  EXPECT_EQ(lines, (std::set<int>{2, 4, 5}));
}

// The tutorial of docs/language.md, followed to the letter on the game
// `quillkit new` writes: its files written, its additions made, its
// walkthrough played. The chest is locked until the hero has seen the moon.
TEST(Quill, TheTutorialGrowsTheStarterGameIntoAPuzzle) {
  test::TempDir dir;
  const std::filesystem::path game = dir.file("attic");
  WriteStarterGame(game);
  std::ifstream docFile(std::string(QM_SOURCE_DIR) + "/docs/language.md");
  const std::string doc((std::istreambuf_iterator<char>(docFile)), std::istreambuf_iterator<char>());
  // Only the text before "## Reference" is the tutorial. If that heading is missing, `find` gives
  // npos and the whole document is taken.
  const std::string tutorial = doc.substr(0, doc.find("## Reference"));
  std::istringstream in(tutorial);
  std::string line, walkthrough, expectations;
  int files = 0;
  while (std::getline(in, line)) {
    // The lines after this marker, up to the first blank line, are the walkthrough, each with its
    // 4-space indent cut off.
    if (line == "    # frame, then what the player does") {
      while (std::getline(in, line) && !line.empty()) walkthrough += line.substr(4) + "\n";
      continue;
    }
    // Indented lines that start with "690 expect" are collected without their indent; they are
    // checked against a fixed text further down.
    if (line.rfind("    690 expect", 0) == 0) {
      expectations += line.substr(4) + "\n";
      continue;
    }
    // Only quill and toml blocks are considered; the first line inside a block decides where its
    // text goes.
    if (line != "```quill" && line != "```toml") continue;
    std::string first, body;
    std::getline(in, first);
    while (std::getline(in, line) && line != "```") body += line + "\n";
    std::filesystem::path target;
    bool append = false;
    // "// file: " is 9 characters long, and the path follows it. The first line is put back into
    // the body, so the written file begins with its own comment.
    if (first.rfind("// file: ", 0) == 0) {
      target = game / first.substr(9);
      body = first + "\n" + body;
    } else if (first == "// entry.quill: add") {
      target = game / "rooms/attic/entry.quill";
      append = true;
    } else if (first == "# game.toml: add") {
      target = game / "game.toml";
      append = true;
    } else {
      continue;  // shown, not to be written
    }
    std::filesystem::create_directories(target.parent_path());
    // Appended text is preceded by a newline, so it does not run into the file's last line. Any
    // other block replaces the file.
    std::ofstream(target, append ? std::ios::app : std::ios::trunc) << (append ? "\n" : "") << body;
    ++files;
  }
  // The tutorial must yield exactly seven written blocks.
  ASSERT_EQ(files, 7);
  ASSERT_FALSE(walkthrough.empty());
  WriteGameFiles(PackGame(game), dir.file("out"), "GAME");
  dir.write("out/walkthrough.txt", walkthrough);
  std::map<int, int> vars;
  // Runs the packed game headless for `frames` frames with the walkthrough as input. It then reads
  // vars.txt as pairs of variable number and value until extraction fails.
  const auto play = [&](int frames) {
    const test::Outcome r = test::RunProgramIn(
        dir.file("out"), "--headless --game GAME.KZ0 --ini k.ini --frames " + std::to_string(frames) +
                             " --input walkthrough.txt --dump-vars vars.txt");
    ASSERT_EQ(r.status, 0) << r.output;
    vars.clear();
    std::istringstream v(dir.read("out/vars.txt"));
    for (int n, x; v >> n >> x;) vars[n] = x;
  };
  // Each play starts over from frame 0, with a longer run each time. The moon sets g100 and the
  // open chest sets g101, at the frame counts noted.
  play(190);  // the chest was tried before the window: still shut
  EXPECT_EQ(vars[100], 0);
  EXPECT_EQ(vars[101], 0);
  play(490);  // the moon seen
  EXPECT_EQ(vars[100], 1);
  EXPECT_EQ(vars[101], 0);
  play(700);  // and the chest open
  EXPECT_EQ(vars[100], 1);
  EXPECT_EQ(vars[101], 1);
  // A replay checks the story by the scripts' names for its globals.
  const auto check = [&](const std::string& extra) {
    // Appends, at frame 690, the two expectations the tutorial gives, plus any extra line, to the
    // walkthrough.
    dir.write("out/check.txt", walkthrough + "690 expect saw_moon = 1\n690 expect chest_opened = 1\n" + extra);
    return test::RunProgramIn(dir.file("out"), "--headless --game GAME.KZ0 --ini k.ini --frames 700 --input check.txt");
  };
  EXPECT_EQ(check("").status, 0) << check("").output;
  // `chest_shut` is no name the game's scripts declare, so the replay fails with status 3 and
  // names the unknown variable.
  const test::Outcome wrong = check("690 expect chest_shut = 1\n");
  EXPECT_EQ(wrong.status, 3);
  EXPECT_NE(wrong.output.find("expected chest_shut = 1, but 'chest_shut' is neither an engine variable nor a global "
                              "the game's scripts name"),
            std::string::npos)
      << wrong.output;
  // The walkthrough with the tutorial's expectations, as a test of the game.
  ASSERT_EQ(expectations, "690 expect saw_moon = 1\n690 expect chest_opened = 1\n");
  // `quillkit test` reads the game's walkthrough.txt, here with its expectations appended.
  std::ofstream(game / "walkthrough.txt") << walkthrough << expectations;
  const test::Outcome tested =
      test::RunShell("'" + std::string(QM_BINARY_DIR) + "/quillkit' test '" + game.string() + "'");
  EXPECT_EQ(tested.status, 0) << tested.output;
  EXPECT_NE(tested.output.find("1 passed, 0 failed"), std::string::npos) << tested.output;
}

// The sample's scripts in Quill do what its assembly did, in no more code.
TEST(Quill, TheSampleCompiledPlaysItsReplayAsItsAssemblyDid) {
  test::TempDir dir;
  // Writes the sample's assembly version under `dir` and returns its path, so both versions can be
  // packed from source.
  const std::string asmSample = sample::AssemblySample(dir.path());
  const GameFiles quill = PackGame(sample::SampleSource());
  const GameFiles assembly = PackGame(asmSample);
  std::filesystem::create_directories(dir.file("q"));
  std::filesystem::create_directories(dir.file("a"));
  WriteGameFiles(quill, dir.file("q"), "SAMPLE");
  WriteGameFiles(assembly, dir.file("a"), "SAMPLE");
  const std::string replay = sample::SampleSource() + "/replay.txt";
  // Both packs play the same replay for 800 frames, with screenshots at frames 20, 400 and 800 and
  // the sound written out.
  for (const char* run : {"q", "a"}) {
    const test::Outcome r = test::RunProgramIn(
        dir.file(run), "--headless --game SAMPLE.KZ0 --ini k.ini --frames 800 --input '" + replay +
                           "' --dump-vars vars.txt --screenshot 20:20.png --screenshot 400:400.png --screenshot "
                           "800:800.png --audio-out sound.wav");
    ASSERT_EQ(r.status, 0) << r.output;
  }
  for (const char* file : {"vars.txt", "20.png", "400.png", "800.png", "sound.wav"})
    EXPECT_TRUE(dir.read(std::string("q/") + file) == dir.read(std::string("a/") + file)) << file << " differs";

  // The code of every script and every piece of room code, compiled and assembled.
  size_t quillBytes = 0, asmBytes = 0;
  // Iterates over the script numbers of the Quill pack and reads the same numbers from the
  // assembly pack.
  for (const int32_t n : PackedGlobNumbers(dir.file("q/SAMPLE.KZ0"), kGlobScript)) {
    quillBytes += ReadPackedGlob(dir.file("q/SAMPLE.KZ0"), kGlobScript, n).size();
    asmBytes += ReadPackedGlob(dir.file("a/SAMPLE.KZ0"), kGlobScript, n).size();
  }
  // The code held in room 1 is counted too, for each pack.
  for (const RoomCode& c : CodeOfRoom(ReadPackedGlob(dir.file("q/SAMPLE.KZ0"), kGlobRoom, 1))) quillBytes += c.code.size();
  for (const RoomCode& c : CodeOfRoom(ReadPackedGlob(dir.file("a/SAMPLE.KZ0"), kGlobRoom, 1))) asmBytes += c.code.size();
  // The compiled code may be at most 10% larger than the assembled code: 1000 assembled bytes
  // allow 1100 compiled ones.
  EXPECT_LE(quillBytes * 10, asmBytes * 11) << quillBytes << " bytes compiled, " << asmBytes << " assembled";
  std::printf("the sample's code: %zu bytes compiled from Quill, %zu assembled\n", quillBytes, asmBytes);
}

// `quillkit new --kit`: the game plays its own test (the key goes into the
// bar and opens the chest), and its copy of the kit is the kit of games/kit.
TEST(Quill, TheKitStarterGamePlaysItsTestWithACopyOfTheKit) {
  test::TempDir dir;
  const std::filesystem::path game = dir.file("attic");
  // The game is created by the built `quillkit` binary, through the shell, with `--kit`.
  const test::Outcome made = test::RunShell("'" + std::string(QM_BINARY_DIR) + "/quillkit' new '" + game.string() + "' --kit");
  ASSERT_EQ(made.status, 0) << made.output;
  const test::Outcome run = test::RunShell("'" + std::string(QM_BINARY_DIR) + "/quillkit' test '" + game.string() + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("1 passed, 0 failed"), std::string::npos) << run.output;
  const std::filesystem::path kit = std::string(QM_SOURCE_DIR) + "/games/kit";
  int files = 0;
  // Walks games/kit recursively. Only .quill files are compared, and each one must appear at the
  // same relative path under the game's kit directory.
  for (const auto& f : std::filesystem::recursive_directory_iterator(kit)) {
    if (f.path().extension() != ".quill") continue;
    ++files;
    const std::filesystem::path copy = game / "kit" / std::filesystem::relative(f.path(), kit);
    // Both files are read in binary mode, so line endings are compared byte for byte.
    std::ifstream a(f.path(), std::ios::binary), b(copy, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string copied((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    EXPECT_EQ(copied, original) << copy;
  }
  // At least seven kit files must have been found, so an empty or moved kit directory cannot pass.
  EXPECT_GE(files, 7);
}

}  // namespace
}  // namespace qm
