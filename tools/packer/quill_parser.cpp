/*
 * Builds the syntax tree of a Quill source: ParseQuill loads and tokenizes the text, then a
 * recursive-descent Parser reads the token list once, appending nodes to tree.nodes and linking
 * parent and kids by index. Each error is thrown as a SyntaxError and caught at a statement
 * (Guarded), a statement's head (Head) or a switch case. There its message goes to tree.diags, the
 * nodes made since that point are cut off, and a kError node stands in. After the whole file is
 * read, each comment of the source is attached to a statement, declaration or block node. Nesting
 * is counted against kMaxQuillNesting, so input nested too deep fails with a message.
 */
#include "packer/quill_parser.h"

#include <algorithm>
#include <map>

namespace qm::quill {

namespace {

// Words refused at the start of an assignment or call statement and as a value. Both checks let
// 'wait' through; 'restartable' is not listed, so it can still be a variable's name.
const char* const kKeywords[] = {"import", "const", "global", "room_var", "var",      "param",    "fn",
                                 "return", "if",    "else",   "while",    "for",      "to",       "step",
                                 "break",  "continue", "switch", "case",  "default",  "cutscene", "override",
                                 "wait",   "true",  "false",  "dim",      "at",       "do"};

// An error in what is being read: noted, and reading goes on after the
// statement.
struct SyntaxError {
  // Note reports at this token's line and column, and Recover compares that place with the current
  // token to tell whether the statement was already read to its end.
  Tok at;
  std::string message;
  // The statement was left for a cause already reported: nothing more is said.
  bool quiet = false;
};

class Parser {
 public:
  // toks_ refers to tree.src.toks, so the source must be tokenized before the Parser is made;
  // ParseQuill calls LoadSource first.
  Parser(SyntaxTree& tree, int file) : tree_(tree), toks_(tree.src.toks), file_(file) {}

  // Each top-level item is read under Guarded, so an error in one item is noted and the next one
  // is still read.
  void File() {
    const int32_t root = Add(NodeKind::kFile);
    for (;;) {
      SkipSemis();
      if (Peek().kind == TokKind::kEnd) break;
      const size_t start = pos_;
      const int32_t item = Guarded(start, [&] { return TopItem(); });
      if (item >= 0) Adopt(root, item);
    }
    Node& r = tree_.nodes[static_cast<size_t>(root)];
    r.range = Span(0, toks_.size() - 1);
    r.range.offset = 0;
    r.range.line = r.range.col = 1;
    r.firstTok = 0;
    r.lastTok = toks_.size() - 1;
    AttachComments();
  }

 private:
  // --- tokens ---

  const Tok& Peek(size_t ahead = 0) const { return toks_[std::min(pos_ + ahead, toks_.size() - 1)]; }
  // Never steps past kEnd, so reading at the end stands still and Peek keeps returning it.
  // lastReal_ skips ';' tokens, so a statement's range, set by Close, leaves out its closing ';'.
  const Tok& Next() {
    const Tok& t = Peek();
    if (t.kind != TokKind::kEnd) {
      if (t.kind != TokKind::kSemi) lastReal_ = pos_;
      ++pos_;
    }
    return t;
  }
  bool IsPunct(const char* p, size_t ahead = 0) const {
    const Tok& t = Peek(ahead);
    return t.kind == TokKind::kPunct && t.text == p;
  }
  bool IsWord(const char* w, size_t ahead = 0) const {
    const Tok& t = Peek(ahead);
    return t.kind == TokKind::kIdent && t.text == w;
  }
  bool Accept(const char* p) {
    if (!IsPunct(p)) return false;
    Next();
    return true;
  }
  bool AcceptWord(const char* w) {
    if (!IsWord(w)) return false;
    Next();
    return true;
  }
  void SkipSemis() {
    while (Peek().kind == TokKind::kSemi) Next();
  }
  // Automatic ';' (line ends) before `word`: how many, or -1 when `word` does not follow.
  int Before(const char* word) const {
    // Only automatic ';' tokens are counted, so a ';' written out breaks an if/else chain. For
    // "}", a line end, then "else", the result is 1, and the caller calls Next ahead+1 times to
    // take the line ends and the word.
    size_t ahead = 0;
    while (Peek(ahead).kind == TokKind::kSemi && Peek(ahead).automatic) ++ahead;
    return IsWord(word, ahead) ? static_cast<int>(ahead) : -1;
  }
  [[noreturn]] void Fail(const Tok& at, std::string message) { throw SyntaxError{at, std::move(message)}; }
  void Expect(const char* p, const char* what) {
    if (!Accept(p)) Fail(Peek(), std::string("expected '") + p + "' " + what + ", found " + Describe(Peek()));
  }
  const Tok& ExpectIdent(const char* what) {
    if (Peek().kind != TokKind::kIdent) Fail(Peek(), std::string("expected ") + what + ", found " + Describe(Peek()));
    return Next();
  }
  // A missing ';' is accepted before a '}' or the end of the file, so `{ a = 1 }` on one line
  // reads; the '}' is left for the block.
  void EndStatement() {
    if (Peek().kind == TokKind::kSemi) {
      Next();
      return;
    }
    if (IsPunct("}") || Peek().kind == TokKind::kEnd) return;
    Fail(Peek(), "expected the end of the statement, found " + Describe(Peek()));
  }
  void Note(const SyntaxError& e) {
    // Parser errors are never warnings. A quiet error is dropped, because its cause was reported
    // already.
    if (!e.quiet) tree_.diags.push_back(Diag{file_, e.at.line, e.at.col, e.message, false});
  }

