#include "packer/quill.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "core/engine_vars.h"
#include "core/int32.h"
#include "packer/dump.h"
#include "packer/files.h"
#include "packer/quill_lexer.h"
#include "packer/quill_names.h"
#include "packer/quill_resolve.h"
#include "platform/box.h"
#include "script/opcodes.h"
#include "script/script_constants.h"

namespace qm {

namespace quill_impl {

using namespace quill;

constexpr int kLocalSlots = 25;     // l0 .. l24
constexpr int kRoomVarSlots = 65;   // r0 .. r64
constexpr int kGlobalSlots = 0x1000;
constexpr int kMaxInlineDepth = 32;
// The tokens of function bodies one script may take in, each call counted.
constexpr size_t kMaxInlinedTokens = size_t{1} << 21;
// Nesting the compiler follows by recursion (blocks, with those of the
// functions inlined in them, and expressions): deeper is an error, not a
// stack overflow. The same limit as the parser's.
constexpr int kMaxNesting = kMaxQuillNesting;

// An error in the statement being compiled; the compiler notes it and goes on
// with the next statement.
struct QuillError {
  Tok at;
  std::string message;
  // The call whose argument made the fault (an index of the compiler's
  // calls), -1 for a fault of the code itself.
  int argCall = -1;
  // Only a consequence of an error already reported (a name said to be
  // unknown, a declaration that failed): the statement is left, nothing said.
  bool echo = false;
};

// --- names ---
int EngineVarNumber(std::string_view name) {
  const EngineVarInfo* v = EngineVarByName(name);
  return v ? v->number : -1;
}

const char* EngineVarName(int number) {
  for (const EngineVarInfo& v : kEngineVars)
    if (v.number == number) return v.name;
  return nullptr;
}

// --- variables and symbols ---

enum class VarSpace { kGlobal, kLocal, kRoom };

struct VarRef {
  VarSpace space = VarSpace::kGlobal;
  int index = 0;
  std::string Asm() const {
    const char p = space == VarSpace::kGlobal ? 'g' : space == VarSpace::kLocal ? 'l' : 'r';
    return p + std::to_string(index);
  }
};

struct FnInfo {
  std::string name;
  Tok at;  // the name where it is declared
  std::vector<std::string> params;
  int file = 0;
  int32_t body = -1;  // its body's block in its file's tree
  // The parameters the body uses as variables (assigns, indexes, hands to an
  // instruction that takes a variable), found once before the first call.
  std::vector<bool> variables;
  bool surveyed = false;
  int calls = 0;  // the calls compiled so far
};

struct Sym {
  // kUnknown: a name already reported as unknown, or whose declaration
  // failed; its uses say nothing more.
  enum Kind { kConst, kVar, kFn, kText, kUnknown } kind = kConst;
  int32_t value = 0;
  std::string text;  // a string constant's literal, as written between its quotes
  Tok lit;           // that literal's own token
  VarRef var;
  int fn = -1;
  Tok at;
  bool used = false;
  bool warnUnused = false;
  bool temp = false;
  // A parameter of an inlined function: the function, the parameter's place
  // in its list, and the call its argument comes from.
  int paramOf = -1, param = -1, argCall = -1;
};

// --- expressions ---

struct Expr {
  enum Kind { kNum, kStr, kVar, kCall, kFnCall, kIndex, kUnary, kBinary, kList } kind = kNum;
  Tok at;
  int32_t num = 0;
  std::string text;  // a string's raw inside; an operator
  Tok lit;           // a string: the literal's own token, wherever it is named
  VarRef var;
  std::string varName;
  const OpcodeInfo* op = nullptr;
  int form = -1;  // sub-opcode value, -1 for none
  int fn = -1;
  std::vector<std::unique_ptr<Expr>> kids;
  int depth = 1;  // the nesting the compiler follows by recursion, this node's and below
  // Made from a function's parameter (see Sym): which parameter, and the
  // call whose argument it holds.
  int paramOf = -1, param = -1, argCall = -1;

  Expr() = default;
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;
  // A long chain of operators is a deep tree: it is taken apart with a list
  // of its own, not by recursion.
  ~Expr() {
    std::vector<std::unique_ptr<Expr>> pending;
    for (std::unique_ptr<Expr>& k : kids)
      if (k && !k->kids.empty()) pending.push_back(std::move(k));
    while (!pending.empty()) {
      std::unique_ptr<Expr> e = std::move(pending.back());
      pending.pop_back();
      for (std::unique_ptr<Expr>& k : e->kids)
        if (k && !k->kids.empty()) pending.push_back(std::move(k));
    }
  }
};
using ExprPtr = std::unique_ptr<Expr>;

struct AsmLine {
  std::string text;
  int file, line;
  bool label = false;
  // Not a line yet: where a string variable's place is emptied, if its
  // script needs that (see Compiler::FreshString).
  int emptySlot = -1;
};

struct Loop {
  std::string breakLabel, continueLabel;
  size_t scopeDepth;
};

struct InlineFrame {
  int fn;
  std::string endLabel;
  std::optional<VarRef> result;
  size_t loopBase;
};

bool HasCall(const Expr& top) {
  std::vector<const Expr*> pending{&top};
  while (!pending.empty()) {
    const Expr& e = *pending.back();
    pending.pop_back();
    if (e.kind == Expr::kCall || e.kind == Expr::kFnCall) return true;
    for (const ExprPtr& k : e.kids) pending.push_back(k.get());
  }
  return false;
}

class Compiler {
 public:
  Compiler(QuillGame& game, const QuillTarget& target) : game_(game), target_(target) {}

  QuillUnit Compile(std::string_view source, const std::filesystem::path& file) {
    main_ = AddFile(file, std::string(source));
    scopes_.emplace_back();  // the file's declarations
    scopes_.emplace_back();  // the script's parameters and variables
    file_ = main_;
    TopLevel(true);
    if (reachable_) Emit("end-script");
    // A function no code called is checked on its own.
    for (size_t f = 0; f < fns_.size(); ++f)
      if (fns_[f].calls == 0) DryRun(static_cast<int>(f), true);
    WarnUnused(scopes_[0]);
    WarnUnused(scopes_[1]);
    QuillUnit unit = Finish();
    if (restartable_) {
      unit.restartParams = params_;
      game_.restartable[file.lexically_normal().generic_string()] = params_;
    }
    return unit;
  }

  // A literal's text as written (in the game's code page) turned into the
  // bytes the code holds: as a message (talk and print) or plain.
  std::string TextBytes(const std::string& written, bool message) {
    Expr e;
    e.kind = Expr::kStr;
    e.text = written;
    try {
      return message ? MessageString(e) : PlainString(e);
    } catch (const QuillError& q) {
      throw PackError(q.message);
    }
  }

  std::string FormatDiags(const std::vector<Diag>& diags) const {
    std::string out;
    for (const Diag& d : diags) {
      if (!out.empty()) out += "\n";
      const SourceText& src = Src(d.file);
      out += src.name + ":" + std::to_string(d.line) + ":" + std::to_string(d.col) + ": " +
             (d.warning ? "warning: " : "") + d.message;
      const std::string text = LineText(src, d.line);
      if (!text.empty()) {
        // Under the column's character: a tab for a tab, a space for any other character.
        std::string caret;
        size_t at = 0;
        for (int i = 1; i < d.col && at < text.size(); ++i) {
          caret += text[at] == '\t' ? '\t' : ' ';
          uint32_t cp;
          NextCodePoint(text, at, cp);
        }
        out += "\n    " + text + "\n    " + caret + "^";
      }
    }
    return out;
  }

 private:
  // --- files ---

  static std::string ReadSource(const std::filesystem::path& file) {
    const Bytes b = ReadWholeFile(file);
    return std::string(b.begin(), b.end());
  }

  // Reads a file into its syntax tree; what reading it found is said with
  // the compile's own errors.
  int AddFile(const std::filesystem::path& file, std::string text) {
    const int index = static_cast<int>(files_.size());
    files_.push_back(std::make_unique<SyntaxTree>(ParseQuill(std::move(text), file, index)));
    const std::vector<Diag>& found = files_.back()->diags;
    diags_.insert(diags_.end(), found.begin(), found.end());
    return index;
  }

  int ImportIndex(const std::filesystem::path& p) {
    std::error_code ec;
    const std::filesystem::path canon = std::filesystem::weakly_canonical(p, ec);
    const std::string key = (ec ? p : canon).generic_string();
    auto it = imported_.find(key);
    if (it != imported_.end()) return it->second;
    std::optional<std::string> held;
    if (game_.heldSource) held = game_.heldSource(p);
    const int index = AddFile(p, held ? std::move(*held) : ReadSource(p));
    imported_[key] = index;
    return index;
  }

  // --- the tree being compiled ---

  const SourceText& Src(int file) const { return files_[static_cast<size_t>(file)]->src; }
  // A node of the file being compiled.
  const Node& Nd(int32_t i) const { return files_[static_cast<size_t>(file_)]->at(i); }
  // A token of the file being compiled (the end of the file past its last).
  const Tok& TokAt(size_t i) const {
    const std::vector<Tok>& t = Src(file_).toks;
    return t[std::min(i, t.size() - 1)];
  }
  const Tok& First(const Node& n) const { return TokAt(n.firstTok); }
  static bool IsWordTok(const Tok& t, const char* w) { return t.kind == TokKind::kIdent && t.text == w; }
  static bool IsPunctTok(const Tok& t, const char* p) { return t.kind == TokKind::kPunct && t.text == p; }
  // The operator of a kBinary: the token before its right side.
  const Tok& OperatorTok(const Node& b) const { return TokAt(Nd(b.kids[1]).firstTok - 1); }
  // Where a block's names stop holding: the line of its '}'.
  int EndLine(const Node& block) const { return TokAt(block.lastTok).line; }
  // The same for a statement that ends with a block and holds names of its
  // own (a loop's counter, a switch's subject): its last line, or the '}'
  // right after it.
  int EndLineAfter(const Node& n) const {
    int end = TokAt(n.lastTok).line;
    if (const Tok& next = TokAt(n.lastTok + 1); IsPunctTok(next, "}")) end = std::max(end, next.line);
    return end;
  }

  [[noreturn]] void Fail(const Tok& at, const std::string& message) { throw QuillError{at, message}; }
  // A fault in what an expression is (a string where a number goes, a
  // variable where a constant does). When the expression holds a function's
  // argument, the fault is the call's: it is named at the call.
  [[noreturn]] void Fail(const Expr& e, const std::string& message) {
    if (e.argCall < 0) throw QuillError{e.at, message};
    const Tok& call = calls_[static_cast<size_t>(e.argCall)];
    const std::string in = inline_.empty() ? "" : " in '" + fns_[inline_.back().fn].name + "'";
    throw QuillError{call, message + " (at " + Where(e.at) + in + ", with this call's argument)", e.argCall};
  }
  std::string Where(const Tok& t) const {
    return Src(t.file).name + ":" + std::to_string(t.line) + ":" + std::to_string(t.col);
  }
  void Note(const QuillError& e) {
    if (e.echo) return;
    // A body checked on its own has no arguments to judge.
    if (checking_ && e.argCall >= 0) return;
    if (errorCount_ < kMaxQuillErrors)
      diags_.push_back(Diag{e.at.file, e.at.line, e.at.col, e.message, false});
    ++errorCount_;
  }
  void Warn(const Tok& at, const std::string& message) {
    diags_.push_back(Diag{at.file, at.line, at.col, message, true});
  }
  // What reading a statement found is taken back where the compile says it
  // better (a statement's word mistyped): its errors are left unsaid.
  void Unsay(const Node& err) {
    const Tok& from = TokAt(err.firstTok);
    const Tok& to = TokAt(err.lastTok + 1);
    for (Diag& d : diags_)
      if (!d.warning && d.file == file_ && std::tie(d.line, d.col) >= std::tie(from.line, from.col) &&
          std::tie(d.line, d.col) <= std::tie(to.line, to.col))
        d.message.clear();
  }

  // --- code ---

  std::string NewLabel() {
    labelRefs_.push_back(0);
    return "_q" + std::to_string(labelCount_++);
  }
  // The jumps to a label made by NewLabel ("_qN") written so far.
  int& Refs(const std::string& label) { return labelRefs_.at(static_cast<size_t>(std::atoi(label.c_str() + 2))); }
  void Emit(const std::string& text) {
    if (!reachable_) return;
    lines_.push_back(AsmLine{text, stmt_.file, stmt_.line});
    if (text.starts_with("jump") ? text.size() == 4 || text[4] == ' ' : text == "end-script") reachable_ = false;
  }
  void EmitJump(const std::string& mnemonic, const std::string& label) {
    if (!reachable_) return;
    ++Refs(label);
    Emit(mnemonic + " " + label);
  }
  void Place(const std::string& label) {
    lines_.push_back(AsmLine{label + ":", stmt_.file, stmt_.line, true});
    if (Refs(label) > 0) reachable_ = true;
  }
  void PushNumber(int64_t v) {
    if (v >= 0 && v <= 255) Emit("push-byte " + std::to_string(v));
    else if (v >= -32768 && v <= 32767) Emit("push-word " + std::to_string(v));
    else Emit("push-dword " + std::to_string(static_cast<int32_t>(v)));
  }

  // --- scopes ---

