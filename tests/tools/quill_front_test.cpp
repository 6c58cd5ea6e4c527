// Quill's front end as the tools that read it see it: the syntax tree of one
// file, with each node's exact place and the comments above it, kept whole
// around an error; and the names of a game of several files, each use found
// with its definition.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "packer/manifest.h"
#include "packer/quill.h"
#include "packer/quill_parser.h"
#include "packer/quill_resolve.h"
#include "support/test_engine.h"

namespace qm::quill {
namespace {

// The first node of a kind in source order (nodes of one statement are made outside in).
const Node* First(const SyntaxTree& t, NodeKind kind, const std::string& text = "") {
  const Node* best = nullptr;
  for (const Node& n : t.nodes)
    if (n.kind == kind && (text.empty() || n.text == text) && (!best || n.range.offset < best->range.offset)) best = &n;
  return best;
}

std::vector<NodeKind> Kinds(const SyntaxTree& t, const Node& n) {
  std::vector<NodeKind> out;
  for (int32_t k : n.kids) out.push_back(t.at(k).kind);
  return out;
}

TEST(QuillTree, NodesKeepTheirExactPlacesAndTheCommentsAboveThem) {
  // Offsets counted by hand: the lines start at bytes 0, 12, 27, 42, 81, 83.
  const std::string text =
      "// the hero\n"
      "const hero = 1\n"
      "fn say(text) {\n"
      "    talk_actor(hero, \"Hi\")   // speaks\n"
      "}\n"
      "x = -(2 + 3) * 4\n";
  const SyntaxTree t = ParseQuill(text, "t.quill");
  ASSERT_TRUE(t.diags.empty());
  EXPECT_EQ(Kinds(t, t.root()), (std::vector<NodeKind>{NodeKind::kConst, NodeKind::kFn, NodeKind::kAssign}));
  struct Want {
    NodeKind kind;
    std::string text;
    uint32_t offset, end;
    int line, col, endLine, endCol;
  };
  const Want want[] = {
      {NodeKind::kConst, "", 12, 26, 2, 1, 2, 15},
      {NodeKind::kDeclName, "hero", 18, 26, 2, 7, 2, 15},  // the name and its value
      {NodeKind::kFn, "say", 27, 82, 3, 1, 5, 2},
      {NodeKind::kBlock, "", 40, 82, 3, 14, 5, 2},
      {NodeKind::kCall, "talk_actor", 46, 68, 4, 5, 4, 27},
      {NodeKind::kString, "Hi", 63, 67, 4, 22, 4, 26},  // with its quotes
      {NodeKind::kAssign, "=", 83, 99, 6, 1, 6, 17},
      {NodeKind::kBinary, "*", 87, 99, 6, 5, 6, 17},
      {NodeKind::kUnary, "-", 87, 95, 6, 5, 6, 13},
      {NodeKind::kParen, "", 88, 95, 6, 6, 6, 13},
  };
  for (const Want& w : want) {
    const Node* n = First(t, w.kind, w.text);
    ASSERT_NE(n, nullptr) << NodeKindName(w.kind);
    EXPECT_EQ(n->range.offset, w.offset) << NodeKindName(w.kind);
    EXPECT_EQ(n->range.end, w.end) << NodeKindName(w.kind);
    EXPECT_EQ(n->range.line, w.line) << NodeKindName(w.kind);
    EXPECT_EQ(n->range.col, w.col) << NodeKindName(w.kind);
    EXPECT_EQ(n->range.endLine, w.endLine) << NodeKindName(w.kind);
    EXPECT_EQ(n->range.endCol, w.endCol) << NodeKindName(w.kind);
  }
  // The names the tools point at: the function's, and the parameter's use.
  const Node* fn = First(t, NodeKind::kFn);
  EXPECT_EQ(fn->name.offset, 30u);
  EXPECT_EQ(fn->name.end, 33u);
  // The comment on the line above goes to the declaration, the one after
  // the code to the statement on its line.
  const Node* konst = First(t, NodeKind::kConst);
  ASSERT_EQ(konst->comments.size(), 1u);
  EXPECT_EQ(t.src.comments[konst->comments[0]].text, "// the hero");
  const Node* call = First(t, NodeKind::kCallStatement);
  ASSERT_EQ(call->comments.size(), 1u);
  EXPECT_EQ(t.src.comments[call->comments[0]].text, "// speaks");
  // line:col finds the innermost node: inside the string, the string.
  EXPECT_EQ(t.at(t.NodeAt(4, 24)).kind, NodeKind::kString);
  EXPECT_EQ(t.at(t.NodeAt(6, 11)).kind, NodeKind::kNumber);
}

TEST(QuillTree, EveryFormOfTheLanguageHasItsNode) {
  const std::string text =
      "import \"story.quill\"\n"
      "restartable\n"
      "param kind, key\n"
      "global seen at 120, told\n"
      "var n = 1, m\n"
      "dim byte grid[8, 8]\n"
      "grid[1, 2] += 3\n"
      "n++\n"
      "if n { } else if m { } else if key { } else { }\n"
      "while n < 3 { break }\n"
      "do { continue } while m\n"
      "for i = 10 to 1 step -1 { }\n"
      "switch n { case 1, 2 { } default { } }\n"
      "cutscene(1, 2) { wait for actor 1 } override { wait real ms 500 }\n"
      "wait until room.hall == current_room\n"
      "print_line.at(320, [1, 2])\n"
      "return\n";
  const SyntaxTree t = ParseQuill(text, "t.quill");
  ASSERT_TRUE(t.diags.empty()) << t.diags[0].message;
  EXPECT_EQ(Kinds(t, t.root()),
            (std::vector<NodeKind>{NodeKind::kImport, NodeKind::kRestartable, NodeKind::kParam, NodeKind::kGlobal,
                                   NodeKind::kVar, NodeKind::kDim, NodeKind::kAssign, NodeKind::kAssign, NodeKind::kIf,
                                   NodeKind::kWhile, NodeKind::kDoWhile, NodeKind::kFor, NodeKind::kSwitch,
                                   NodeKind::kCutscene, NodeKind::kWait, NodeKind::kCallStatement, NodeKind::kReturn}));
  // An `else if` chain is flat: condition and block for each link, then the `else` block.
  EXPECT_EQ(First(t, NodeKind::kIf)->kids.size(), 7u);
  const Node* pinned = First(t, NodeKind::kDeclName, "seen");
  EXPECT_TRUE(pinned->hasPin);
  EXPECT_EQ(pinned->number, 120);
  EXPECT_EQ(First(t, NodeKind::kDim)->text, "byte");
  EXPECT_TRUE(First(t, NodeKind::kFor)->hasStep);
  const Node* cut = First(t, NodeKind::kCutscene);
  EXPECT_TRUE(cut->hasArgs && cut->hasOverride);
  EXPECT_EQ(Kinds(t, *cut), (std::vector<NodeKind>{NodeKind::kList, NodeKind::kBlock, NodeKind::kBlock}));
  EXPECT_EQ(First(t, NodeKind::kWait, "real ms")->kids.size(), 1u);
  EXPECT_EQ(Kinds(t, *First(t, NodeKind::kSwitch)),
            (std::vector<NodeKind>{NodeKind::kName, NodeKind::kCase, NodeKind::kDefault}));
  const Node* call = First(t, NodeKind::kCall, "print_line");
  EXPECT_EQ(call->member, "at");
  EXPECT_EQ(call->memberRange.col, 12);
  const Node* member = First(t, NodeKind::kMember);
  EXPECT_EQ(member->text + "." + member->member, "room.hall");
}

TEST(QuillTree, ABrokenFileKeepsTheStatementsAroundEachError) {
  const std::string text =
      "var a = 1\n"
      "b = = 2\n"
      "if a {\n"
      "    c(1 2)\n"
      "    d = 3\n"
      "}\n"
      "while a > { e = 4 }\n"
      "var f = 5\n";
  const SyntaxTree t = ParseQuill(text, "t.quill");
  struct Said {
    int line, col;
    std::string message;
  };
  const Said said[] = {{2, 5, "expected a value, found '='"},
                       {4, 9, "expected ')' after the arguments, found the number 2"},
                       {7, 11, "expected a value, found '{'"}};
  ASSERT_EQ(t.diags.size(), std::size(said));
  for (size_t i = 0; i < std::size(said); ++i) {
    EXPECT_EQ(t.diags[i].line, said[i].line) << i;
    EXPECT_EQ(t.diags[i].col, said[i].col) << i;
    EXPECT_EQ(t.diags[i].message, said[i].message) << i;
  }
  EXPECT_EQ(Kinds(t, t.root()), (std::vector<NodeKind>{NodeKind::kVar, NodeKind::kError, NodeKind::kIf,
                                                        NodeKind::kWhile, NodeKind::kVar}));
  const Node& ifBlock = t.at(First(t, NodeKind::kIf)->kids[1]);
  EXPECT_EQ(Kinds(t, ifBlock), (std::vector<NodeKind>{NodeKind::kError, NodeKind::kAssign}));
  // The condition in error stands as an error node; the loop's body is read.
  const Node* loop = First(t, NodeKind::kWhile);
  EXPECT_EQ(Kinds(t, *loop), (std::vector<NodeKind>{NodeKind::kError, NodeKind::kBlock}));
  EXPECT_EQ(Kinds(t, t.at(loop->kids[1])), (std::vector<NodeKind>{NodeKind::kAssign}));
  const Node* error = First(t, NodeKind::kError);
  EXPECT_EQ(error->range.line, 2);
  EXPECT_EQ(error->range.endCol, 8);
}

TEST(QuillTree, DeepNestingIsAnErrorAndLongChainsAreNot) {
  std::string deep = "x = ";
  for (int i = 0; i < 300; ++i) deep += "(";
  deep += "1";
  for (int i = 0; i < 300; ++i) deep += ")";
  const SyntaxTree t = ParseQuill(deep + "\ny = 2\n", "t.quill");
  ASSERT_EQ(t.diags.size(), 1u);
  EXPECT_EQ(t.diags[0].message, "nested deeper than 200 levels");
  EXPECT_EQ(Kinds(t, t.root()), (std::vector<NodeKind>{NodeKind::kError, NodeKind::kAssign}));
  std::string chain = "x = 1";
  for (int i = 0; i < 30000; ++i) chain += " + 1";
  std::string elses = "if x { }";
  for (int i = 0; i < 10000; ++i) elses += " else if x { }";
  for (const std::string& text : {chain, elses}) EXPECT_TRUE(ParseQuill(text, "t.quill").diags.empty());
}

TEST(QuillNames, DefinitionsAndReferencesAcrossTheGamesFiles) {
  test::TempDir dir;
  dir.write("story.quill",
            "global saw_moon\n"
            "const hero = 2 * 3\n"
            "fn say(text) {\n"
            "    talk_actor(hero, text)\n"
            "}\n"
            "const lit = 1 || saw_moon\n");  // known: the left side decides
  const std::string boot =
      "import \"story.quill\"\n"
      "global pinned at 100\n"
      "saw_moon = 1\n"
      "say(\"Hello\")\n"
      "var n = hero + key.escape\n"
      "{\n"
      "    var n = room.hall\n"
      "    n++\n"
      "}\n"
      "print_line.at(n, 2)\n";
  const std::string entry =
      "global saw_moon\n"
      "room_var visits\n"
      "if saw_moon { visits++ }\n";
  dir.write("boot.quill", boot);
  QuillGame game;
  game.names = {{"room.hall", 1}};
  const GameIndex ix =
      ResolveQuillGame({{dir.file("boot.quill"), 0, boot}, {dir.file("entry.quill"), 1, entry}}, game);
  EXPECT_TRUE(ix.errors.empty());
  // Pinned first, the others from 100 on in the order the files declare them.
  EXPECT_EQ(ix.globals, (std::map<std::string, int32_t>{{"pinned", 100}, {"saw_moon", 101}}));
  EXPECT_EQ(ix.roomVars.at(1), (std::map<std::string, int32_t>{{"visits", 0}}));
  const int story = ix.FileIndex(dir.file("story.quill"));
  ASSERT_GE(story, 0);

  struct Case {
    std::string file;
    int line, col;
    SymbolKind kind;
    std::string name;
    int32_t value;
    std::string defFile;  // "" for none
    int defLine, defCol;
    size_t uses;  // every occurrence, definitions included
  };
  const Case cases[] = {
      {"boot.quill", 3, 3, SymbolKind::kGlobal, "saw_moon", 101, "story.quill", 1, 8, 5},
      {"entry.quill", 3, 5, SymbolKind::kGlobal, "saw_moon", 101, "story.quill", 1, 8, 5},
      {"boot.quill", 4, 1, SymbolKind::kFunction, "say", 1, "story.quill", 3, 4, 2},
      {"story.quill", 4, 22, SymbolKind::kParam, "text", 0, "story.quill", 3, 8, 2},
      {"boot.quill", 5, 9, SymbolKind::kConst, "hero", 6, "story.quill", 2, 7, 3},
      {"boot.quill", 5, 17, SymbolKind::kScriptConst, "key.escape", 27, "", 0, 0, 1},
      {"boot.quill", 8, 5, SymbolKind::kLocal, "n", 0, "boot.quill", 7, 9, 2},  // the inner n
      {"boot.quill", 10, 15, SymbolKind::kLocal, "n", 0, "boot.quill", 5, 5, 2},  // the outer one again
      {"boot.quill", 7, 14, SymbolKind::kNamed, "room.hall", 1, "", 0, 0, 1},
      {"boot.quill", 10, 3, SymbolKind::kInstruction, "print_line.at", 0, "", 0, 0, 1},
      {"entry.quill", 3, 16, SymbolKind::kRoomVar, "visits", 0, "entry.quill", 2, 10, 2},
      {"story.quill", 4, 6, SymbolKind::kInstruction, "talk_actor", 0, "", 0, 0, 1},
      {"story.quill", 6, 7, SymbolKind::kConst, "lit", 1, "story.quill", 6, 7, 1},
  };
  for (const Case& c : cases) {
    const std::string where = c.file + ":" + std::to_string(c.line) + ":" + std::to_string(c.col);
    const GameIndex::Found f = ix.At(dir.file(c.file), c.line, c.col);
    ASSERT_NE(f.symbol, nullptr) << where;
    EXPECT_EQ(f.symbol->kind, c.kind) << where;
    EXPECT_EQ(f.symbol->name, c.name) << where;
    if (c.kind != SymbolKind::kLocal && c.kind != SymbolKind::kInstruction) {
      EXPECT_EQ(f.symbol->value, c.value) << where;
    }
    // A global is declared in each file that uses it: the one looked for is among its definitions.
    if (c.defFile.empty()) {
      EXPECT_EQ(ix.Definition(*f.symbol), nullptr) << where;
    } else {
      bool found = false;
      for (size_t d : f.symbol->definitions) {
        const Range& r = ix.occurrences[d].range;
        found |= r.file == ix.FileIndex(dir.file(c.defFile)) && r.line == c.defLine && r.col == c.defCol;
      }
      EXPECT_TRUE(found) << where;
    }
    EXPECT_EQ(ix.References(f.occurrence->symbol).size(), c.uses) << where;
  }
  // The import leads to its file.
  const GameIndex::Found imp = ix.At(dir.file("boot.quill"), 1, 10);
  ASSERT_NE(imp.symbol, nullptr);
  EXPECT_EQ(imp.symbol->kind, SymbolKind::kFile);
  EXPECT_EQ(imp.symbol->file, story);
  EXPECT_EQ(ix.imports[static_cast<size_t>(ix.FileIndex(dir.file("boot.quill")))], std::vector<int>{story});
  // A name that means nothing is found, with no symbol.
  const GameIndex ix2 = ResolveQuillGame({{"t.quill", 0, std::string("x = nothing_here\n")}}, game);
  const GameIndex::Found none = ix2.At(0, 1, 6);
  ASSERT_NE(none.occurrence, nullptr);
  EXPECT_EQ(none.occurrence->name, "nothing_here");
  EXPECT_EQ(none.symbol, nullptr);
}

// The games' own sources: each file read without an error, every token of
// it in a node, and every variable, function and instruction it uses found
// (the manifest's names aside: these games are not packed here).
TEST(QuillNames, TheGamesSourcesReadWholeAndEveryNameTheyUseIsFound) {
  for (const char* folder : {"games/sample", "games/kit", "tests/games/hall", "tests/games/kit_shelf"}) {
    std::vector<QuillSource> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(QM_SOURCE_DIR) + "/" + folder))
      if (e.path().extension() == ".quill") files.push_back({e.path(), 0, std::nullopt, true});
    ASSERT_FALSE(files.empty()) << folder;
    QuillGame game;
    const GameIndex ix = ResolveQuillGame(files, game);
    EXPECT_TRUE(ix.errors.empty()) << folder << ": " << ix.errors.front();
    for (const SyntaxTree& t : ix.trees) {
      EXPECT_TRUE(t.diags.empty()) << t.src.name << ":" << t.diags.front().line << ": " << t.diags.front().message;
      std::vector<bool> covered(t.src.toks.size());
      for (int32_t k : t.root().kids)
        for (size_t i = t.at(k).firstTok; i <= t.at(k).lastTok; ++i) covered[i] = true;
      for (size_t i = 0; i < t.src.toks.size(); ++i) {
        if (t.src.toks[i].kind == TokKind::kSemi || t.src.toks[i].kind == TokKind::kEnd) continue;
        EXPECT_TRUE(covered[i]) << t.src.name << ":" << t.src.toks[i].line << ":" << t.src.toks[i].col;
      }
    }
    for (const Occurrence& o : ix.occurrences) {
      const NodeKind kind = ix.trees[static_cast<size_t>(o.range.file)].at(o.node).kind;
      if (kind == NodeKind::kMember) continue;
      EXPECT_GE(o.symbol, 0) << ix.trees[static_cast<size_t>(o.range.file)].src.name << ":" << o.range.line << ":"
                             << o.range.col << ": " << o.name;
    }
  }
}

// What the editor's tools read of a manifest: the game's names and files. Its
// game collects no texts (they would go to the manifest read, which is gone),
// and every file of the sample compiles with it.
TEST(QuillProjectRead, TheSampleCompilesFileByFileWithTheProjectsGame) {
  QuillProject p = LoadQuillProject(std::filesystem::path(QM_SOURCE_DIR) / "games" / "sample");
  EXPECT_EQ(p.game.texts, nullptr);
  EXPECT_EQ(p.game.names.at("object.lamp"), 21);
  ASSERT_GT(p.files.size(), 10u);
  for (const QuillProjectFile& f : p.files) {
    std::ifstream in(f.path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const QuillUnit unit = CompileQuill(text, f.path, p.game, QuillTarget{f.room});
    EXPECT_FALSE(unit.code.empty()) << f.path;
  }
}

}  // namespace
}  // namespace qm::quill