  // --- places ---

  // The range of one token.
  Range TokRange(const Tok& t) const {
    // end is raised to offset for tokens that take no bytes (an automatic ';', kEnd). Characters
    // are counted as the bytes that are not UTF-8 continuation bytes (10xxxxxx). endCol is one
    // past the last character: "abc" at column 5 gives endCol 8, and a two-byte "é" spans one
    // column.
    Range r;
    r.file = file_;
    r.offset = t.offset;
    r.end = std::max(t.end, t.offset);
    r.line = r.endLine = t.line;
    r.col = t.col;
    int chars = 0;
    const std::string& s = tree_.src.text;
    for (uint32_t i = t.offset; i < r.end && i < s.size(); ++i)
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++chars;
    r.endCol = t.col + chars;
    return r;
  }
  // From the start of token `first` to the end of token `last`.
  Range Span(size_t first, size_t last) const {
    // A reversed pair is taken as the first token alone.
    if (last < first) last = first;
    const Range a = TokRange(toks_[first]), b = TokRange(toks_[last]);
    Range r = a;
    r.end = std::max(b.end, a.offset);
    r.endLine = b.endLine;
    r.endCol = b.endCol;
    return r;
  }

  // Nodes are referred to by index: emplace_back can move the vector, so a Node& held across an
  // Add would dangle, which is why N(i) is looked up again each time. All three ranges start at
  // the current token; callers overwrite name and memberRange where they mean something.
  int32_t Add(NodeKind kind) {
    Node& n = tree_.nodes.emplace_back();
    n.kind = kind;
    n.firstTok = n.lastTok = pos_;
    n.range = n.name = n.memberRange = TokRange(Peek());
    return static_cast<int32_t>(tree_.nodes.size() - 1);
  }
  Node& N(int32_t i) { return tree_.nodes[static_cast<size_t>(i)]; }
  // A negative kid is ignored. For's head reader returns -1 on success, so nothing extra is
  // adopted.
  void Adopt(int32_t parent, int32_t kid) {
    if (kid < 0) return;
    N(kid).parent = parent;
    N(parent).kids.push_back(kid);
  }
  // The node began at token `first` and ends with the last token read (a
  // statement's ';' not included).
  int32_t Close(int32_t node, size_t first) {
    Node& n = N(node);
    n.firstTok = first;
    // The end is lastReal_ when a real token was read since `first`, else `first` itself. For
    // `break` at token 10 with its ';' at 11: after EndStatement pos_ is 12 and lastReal_ is 10,
    // so lastTok is 10.
    n.lastTok = std::max(first, lastReal_ >= first && pos_ > first ? lastReal_ : first);
    n.range = Span(n.firstTok, n.lastTok);
    return node;
  }

  // Reads one statement (or top-level item) at `start`; an error is noted,
  // the rest of the statement skipped, and a kError node stands for it.
  template <typename F>
  int32_t Guarded(size_t start, F&& read) {
    // Nodes made before this statement lie below this count and are kept; whatever the failed
    // statement appended is cut off by the resize.
    const size_t nodes = tree_.nodes.size();
    try {
      return read();
    } catch (const SyntaxError& e) {
      Note(e);
      Recover(e);
      // What the statement had made so far is dropped with it; the nodes
      // of the tree above stay where they are (they come before these).
      tree_.nodes.resize(nodes);
      const int32_t err = Add(NodeKind::kError);
      N(err).text = e.message;
      // Without this step, File or Block would read the same failing token again forever.
      if (pos_ == start) Next();  // never stand still
      return Close(err, start);
    }
  }

  // After an error: on to the end of the statement (brackets kept in pairs),
  // unless the statement was read to its end before it failed. A line's end
  // inside an open '(' or '[' ends the statement all the same, so a bracket
  // left open swallows no more lines; a block closed goes on with its `else`
  // or `override`, skipped with it.
  void Recover(const SyntaxError& e) {
    // When the token just taken is a ';' or '}' and the error lies at an earlier token, the
    // statement is over and nothing is skipped. For example, a stray top-level '}' is taken before
    // Fail, so the next statement is not swallowed.
    if (pos_ > 0) {
      const Tok& prev = toks_[pos_ - 1];
      const bool ended = prev.kind == TokKind::kSemi || (prev.kind == TokKind::kPunct && prev.text == "}");
      const Tok& now = Peek();
      if (ended && !(e.at.line == now.line && e.at.col == now.col)) return;
    }
    int braces = 0, brackets = 0;
    for (;;) {
      const Tok& t = Peek();
      if (t.kind == TokKind::kEnd) return;
      // A line end ends the statement even inside an open '(' or '['. A ';' written out does so
      // only outside brackets.
      if (braces == 0 && t.kind == TokKind::kSemi && (brackets == 0 || t.automatic)) {
        Next();
        return;
      }
      if (t.kind == TokKind::kPunct) {
        if (t.text == "(" || t.text == "[") ++brackets;
        if ((t.text == ")" || t.text == "]") && brackets > 0) --brackets;
        if (t.text == "{") ++braces;
        if (t.text == "}") {
          // The '}' is not taken: it closes the enclosing block, which Block must still read.
          if (braces == 0) return;  // the end of the block the statement is in
          if (--braces == 0) {
            Next();
            brackets = 0;
            // Skipping the following 'else' or 'override' with its block stops the rest of an if
            // chain or cutscene from being read as a new statement, which would give a second
            // error ("'else' cannot begin a statement").
            int ahead = Before("else");
            if (ahead < 0) ahead = Before("override");
            if (ahead < 0) return;
            for (int i = 0; i <= ahead; ++i) Next();
            continue;
          }
        }
      }
      Next();
    }
  }

