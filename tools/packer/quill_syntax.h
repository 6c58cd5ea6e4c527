// The syntax tree of a Quill source (docs/language.md), as every tool that
// reads Quill sees it: the compiler, the formatter, the translation
// extractor and the language server. One tree per file, made from that file
// alone (an editor parses a changed file again by itself).
//
// The nodes live in one array; a node names its children by their index in
// it. Every node has its exact place in the source (byte range, and line and
// column, in characters, of its start and end), the range of its first and
// last token, and the comments just above it (or after it on its line).
//
// The children of each kind, in order (E: an expression, B: a block, D: a
// declared name, a kDeclName):
//   kFile         the declarations and statements, in order
//   kImport       kString (the file imported)
//   kConst        D... (each with its value: one child E)
//   kGlobal       D... (number: the pinned number when `hasPin`)
//   kRoomVar      D... (the same)
//   kParam        D...
//   kFn           D (the function's name), D... (its parameters), B (its body)
//   kRestartable  none
//   kBlock        the statements
//   kVar          D... (each with its value, when it has one: one child E)
//   kIf           E B, then E B for each `else if`, then B for the `else`:
//                 an odd count of children ends with the `else` block
//   kWhile        E B
//   kDoWhile      B E
//   kFor          D (the counter), E (first), E (last), [E (step) when
//                 `hasStep`], B
//   kBreak, kContinue  none
//   kReturn       [E]
//   kSwitch       E (the subject), then kCase and kDefault nodes
//   kCase         E... (the values), B
//   kDefault      B
//   kCutscene     [kList (the arguments) when `hasArgs`], B, [B (the
//                 override) when `hasOverride`]
//   kWait         text: "for actor", "for message", "for camera",
//                 "for sentence", "for script", "frames", "jiffies",
//                 "seconds", "real seconds", "real ms", "until", "while";
//                 [E]
//   kDim          text: the kind ("int32" when none is written; `hasKind`
//                 when one is), kName (the array), E [E] (the sizes)
//   kAssign       text: the operator ("=", "+=", "-=", "*=", "/=", "++",
//                 "--"), the target (kName or kIndex), [E] (not for ++, --)
//   kCallStatement  kCall (a call whose result is dropped)
//   kError        none: the tokens of a statement (or part of one) that
//                 could not be read
//   kDeclName     text: the name; [E] (a value), number: a pin
//   kNumber       number: its value; text: `true`, `false` or empty
//   kString       text: the literal's inside as written (escapes not read),
//                 in the game's code page; range: with its quotes
//   kName         text: the name
//   kMember       text: the name before the dot, member: after it
//                 (`room.hall`, `key.escape`)
//   kCall         text: the instruction's or function's name, member: the
//                 form (`print_line.at`), empty for none; E... (arguments)
//   kIndex        text: the array's name; E [E]
//   kUnary        text: "-" or "!"; E ("+" is kept as kUnary too)
//   kBinary       text: the operator; E E
//   kList         E...
//   kParen        E
// `name` is the range of the name a node declares or uses (kDeclName,
// kName, kMember: the whole `a.b`, kCall: the callee with its form, kIndex,
// kFn: the function's name); `member` has its own range in `memberRange`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packer/quill_lexer.h"

namespace qm::quill {

// A place in a source: bytes [offset, end), and the line and column (from 1,
// in characters) of its first character and of the character after its last.
struct Range {
  int file = 0;
  uint32_t offset = 0, end = 0;
  int line = 1, col = 1;
  int endLine = 1, endCol = 1;
  // True when line:col lies inside (the end included: a cursor just after
  // a name is on it).
  bool Contains(int atLine, int atCol) const;
};

enum class NodeKind : uint8_t {
  kFile,
  kImport,
  kConst,
  kGlobal,
  kRoomVar,
  kParam,
  kFn,
  kRestartable,
  kBlock,
  kVar,
  kIf,
  kWhile,
  kDoWhile,
  kFor,
  kBreak,
  kContinue,
  kReturn,
  kSwitch,
  kCase,
  kDefault,
  kCutscene,
  kWait,
  kDim,
  kAssign,
  kCallStatement,
  kError,
  kDeclName,
  kNumber,
  kString,
  kName,
  kMember,
  kCall,
  kIndex,
  kUnary,
  kBinary,
  kList,
  kParen,
};

const char* NodeKindName(NodeKind k);

// True for the kinds that are expressions.
bool IsExpression(NodeKind k);

struct Node {
  NodeKind kind = NodeKind::kError;
  Range range;
  Range name;         // see above
  Range memberRange;  // of kMember and of a kCall's form
  size_t firstTok = 0, lastTok = 0;
  std::string text;
  std::string member;
  int64_t number = 0;
  bool hasPin = false, hasStep = false, hasArgs = false, hasOverride = false, hasKind = false;
  std::vector<int32_t> kids;
  std::vector<size_t> comments;  // indices into the source's comments
  int32_t parent = -1;
};

struct SyntaxTree {
  SourceText src;          // the text, its tokens and comments
  std::vector<Node> nodes;  // nodes[0] is the kFile
  std::vector<Diag> diags;  // what reading the text and parsing it found

  const Node& root() const { return nodes.front(); }
  const Node& at(int32_t i) const { return nodes[static_cast<size_t>(i)]; }
  // The innermost node whose range holds line:col, -1 for none.
  int32_t NodeAt(int line, int col) const;
  // The source's text of a node.
  std::string Text(const Node& n) const { return src.text.substr(n.range.offset, n.range.end - n.range.offset); }
};

}  // namespace qm::quill