  Sym* Lookup(const std::string& name) {
    for (size_t i = scopes_.size(); i-- > 0;) {
      auto it = scopes_[i].find(name);
      if (it != scopes_[i].end()) return &it->second;
      if (i > 0 && barriers_.count(i)) i = 1;  // an inlined body sees the file's names only
    }
    return nullptr;
  }

  // Every name a Lookup here could find, innermost first (an inner one hides
  // an outer one of the same name).
  std::vector<std::pair<std::string, const Sym*>> VisibleSyms() const {
    std::vector<std::pair<std::string, const Sym*>> out;
    std::set<std::string> seen;
    for (size_t i = scopes_.size(); i-- > 0;) {
      for (const auto& [name, sym] : scopes_[i])
        if (seen.insert(name).second && sym.kind != Sym::kUnknown) out.emplace_back(name, &sym);
      if (i > 0 && barriers_.count(i)) i = 1;
    }
    return out;
  }

  // The names a variable may be: variables, and where a value is read,
  // constants; then the engine's variables.
  std::vector<std::string> VisibleNames(bool reading) const {
    std::vector<std::string> out;
    for (const auto& [name, sym] : VisibleSyms())
      if (sym->kind == Sym::kVar || (reading && (sym->kind == Sym::kConst || sym->kind == Sym::kText)))
        out.push_back(name);
    for (const EngineVarInfo& v : kEngineVars) out.push_back(v.name);
    return out;
  }

  // The name nearest a mistyped one, among those `candidates` lists; none
  // once no more errors are reported.
  template <typename F>
  std::string Suggest(std::string_view name, F&& candidates) const {
    if (errorCount_ >= kMaxQuillErrors) return "";
    return Nearest(name, candidates());
  }

  // A statement that uses a name already reported is left quietly.
  [[noreturn]] void Echo(const Tok& at) {
    QuillError e{at, ""};
    e.echo = true;
    throw e;
  }

  // Where a name said to be unknown is remembered: the script's scope, or
  // the body of the function being compiled.
  std::map<std::string, Sym>& OuterScope() {
    if (!barriers_.empty()) return scopes_[*barriers_.rbegin()];
    return scopes_.size() > 1 ? scopes_[1] : scopes_[0];
  }

  // An unknown name is reported at its first use; later uses of it in the
  // same script or function body say nothing more.
  [[noreturn]] void Unknown(const Tok& at, const std::string& key, const std::string& message) {
    Sym s;
    s.kind = Sym::kUnknown;
    s.at = at;
    OuterScope()[key] = s;
    Fail(at, message);
  }

  // After a declaration failed: the name is known all the same, and its
  // uses say nothing more.
  void DeclareFailed(const Tok& name, bool fileScope) {
    if (name.kind != TokKind::kIdent || !Fresh(name, fileScope)) return;
    Sym s;
    s.kind = Sym::kUnknown;
    s.at = name;
    (fileScope ? scopes_.front() : scopes_.back())[name.text] = s;
  }

  bool Fresh(const Tok& at, bool fileScope) {
    try {
      CheckFreshName(at, fileScope);
      return true;
    } catch (const QuillError&) {
      return false;
    }
  }

  // Scope 0 holds the file's declarations (what functions see too), scope 1
  // the script's parameters and top-level variables, deeper ones blocks.
  void CheckFreshName(const Tok& at, bool fileScope = false) {
    const std::string& name = at.text;
    if (IsQuillKeyword(name)) Fail(at, "'" + name + "' is a word of the language, not a name");
    if (EngineVarNumber(name) >= 0)
      Fail(at, "'" + name + "' is the engine's variable g" + std::to_string(EngineVarNumber(name)) + "; use it by that name");
    if (OpcodeByName(Mnemonic(name))) Fail(at, "'" + name + "' is an instruction's name");
    std::vector<const std::map<std::string, Sym>*> scopes{fileScope ? &scopes_.front() : &scopes_.back()};
    if (scopes_.size() == 2) scopes = {&scopes_[0], &scopes_[1]};  // the top level: one space for both
    for (const auto* scope : scopes) {
      auto it = scope->find(name);
      if (it != scope->end() && it->second.kind != Sym::kUnknown)
        Fail(at, "'" + name + "' is already declared at " + Src(it->second.at.file).name + ":" +
                     std::to_string(it->second.at.line));
    }
  }

  Sym& Declare(const Tok& at, Sym sym, bool fileScope = false) {
    CheckFreshName(at, fileScope);
    sym.at = at;
    // A local place the source names: the name holds to the end of its block.
    if (sym.kind == Sym::kVar && sym.var.space == VarSpace::kLocal && !sym.temp && sym.var.index >= 0 &&
        sym.var.index < kLocalSlots && at.file >= 0 && static_cast<size_t>(at.file) < files_.size())
      locals_.push_back({QuillLocal{.slot = sym.var.index, .name = at.text, .file = Src(at.file).name, .from = at.line},
                         fileScope ? size_t{0} : scopes_.size() - 1, at.file});
    // Declared now: no longer an unknown name.
    for (auto& scope : scopes_)
      if (auto it = scope.find(at.text); it != scope.end() && it->second.kind == Sym::kUnknown) scope.erase(it);
    return (fileScope ? scopes_.front() : scopes_.back())[at.text] = sym;
  }

  // A free local place; `text`: for a variable declared with a string.
  int AllocLocal(const Tok& at, bool text = false) {
    for (int i = 0; i < kLocalSlots; ++i)
      if (!localUsed_[i]) {
        localUsed_[i] = true;
        if (!text) slotMixed_[i] = true;
        return i;
      }
    Fail(at, "out of local variables: a script has 25 (l0 to l24), and its parameters, vars, loop counters and "
             "the arguments of inlined functions share them");
  }

  void PushScope() { scopes_.emplace_back(); }
  // `endLine`: the line the names of the scope popped hold to (its block's '}').
  void PopScope(int endLine) {
    WarnUnused(scopes_.back());
    for (NamedLocal& l : locals_)
      if (l.scope == scopes_.size() - 1 && l.local.to == 0) l.local.to = std::max(l.local.from, endLine);
    for (auto& [name, s] : scopes_.back())
      if (s.kind == Sym::kVar && s.var.space == VarSpace::kLocal && !s.temp && s.var.index >= params_)
        localUsed_[s.var.index] = false;
    barriers_.erase(scopes_.size() - 1);
    scopes_.pop_back();
  }
  void WarnUnused(const std::map<std::string, Sym>& scope) {
    for (const auto& [name, s] : scope)
      if (s.warnUnused && !s.used) Warn(s.at, "'" + name + "' is never read");
  }

  // --- top level ---

  // The declarations and statements of the file being compiled; `main`: the
  // script's own file, not one it imports.
  void TopLevel(bool main) {
    bool statements = false, warned = false;
    for (int32_t k : files_[static_cast<size_t>(file_)]->root().kids) {
      const Node& n = Nd(k);
      const Tok& start = First(n);
      const bool declaration = IsWordTok(start, "fn") || IsWordTok(start, "const") || IsWordTok(start, "global") ||
                               IsWordTok(start, "import") || IsWordTok(start, "room_var") ||
                               IsWordTok(start, "restartable");
      if (main && !reachable_ && !warned && !declaration) {
        Warn(start, "unreachable code");
        warned = true;
      }
      Guarded([&] {
        switch (n.kind) {
          case NodeKind::kImport: return Import(n);
          case NodeKind::kConst: return Const(n);
          case NodeKind::kGlobal: return Global(n);
          case NodeKind::kRoomVar: return RoomVar(n);
          case NodeKind::kFn: return Function(n);
          case NodeKind::kRestartable:
            if (!main) break;
            restartable_ = true;  // a load of an older save may start the script again from its beginning
            return;
          case NodeKind::kParam:
            if (!main) Fail(start, "an imported file cannot declare parameters: they are the script's");
            if (statements || paramsDeclared_) Fail(start, "'param' goes before the script's first statement, once");
            return Params(n);
          default: break;
        }
        const bool declaring = declaration || IsWordTok(start, "param") || IsPunctTok(start, "}");
        if (n.kind == NodeKind::kError && declaring) return Unread(n, true);
        if (!main) {
          if (n.kind == NodeKind::kError) Unsay(n);
          Fail(start, "an imported file holds declarations only (const, global, room_var, fn, import)");
        }
        statements = true;
        Statement(n);
      });
    }
  }

  // A statement's head (a condition, a subject, a loop's range): an error in
  // it is noted, and the statement's block is compiled all the same. False
  // when the head failed.
  template <typename F>
  bool Head(F&& read) {
    try {
      read();
      return true;
    } catch (const QuillError& e) {
      Note(e);
      return false;
    }
  }

  // Runs a statement's compiling; an error is noted, and the compile goes on
  // with the next statement.
  template <typename F>
  void Guarded(F&& compile) {
    try {
      compile();
    } catch (const QuillError& e) {
      Note(e);
    }
  }

  // A statement that could not be read (its error is said already). The
  // names it declares are known all the same, so that their uses say nothing
  // more; a name no statement takes, followed by no assignment, is a
  // statement's word mistyped (`whiel a < 3 {`), said so.
  void Unread(const Node& err, bool topLevel) {
    const Tok& t = First(err);
    if (t.kind != TokKind::kIdent) return;
    const bool fileScope = t.text != "var";
    if (t.text == "fn") {
      DeclareFailed(TokAt(err.firstTok + 1), true);
      return;
    }
    if (t.text == "var" || (topLevel && (t.text == "const" || t.text == "global" || t.text == "room_var"))) {
      int depth = 0;
      bool nameNext = true;
      for (size_t i = err.firstTok + 1; i <= err.lastTok; ++i) {
        const Tok& w = TokAt(i);
        if (w.kind == TokKind::kIdent && nameNext && depth == 0) DeclareFailed(w, fileScope);
        nameNext = false;
        if (IsPunctTok(w, "(") || IsPunctTok(w, "[")) ++depth;
        if ((IsPunctTok(w, ")") || IsPunctTok(w, "]")) && depth > 0) --depth;
        if (IsPunctTok(w, ",") && depth == 0) nameNext = true;
      }
      return;
    }
    if (IsQuillKeyword(t.text)) return;
    const Tok& next = TokAt(err.firstTok + 1);
    for (const char* p : {"(", ".", "[", "=", "++", "--", "+=", "-=", "*=", "/="})
      if (IsPunctTok(next, p)) return;
    if (Lookup(t.text) || EngineVarNumber(t.text) >= 0) return;
    const std::string near = Suggest(t.text, [] {
      return std::vector<std::string>{"var", "if", "while", "do", "for", "break", "continue", "return",
                                      "switch", "cutscene", "wait", "dim"};
    });
    if (near.empty()) return;
    Unsay(err);
    Unknown(t, t.text, "'" + t.text + "' begins no statement; did you mean '" + near + "'?");
  }

  void Import(const Node& n) {
    const Tok& at = First(n);
    const Tok name = First(Nd(n.kids[0]));
    if (name.text.empty() || std::filesystem::path(name.text).is_absolute())
      Fail(name, "an import names a file relative to the importing one");
    const std::filesystem::path p = Src(at.file).path.parent_path() / name.text;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) Fail(name, "cannot import \"" + name.text + "\": no such file " + p.generic_string());
    const size_t before = files_.size();
    const int f = ImportIndex(p);
    if (static_cast<size_t>(f) < before && importedDone_.count(f)) return;  // imported once
    if (importing_.count(f)) return;                                       // an import loop
    importing_.insert(f);
    const int saved = file_;
    file_ = f;
    TopLevel(false);
    file_ = saved;
    importing_.erase(f);
    importedDone_.insert(f);
  }

  void Const(const Node& n) {
    for (int32_t k : n.kids) {
      const Node& d = Nd(k);
      const Tok& name = First(d);
      Sym s;
      try {
        ExprPtr e = Expression(d.kids.at(0));
        if (e->kind == Expr::kStr) {
          s.kind = Sym::kText;
          s.text = e->text;
          s.lit = e->lit;
        } else {
          const std::optional<int32_t> v = Fold(*e);
          if (!v) Fail(e->at, "a constant's value must be known when compiling (numbers, constants and operators)");
          s.kind = Sym::kConst;
          s.value = *v;
        }
      } catch (const QuillError&) {
        DeclareFailed(name, true);
        throw;
      }
      Declare(name, s, true);
      if (s.kind == Sym::kConst) NoteConstant(name.text, s.value);
    }
  }

  // The game's constants by name, for the tools that name things as the
  // scripts do (an input file's `click actor keeper`).
  void NoteConstant(const std::string& name, int32_t value) {
    auto [it, fresh] = game_.constants.emplace(name, value);
    if (!fresh && it->second != value) it->second.reset();
  }

  // A declaration's pinned number (`global a at 200`): its token.
  const Tok& PinTok(const Node& d) const { return TokAt(d.firstTok + 2); }