  // Counts the nesting followed by recursion, for the limit.
  struct Nest {
    Parser& p;
    // A constructor that throws leaves no object whose destructor would run, so the count is taken
    // back by hand before Fail.
    Nest(Parser& parser, const Tok& at) : p(parser) {
      if (++p.nesting_ > kMaxQuillNesting) {
        --p.nesting_;
        p.Fail(at, "nested deeper than " + std::to_string(kMaxQuillNesting) + " levels");
      }
    }
    ~Nest() { --p.nesting_; }
  };

  // --- the top level ---

  int32_t TopItem() {
    const size_t start = pos_;
    const Tok& t = Peek();
    // The '}' is taken before failing, so Recover sees a finished statement and File goes on after
    // it.
    if (IsPunct("}")) {
      const Tok at = Next();
      Fail(at, "a '}' without its '{'");
    }
    if (t.kind == TokKind::kIdent) {
      if (t.text == "import") {
        const int32_t node = Add(NodeKind::kImport);
        Next();
        if (Peek().kind != TokKind::kString) Fail(Peek(), "expected the file to import, as a string");
        Adopt(node, Primary());
        EndStatement();
        return Close(node, start);
      }
      if (t.text == "const") return Declarations(NodeKind::kConst, "the constant's name", start);
      if (t.text == "global") return Declarations(NodeKind::kGlobal, "the global's name", start);
      if (t.text == "room_var") return Declarations(NodeKind::kRoomVar, "the room variable's name", start);
      if (t.text == "param") return Declarations(NodeKind::kParam, "a parameter's name", start);
      if (t.text == "fn") return Function(start);
      // 'restartable' is a marker only when alone before its line end or the file's end; otherwise
      // it falls through to Statement as an ordinary name, as in `restartable = 1`.
      if (t.text == "restartable" && (Peek(1).kind == TokKind::kSemi || Peek(1).kind == TokKind::kEnd)) {
        const int32_t node = Add(NodeKind::kRestartable);
        Next();
        EndStatement();
        return Close(node, start);
      }
    }
    return Statement();
  }

  // const a = 1, b = 2 | global a [at N], b | room_var ... | param a, b | var a [= E], b
  int32_t Declarations(NodeKind kind, const char* what, size_t start) {
    // One node of `kind` with a kDeclName kid for each name. A const needs '= E' and a var may
    // have one, each kept as the kDeclName's kid. A global or room_var may take `at N`, kept in
    // the kDeclName's number with hasPin set.
    const int32_t node = Add(kind);
    Next();
    do {
      const size_t at = pos_;
      const Tok& name = ExpectIdent(what);
      const int32_t d = Add(NodeKind::kDeclName);
      N(d).text = name.text;
      N(d).name = TokRange(name);
      N(d).firstTok = at;
      if (kind == NodeKind::kConst) {
        Expect("=", "after the constant's name");
        Adopt(d, Expression());
      } else if (kind == NodeKind::kVar) {
        if (Accept("=")) Adopt(d, Expression());
      } else if ((kind == NodeKind::kGlobal || kind == NodeKind::kRoomVar) && AcceptWord("at")) {
        // Any token is taken after 'at'; anything but a number fails at that token.
        const Tok& n = Next();
        if (n.kind != TokKind::kNumber)
          Fail(n, kind == NodeKind::kGlobal ? "expected the global's number, 0 to 4095"
                                            : "expected the room variable's number, 0 to 64");
        N(d).hasPin = true;
        N(d).number = n.number;
      }
      Adopt(node, Close(d, at));
    } while (Accept(","));
    EndStatement();
    return Close(node, start);
  }

  int32_t Function(size_t start) {
    // The node's text and name come from the function's name. Its kids are, in order, the
    // function's kDeclName, one kDeclName for each parameter, then the body block.
    const int32_t node = Add(NodeKind::kFn);
    Next();
    const size_t at = pos_;
    const Tok& name = ExpectIdent("the function's name");
    const int32_t d = Add(NodeKind::kDeclName);
    N(d).text = name.text;
    N(d).name = TokRange(name);
    N(node).text = name.text;
    N(node).name = N(d).name;
    Adopt(node, Close(d, at));
    Expect("(", "before the function's parameters");
    if (!IsPunct(")")) {
      do {
        const size_t pat = pos_;
        const Tok& p = ExpectIdent("a parameter's name");
        const int32_t pd = Add(NodeKind::kDeclName);
        N(pd).text = p.text;
        N(pd).name = TokRange(p);
        Adopt(node, Close(pd, pat));
      } while (Accept(","));
    }
    Expect(")", "after the function's parameters");
    if (!IsPunct("{")) Fail(Peek(), "expected '{' to begin the function's body, found " + Describe(Peek()));
    Adopt(node, Block());
    // After the body's '}', only a line end, another '}' or the file's end may follow on that
    // line.
    EndStatement();
    return Close(node, start);
  }