  void Global(const Node& n) {
    for (int32_t k : n.kids) {
      const Node& d = Nd(k);
      const Tok& name = First(d);
      Sym s;
      try {
        std::optional<int32_t> pin;
        if (d.hasPin) {
          if (d.number >= kGlobalSlots)
            Fail(PinTok(d), "expected the global's number, 0 to " + std::to_string(kGlobalSlots - 1));
          pin = static_cast<int32_t>(d.number);
          if (const char* engine = EngineVarName(*pin))
            Warn(PinTok(d), "g" + std::to_string(*pin) + " is the engine's variable '" + engine + "'");
        }
        CheckFreshName(name, true);
        const int32_t number = GlobalNumber(name, pin);
        s.kind = Sym::kVar;
        s.var = VarRef{VarSpace::kGlobal, number};
      } catch (const QuillError&) {
        DeclareFailed(name, true);
        throw;
      }
      Declare(name, s, true);
    }
  }
  int32_t GlobalNumber(const Tok& name, std::optional<int32_t> pin) {
    auto it = game_.globals.find(name.text);
    if (it != game_.globals.end()) {
      if (pin && *pin != it->second)
        Fail(name, "global '" + name.text + "' is g" + std::to_string(it->second) + " elsewhere in the game, not g" +
                       std::to_string(*pin));
      return it->second;
    }
    std::set<int32_t> taken;
    for (const auto& [n, v] : game_.globals) taken.insert(v);
    if (pin) {
      if (taken.count(*pin)) {
        for (const auto& [n, v] : game_.globals)
          if (v == *pin) Fail(name, "g" + std::to_string(*pin) + " is already the global '" + n + "'");
      }
      game_.globals[name.text] = *pin;
      return *pin;
    }
    int32_t n = kFirstQuillGlobal;
    while (taken.count(n)) ++n;
    if (n >= kGlobalSlots) Fail(name, "out of global variables");
    game_.globals[name.text] = n;
    return n;
  }

  void RoomVar(const Node& n) {
    const Tok& at = First(n);
    for (int32_t k : n.kids) {
      const Node& d = Nd(k);
      const Tok& name = First(d);
      Sym s;
      try {
        if (target_.room <= 0) Fail(at, "room variables belong to a room's code (entry, exit, local scripts, verbs)");
        auto& vars = game_.roomVars[target_.room];
        std::optional<int32_t> pin;
        if (d.hasPin) {
          if (d.number >= kRoomVarSlots)
            Fail(PinTok(d), "expected the room variable's number, 0 to " + std::to_string(kRoomVarSlots - 1));
          pin = static_cast<int32_t>(d.number);
        }
        CheckFreshName(name, true);
        int32_t number;
        auto it = vars.find(name.text);
        if (it != vars.end()) {
          if (pin && *pin != it->second)
            Fail(name, "room variable '" + name.text + "' is r" + std::to_string(it->second) + " elsewhere in this room");
          number = it->second;
        } else {
          std::set<int32_t> taken;
          for (const auto& [v, num] : vars) taken.insert(num);
          if (pin && taken.count(*pin)) Fail(name, "r" + std::to_string(*pin) + " is already another room variable");
          number = pin ? *pin : 0;
          while (!pin && taken.count(number)) ++number;
          if (number >= kRoomVarSlots) Fail(name, "out of room variables (r0 to r64)");
          vars[name.text] = number;
        }
        s.kind = Sym::kVar;
        s.var = VarRef{VarSpace::kRoom, number};
      } catch (const QuillError&) {
        DeclareFailed(name, true);
        throw;
      }
      Declare(name, s, true);
    }
  }

  void Params(const Node& n) {
    paramsDeclared_ = true;
    for (int32_t k : n.kids) {
      const Tok& name = First(Nd(k));
      if (params_ >= 24) Fail(name, "a script takes at most 24 arguments");
      Sym s;
      s.kind = Sym::kVar;
      s.var = VarRef{VarSpace::kLocal, params_};
      localUsed_[params_++] = true;
      Declare(name, s);
    }
  }

  // fn name(params) { body }: kept, and compiled where it is called.
  void Function(const Node& n) {
    const Tok& name = First(Nd(n.kids.front()));
    try {
      FnInfo fn;
      fn.name = name.text;
      fn.at = name;
      std::set<std::string> seen;
      for (size_t i = 1; i + 1 < n.kids.size(); ++i) {
        const Tok& p = First(Nd(n.kids[i]));
        if (IsQuillKeyword(p.text) || EngineVarNumber(p.text) >= 0) Fail(p, "'" + p.text + "' cannot name a parameter");
        if (!seen.insert(p.text).second) Fail(p, "parameter '" + p.text + "' is given twice");
        fn.params.push_back(p.text);
      }
      fn.file = file_;
      fn.body = n.kids.back();
      Sym s;
      s.kind = Sym::kFn;
      s.fn = static_cast<int>(fns_.size());
      fns_.push_back(fn);
      Declare(name, s, true);
    } catch (const QuillError&) {
      DeclareFailed(name, true);
      throw;
    }
  }

  // --- statements ---

  void Block(const Node& b) {
    Nest n(*this, First(b));
    PushScope();
    Statements(b);
    PopScope(EndLine(b));
  }

  // The statements of a block (or of a function's body).
  void Statements(const Node& b) {
    bool warned = false;
    for (int32_t k : b.kids) {
      const Node& s = Nd(k);
      // In an inlined body a branch may be cut off by a constant argument of
      // one call: that is the call's choice, not a fault of the function.
      if (!reachable_ && !warned && inline_.empty()) {
        Warn(First(s), "unreachable code");
        warned = true;
      }
      Guarded([&] { Statement(s); });
    }
  }

  void Statement(const Node& n) {
    stmt_ = First(n);
    switch (n.kind) {
      case NodeKind::kBlock: return Block(n);
      case NodeKind::kVar: return VarStatement(n);
      case NodeKind::kIf: return If(n);
      case NodeKind::kWhile: return While(n);
      case NodeKind::kDoWhile: return DoWhile(n);
      case NodeKind::kFor: return For(n);
      case NodeKind::kBreak:
      case NodeKind::kContinue: return BreakContinue(n);
      case NodeKind::kReturn: return Return(n);
      case NodeKind::kSwitch: return Switch(n);
      case NodeKind::kCutscene: return Cutscene(n);
      case NodeKind::kWait: return Wait(n);
      case NodeKind::kDim: return Dim(n);
      case NodeKind::kAssign: return Assignment(n);
      case NodeKind::kCallStatement: {
        ExprPtr call = Expression(n.kids.at(0), true);
        if (call->kind != Expr::kCall && call->kind != Expr::kFnCall) Fail(call->at, "this statement does nothing");
        return CallStatement(*call);
      }
      case NodeKind::kError: return Unread(n, false);
      default: Fail(First(n), "expected a statement, found " + Describe(First(n)));
    }
  }

  void CallStatement(const Expr& call) {
    if (call.kind == Expr::kFnCall) {
      InlineCall(call, false);
      return;
    }
    GenCall(call);
    if (*StackResultOf(*call.op, static_cast<uint8_t>(std::max(call.form, 0)))) Emit("pop");
  }

  void VarStatement(const Node& n) {
    for (int32_t k : n.kids) {
      const Node& d = Nd(k);
      const Tok& name = First(d);
      ExprPtr init;
      int slot;
      bool text;
      try {
        if (!d.kids.empty()) init = Expression(d.kids[0]);
        CheckFreshName(name);
        text = init && init->kind == Expr::kStr;
        slot = AllocLocal(name, text);
      } catch (const QuillError&) {
        DeclareFailed(name, false);
        throw;
      }
      Sym s;
      s.kind = Sym::kVar;
      s.var = VarRef{VarSpace::kLocal, slot};
      s.warnUnused = true;
      // The slot may hold an earlier value: a var starts at its value, or 0.
      if (text) {
        FreshString(s.var, *init);
      } else if (init) {
        StoreValue(s.var, *init);
      } else {
        PushNumber(0);
        Emit("write-var " + s.var.Asm());
      }
      Declare(name, s);
    }
  }


  // How a statement uses a variable: reads its value, or needs the variable
  // itself (to assign it, or as an array).
  enum class Use { kRead, kVariable };

  VarRef VariableNamed(const Tok& name, Use use, bool reading) {
    if (Sym* s = Lookup(name.text)) {
      if (s->kind == Sym::kUnknown) Echo(name);
      if (use == Use::kVariable) UsedAsVariable(s->paramOf, s->param);
      if (s->kind != Sym::kVar) {
        if (s->argCall >= 0) {
          Expr arg;
          arg.at = name;
          arg.argCall = s->argCall;
          Fail(arg, "'" + name.text + "' is given a constant here, not a variable");
        }
        Fail(name, "'" + name.text + "' is " + (s->kind == Sym::kFn ? "a function" : "a constant") + ", not a variable");
      }
      if (reading) s->used = true;
      return s->var;
    }
    const int engine = EngineVarNumber(name.text);
    if (engine >= 0) return VarRef{VarSpace::kGlobal, engine};
    if (game_.globals.count(name.text))
      Unknown(name, name.text,
              "unknown variable '" + name.text + "' here: it is a global of the game (declare it with 'global " +
                  name.text + "', or import the file that does)");
    const std::string near = Suggest(name.text, [&] { return VisibleNames(use == Use::kRead); });
    Unknown(name, name.text,
            near.empty() ? "unknown variable '" + name.text + "' (declare it with var, global or room_var)"
                         : "unknown variable '" + name.text + "'; did you mean '" + near + "'?");
  }

  // A new string array for a variable declared with a string: the place may
  // hold what an earlier block left there, which the string instruction
  // would take for an array to free. Where the script keeps anything but
  // such strings in the place, it is emptied first (decided once the whole
  // script is read; see Finish).
  void FreshString(const VarRef& v, const Expr& e) {
    if (reachable_) lines_.push_back(AsmLine{"", stmt_.file, stmt_.line, false, v.index});
    StoreValue(v, e);
  }

  // A local place that holds other values than strings of their own.
  void Mix(const VarRef& v) {
    if (v.space == VarSpace::kLocal && v.index >= 0 && v.index < kLocalSlots) slotMixed_[v.index] = true;
  }

  // value -> variable, with the short forms for +1 and -1.
  void StoreValue(const VarRef& v, const Expr& e) {
    if (e.kind != Expr::kStr) Mix(v);
    if (e.kind == Expr::kStr) {
      // A string literal makes the variable a string array holding it.
      NoteText(e, QuillTextKind::kName, PlainString(e));
      Emit("push-string " + AsmString(PlainString(e)));
      Emit("push-word -1");
      Emit("array-command string " + v.Asm());
      return;
    }
    if (e.kind == Expr::kBinary && (e.text == "+" || e.text == "-")) {
      const Expr& l = *e.kids[0];
      const Expr& r = *e.kids[1];
      const std::optional<int32_t> rv = Fold(r);
      if (l.kind == Expr::kVar && l.var.space == v.space && l.var.index == v.index && rv && (*rv == 1 || *rv == -1)) {
        const bool up = (e.text == "+") == (*rv == 1);
        Emit(std::string(up ? "inc-var " : "dec-var ") + v.Asm());
        return;
      }
    }
    wholeValue_ = e.kind == Expr::kFnCall;
    Value(e);
    wholeValue_ = false;
    Emit("write-var " + v.Asm());
  }

  void Assignment(const Node& n) {
    const Node& target = Nd(n.kids.at(0));
    const Tok& name = First(target);
    const std::string& op = n.text;
    const Tok& opTok = TokAt(target.lastTok + 1);
    if (target.kind == NodeKind::kIndex) {
      // An array element.
      ExprPtr first = Expression(target.kids.at(0));
      ExprPtr second;
      if (target.kids.size() > 1) second = Expression(target.kids[1]);
      const VarRef arr = VariableNamed(name, Use::kVariable, true);
      if (op == "++" || op == "--") {
        if (second) Fail(name, "'++' and '--' take one-dimensional array elements; write a[r, c] = a[r, c] + 1");
        Value(*first);
        Emit(std::string(op == "++" ? "inc-array " : "dec-array ") + arr.Asm());
        return;
      }
      ExprPtr value = Expression(n.kids.at(1));
      if (op == "=") {
        Value(*first);
        if (second) Value(*second);
        Value(*value);
        Emit(std::string(second ? "write-array-2d " : "write-array ") + arr.Asm());
        return;
      }
      CompoundElement(name, arr, *first, second.get(), opTok, std::move(value));
      return;
    }
    const VarRef v = VariableNamed(name, Use::kVariable, false);
    if (op == "++" || op == "--") {
      Mix(v);
      Emit(std::string(op == "++" ? "inc-var " : "dec-var ") + v.Asm());
      return;
    }
    ExprPtr value = Expression(n.kids.at(1));
    if (op != "=") {
      if (value->kind == Expr::kStr) Fail(*value, "a string can only be assigned with '='");
      auto read = std::make_unique<Expr>();
      read->kind = Expr::kVar;
      read->at = name;
      read->var = v;
      value = Binary(op.substr(0, 1), std::move(read), std::move(value), opTok);
    }
    StoreValue(v, *value);
  }

  // a[i] op= v, a[r, c] op= v: the element is read and written at one index,
  // worked out once. A constant or a variable is pushed again; a single
  // index is kept on the stack (dup); the parts of a two-dimensional one go
  // into local places.
  void CompoundElement(const Tok& name, const VarRef& arr, const Expr& first, const Expr* second, const Tok& op,
                       ExprPtr value) {
    if (value->kind == Expr::kStr) Fail(*value, "a string can only be assigned with '='");
    auto read = std::make_unique<Expr>();
    read->kind = Expr::kIndex;
    read->at = name;
    read->var = arr;
    // For the checks of the operator (a division by 0) only: the element itself is read below.
    const ExprPtr sum = Binary(op.text.substr(0, 1), std::move(read), std::move(value), op);
    const Expr& right = *sum->kids[1];
    const char* mnemonic = Arithmetic(sum->text);
    auto simple = [](const Expr& x) { return Fold(x).has_value() || x.kind == Expr::kVar; };
    std::vector<int> temps;
    if (!second) {
      Value(first);
      if (simple(first)) Value(first);
      else Emit("dup");
      Emit("read-array " + arr.Asm());
    } else {
      std::vector<std::string> again;
      for (const Expr* part : {&first, second}) {
        if (simple(*part)) continue;
        const int slot = AllocLocal(name);
        temps.push_back(slot);
        Value(*part);
        Emit("write-var l" + std::to_string(slot));
      }
      size_t t = 0;
      std::vector<std::function<void()>> push;
      for (const Expr* part : {&first, second}) {
        if (simple(*part)) {
          push.push_back([this, part] { Value(*part); });
        } else {
          const std::string slot = "l" + std::to_string(temps[t++]);
          push.push_back([this, slot] { Emit("push-var " + slot); });
        }
      }
      for (int round = 0; round < 2; ++round)
        for (const auto& p : push) p();
      Emit("read-array-2d " + arr.Asm());
    }
    Value(right);
    Emit(mnemonic);
    Emit(std::string(second ? "write-array-2d " : "write-array ") + arr.Asm());
    for (int slot : temps) localUsed_[slot] = false;
  }

  // if ... { } else if ... { } else { }: a chain of any length, followed a
  // branch at a time, each jumping to the one end.
  // if ... { } else if ... { } else { }: a chain of any length, followed a
  // branch at a time, each jumping to the one end.
  void If(const Node& n) {
    std::string end;
    size_t k = 0;
    for (;;) {
      const std::string elseLabel = NewLabel();
      const int32_t cond = n.kids.at(k);
      Head([&] {
        ExprPtr c = Expression(cond);
        Branch(*c, elseLabel, false);
      });
      Block(Nd(n.kids.at(k + 1)));
      k += 2;
      if (k >= n.kids.size()) {
        Place(elseLabel);
        break;
      }
      if (end.empty()) end = NewLabel();
      EmitJump("jump", end);
      Place(elseLabel);
      if (k + 1 < n.kids.size()) {
        stmt_ = TokAt(Nd(n.kids[k]).firstTok - 1);  // the `if` of `else if`
        continue;
      }
      stmt_ = First(Nd(n.kids[k]));
      Block(Nd(n.kids[k]));
      break;
    }
    if (!end.empty()) Place(end);
  }

  void While(const Node& n) {
    const std::string top = NewLabel(), end = NewLabel();
    ++Refs(top);  // the jump back, written after the body
    Place(top);
    Head([&] {
      ExprPtr cond = Expression(n.kids.at(0));
      Branch(*cond, end, false);
    });
    loops_.push_back(Loop{end, top, scopes_.size()});
    Block(Nd(n.kids.at(1)));
    loops_.pop_back();
    EmitJump("jump", top);
    Place(end);
  }

  // do { ... } while condition: the body runs at least once.
  void DoWhile(const Node& n) {
    const std::string top = NewLabel(), next = NewLabel(), end = NewLabel();
    ++Refs(top);
    Place(top);
    loops_.push_back(Loop{end, next, scopes_.size()});
    Block(Nd(n.kids.at(0)));
    loops_.pop_back();
    const Node& condition = Nd(n.kids.at(1));
    stmt_ = TokAt(condition.firstTok - 1);  // the condition's code is the line of its `while`
    ExprPtr cond = Expression(n.kids[1]);
    Place(next);
    Branch(*cond, top, true);
    Place(end);
  }

  // for i = first to last [step k] { ... }: i counts from first to last
  // (both included) by k, a constant (1 when not given; a negative step counts down).
  void For(const Node& n) {
    const Node& head = Nd(n.kids.at(0));
    const Node& body = Nd(n.kids.back());
    Tok name = First(head);
    ExprPtr first, last;
    int32_t step = 1;
    if (head.kind != NodeKind::kError) {
      Head([&] {
        first = Expression(n.kids.at(1));
        last = Expression(n.kids.at(2));
        if (n.hasStep) {
          ExprPtr s = Expression(n.kids.at(3));
          const std::optional<int32_t> v = Fold(*s);
          if (!v || *v == 0) Fail(*s, "a loop's step is a constant other than 0");
          step = *v;
        }
      });
    }
    PushScope();
    VarRef counter;
    std::string top, next, end;
    // A fault in the loop's counting is noted, and its body read all the same.
    bool counted = false;
    try {
      if (name.kind != TokKind::kIdent || !first || !last) Echo(name);
      if (Sym* s = Lookup(name.text); (s && s->kind != Sym::kUnknown) || EngineVarNumber(name.text) >= 0) {
        counter = VariableNamed(name, Use::kVariable, false);
      } else {
        Sym sym;
        sym.kind = Sym::kVar;
        sym.var = VarRef{VarSpace::kLocal, AllocLocal(name)};
        Declare(name, sym);
        counter = sym.var;
      }
      StoreValue(counter, *first);
      top = NewLabel(), next = NewLabel(), end = NewLabel();
      ++Refs(top);
      Place(top);
      auto read = std::make_unique<Expr>();
      read->kind = Expr::kVar;
      read->at = name;
      read->var = counter;
      ExprPtr cond = Binary(step > 0 ? "<=" : ">=", std::move(read), std::move(last), name);
      Branch(*cond, end, false);
      counted = true;
    } catch (const QuillError& e) {
      Note(e);
      if (name.kind == TokKind::kIdent && !scopes_.back().count(name.text)) DeclareFailed(name, false);
      top = next = end = NewLabel();
    }
    loops_.push_back(Loop{end, next, scopes_.size()});
    try {
      Block(body);
    } catch (const QuillError&) {
      loops_.pop_back();
      PopScope(EndLineAfter(n));
      throw;
    }
    loops_.pop_back();
    if (counted) {
      Place(next);
      if (step == 1) {
        Emit("inc-var " + counter.Asm());
      } else if (step == -1) {
        Emit("dec-var " + counter.Asm());
      } else {
        Emit("push-var " + counter.Asm());
        PushNumber(step);
        Emit("add");
        Emit("write-var " + counter.Asm());
      }
      EmitJump("jump", top);
      Place(end);
    }
    if (Sym* s = scopes_.back().count(name.text) ? &scopes_.back()[name.text] : nullptr) s->used = true;
    PopScope(EndLineAfter(n));
  }

  void BreakContinue(const Node& n) {
    const Tok& t = First(n);
    const size_t base = inline_.empty() ? 0 : inline_.back().loopBase;
    if (loops_.size() <= base) Fail(t, "'" + t.text + "' outside a loop");
    EmitJump("jump", t.text == "break" ? loops_.back().breakLabel : loops_.back().continueLabel);
  }

  void Return(const Node& n) {
    ExprPtr value;
    if (!n.kids.empty()) value = Expression(n.kids[0]);
    if (inline_.empty()) {
      // A script's value is left on the operand stack for the engine, which
      // asks the options script so.
      if (value) Value(*value);
      Emit("end-script");
      return;
    }
    // By index: the value may call a function, whose frame the list takes
    // in, moving the frames it holds.
    const size_t frame = inline_.size() - 1;
    if (value) {
      if (inline_[frame].result) {
        Value(*value);
        Emit("write-var " + inline_[frame].result->Asm());
      } else if (HasCall(*value)) {
        Value(*value);
        Emit("pop");
      }
    }
    EmitJump("jump", inline_[frame].endLabel);
  }

  // switch value { case 1 { } case 2, 3 { } default { } }
  void Switch(const Node& n) {
    const Tok& t = First(n);
    ExprPtr subject;
    // A subject in error: the cases are compiled all the same.
    if (!Head([&] { subject = Expression(n.kids.at(0)); })) subject = Number(t, 0);
    PushScope();
    VarRef v;
    if (subject->kind == Expr::kVar) {
      v = subject->var;
    } else {
      try {
        v = VarRef{VarSpace::kLocal, AllocLocal(t)};
      } catch (const QuillError&) {
        PopScope(EndLineAfter(n));
        throw;
      }
      Sym tmp;
      tmp.kind = Sym::kVar;
      tmp.var = v;
      scopes_.back()[" switch"] = tmp;
      try {
        Value(*subject);
      } catch (const QuillError& e) {
        Note(e);
      }
      Emit("write-var " + v.Asm());
    }
    const std::string end = NewLabel();
    bool sawDefault = false;
    std::set<int32_t> seen;
    for (size_t k = 1; k < n.kids.size(); ++k) {
      const Node& c = Nd(n.kids[k]);
      // A case that could not be read is said already; the block after it is
      // compiled for its own errors.
      if (c.kind == NodeKind::kError) continue;
      if (c.kind == NodeKind::kBlock) {
        Guarded([&] { Block(c); });
        continue;
      }
      const Tok& ct = First(c);
      stmt_ = ct;
      const Node& block = Nd(c.kids.back());
      bool inBlock = false;
      // A case in error is noted, and the next case compiled: the switch goes on.
      try {
        if (sawDefault && c.kind == NodeKind::kDefault) Fail(ct, "'default' is the switch's last case, and only one");
        if (sawDefault && c.kind == NodeKind::kCase) Fail(ct, "'default' is the switch's last case");
        if (c.kind == NodeKind::kDefault) {
          sawDefault = true;
          inBlock = true;
          Block(block);
          continue;
        }
        std::vector<int32_t> values;
        for (size_t i = 0; i + 1 < c.kids.size(); ++i) {
          ExprPtr e = Expression(c.kids[i]);
          const std::optional<int32_t> value = Fold(*e);
          if (!value) Fail(*e, "a case's value must be known when compiling");
          if (!seen.insert(*value).second) Fail(*e, "the value " + std::to_string(*value) + " has a case already");
          values.push_back(*value);
        }
        const std::string next = NewLabel();
        Emit("push-var " + v.Asm());
        if (values.size() == 1) {
          PushNumber(values[0]);
          Emit("eq");
        } else {
          for (int32_t x : values) PushNumber(x);
          PushNumber(static_cast<int64_t>(values.size()));
          Emit("is-any-of");
        }
        EmitJump("jump-unless", next);
        inBlock = true;
        Block(block);
        EmitJump("jump", end);
        Place(next);
      } catch (const QuillError& e) {
        Note(e);
        if (!inBlock) Guarded([&] { Block(block); });
      }
    }
    Place(end);
    PopScope(EndLineAfter(n));
    if (subject->kind != Expr::kVar) localUsed_[v.index] = false;
  }

  // cutscene [(args)] { body } [override { when skipped }]
  void Cutscene(const Node& n) {
    size_t k = 0;
    std::vector<ExprPtr> args;
    // Arguments in error: the body is compiled all the same.
    if (n.hasArgs) {
      const int32_t list = n.kids.at(k++);
      Head([&] {
        if (Nd(list).kind == NodeKind::kError) Echo(First(Nd(list)));
        for (int32_t a : Nd(list).kids) args.push_back(Expression(a));
        if (args.size() > 24) Fail(args[24]->at, "a cutscene takes at most 24 arguments");
        for (const ExprPtr& a : args) Value(*a);
      });
    }
    const Node& body = Nd(n.kids.at(k++));
    PushNumber(static_cast<int64_t>(args.size()));
    Emit("begin-cutscene");
    const std::string skip = NewLabel(), end = NewLabel();
    Emit("begin-override");
    // Passed over now; taken when the player skips the cutscene.
    if (reachable_) {
      ++Refs(skip);
      lines_.push_back(AsmLine{"jump " + skip, stmt_.file, stmt_.line});
    }
    Block(body);
    if (n.hasOverride) {
      Emit("end-override");
      EmitJump("jump", end);
      Place(skip);
      Block(Nd(n.kids.at(k)));
      Place(end);
    } else {
      // Skipped or not, the cutscene goes on here; after a skip the override
      // is already gone, and dropping it again does nothing.
      Place(skip);
      Emit("end-override");
    }
    Emit("end-cutscene");
  }

  // wait for actor A | for message | for camera | for sentence | for script S
  // | frames N | jiffies N | seconds N | real seconds N | real ms N | until E | while E
  void Wait(const Node& n) {
    const std::string& what = n.text;
    if (what == "for actor") {
      ExprPtr actor = Expression(n.kids.at(0));
      const std::string again = NewLabel();
      ++Refs(again);
      Place(again);
      Value(*actor);
      Emit("wait actor " + again);
    } else if (what == "for message" || what == "for camera" || what == "for sentence") {
      Emit("wait " + what.substr(4));
    } else if (what == "for script") {
      ExprPtr script = Expression(n.kids.at(0));
      const std::string again = NewLabel(), done = NewLabel();
      ++Refs(again);
      Place(again);
      Value(*script);
      Emit("is-script-running");
      EmitJump("jump-unless", done);
      Emit("break-here");
      EmitJump("jump", again);
      Place(done);
    } else if (what == "real seconds" || what == "real ms") {
      ExprPtr count = Expression(n.kids.at(0));
      WaitRealTime(*count, what == "real seconds" ? 1000 : 1, TokAt(n.firstTok + 1));
    } else if (what == "frames" || what == "jiffies" || what == "seconds") {
      ExprPtr count = Expression(n.kids.at(0));
      Value(*count);
      Emit(what == "frames" ? "wait-frames" : what == "jiffies" ? "delay" : "delay-seconds");
    } else {  // until, while
      ExprPtr cond = Expression(n.kids.at(0));
      const std::string again = NewLabel(), done = NewLabel();
      ++Refs(again);
      Place(again);
      Branch(*cond, done, what == "until");
      Emit("break-here");
      EmitJump("jump", again);
      Place(done);
    }
  }