  // --- statements ---

  int32_t Block() {
    Nest nest(*this, Peek());
    const size_t start = pos_;
    const int32_t node = Add(NodeKind::kBlock);
    const bool open = IsPunct("{");
    if (!open) {
      const Tok at = Peek();
      // A missing '{' is forgiven only when the line ends there. The error is noted rather than
      // thrown, and the Next below takes that automatic ';' in place of the '{'. For example, `if
      // x` then `a = 1` then `}` on three lines still gives the block one statement.
      if (at.kind != TokKind::kSemi || !at.automatic) Fail(at, "expected '{', found " + Describe(at));
      // The line ends where the block should begin: said, and the lines
      // after it read as the block (on to its '}'), as if the '{' were there.
      Note(SyntaxError{at, "expected '{', found " + Describe(at)});
    }
    Next();
    for (;;) {
      SkipSemis();
      if (IsPunct("}") || Peek().kind == TokKind::kEnd) break;
      const size_t s = pos_;
      Adopt(node, Guarded(s, [&] { return Statement(); }));
    }
    // A block whose '{' was left out may have no '}' either: that is said
    // already. It holds at least the line's end that stood for its '{'.
    if (open || Peek().kind != TokKind::kEnd) Expect("}", "to end the block");
    else lastReal_ = std::max(lastReal_, start);
    return Close(node, start);
  }

  // Chooses the statement by its first token; a name not followed by '(' or '.' falls through to
  // Assignment.
  int32_t Statement() {
    const size_t start = pos_;
    const Tok& t = Peek();
    if (t.kind == TokKind::kPunct && t.text == "{") return Block();
    if (t.kind != TokKind::kIdent) Fail(t, "expected a statement, found " + Describe(t));
    const std::string w = t.text;
    if (w == "var") return Declarations(NodeKind::kVar, "the variable's name", start);
    if (w == "if") return If(start);
    if (w == "while") {
      const int32_t node = Add(NodeKind::kWhile);
      Next();
      Adopt(node, Head([&] { return Expression(); }));
      Adopt(node, Block());
      return Close(node, start);
    }
    if (w == "do") {
      const int32_t node = Add(NodeKind::kDoWhile);
      Next();
      Adopt(node, Block());
      if (!IsWord("while")) Fail(Peek(), "expected 'while' after the body of 'do', found " + Describe(Peek()));
      Next();
      Adopt(node, Expression());
      EndStatement();
      return Close(node, start);
    }
    if (w == "for") return For(start);
    if (w == "break" || w == "continue") {
      const int32_t node = Add(w == "break" ? NodeKind::kBreak : NodeKind::kContinue);
      Next();
      EndStatement();
      return Close(node, start);
    }
    if (w == "return") {
      const int32_t node = Add(NodeKind::kReturn);
      Next();
      // The value is optional: there is none when a ';', a '}' or the end of the file follows.
      if (Peek().kind != TokKind::kSemi && !IsPunct("}") && Peek().kind != TokKind::kEnd) Adopt(node, Expression());
      EndStatement();
      return Close(node, start);
    }
    if (w == "switch") return Switch(start);
    if (w == "cutscene") return Cutscene(start);
    // `wait` followed by '.' is a name being used (a call), not a wait statement.
    if (w == "wait" && !IsPunct(".", 1)) return Wait(start);
    if (w == "dim") return Dim(start);
    if (w == "const" || w == "global" || w == "room_var" || w == "fn" || w == "import" || w == "param")
      Fail(t, "'" + w + "' goes at the top of the file, before the script's statements");
    if (w != "wait" && IsQuillKeyword(w)) Fail(t, "'" + w + "' cannot begin a statement");
    // A call statement must be a call: a member read alone such as `a.b` fails as doing nothing,
    // and `f() = 1` is refused.
    if (IsPunct("(", 1) || IsPunct(".", 1)) {
      const int32_t node = Add(NodeKind::kCallStatement);
      const int32_t call = Postfix();
      if (N(call).kind != NodeKind::kCall) Fail(toks_[start], "this statement does nothing");
      if (IsPunct("=") || IsPunct("+=")) Fail(Peek(), "a call's result cannot be assigned to");
      Adopt(node, call);
      EndStatement();
      return Close(node, start);
    }
    return Assignment(start);
  }

  // A statement's head (a condition, a subject, a loop's range): after an
  // error in it, the error is noted, a kError node stands for it, and
  // reading goes on at the statement's block.
  template <typename F>
  int32_t Head(F&& read) {
    // On success, the reader's node is returned as is. After an error, tokens are skipped up to
    // the block's '{' so the body is still read for its own errors. Unlike Recover, a line end
    // inside an open bracket is skipped over here.
    const size_t start = pos_;
    const size_t nodes = tree_.nodes.size();
    try {
      return read();
    } catch (const SyntaxError& e) {
      Note(e);
      tree_.nodes.resize(nodes);
    }
    // On to the block's '{'; a '}' or a ';' first: the statement has no block to read.
    int depth = 0;
    for (;;) {
      const Tok& t = Peek();
      // When a '}', the end or a statement's end comes first, there is no block to read. A quiet
      // error passes the failure to the enclosing Guarded without a second message.
      if (t.kind == TokKind::kEnd || IsPunct("}") || (t.kind == TokKind::kSemi && (depth == 0 || !t.automatic)))
        throw SyntaxError{t, "", true};
      if (IsPunct("{")) break;
      if (IsPunct("(") || IsPunct("[")) ++depth;
      if ((IsPunct(")") || IsPunct("]")) && depth > 0) --depth;
      Next();
    }
    // The message is already in diags, so this kError carries no text.
    const int32_t err = Add(NodeKind::kError);
    return Close(err, start);
  }