  // wait real seconds|ms N: N milliseconds (N * 1000) of the engine's clock,
  // real time in the window and the virtual clock headless, checked once a
  // frame. Script timer 7 is read, never started: each frame adds the time
  // since the frame before, and a reading that went back (the timer started
  // again, a saved game loaded in another run) adds nothing.
  void WaitRealTime(const Expr& n, int32_t scale, const Tok& at) {
    constexpr int kTimer = 7;
    const VarRef left{VarSpace::kLocal, AllocLocal(at)}, last{VarSpace::kLocal, AllocLocal(at)};
    Value(n);
    if (scale != 1) {
      PushNumber(scale);
      Emit("mul");
    }
    Emit("write-var " + left.Asm());
    PushNumber(kTimer);
    Emit("read-timer ms");
    Emit("write-var " + last.Asm());
    const std::string again = NewLabel(), done = NewLabel();
    ++Refs(again);
    Place(again);
    Emit("push-var " + left.Asm());
    PushNumber(0);
    Emit("gt");
    EmitJump("jump-unless", done);
    Emit("break-here");
    Emit("push-var " + left.Asm());
    PushNumber(kTimer);
    Emit("read-timer ms");
    Emit("push-var " + last.Asm());
    Emit("sub");  // left, passed
    Emit("dup");
    Emit("push-var " + last.Asm());
    Emit("add");
    Emit("write-var " + last.Asm());  // last = now
    Emit("dup");
    PushNumber(0);
    Emit("gt");
    Emit("mul");  // left, passed or 0
    Emit("sub");
    Emit("write-var " + left.Asm());
    EmitJump("jump", again);
    Place(done);
    localUsed_[left.index] = false;
    localUsed_[last.index] = false;
  }

  // dim [kind] name[count] or name[rows, columns]: kind is int32 (when not
  // dim [kind] name[count] or name[rows, columns]: kind is int32 (when not
  // given), int16, byte, nibble, bit or string.
  void Dim(const Node& n) {
    const Tok& name = First(Nd(n.kids.at(0)));
    ExprPtr a = Expression(n.kids.at(1));
    ExprPtr b;
    if (n.kids.size() > 2) b = Expression(n.kids[2]);
    const VarRef v = VariableNamed(name, Use::kVariable, false);
    for (ExprPtr* e : {&a, &b}) {
      if (!*e) continue;
      if (const std::optional<int32_t> count = Fold(**e)) {
        if (*count < 1) Fail(**e, "an array's size is at least 1");
        PushNumber(static_cast<int64_t>(*count) - 1);
      } else {
        Value(**e);
        PushNumber(1);
        Emit("sub");
      }
    }
    Emit(std::string(b ? "dim-array-2d " : "dim-array ") + n.text + " " + v.Asm());
  }

  // --- expressions ---

  // `l op r`, worked out now when both sides are known.
  ExprPtr Binary(const std::string& op, ExprPtr l, ExprPtr r, const Tok& at) {
    for (const ExprPtr* side : {&l, &r})
      if ((*side)->kind == Expr::kStr) {
        if ((*side)->argCall >= 0) Fail(**side, "strings take no operators: compare them with compare_strings");
        Fail(at, "strings take no operators: compare them with compare_strings");
      }
    if (op == "/" || op == "%")
      if (const std::optional<int32_t> d = Fold(*r); d && *d == 0) {
        if (r->argCall >= 0) Fail(*r, "division by zero");
        Fail(at, "division by zero");
      }
    auto e = std::make_unique<Expr>();
    e->kind = Expr::kBinary;
    e->at = at;
    e->text = op;
    e->kids.push_back(std::move(l));
    e->kids.push_back(std::move(r));
    Deepen(*e);
    return Folded(std::move(e));
  }

  // A node whose value is known becomes that number (keeping where its
  // value came from).
  ExprPtr Folded(ExprPtr e) {
    const std::optional<int32_t> v = Fold(*e);
    if (!v) return e;
    ExprPtr n = Number(e->at, *v);
    n->argCall = e->argCall;
    return n;
  }

  // Counts the nesting of what is being read, for the limit.
  struct Nest {
    Compiler& c;
    Nest(Compiler& compiler, const Tok& at) : c(compiler) {
      if (++c.nesting_ > kMaxNesting) {
        --c.nesting_;
        c.Fail(at, "nested deeper than " + std::to_string(kMaxNesting) + " levels");
      }
    }
    ~Nest() { --c.nesting_; }
  };

  // An expression of the tree (`node` in the file being compiled) made into
  // what the compiler works with: names resolved, constants folded.
  // `statement`: the call of a call statement.
  ExprPtr Expression(int32_t node, bool statement = false) {
    Nest n(*this, First(Nd(node)));
    return Build(node, statement);
  }

  ExprPtr Number(const Tok& at, int64_t v) {
    auto e = std::make_unique<Expr>();
    e->kind = Expr::kNum;
    e->at = at;
    e->num = WrapToInt32(v);
    return e;
  }

  ExprPtr Build(int32_t node, bool statement = false) {
    const Node& n = Nd(node);
    const Tok& t = First(n);
    switch (n.kind) {
      case NodeKind::kNumber: return Number(t, n.number);
      case NodeKind::kString: {
        auto e = std::make_unique<Expr>();
        e->kind = Expr::kStr;
        e->at = t;
        e->text = t.text;
        e->lit = t;
        return e;
      }
      case NodeKind::kParen: return Expression(n.kids.at(0));
      case NodeKind::kList: {
        auto e = std::make_unique<Expr>();
        e->kind = Expr::kList;
        e->at = t;
        for (int32_t k : n.kids) e->kids.push_back(Expression(k));
        Deepen(*e);
        return e;
      }
      case NodeKind::kUnary: {
        Nest nest(*this, t);
        ExprPtr inner = Build(n.kids.at(0));
        if (n.text == "+") return inner;
        auto e = std::make_unique<Expr>();
        e->kind = Expr::kUnary;
        e->at = t;
        e->text = n.text;
        e->kids.push_back(std::move(inner));
        Deepen(*e);
        return Folded(std::move(e));
      }
      case NodeKind::kBinary: {
        // A chain (a + b - c ...) down its left side, a link at a time.
        std::vector<const Node*> chain;
        for (const Node* link = &n; link->kind == NodeKind::kBinary; link = &Nd(link->kids.at(0)))
          chain.push_back(link);
        ExprPtr left = Build(chain.back()->kids[0]);
        for (size_t k = chain.size(); k-- > 0;) {
          const Node& link = *chain[k];
          ExprPtr right = Build(link.kids.at(1));
          left = Binary(link.text, std::move(left), std::move(right), OperatorTok(link));
        }
        return left;
      }
      case NodeKind::kMember:
      case NodeKind::kCall:
        if (n.kind == NodeKind::kMember || !n.member.empty()) return Dotted(n, statement);
        return Called(n);
      case NodeKind::kIndex: {
        auto e = std::make_unique<Expr>();
        e->kind = Expr::kIndex;
        e->at = t;
        e->var = VariableNamed(t, Use::kVariable, true);
        for (int32_t k : n.kids) e->kids.push_back(Expression(k));
        Deepen(*e);
        return e;
      }
      case NodeKind::kName: return Named(t);
      case NodeKind::kError: Echo(t);  // said when it was read
      default: Fail(t, "expected a value, found " + Describe(t));
    }
  }

  // A name alone: a constant, a string constant, a variable.
  ExprPtr Named(const Tok& t) {
    Sym* s = Lookup(t.text);
    if (s && s->kind == Sym::kUnknown) Echo(t);
    if (s && s->kind == Sym::kFn) Fail(t, "'" + t.text + "' is a function: call it with (...)");
    ExprPtr e;
    if (s && s->kind == Sym::kConst) {
      s->used = true;
      e = Number(t, s->value);
    } else if (s && s->kind == Sym::kText) {
      e = std::make_unique<Expr>();
      e->kind = Expr::kStr;
      e->at = t;
      e->text = s->text;
      e->lit = s->lit;
    } else {
      e = std::make_unique<Expr>();
      e->kind = Expr::kVar;
      e->at = t;
      e->varName = t.text;
      e->var = VariableNamed(t, Use::kRead, true);
    }
    if (s) {
      e->paramOf = s->paramOf;
      e->param = s->param;
      e->argCall = s->argCall;
    }
    return e;
  }

  // name.member: a named number (room.hall, key.escape), or an instruction's
  // form called (print_line.at(...)).
  ExprPtr Dotted(const Node& n, bool statement) {
    const Tok& t = First(n);
    const Tok& member = TokAt(n.firstTok + 2);
    const bool call = n.kind == NodeKind::kCall;
    const std::string& memberText = n.member;
    const std::string dotted = t.text + "." + memberText;
    if (const OpcodeInfo* op = OpcodeByName(Mnemonic(t.text)); op && op->subs && call) {
      int form = -1;
      if (member.kind == TokKind::kNumber) {
        if (member.number > 255) Fail(member, "a form's number is 0 to 255");
        form = static_cast<int>(member.number);
      } else {
        for (uint8_t i = 0; i < op->subCount; ++i)
          if (QuillName(op->subs[i].name) == member.text) form = op->subs[i].value;
        if (form < 0) {
          if (Sym* known = Lookup(dotted); known && known->kind == Sym::kUnknown) Echo(member);
          const std::string near = Suggest(member.text, [&] {
            std::vector<std::string> forms;
            for (uint8_t i = 0; i < op->subCount; ++i) forms.push_back(QuillName(op->subs[i].name));
            return forms;
          });
          Unknown(member, dotted,
                  "'" + t.text + "' has no form '" + member.text + "'" + FormList(*op) +
                      (near.empty() ? "" : "; did you mean '" + t.text + "." + near + "'?"));
        }
      }
      return Call(t, op, form, n);
    }
    // A name that is a number takes no arguments.
    auto number = [&](int32_t v) {
      if (call && !statement) Fail(TokAt(n.firstTok + 3), "'" + dotted + "' is a number: it takes no arguments");
      return Number(t, v);
    };
    auto it = game_.names.find(dotted);
    if (it != game_.names.end()) return number(it->second);
    for (const ScriptConstantInfo& c : kScriptConstants)
      if (t.text == c.set && memberText == c.name) return number(c.value);
    if (OpcodeByName(Mnemonic(t.text))) Fail(member, "'" + t.text + "' has no forms");
    // A file compiled alone knows no names of a game: a function no code
    // calls is not refused for them.
    if (checking_ && !game_.wholeGame)
      for (const char* kind : {"room", "object", "script", "costume", "sound", "image", "charset", "music"})
        if (t.text == kind) return number(0);
    if (Sym* known = Lookup(dotted); known && known->kind == Sym::kUnknown) Echo(t);
    if (call && !OpcodeByName(Mnemonic(t.text))) {
      // An instruction's form called: the instruction is misspelt.
      if (Sym* known = Lookup(t.text); known && known->kind == Sym::kUnknown) Echo(t);
      const std::string near = Suggest(t.text, [] {
        std::vector<std::string> withForms;
        for (int k = 0; k < 256; ++k)
          if (const OpcodeInfo& o = OpcodeFor(static_cast<uint8_t>(k)); o.name && o.subs)
            withForms.push_back(QuillName(o.name));
        return withForms;
      });
      if (!near.empty()) Unknown(t, t.text, "unknown instruction '" + t.text + "'; did you mean '" + near + "'?");
    }
    const std::string near = Suggest(dotted, [&] {
      std::vector<std::string> named;
      for (const auto& [name, v] : game_.names) named.push_back(name);
      for (const ScriptConstantInfo& c : kScriptConstants) named.push_back(std::string(c.set) + "." + c.name);
      return named;
    });
    Unknown(t, dotted, "unknown name '" + dotted + "'" + (near.empty() ? "" : "; did you mean '" + near + "'?"));
  }

  // name(args): a function of the file, or an instruction.
  ExprPtr Called(const Node& n) {
    const Tok& t = First(n);
    Sym* s = Lookup(t.text);
    if (s && s->kind == Sym::kFn) return FnCall(t, s->fn, n);
    if (s && s->kind == Sym::kUnknown) Echo(t);
    const OpcodeInfo* op = OpcodeByName(Mnemonic(t.text));
    if (!op) {
      const std::string near = Suggest(t.text, [&] {
        std::vector<std::string> callable;
        for (const auto& [name, sym] : VisibleSyms())
          if (sym->kind == Sym::kFn) callable.push_back(name);
        for (int k = 0; k < 256; ++k)
          if (const char* name = OpcodeFor(static_cast<uint8_t>(k)).name) callable.push_back(QuillName(name));
        return callable;
      });
      Unknown(t, t.text,
              "unknown function or instruction '" + t.text + "'" + (near.empty() ? "" : "; did you mean '" + near + "'?"));
    }
    if (op->subs) {
      if (std::string_view(op->subOther).rfind("fatal", 0) == 0 || SubOpcodeFor(*op, 0))
        Fail(t, "'" + t.text + "' needs a form: " + t.text + ".FORM(...)" + FormList(*op));
      return Call(t, op, 0, n);
    }
    return Call(t, op, -1, n);
  }

  static std::string FormList(const OpcodeInfo& op) {
    std::string s = " (forms:";
    for (uint8_t i = 0; i < op.subCount; ++i) s += std::string(i ? ", " : " ") + QuillName(op.subs[i].name);
    return s + ")";
  }

  // The arguments of a call node.
  std::vector<ExprPtr> Arguments(const Node& call) {
    Nest nest(*this, First(call));
    std::vector<ExprPtr> args;
    for (int32_t k : call.kids) args.push_back(Expression(k));
    return args;
  }

  ExprPtr Call(const Tok& at, const OpcodeInfo* op, int form, const Node& call) {
    auto e = std::make_unique<Expr>();
    e->kind = Expr::kCall;
    e->at = at;
    e->op = op;
    e->form = form;
    e->kids = Arguments(call);
    Deepen(*e);
    return e;
  }

  static bool Logical(const std::string& op) { return op.size() == 2 && op[0] == op[1] && (op[0] == '&' || op[0] == '|'); }

  // A node's depth from its children's; too deep is an error. A chain of
  // operators (a + b - c, a && b || c) is compiled a link at a time, not by
  // recursion: its left side is no deeper than the chain.
  void Deepen(Expr& e) {
    for (size_t k = 0; k < e.kids.size(); ++k) {
      const Expr& kid = *e.kids[k];
      const bool link =
          k == 0 && e.kind == Expr::kBinary && kid.kind == Expr::kBinary && Logical(e.text) == Logical(kid.text);
      e.depth = std::max(e.depth, kid.depth + (link ? 0 : 1));
      if (e.argCall < 0) e.argCall = kid.argCall;
    }
    if (e.depth > kMaxNesting) Fail(e.at, "this expression is nested deeper than " + std::to_string(kMaxNesting) + " levels");
  }

  ExprPtr FnCall(const Tok& at, int fn, const Node& call) {
    auto e = std::make_unique<Expr>();
    e->kind = Expr::kFnCall;
    e->at = at;
    e->fn = fn;
    e->kids = Arguments(call);
    Deepen(*e);
    if (e->kids.size() != fns_[fn].params.size())
      Fail(at, "'" + at.text + "' takes " + std::to_string(fns_[fn].params.size()) + " argument" +
                   (fns_[fn].params.size() == 1 ? "" : "s") + ", not " + std::to_string(e->kids.size()));
    return e;
  }

  // What a node is worth when compiling, if that is known. Nodes are folded
  // as they are made, so a constant is always a kNum child: one level is
  // looked at, never the whole tree.
  static std::optional<int32_t> Known(const Expr& e) {
    if (e.kind == Expr::kNum) return e.num;
    return std::nullopt;
  }
  static std::optional<int32_t> Fold(const Expr& e) {
    switch (e.kind) {
      case Expr::kNum: return e.num;
      case Expr::kUnary: {
        const std::optional<int32_t> v = Known(*e.kids[0]);
        if (!v) return std::nullopt;
        return e.text == "-" ? WrapToInt32(-static_cast<int64_t>(*v)) : static_cast<int32_t>(*v == 0);
      }
      case Expr::kBinary: {
        const std::optional<int32_t> a = Known(*e.kids[0]);
        // a && b, a || b fold once the left side decides
        if (a && e.text == "&&" && *a == 0) return 0;
        if (a && e.text == "||" && *a != 0) return 1;
        const std::optional<int32_t> b = Known(*e.kids[1]);
        if (!a || !b) return std::nullopt;
        const int64_t x = *a, y = *b;
        const std::string& o = e.text;
        if (o == "+") return WrapToInt32(x + y);
        if (o == "-") return WrapToInt32(x - y);
        if (o == "*") return WrapToInt32(x * y);
        if (o == "/" || o == "%") {
          if (y == 0) return std::nullopt;
          if (x == INT32_MIN && y == -1) return o == "/" ? INT32_MIN : 0;
          return static_cast<int32_t>(o == "/" ? x / y : x % y);
        }
        if (o == "==") return x == y;
        if (o == "!=") return x != y;
        if (o == "<") return x < y;
        if (o == "<=") return x <= y;
        if (o == ">") return x > y;
        if (o == ">=") return x >= y;
        if (o == "&&") return x && y;
        if (o == "||") return x || y;
        if (o == "&") return static_cast<int32_t>(x & y);
        if (o == "|") return static_cast<int32_t>(x | y);
        return std::nullopt;
      }
      default: return std::nullopt;
    }
  }

  // Code that jumps to `label` when the condition is `when` (true: non-zero).
  // The && and || of a condition are followed with a list of what is left to
  // do, so that a long chain of them needs no recursion.
  void Branch(const Expr& top, const std::string& label, bool when) {
    struct Step {
      const Expr* e;  // nullptr: place the label
      std::string label;
      bool when;
    };
    std::vector<Step> todo{{&top, label, when}};
    while (!todo.empty()) {
      Step s = std::move(todo.back());
      todo.pop_back();
      if (!s.e) {
        Place(s.label);
        continue;
      }
      const Expr& e = *s.e;
      if (const std::optional<int32_t> v = Fold(e)) {
        if ((*v != 0) == s.when) EmitJump("jump", s.label);
        continue;
      }
      if (e.kind == Expr::kUnary && e.text == "!") {
        todo.push_back({e.kids[0].get(), s.label, !s.when});
        continue;
      }
      if (e.kind == Expr::kBinary && Logical(e.text)) {
        const bool isAnd = e.text == "&&";
        if (isAnd != s.when) {
          // (a && b) false: either is false; (a || b) true: either is true
          todo.push_back({e.kids[1].get(), s.label, s.when});
          todo.push_back({e.kids[0].get(), s.label, s.when});
        } else {
          const std::string skip = NewLabel();
          todo.push_back({nullptr, skip, false});
          todo.push_back({e.kids[1].get(), s.label, s.when});
          todo.push_back({e.kids[0].get(), skip, !s.when});
        }
        continue;
      }
      Value(e);
      EmitJump(s.when ? "jump-if" : "jump-unless", s.label);
    }
  }

  static const char* Arithmetic(const std::string& op) {
    if (op.size() == 1) {
      switch (op[0]) {
        case '+': return "add";
        case '-': return "sub";
        case '*': return "mul";
        case '/': return "div";
        case '<': return "lt";
        case '>': return "gt";
        case '&': return "bit-and";
        case '|': return "bit-or";
        default: return nullptr;
      }
    }
    if (op.size() == 2 && op[1] == '=') {
      switch (op[0]) {
        case '=': return "eq";
        case '!': return "ne";
        case '<': return "le";
        case '>': return "ge";
        default: return nullptr;
      }
    }
    return nullptr;
  }

  void Value(const Expr& e) {
    if (const std::optional<int32_t> v = Fold(e)) {
      PushNumber(*v);
      return;
    }
    switch (e.kind) {
      case Expr::kNum: PushNumber(e.num); return;
      case Expr::kStr: Fail(e, "a string goes only where an instruction takes one, or into a variable with '='");
      case Expr::kList: Fail(e.at, "a list goes only where an instruction takes one");
      case Expr::kVar: Emit("push-var " + e.var.Asm()); return;
      case Expr::kIndex:
        Value(*e.kids[0]);
        if (e.kids.size() > 1) Value(*e.kids[1]);
        Emit(std::string(e.kids.size() > 1 ? "read-array-2d " : "read-array ") + e.var.Asm());
        return;
      case Expr::kCall:
        if (!*StackResultOf(*e.op, static_cast<uint8_t>(std::max(e.form, 0))))
          Fail(e.at, "'" + e.at.text + "' gives no value");
        GenCall(e);
        return;
      case Expr::kFnCall: InlineCall(e, true); return;
      case Expr::kUnary:
        if (e.text == "!") {
          Value(*e.kids[0]);
          Emit("not");
        } else {
          PushNumber(0);
          Value(*e.kids[0]);
          Emit("sub");
        }
        return;
      case Expr::kBinary: break;
    }
    if (Logical(e.text)) {
      const std::string yes = NewLabel(), end = NewLabel();
      Branch(e, yes, true);
      PushNumber(0);
      EmitJump("jump", end);
      Place(yes);
      PushNumber(1);
      Place(end);
      return;
    }
    // A chain (a + b - c ...) down its left side: the first value, then each
    // link's right side and operator in turn.
    std::vector<const Expr*> chain{&e};
    for (;;) {
      const Expr& left = *chain.back()->kids[0];
      if (left.kind != Expr::kBinary || Logical(left.text) || Fold(left)) break;
      chain.push_back(&left);
    }
    Value(*chain.back()->kids[0]);
    for (size_t k = chain.size(); k-- > 0;) {
      const Expr& link = *chain[k];
      if (link.text == "%") {
        Remainder(link);
        continue;
      }
      const char* mnemonic = Arithmetic(link.text);
      if (!mnemonic) Fail(link.at, "unknown operator '" + link.text + "'");
      Value(*link.kids[1]);
      Emit(mnemonic);
    }
  }

  // a % b = a - (a / b) * b, with a on the stack; a and b each worked out once.
  void Remainder(const Expr& e) {
    const int a = AllocLocal(e.at);
    Emit("write-var l" + std::to_string(a));
    const std::optional<int32_t> bc = Fold(*e.kids[1]);
    int b = -1;
    if (!bc) {
      b = AllocLocal(e.at);
      Value(*e.kids[1]);
      Emit("write-var l" + std::to_string(b));
    }
    auto pushB = [&] { bc ? PushNumber(*bc) : Emit("push-var l" + std::to_string(b)); };
    Emit("push-var l" + std::to_string(a));
    Emit("push-var l" + std::to_string(a));
    pushB();
    Emit("div");
    pushB();
    Emit("mul");
    Emit("sub");
    localUsed_[a] = false;
    if (b >= 0) localUsed_[b] = false;
  }

  // An instruction: its stack inputs in push order, then its code operands.
  void GenCall(const Expr& e) {
    const OpcodeInfo& op = *e.op;
    const uint8_t form = static_cast<uint8_t>(std::max(e.form, 0));
    const std::vector<StackInput> inputs = StackInputsOf(op, form);
    std::string code;
    for (const char* c = op.code; *c; ++c) {
      if (*c == 'o') {
        code += SubOpcodeOperands(op, form);
        continue;
      }
      code += *c;
    }
    std::string codeKinds;
    for (char c : code)
      if (c == 'j') Fail(e.at, "'" + e.at.text + "' jumps: write it with if, while, wait and the other statements");
      else codeKinds += c;
    const std::string shown = e.form >= 0 && SubOpcodeFor(op, form)
                                  ? e.at.text + "." + QuillName(SubOpcodeFor(op, form)->name)
                                  : e.at.text;
    size_t given = e.kids.size();
    const size_t wanted = inputs.size() + codeKinds.size();
    // A list that ends the stack inputs may be left out when nothing follows it: an empty list.
    const bool emptyList = given + 1 == wanted && codeKinds.empty() && !inputs.empty() &&
                           inputs.back().kind == StackInputKind::kList;
    if (given != wanted && !emptyList) {
      std::string names;
      for (const std::string& name : QuillCallArguments(op, e.form)) names += (names.empty() ? "" : ", ") + name;
      Fail(e.at, "'" + shown + "' takes " + std::to_string(wanted) + " argument" + (wanted == 1 ? "" : "s") + " (" +
                     names + "), not " + std::to_string(given));
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (i >= given) {
        PushNumber(0);  // the empty list
        continue;
      }
      const Expr& a = *e.kids[i];
      switch (inputs[i].kind) {
        case StackInputKind::kNumber:
          if (a.kind == Expr::kStr)
            Fail(a, "'" + std::string(inputs[i].name) + "' of '" + shown + "' is a number, not a string");
          if (a.kind == Expr::kList)
            Fail(a.at, "'" + std::string(inputs[i].name) + "' of '" + shown + "' is a number, not a list");
          Value(a);
          break;
        case StackInputKind::kString:
          if (a.kind == Expr::kStr) {
            if (std::string_view(op.name) == "array-command" && SubOpcodeFor(op, form) &&
                std::string_view(SubOpcodeFor(op, form)->name) == "string")
              NoteText(a, InFunction("choice") ? QuillTextKind::kChoice : QuillTextKind::kPrint, PlainString(a));
            Emit("push-string " + AsmString(PlainString(a)));
            Emit("push-word -1");
          } else {
            Value(a);
          }
          break;
        case StackInputKind::kList: {
          if (a.kind != Expr::kList)
            Fail(a.at, "'" + std::string(inputs[i].name) + "' of '" + shown + "' is a list: write it in [ ]");
          if (inputs[i].capacity >= 0 && static_cast<int32_t>(a.kids.size()) > inputs[i].capacity)
            Fail(a.at, "'" + std::string(inputs[i].name) + "' of '" + shown + "' takes at most " +
                           std::to_string(inputs[i].capacity) + " items");
          for (const ExprPtr& item : a.kids) Value(*item);
          PushNumber(static_cast<int64_t>(a.kids.size()));
          break;
        }
      }
    }
    std::string line = std::string(op.name);
    if (e.form >= 0) {
      const SubOpInfo* sub = SubOpcodeFor(op, form);
      line += " " + (sub ? std::string(sub->name) : std::to_string(form));
    }
    const bool message = op.group == OpGroup::kText;
    for (size_t k = 0; k < codeKinds.size(); ++k) {
      const Expr& a = *e.kids[inputs.size() + k];
      const char c = codeKinds[k];
      if (c == 'v') {
        UsedAsVariable(a.paramOf, a.param);
        if (a.kind != Expr::kVar && a.kind != Expr::kIndex)
          Fail(a, "'" + shown + "' takes a variable here");
        if (a.kind == Expr::kIndex) Fail(a.at, "'" + shown + "' takes the array's variable, without [ ]");
        Mix(a.var);
        line += " " + a.var.Asm();
      } else if (c == 's') {
        if (a.kind != Expr::kStr) Fail(a, "'" + shown + "' takes a string here, in double quotes");
        if (message) NoteText(a, op.name == std::string_view("print-text") ? QuillTextKind::kPrint : QuillTextKind::kTalk,
                              MessageString(a), &e);
        line += " " + AsmString(message ? MessageString(a) : PlainString(a));
      } else {
        const std::optional<int32_t> v = Fold(a);
        if (!v) Fail(a, "'" + shown + "' takes a number known when compiling here");
        const int64_t lo = c == 'b' ? 0 : c == 'w' ? -32768 : INT32_MIN;
        const int64_t hi = c == 'b' ? 255 : c == 'w' ? 65535 : 0xFFFFFFFFll;
        if (*v < lo || *v > hi) Fail(a, std::to_string(*v) + " is out of range here");
        line += " " + std::to_string(*v);
      }
    }
    Emit(line);
  }