  // if E B else if E B ... else B: the chain read a link at a time.
  int32_t If(size_t start) {
    // The kids alternate condition and block; a last else adds a block with no condition. `if a {}
    // else if b {} else {}` gives five kids: a, block, b, block, block.
    const int32_t node = Add(NodeKind::kIf);
    Next();
    for (;;) {
      Adopt(node, Head([&] { return Expression(); }));
      Adopt(node, Block());
      const int ahead = Before("else");
      if (ahead < 0) break;
      for (int i = 0; i <= ahead; ++i) Next();
      if (AcceptWord("if")) continue;
      Adopt(node, Block());
      break;
    }
    return Close(node, start);
  }

  int32_t For(size_t start) {
    const int32_t node = Add(NodeKind::kFor);
    Next();
    // The range in error: one kError for the counter and the values.
    const size_t headStart = pos_;
    bool failed = false;
    // The reader adopts straight into the for node and returns -1, so on success Head adds
    // nothing. The kids are, in order, the counter's kDeclName, the first value, the last value,
    // the step when hasStep is set, then the block.
    const int32_t head = Head([&]() -> int32_t {
      const size_t at = pos_;
      const Tok& name = ExpectIdent("the loop's variable");
      const int32_t d = Add(NodeKind::kDeclName);
      N(d).text = name.text;
      N(d).name = TokRange(name);
      Close(d, at);
      Expect("=", "after the loop's variable");
      const int32_t first = Expression();
      if (!AcceptWord("to")) Fail(Peek(), "expected 'to' after the loop's first value, found " + Describe(Peek()));
      const int32_t last = Expression();
      Adopt(node, d);
      Adopt(node, first);
      Adopt(node, last);
      if (AcceptWord("step")) {
        N(node).hasStep = true;
        Adopt(node, Expression());
      }
      return -1;
    });
    if (head >= 0) {
      failed = true;
      // Kids adopted before the error point at nodes Head has cut off, so they are cleared and the
      // single kError takes their place.
      N(node).kids.clear();
      N(node).hasStep = false;
      Adopt(node, head);
    }
    (void)headStart;
    (void)failed;
    Adopt(node, Block());
    return Close(node, start);
  }

  int32_t Switch(size_t start) {
    // The kids are the subject, then one kCase, kDefault or kError for each case. A case's kids
    // are its values, then its block.
    const int32_t node = Add(NodeKind::kSwitch);
    Next();
    Adopt(node, Head([&] { return Expression(); }));
    Expect("{", "to begin the switch's cases");
    for (;;) {
      SkipSemis();
      if (Accept("}")) break;
      const Tok& c = Peek();
      if (c.kind == TokKind::kEnd) Fail(c, "expected '}' to end the switch, found the end of the file");
      const size_t at = pos_;
      const size_t nodes = tree_.nodes.size();
      // A case in error is noted, and the next case read: the switch goes on.
      try {
        // 'default' takes its block directly. This reader does not refuse a second default.
        if (AcceptWord("default")) {
          const int32_t d = Add(NodeKind::kDefault);
          Adopt(d, Block());
          Adopt(node, Close(d, at));
          continue;
        }
        if (!AcceptWord("case")) Fail(c, "expected 'case', 'default' or '}', found " + Describe(c));
        const int32_t cs = Add(NodeKind::kCase);
        do Adopt(cs, Expression());
        while (Accept(","));
        Adopt(cs, Block());
        Adopt(node, Close(cs, at));
      } catch (const SyntaxError& e) {
        Note(e);
        tree_.nodes.resize(nodes);
        // Drops any kid index that points at a node the resize has removed; the subject, made
        // before, stays.
        std::erase_if(N(node).kids, [&](int32_t k) { return static_cast<size_t>(k) >= nodes; });
        const int32_t err = Add(NodeKind::kError);
        N(err).text = e.message;
        Adopt(node, Close(err, at));
        SkipToCaseBlock(node);
      }
    }
    return Close(node, start);
  }

  // After an error in a case: on to its block, which is read for its own
  // errors, or to the next case or the switch's end.
  void SkipToCaseBlock(int32_t sw) {
    // The block found is read under Guarded and adopted to the switch after the case's kError, so
    // in `case 1 2 { ... }` the statements are still checked.
    int depth = 0;
    for (;;) {
      const Tok& t = Peek();
      if (t.kind == TokKind::kEnd) return;
      if (depth == 0 && (IsWord("case") || IsWord("default") || IsPunct("}"))) return;
      if (depth == 0 && IsPunct("{")) {
        Adopt(sw, Guarded(pos_, [&] { return Block(); }));
        return;
      }
      if (IsPunct("(") || IsPunct("[")) ++depth;
      if ((IsPunct(")") || IsPunct("]")) && depth > 0) --depth;
      Next();
    }
  }