  void InlineCall(const Expr& e, bool wantResult) {
    // Only as a statement or as the whole value of an assignment may a call
    // wait: the operand stack is the engine's, not the script's, and values
    // an expression has pushed would not stay there over a frame.
    const bool mayWait = !wantResult || wholeValue_;
    wholeValue_ = false;
    if (inline_.size() >= kMaxInlineDepth) Fail(e.at, "functions nest too deep");
    for (const InlineFrame& f : inline_)
      if (f.fn == e.fn)
        Fail(e.at, "'" + fns_[e.fn].name + "' calls itself: functions are inlined, so they cannot recurse");
    if (!fns_[e.fn].surveyed) DryRun(e.fn, false);
    const FnInfo& fn = fns_[e.fn];
    ++fns_[e.fn].calls;
    const int call = static_cast<int>(calls_.size());
    calls_.push_back(e.at);
    // The arguments are worked out in the caller's scope, each once. A
    // parameter is a variable of the body: a constant or a string literal
    // goes in as it is written, unless the body uses the parameter as a
    // variable (assigns it, for one): then it too is put in a local place.
    std::vector<Sym> bound;
    std::vector<int> temps;
    for (size_t i = 0; i < e.kids.size(); ++i) {
      const Expr& arg = *e.kids[i];
      const bool variable = fn.variables[i];
      Sym s;
      if (const std::optional<int32_t> v = Fold(arg); v && !variable) {
        s.kind = Sym::kConst;
        s.value = *v;
      } else if (arg.kind == Expr::kStr && !variable) {
        s.kind = Sym::kText;  // the literal goes wherever the parameter is named
        s.text = arg.text;
        s.lit = arg.lit;
      } else {
        if (arg.kind == Expr::kList) Fail(arg.at, "a function takes numbers, array handles and strings, not lists");
        const int slot = AllocLocal(e.at);
        temps.push_back(slot);
        s.kind = Sym::kVar;
        s.var = VarRef{VarSpace::kLocal, slot};
        s.temp = true;
        if (arg.kind == Expr::kStr) {
          // A fresh string array: the place held whatever its last user left.
          PushNumber(0);
          Emit("write-var " + s.var.Asm());
          StoreValue(s.var, arg);
        } else {
          Value(arg);
          Emit("write-var " + s.var.Asm());
        }
      }
      s.at = e.at;
      s.paramOf = e.fn;
      s.param = static_cast<int>(i);
      // An argument that holds an outer call's argument: a fault it makes is that call's.
      s.argCall = arg.argCall >= 0 ? arg.argCall : call;
      bound.push_back(s);
    }
    std::optional<VarRef> result;
    if (wantResult) {
      const int slot = AllocLocal(e.at);
      temps.push_back(slot);
      result = VarRef{VarSpace::kLocal, slot};
      PushNumber(0);
      Emit("write-var l" + std::to_string(slot));
    }
    const bool waits = CompileBody(e.fn, e.at, bound, result);
    if (wantResult) Emit("push-var " + result->Asm());
    for (int t : temps) localUsed_[t] = false;
    if (waits && !mayWait)
      Fail(e.at, "'" + fn.name + "' waits, so it is called as a statement of its own or as the whole value of "
                 "an assignment (x = " + fn.name + "(...))");
  }

  // Compiles a function's body in place, its parameters bound; true when
  // the code made waits.
  bool CompileBody(int f, const Tok& at, const std::vector<Sym>& bound, std::optional<VarRef> result) {
    const FnInfo& fn = fns_[f];
    const Node& body = files_[static_cast<size_t>(fn.file)]->at(fn.body);
    // Calls within calls multiply: the bodies a script takes in are counted.
    inlinedTokens_ += body.lastTok - body.firstTok;
    if (inlinedTokens_ > kMaxInlinedTokens)
      Fail(at, "the functions this script calls come to more than " + std::to_string(kMaxInlinedTokens) +
                   " words of code once each call is written out: start the larger ones as scripts of their own");
    InlineFrame frame{f, NewLabel(), result, loops_.size()};
    PushScope();
    barriers_.insert(scopes_.size() - 1);
    for (size_t i = 0; i < bound.size(); ++i) scopes_.back()[fn.params[i]] = bound[i];
    // The parameters that have places are named there through the body.
    for (size_t i = 0; i < bound.size() && i < fn.params.size(); ++i)
      if (bound[i].kind == Sym::kVar && bound[i].var.space == VarSpace::kLocal && bound[i].var.index >= 0 &&
          bound[i].var.index < kLocalSlots)
        locals_.push_back({QuillLocal{.slot = bound[i].var.index, .name = fn.params[i], .file = Src(fn.file).name,
                                      .from = fn.at.line},
                           scopes_.size() - 1, fn.file});
    inline_.push_back(frame);
    const int savedFile = file_;
    const Tok savedStmt = stmt_;
    file_ = fn.file;
    const size_t bodyStart = lines_.size();
    Statements(body);
    const int endLine = EndLine(body);
    bool waits = false;
    for (size_t i = bodyStart; i < lines_.size() && !waits; ++i) waits = Yields(lines_[i].text);
    file_ = savedFile;
    stmt_ = savedStmt;
    inline_.pop_back();
    // The body's names hold to its '}'.
    PopScope(endLine);
    Place(frame.endLabel);
    return waits;
  }

  // A function's body compiled with its parameters as variables and its code
  // dropped: before its first call, to find the parameters the body uses as
  // variables (its errors are the call's to report); and at the end for a
  // function no code called, to `report` the errors of its body that no
  // argument could change.
  void DryRun(int f, bool report) {
    const size_t lines = lines_.size(), diags = diags_.size(), errors = errorCount_, locals = locals_.size();
    const bool reachable = reachable_, whole = wholeValue_, checking = checking_;
    const int params = params_, surveying = surveying_;
    std::vector<bool> found = std::move(variables_);
    const Tok stmt = stmt_;
    bool used[kLocalSlots], mixed[kLocalSlots];
    std::copy(std::begin(localUsed_), std::end(localUsed_), used);
    std::copy(std::begin(slotMixed_), std::end(slotMixed_), mixed);
    // As if called from a script of its own: every local place free.
    std::fill(std::begin(localUsed_), std::end(localUsed_), false);
    params_ = 0;
    reachable_ = true;
    checking_ = checking || report;
    surveying_ = f;
    variables_.assign(fns_[f].params.size(), false);
    const int call = static_cast<int>(calls_.size());
    calls_.push_back(fns_[f].at);
    std::vector<Sym> bound;
    for (size_t i = 0; i < fns_[f].params.size(); ++i) {
      Sym s;
      s.kind = Sym::kVar;
      s.var = VarRef{VarSpace::kLocal, 0};  // its code is dropped
      s.temp = true;
      s.at = fns_[f].at;
      s.paramOf = f;
      s.param = static_cast<int>(i);
      s.argCall = call;
      bound.push_back(s);
    }
    try {
      CompileBody(f, fns_[f].at, bound, VarRef{VarSpace::kLocal, 0});
    } catch (const QuillError& e) {
      if (report) Note(e);
    }
    fns_[f].variables = variables_;
    fns_[f].surveyed = true;
    lines_.resize(lines);
    locals_.resize(locals);
    if (report) {
      // Its warnings would come with every file that imports it.
      diags_.erase(std::remove_if(diags_.begin() + static_cast<std::ptrdiff_t>(diags), diags_.end(),
                                  [](const Diag& d) { return d.warning; }),
                   diags_.end());
    } else {
      diags_.resize(diags);
      errorCount_ = errors;
    }
    std::copy(used, used + kLocalSlots, localUsed_);
    std::copy(mixed, mixed + kLocalSlots, slotMixed_);
    params_ = params;
    reachable_ = reachable;
    wholeValue_ = whole;
    checking_ = checking;
    surveying_ = surveying;
    variables_ = std::move(found);
    stmt_ = stmt;
  }

  // A parameter of the function being surveyed is used as a variable.
  void UsedAsVariable(int fn, int param) {
    if (fn >= 0 && fn == surveying_ && param >= 0 && static_cast<size_t>(param) < variables_.size())
      variables_[static_cast<size_t>(param)] = true;
  }

  // Instructions after which the script may go on only in a later frame.
  static bool Yields(const std::string& line) {
    if (line.rfind("wait ", 0) == 0) return true;  // wait actor, message, camera, sentence
    for (const char* m : {"break-here", "wait-frames", "delay", "delay-seconds", "delay-minutes"})
      if (line == m) return true;
    return false;
  }

  // --- strings ---

  // Escapes every string takes: \\ \" \t \r \xHH, and \n (byte 10).
  // The string's text is in the game's code page already; messages show it
  // as UTF-8.
  bool CommonEscape(const Expr& at, const std::string& s, size_t& i, std::string& out, bool message) {
    if (s[i] != '\\') return false;
    if (i + 1 >= s.size()) Fail(at, "a string cannot end in a lone '\\'");
    const char e = s[i + 1];
    i += 2;
    switch (e) {
      case '\\': out += '\\'; return true;
      case '"': out += '"'; return true;
      case 't': out += '\t'; return true;
      case 'r': out += '\r'; return true;
      case '{': out += '{'; return true;
      case '}': out += '}'; return true;
      case 'n':
        if (message) out += "\x7fn";
        else out += '\n';
        return true;
      case 'x':
        if (i + 1 < s.size() && HexDigit(s[i]) >= 0 && HexDigit(s[i + 1]) >= 0) {
          const char b = static_cast<char>(HexDigit(s[i]) * 16 + HexDigit(s[i + 1]));
          if (b == 0) Fail(at, "a string cannot hold a zero byte: the 0 ends it in the code");
          out += b;
          i += 2;
          return true;
        }
        Fail(at, "'\\x' takes two hexadecimal digits");
      default: Fail(at, "unknown escape '\\" + DecodeGameText(std::string(1, e)) + "' (\\n \\t \\r \\\\ \\\" \\{ \\} \\xHH)");
    }
  }

  // --- the texts a player sees, for translators ---

  bool InFunction(std::string_view name) const {
    for (const InlineFrame& f : inline_)
      if (fns_[f.fn].name == name) return true;
    return false;
  }

  // Keeps a literal shown to the player in the unit's table of texts, once
  // for its place in the source; `call` is a talk instruction (its speaker).
  void NoteText(const Expr& a, QuillTextKind kind, const std::string& bytes, const Expr* call = nullptr) {
    if (surveying_ >= 0 || !reachable_ || a.lit.kind != TokKind::kString) return;
    const Tok& t = a.lit;
    const SourceText& src = Src(t.file);
    for (const QuillText& q : texts_)
      if (q.file == src.name && q.begin == t.offset) return;
    QuillText q;
    q.file = src.name;
    q.line = t.line;
    q.column = t.col;
    q.begin = t.offset;
    q.end = t.end;
    q.text = DecodeGameText(t.text);
    q.bytes = bytes;
    q.kind = kind;
    q.message = call != nullptr;
    q.id = t.id;
    q.ordinal = 1;
    for (const Tok& s : src.toks) {
      if (&s == &t || s.offset >= t.offset) break;
      if (s.kind == TokKind::kString) ++q.ordinal;
    }
    // The comment just above the statement (a run of whole-line comments).
    int above = stmt_.file == t.file ? std::min(stmt_.line, t.line) : t.line;
    for (auto c = src.comments.rbegin(); c != src.comments.rend(); ++c) {
      if (c->trailing || c->line >= above) continue;
      const int lines = static_cast<int>(std::count(c->text.begin(), c->text.end(), '\n'));
      if (c->line + lines != above - 1) break;
      std::string body = c->text.substr(2);
      if (c->text.rfind("/*", 0) == 0 && body.size() >= 2) body.resize(body.size() - 2);
      while (!body.empty() && body.front() == ' ') body.erase(0, 1);
      q.comment = body + (q.comment.empty() ? "" : "\n" + q.comment);
      above = c->line;
    }
    const std::string_view op = call && call->op ? std::string_view(call->op->name) : std::string_view();
    if (op == "talk-ego" || op == "print-ego") q.speaker = "ego";
    else if (op == "talk-actor" && !call->kids.empty() && call->kids[0]->kind == Expr::kVar) q.speaker = call->kids[0]->varName;
    else if (op == "talk-actor" && !call->kids.empty()) q.speaker = call->kids[0]->at.text;
    texts_.push_back(std::move(q));
  }

  std::string PlainString(const Expr& e) {
    std::string out;
    for (size_t i = 0; i < e.text.size();)
      if (!CommonEscape(e, e.text, i, out, false)) out += e.text[i++];
    return out;
  }

  // A message: \n breaks the line; {wait} waits for the talk delay before the
  // rest; {keep} ends the talk, the next one going on on this line;
  // {voice NAME} speaks the talkie line NAME; {voicefile NAME} the talkie
  // file NAME.
  std::string MessageString(const Expr& e) {
    std::string out;
    const std::string& s = e.text;
    for (size_t i = 0; i < s.size();) {
      if (CommonEscape(e, s, i, out, true)) continue;
      if (s[i] != '{') {
        out += s[i++];
        continue;
      }
      const size_t close = s.find('}', i);
      if (close == std::string::npos) Fail(e, "a '{' in a message begins {wait}, {keep}, {voice NAME} or {voicefile NAME}; write \\{ for the brace itself");
      std::string inside = DecodeGameText(s.substr(i + 1, close - i - 1));
      i = close + 1;
      std::string word = inside, arg;
      if (const size_t sp = inside.find(' '); sp != std::string::npos) {
        word = inside.substr(0, sp);
        arg = inside.substr(inside.find_first_not_of(' ', sp) == std::string::npos ? inside.size()
                                                                                  : inside.find_first_not_of(' ', sp));
      }
      if (word == "wait" && arg.empty()) {
        out += "\x7fw";
      } else if (word == "keep" && arg.empty()) {
        out += "\x7fh";
      } else if (word == "voice" && !arg.empty()) {
        const TalkieIndex* talkie = game_.talkie;
        auto it = talkie ? talkie->find(arg) : TalkieIndex::const_iterator{};
        if ((!talkie || it == talkie->end()) && !(checking_ && !game_.wholeGame))
          Fail(e, "{voice " + arg + "} names no talkie line of the game ([[talkie]] name = \"" + arg + "\")");
        if (talkie && it != talkie->end()) out += TalkieToken(it->second);
      } else if (word == "voicefile" && !arg.empty()) {
        out += "\x7ft" + arg + "\x7f";
      } else {
        Fail(e, "unknown message code '{" + inside + "}': {wait}, {keep}, {voice NAME}, {voicefile NAME}");
      }
    }
    return out;
  }

  // The bytes as the assembler's string literal.
  static std::string AsmString(const std::string& bytes) {
    return Quoted(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // --- the end ---

  // Drops a jump to the label right after it.
  void Peephole() {
    std::vector<AsmLine> out;
    for (size_t i = 0; i < lines_.size(); ++i) {
      const AsmLine& l = lines_[i];
      if (l.text.rfind("jump ", 0) == 0) {
        const std::string target = l.text.substr(5) + ":";
        bool next = false;
        for (size_t j = i + 1; j < lines_.size() && lines_[j].label; ++j) next = next || lines_[j].text == target;
        if (next) continue;
      }
      out.push_back(l);
    }
    lines_ = std::move(out);
  }

  QuillUnit Finish() {
    std::vector<Diag> errors, warnings;
    std::set<std::tuple<int, int, int, std::string>> seen;  // an inlined body may say the same twice
    for (const Diag& d : diags_)
      if (!d.message.empty() && seen.insert({d.file, d.line, d.col, d.message}).second)
        (d.warning ? warnings : errors).push_back(d);
    // In the order of the source, whatever order the code was compiled in
    // (a function's body is compiled where it is called).
    std::stable_sort(errors.begin(), errors.end(), [](const Diag& a, const Diag& b) {
      return std::tie(a.file, a.line, a.col) < std::tie(b.file, b.line, b.col);
    });
    if (!errors.empty()) {
      // The first ones, and how many more: those the statements gave beyond
      // the limit, and those of the reading of the files.
      size_t more = errorCount_ > kMaxQuillErrors ? errorCount_ - kMaxQuillErrors : 0;
      if (errors.size() > kMaxQuillErrors) {
        more += errors.size() - kMaxQuillErrors;
        errors.resize(kMaxQuillErrors);
      }
      std::vector<std::string> each;
      for (const Diag& d : errors) each.push_back(FormatDiags({d}));
      throw QuillErrors(std::move(each), more);
    }
    // Each string variable's place emptied first where the script keeps numbers in it too.
    std::vector<AsmLine> all;
    for (AsmLine& l : lines_) {
      if (l.emptySlot < 0) {
        all.push_back(std::move(l));
      } else if (slotMixed_[l.emptySlot]) {
        all.push_back(AsmLine{"push-byte 0", l.file, l.line});
        all.push_back(AsmLine{"write-var l" + std::to_string(l.emptySlot), l.file, l.line});
      }
    }
    lines_ = std::move(all);
    Peephole();
    QuillUnit unit;
    unit.texts = std::move(texts_);
    for (const AsmLine& l : lines_) unit.assembly += (l.label ? "" : "    ") + l.text + "\n";
    AssemblyInfo info;
    try {
      unit.code = Assemble(unit.assembly, Src(main_).name + " (compiled)", &info);
    } catch (const PackError& e) {
      // The assembler names lines of the assembly: name the source's instead
      // (a jump over more than 32 KiB of code is the one way to get here).
      const std::string prefix = Src(main_).name + " (compiled):";
      std::string text = e.what(), out;
      size_t at = 0;
      while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) {
          const size_t colon = line.find(':', prefix.size());
          const int asmLine = std::atoi(line.c_str() + prefix.size());
          if (colon != std::string::npos && asmLine >= 1 && static_cast<size_t>(asmLine) <= lines_.size()) {
            const AsmLine& l = lines_[static_cast<size_t>(asmLine - 1)];
            line = Src(l.file).name + ":" + std::to_string(l.line) + ":" + line.substr(colon + 1);
          }
        }
        out += (out.empty() ? "" : "\n") + line;
        at = end + 1;
      }
      throw PackError(out);
    }
    for (const auto& [offset, asmLine] : info.lines) {
      const AsmLine& l = lines_.at(static_cast<size_t>(asmLine - 1));
      if (!unit.lines.empty() && unit.lines.back().line == l.line && unit.lines.back().file == Src(l.file).name)
        continue;
      unit.lines.push_back(QuillLine{offset, Src(l.file).name, l.line});
    }
    if (info.highestGlobal >= 0) {
      unit.highestGlobal = info.highestGlobal;
      unit.highestGlobalLine = lines_.at(static_cast<size_t>(info.highestGlobalLine - 1)).line;
    }
    for (const Diag& w : warnings) unit.warnings.push_back(FormatDiags({w}));
    // Names still in scope at the end hold to the end of their file.
    for (NamedLocal& l : locals_) {
      const std::vector<Tok>& toks = Src(l.file).toks;
      if (l.local.to == 0) l.local.to = toks.empty() ? l.local.from : std::max(l.local.from, toks.back().line);
      unit.locals.push_back(std::move(l.local));
    }
    return unit;
  }

  QuillGame& game_;
  QuillTarget target_;
  // The local places the source names, each with the scope it was declared in and its file.
  struct NamedLocal {
    QuillLocal local;
    size_t scope;
    int file;
  };
  std::vector<NamedLocal> locals_;
  std::vector<std::unique_ptr<SyntaxTree>> files_;  // the script's file, then those it imports
  std::map<std::string, int> imported_;
  std::set<int> importing_, importedDone_;
  int main_ = 0;
  int file_ = 0;  // the file whose tree is being compiled
  Tok stmt_;
  std::vector<Diag> diags_;
  size_t errorCount_ = 0;
  std::vector<std::map<std::string, Sym>> scopes_;
  std::set<size_t> barriers_;
  std::vector<FnInfo> fns_;
  std::vector<Loop> loops_;
  std::vector<InlineFrame> inline_;
  bool localUsed_[kLocalSlots] = {};
  bool slotMixed_[kLocalSlots] = {};  // the place holds numbers somewhere in the script
  int params_ = 0;
  bool restartable_ = false;
  bool paramsDeclared_ = false;
  std::vector<AsmLine> lines_;
  std::vector<int> labelRefs_;  // by label number
  int labelCount_ = 0;
  bool reachable_ = true;
  bool wholeValue_ = false;  // the call being compiled is the whole value of an assignment
  std::vector<Tok> calls_;        // every call compiled, for the faults of its arguments
  std::vector<QuillText> texts_;  // the texts shown to the player, for translators
  bool checking_ = false;        // a body compiled for its own errors, with no arguments to judge
  int surveying_ = -1;           // the function whose parameters' uses are being found
  std::vector<bool> variables_;  // what the survey found
  size_t inlinedTokens_ = 0;
  int nesting_ = 0;
};

}  // namespace quill_impl

namespace {

std::string JoinErrors(const std::vector<std::string>& each, size_t more) {
  std::string text;
  for (const std::string& e : each) text += (text.empty() ? "" : "\n") + e;
  if (more > 0) text += "\n(and " + std::to_string(more) + " more errors)";
  return text;
}

}  // namespace

QuillErrors::QuillErrors(std::vector<std::string> errors, size_t moreErrors)
    : PackError(JoinErrors(errors, moreErrors)), each(std::move(errors)), more(moreErrors) {}

bool IsQuillFile(const std::filesystem::path& file) { return file.extension() == ".quill"; }

std::vector<std::string> QuillCallArguments(const OpcodeInfo& op, int form) {
  const uint8_t value = static_cast<uint8_t>(std::max(form, 0));
  std::vector<std::string> out;
  for (const StackInput& in : form >= 0 ? StackInputsOf(op, value) : ParseStackInputs(op.inputs))
    out.push_back(std::string(in.name) +
                  (in.kind == StackInputKind::kString ? "$" : in.kind == StackInputKind::kList ? "[]" : ""));
  for (const char* c = op.code; c && *c; ++c) {
    const std::string kinds = *c == 'o' ? (form >= 0 ? SubOpcodeOperands(op, value) : "") : std::string(1, *c);
    for (char k : kinds)
      if (k != 'j') out.push_back(k == 'v' ? "variable" : k == 's' ? "\"text\"" : k == 'b' ? "byte" : k == 'w' ? "word" : "dword");
  }
  return out;
}

QuillUnit CompileQuill(std::string_view source, const std::filesystem::path& file, QuillGame& game,
                       const QuillTarget& target) {
  quill_impl::Compiler c(game, target);
  return c.Compile(source, file);
}

std::string QuillTextBytes(const std::string& written, bool message, QuillGame& game) {
  quill_impl::Compiler c(game, QuillTarget{});
  return c.TextBytes(written, message);
}

QuillUnit CompileQuillFile(const std::filesystem::path& file, QuillGame& game, const QuillTarget& target) {
  const Bytes b = ReadWholeFile(file);
  return CompileQuill(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), file, game, target);
}

void NumberQuillGlobals(const std::vector<std::filesystem::path>& files, QuillGame& game) {
  quill::NumberVarDecls(quill::DeclaredVars(files, true), game.globals, kFirstQuillGlobal, quill_impl::kGlobalSlots, 'g',
                        "global");
}

void NumberQuillRoomVars(int32_t room, const std::vector<std::filesystem::path>& files, QuillGame& game) {
  quill::NumberVarDecls(quill::DeclaredVars(files, false), game.roomVars[room], 0, quill_impl::kRoomVarSlots, 'r',
                        "room variable");
}

Bytes CompileScriptFile(const std::filesystem::path& file, QuillGame* game, const QuillTarget& target,
                        ScriptSourceInfo* info) {
  if (!IsQuillFile(file)) return AssembleFile(file, info ? &info->assembly : nullptr);
  QuillGame alone;
  QuillUnit unit = CompileQuillFile(file, game ? *game : alone, target);
  if (game && game->texts) game->texts->insert(game->texts->end(), unit.texts.begin(), unit.texts.end());
  if (info) {
    info->assembly.lines.clear();
    info->lineFiles.clear();
    for (const QuillLine& l : unit.lines) {
      info->assembly.lines.emplace_back(l.offset, l.line);
      info->lineFiles.push_back(l.file);
    }
    info->locals = std::move(unit.locals);
    info->assembly.highestGlobal = unit.highestGlobal;
    info->assembly.highestGlobalLine = unit.highestGlobalLine;
    // The packer says "warning" itself.
    for (std::string& w : unit.warnings) {
      if (const size_t at = w.find(": warning: "); at != std::string::npos) w.erase(at, 9);
      info->warnings.push_back(std::move(w));
    }
  }
  return std::move(unit.code);
}

}  // namespace qm