  // cutscene [(args)] B [override B]
  int32_t Cutscene(size_t start) {
    // The arguments are read under Head, so an error in them still lets the block be read. The
    // kids are the argument list (when hasArgs is set), the block, then the override block (when
    // hasOverride is set).
    const int32_t node = Add(NodeKind::kCutscene);
    Next();
    if (IsPunct("(")) {
      N(node).hasArgs = true;
      Adopt(node, Head([&] {
              const size_t at = pos_;
              const int32_t list = Add(NodeKind::kList);
              Next();
              if (!IsPunct(")")) {
                do Adopt(list, Expression());
                while (Accept(","));
              }
              Expect(")", "after the cutscene's arguments");
              return Close(list, at);
            }));
    }
    Adopt(node, Block());
    const int ahead = Before("override");
    if (ahead >= 0) {
      for (int i = 0; i <= ahead; ++i) Next();
      N(node).hasOverride = true;
      Adopt(node, Block());
    }
    return Close(node, start);
  }

  int32_t Wait(size_t start) {
    // The node's text names the form, e.g. "for actor", "real ms" or "seconds". Waits for message,
    // camera and sentence take no value; each other form takes one expression.
    const int32_t node = Add(NodeKind::kWait);
    Next();
    if (AcceptWord("for")) {
      const Tok& what = ExpectIdent("what to wait for (actor, message, camera, sentence, script)");
      N(node).text = "for " + what.text;
      if (what.text == "actor" || what.text == "script") {
        Adopt(node, Expression());
      } else if (what.text != "message" && what.text != "camera" && what.text != "sentence") {
        Fail(what, "cannot wait for '" + what.text + "': wait for actor, message, camera, sentence or script");
      }
      EndStatement();
      return Close(node, start);
    }
    const Tok& what = ExpectIdent("what to wait for (for, frames, jiffies, seconds, real, until, while)");
    if (what.text == "real") {
      const Tok& unit = ExpectIdent("the unit of a wait in real time (seconds, ms)");
      if (unit.text != "seconds" && unit.text != "ms")
        Fail(unit, "a wait in real time counts 'seconds' or 'ms', not '" + unit.text + "'");
      N(node).text = "real " + unit.text;
    } else if (what.text == "frames" || what.text == "jiffies" || what.text == "seconds" || what.text == "until" ||
               what.text == "while") {
      N(node).text = what.text;
    } else {
      Fail(what, "cannot wait '" + what.text + "': wait for ..., frames, jiffies, seconds, real, until or while");
    }
    Adopt(node, Expression());
    EndStatement();
    return Close(node, start);
  }

  // dim [kind] name[E] or name[E, E]
  int32_t Dim(size_t start) {
    const int32_t node = Add(NodeKind::kDim);
    Next();
    // The kind defaults to "int32". A kind word counts only when a name follows it, so `dim
    // byte[4]` declares an array named byte. The kids are the name, then one or two sizes.
    N(node).text = "int32";
    static const char* const kKinds[] = {"int32", "int16", "byte", "nibble", "bit", "string"};
    for (const char* k : kKinds)
      if (IsWord(k) && Peek(1).kind == TokKind::kIdent) {
        N(node).text = k;
        N(node).hasKind = true;
        Next();
      }
    const size_t at = pos_;
    const Tok& name = ExpectIdent("the array's variable");
    const int32_t v = Add(NodeKind::kName);
    N(v).text = name.text;
    N(v).name = TokRange(name);
    Adopt(node, Close(v, at));
    Expect("[", "before the array's size");
    Adopt(node, Expression());
    if (Accept(",")) Adopt(node, Expression());
    Expect("]", "after the array's size");
    EndStatement();
    return Close(node, start);
  }

  int32_t Assignment(size_t start) {
    const int32_t node = Add(NodeKind::kAssign);
    // The first token is always a name here, because Statement has already dealt with every other
    // token.
    const Tok& name = Next();
    int32_t target;
    if (IsPunct("[")) {
      target = Add(NodeKind::kIndex);
      N(target).text = name.text;
      N(target).name = TokRange(name);
      Next();
      Adopt(target, Expression());
      if (Accept(",")) Adopt(target, Expression());
      Expect("]", "after the array's index");
      Close(target, start);
    } else {
      target = Add(NodeKind::kName);
      N(target).text = name.text;
      N(target).name = TokRange(name);
      Close(target, start);
      N(target).range = N(target).name;
    }
    Adopt(node, target);
    const Tok& op = Peek();
    if (IsPunct("++") || IsPunct("--")) {
      N(node).text = op.text;
      Next();
      EndStatement();
      return Close(node, start);
    }
    // For '++' and '--' the node has only the target as its kid; for the other operators the value
    // follows as a second kid. In both cases text holds the operator.
    if (!(IsPunct("=") || IsPunct("+=") || IsPunct("-=") || IsPunct("*=") || IsPunct("/=")))
      Fail(op, N(target).kind == NodeKind::kIndex ? "expected '=' after the array element, found " + Describe(op)
                                                   : "expected '=' after '" + name.text + "', found " + Describe(op));
    N(node).text = op.text;
    Next();
    Adopt(node, Expression());
    EndStatement();
    return Close(node, start);
  }

  // --- expressions ---

  int32_t Expression() {
    Nest nest(*this, Peek());
    return BinaryLevel(0);
  }

  // Each level a loop over its operators: a chain is no recursion.
  int32_t BinaryLevel(int level) {
    // The levels come from each token's precedence set by the lexer, 0 for '||' up to 7 for '* /
    // %'. The loop makes a chain left-associative: `1 - 2 - 3` becomes (1 - 2) - 3, and each
    // kBinary's range runs from its leftmost operand.
    if (level > 7) return Unary();
    const size_t start = pos_;
    int32_t left = BinaryLevel(level + 1);
    while (Peek().precedence == level) {
      const Tok& op = Next();
      const int32_t right = BinaryLevel(level + 1);
      const int32_t b = Add(NodeKind::kBinary);
      N(b).text = op.text;
      N(b).name = TokRange(op);
      Adopt(b, left);
      Adopt(b, right);
      left = Close(b, start);
    }
    return left;
  }

  int32_t Unary() {
    if (IsPunct("-") || IsPunct("!") || IsPunct("+")) {
      // Each prefix operator counts one nesting level, so a long run like `- - - x` meets the
      // limit rather than recursing without bound.
      Nest nest(*this, Peek());
      const size_t start = pos_;
      const int32_t node = Add(NodeKind::kUnary);
      N(node).text = Next().text;
      Adopt(node, Unary());
      return Close(node, start);
    }
    return Postfix();
  }

  // A number, a string, true or false.
  int32_t Primary() {
    // Only called at a number, a string, or the word true or false. A word becomes a kNumber that
    // keeps its text, with number 1 for true and 0 for false.
    const size_t start = pos_;
    const Tok& t = Peek();
    const int32_t node = Add(t.kind == TokKind::kString ? NodeKind::kString : NodeKind::kNumber);
    if (t.kind == TokKind::kString) N(node).text = t.text;
    if (t.kind == TokKind::kNumber) N(node).number = t.number;
    if (t.kind == TokKind::kIdent) {
      N(node).text = t.text;
      N(node).number = t.text == "true";
    }
    Next();
    return Close(node, start);
  }

  int32_t Postfix() {
    const size_t start = pos_;
    const Tok& t = Peek();
    if (t.kind == TokKind::kNumber || t.kind == TokKind::kString) return Primary();
    if (t.kind == TokKind::kPunct && t.text == "(") {
      const int32_t node = Add(NodeKind::kParen);
      Next();
      Adopt(node, Expression());
      Expect(")", "to close the '('");
      return Close(node, start);
    }
    if (t.kind == TokKind::kPunct && t.text == "[") {
      Nest nest(*this, t);
      const int32_t node = Add(NodeKind::kList);
      Next();
      if (!IsPunct("]")) {
        do Adopt(node, Expression());
        while (Accept(","));
      }
      Expect("]", "to close the list");
      return Close(node, start);
    }
    if (t.kind != TokKind::kIdent) Fail(t, "expected a value, found " + Describe(t));
    if (t.text == "true" || t.text == "false") return Primary();
    if (IsQuillKeyword(t.text) && t.text != "wait") Fail(t, "expected a value, found '" + t.text + "'");
    const Tok& name = Next();
    const Range nameRange = TokRange(name);
    if (IsPunct(".")) {
      Next();
      const Tok& member = Next();
      if (member.kind != TokKind::kIdent && member.kind != TokKind::kNumber)
        Fail(member, "expected a name after '.', found " + Describe(member));
      // A member may be a number, as in `a.3`, whose member text is then "3".
      const std::string memberText = member.kind == TokKind::kNumber ? std::to_string(member.number) : member.text;
      const int32_t node = Add(IsPunct("(") ? NodeKind::kCall : NodeKind::kMember);
      N(node).text = name.text;
      N(node).member = memberText;
      N(node).memberRange = TokRange(member);
      // A member's or call's name spans from the object's name to the member.
      N(node).name = Span(start, pos_ - 1);
      if (N(node).kind == NodeKind::kCall) Arguments(node);
      return Close(node, start);
    }
    if (IsPunct("(")) {
      const int32_t node = Add(NodeKind::kCall);
      N(node).text = name.text;
      N(node).name = nameRange;
      Arguments(node);
      return Close(node, start);
    }
    if (IsPunct("[")) {
      Nest nest(*this, t);
      const int32_t node = Add(NodeKind::kIndex);
      N(node).text = name.text;
      N(node).name = nameRange;
      Next();
      Adopt(node, Expression());
      if (Accept(",")) Adopt(node, Expression());
      Expect("]", "after the array's index");
      return Close(node, start);
    }
    const int32_t node = Add(NodeKind::kName);
    N(node).text = name.text;
    N(node).name = nameRange;
    return Close(node, start);
  }

  void Arguments(int32_t call) {
    Nest nest(*this, Peek());
    Expect("(", "before the arguments");
    if (!IsPunct(")")) {
      do Adopt(call, Expression());
      while (Accept(","));
    }
    Expect(")", "after the arguments");
  }

  // --- comments ---

  static bool Attachable(NodeKind k) { return !IsExpression(k) && k != NodeKind::kFile && k != NodeKind::kDeclName; }

  // The innermost node holding token `tok` among those `keep` takes,
  // found from the file down (children lie in the order of the source).
  template <typename F>
  int32_t Innermost(size_t tok, F&& keep) const {
    // Goes down from the file node (index 0), finding among each node's kids by binary search on
    // firstTok, so it relies on kids being in source order. It stops at expressions and returns
    // the deepest node that `keep` accepts, or 0 when none does.
    int32_t best = 0, at = 0;
    for (;;) {
      const std::vector<int32_t>& kids = tree_.nodes[static_cast<size_t>(at)].kids;
      auto it = std::upper_bound(kids.begin(), kids.end(), tok, [&](size_t t, int32_t k) {
        return t < tree_.nodes[static_cast<size_t>(k)].firstTok;
      });
      if (it == kids.begin()) return best;
      const Node& n = tree_.nodes[static_cast<size_t>(*(it - 1))];
      // The token lies between two kids, or inside an expression: nothing deeper holds it.
      if (n.lastTok < tok || IsExpression(n.kind)) return best;
      at = *(it - 1);
      if (keep(n)) best = at;
    }
  }

  // A comment on lines of its own goes to the outermost statement or
  // declaration that begins at the token after it; one after code on its
  // line to the innermost that holds the token before it. A comment before
  // a '}' or the file's end stays with the block or file it ends.
  void AttachComments() {
    // Keeps, for each first token, the attachable node that reaches furthest, i.e. the outermost
    // statement or declaration starting there.
    std::map<size_t, int32_t> starting;
    for (size_t i = 0; i < tree_.nodes.size(); ++i) {
      const Node& n = tree_.nodes[i];
      if (!Attachable(n.kind)) continue;
      auto it = starting.find(n.firstTok);
      if (it == starting.end() || n.lastTok > tree_.nodes[static_cast<size_t>(it->second)].lastTok)
        starting[n.firstTok] = static_cast<int32_t>(i);
    }
    const std::vector<Comment>& comments = tree_.src.comments;
    for (size_t c = 0; c < comments.size(); ++c) {
      const Comment& com = comments[c];
      int32_t owner = -1;
      if (com.trailing && com.before > 0) {
        owner = Innermost(com.before - 1, [](const Node& n) { return Attachable(n.kind); });
      } else {
        size_t tok = com.before;
        while (tok + 1 < toks_.size() && toks_[tok].kind == TokKind::kSemi) ++tok;
        if (auto it = starting.find(tok); it != starting.end()) owner = it->second;
        else owner = Innermost(tok, [](const Node& n) { return n.kind == NodeKind::kBlock; });
      }
      // A negative owner falls back to the file node.
      tree_.nodes[static_cast<size_t>(std::max(owner, 0))].comments.push_back(c);
    }
  }

  SyntaxTree& tree_;
  const std::vector<Tok>& toks_;
  int file_;
  // pos_ is the index of the next token to read. lastReal_ is the last token read that is not a
  // ';'. nesting_ is the depth counted by Nest.
  size_t pos_ = 0;
  size_t lastReal_ = 0;
  int nesting_ = 0;
};

}  // namespace

bool Range::Contains(int atLine, int atCol) const {
  if (atLine < line || atLine > endLine) return false;
  if (atLine == line && atCol < col) return false;
  if (atLine == endLine && atCol > endCol) return false;
  return true;
}

const char* NodeKindName(NodeKind k) {
  // The names must stay in the order of NodeKind's values; a value past the table's end gives "?".
  static const char* const kNames[] = {
      "file",  "import",  "const",  "global", "room_var", "param",    "fn",      "restartable", "block",
      "var",   "if",      "while",  "do",     "for",      "break",    "continue", "return",     "switch",
      "case",  "default", "cutscene", "wait", "dim",      "assign",   "call-statement", "error", "decl-name",
      "number", "string", "name",   "member", "call",     "index",    "unary",   "binary",      "list",
      "paren"};
  const size_t i = static_cast<size_t>(k);
  return i < std::size(kNames) ? kNames[i] : "?";
}

// This relies on the expression kinds being the last values of NodeKind, from kNumber to kParen.
bool IsExpression(NodeKind k) { return k >= NodeKind::kNumber; }

bool IsQuillKeyword(std::string_view name) {
  for (const char* k : kKeywords)
    if (name == k) return true;
  return false;
}

// A scan over every node; -1 when no range holds the place. A later node wins when its byte range
// is no wider and starts no earlier.
int32_t SyntaxTree::NodeAt(int line, int col) const {
  int32_t best = -1;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    if (!n.range.Contains(line, col)) continue;
    if (best < 0) {
      best = static_cast<int32_t>(i);
      continue;
    }
    const Node& b = nodes[static_cast<size_t>(best)];
    // The innermost: the narrower range, or of two alike the later made (a child).
    if (n.range.end - n.range.offset <= b.range.end - b.range.offset && n.range.offset >= b.range.offset)
      best = static_cast<int32_t>(i);
  }
  return best;
}

// The tree's diags gather the lexer's messages, then the parser's.
SyntaxTree ParseQuill(std::string text, const std::filesystem::path& file, int fileIndex) {
  SyntaxTree tree;
  tree.src.name = file.generic_string();
  tree.src.path = file;
  LoadSource(tree.src, std::move(text), fileIndex, tree.diags);
  tree.nodes.reserve(tree.src.toks.size() + 1);  // about one node a token
  Parser p(tree, fileIndex);
  p.File();
  return tree;
}

}  // namespace qm::quill
