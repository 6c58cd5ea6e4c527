/*
 * Parses a set of Quill sources and, breadth-first, every file they import, then builds a
 * GameIndex of symbols and of each place a name occurs. Resolver::Run keeps a fixed order: read
 * files and follow imports, number globals and room variables, declare each file's top level,
 * build what each file sees, walk the code, then sort occurrences and link definitions. Per-file
 * vectors in the index and in the Resolver share one file index, given out by AddFile. The
 * GameIndex queries read the finished index, while DeclaredVars and NumberVarDecls list and number
 * variable declarations on their own.
 */
#include "packer/quill_resolve.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "core/engine_vars.h"
#include "core/int32.h"
#include "packer/block_writer.h"
#include "packer/quill_names.h"
#include "packer/files.h"
#include "packer/quill.h"
#include "packer/quill_parser.h"
#include "script/opcodes.h"
#include "script/script_constants.h"

namespace qm::quill {

namespace {

// End bound for global numbering: globals take numbers from kFirstQuillGlobal up to 0xFFF.
constexpr int32_t kGlobalSlots = 0x1000;
// Room variables are numbered 0 to 64.
constexpr int32_t kRoomVarSlots = 65;

// Lexical only, without touching the disk: "scripts/../scripts/boot.quill" and
// "scripts/./boot.quill" both give "scripts/boot.quill".
std::string PathKey(const std::filesystem::path& p) { return p.lexically_normal().generic_string(); }

using NameMap = std::map<std::string, int32_t>;

// Per-file vectors (scripts_, imports_, fileScope_, visible_) grow with ix_.trees, so one index f
// names the same file in all of them.
class Resolver {
 public:
  // Holds references, so the index and the game must outlive the Resolver.
  Resolver(GameIndex& index, const QuillGame& game) : ix_(index), game_(game) {}

  // Later steps need earlier ones: symbols take numbers from Number, Visible copies scopes that
  // every DeclareFile has filled, and WalkFile looks names up in visible_.
  void Run(const std::vector<QuillSource>& given) {
    for (const QuillSource& s : given) {
      const std::string key = PathKey(s.path);
      // A path given twice is read once; the first entry's room and script flag stand.
      if (byPath_.count(key)) continue;
      std::string text;
      if (s.text) {
        text = *s.text;
      } else {
        try {
          const Bytes b = ReadWholeFile(s.path);
          text.assign(b.begin(), b.end());
        } catch (const PackError& e) {
          // The file is still added, with empty text, so it keeps an index and its messages.
          ix_.errors.push_back(e.what());
        }
      }
      AddFile(s.path, std::move(text), s.room, s.script);
    }
    // The files imported, read as they are found.
    for (size_t f = 0; f < ix_.trees.size(); ++f) {
      // Copied: a file read adds a tree, which may move this one.
      const std::vector<int32_t> items = ix_.trees[f].root().kids;
      // The loop bound is read again each pass, so files that ImportOf adds here get their own
      // imports followed too.
      for (int32_t k : items) {
        // n is not used after ImportOf, whose new tree may move it.
        const Node& n = ix_.trees[f].at(k);
        if (n.kind != NodeKind::kImport || n.kids.empty()) continue;
        const int32_t name = n.kids[0];
        const int g = ImportOf(static_cast<int>(f), name);
        // imports_[f] is indexed after the call, when AddFile has already grown imports_.
        if (g >= 0) imports_[f].push_back(g);
      }
    }
    Number();
    for (size_t f = 0; f < ix_.trees.size(); ++f) DeclareFile(static_cast<int>(f));
    for (size_t f = 0; f < ix_.trees.size(); ++f) Visible(static_cast<int>(f));
    for (size_t f = 0; f < ix_.trees.size(); ++f) WalkFile(static_cast<int>(f));
    ix_.imports = imports_;
    Finish();
  }

 private:
  // --- files ---

  int AddFile(const std::filesystem::path& path, std::string text, int32_t room, bool script) {
    // The new file's index; each parallel vector gets its entry here, in step with ix_.trees.
    const int f = static_cast<int>(ix_.trees.size());
    // The index is passed to the parser so ranges carry their file, which Finish sorts by.
    ix_.trees.push_back(ParseQuill(std::move(text), path, f));
    ix_.rooms.push_back(room);
    scripts_.push_back(script);
    imports_.emplace_back();
    fileScope_.emplace_back();
    visible_.emplace_back();
    byPath_[PathKey(path)] = f;
    return f;
  }

  // Gives "name:line:col", such as "boot.quill:12:5".
  std::string Where(int file, const Range& r) const {
    return ix_.trees[static_cast<size_t>(file)].src.name + ":" + std::to_string(r.line) + ":" + std::to_string(r.col);
  }

  // The file an import names, read when it is new; -1 when there is none.
  int ImportOf(int file, int32_t node) {
    // A copy: reading the file imported adds a tree, which may move this one's nodes.
    const Node name = ix_.trees[static_cast<size_t>(file)].at(node);
    // Imports are relative to the importing file's directory.
    const std::filesystem::path rel(name.text);
    Occurrence o;
    o.node = node;
    o.range = name.range;
    o.role = Role::kImport;
    o.name = name.text;
    // An empty or absolute name is recorded as an occurrence with no symbol set, and without a
    // message.
    if (name.text.empty() || rel.is_absolute()) {
      Add(o);
      return -1;
    }
    // Importing "lib/util.quill" from "scripts/boot.quill" gives "scripts/lib/util.quill".
    const std::filesystem::path p = ix_.trees[static_cast<size_t>(file)].src.path.parent_path() / rel;
    int g;
    if (auto it = byPath_.find(PathKey(p)); it != byPath_.end()) {
      g = it->second;
    } else {
      std::error_code ec;
      // The error_code form does not throw; a missing file is reported and recorded like a bad
      // name.
      if (!std::filesystem::is_regular_file(p, ec)) {
        ix_.errors.push_back(Where(file, name.range) + ": cannot import \"" + name.text + "\": no such file " +
                             p.generic_string());
        Add(o);
        return -1;
      }
      std::string text;
      try {
        const Bytes b = ReadWholeFile(p);
        text.assign(b.begin(), b.end());
      } catch (const PackError& e) {
        ix_.errors.push_back(e.what());
      }
      // An imported file takes its importer's room and is never a script, so Number reaches its
      // declarations only through the scripts that import it.
      g = AddFile(p, std::move(text), ix_.rooms[static_cast<size_t>(file)], false);
    }
    // Keyed by the imported file's path, so every import of one file shares one kFile symbol.
    const std::string key = "file:" + PathKey(ix_.trees[static_cast<size_t>(g)].src.path);
    o.symbol = Builtin(key, SymbolKind::kFile, name.text, 0);
    ix_.symbols[static_cast<size_t>(o.symbol)].file = g;
    Add(o);
    return g;
  }

  // A file and what it imports, each once, the file first, then its imports
  // in the order they are found.
  std::vector<int> WithImports(int file) const {
    // Transitive and breadth-first; seen stops cycles. If a imports b and c, and b imports c, the
    // order is a, b, c.
    std::vector<int> order{file};
    std::set<int> seen{file};
    for (size_t k = 0; k < order.size(); ++k)
      for (int g : imports_[static_cast<size_t>(order[k])])
        if (seen.insert(g).second) order.push_back(g);
    return order;
  }

  // --- numbering ---

  std::vector<VarDecl> Decls(int file, NodeKind kind) const {
    // A pin counts only when present and within 0 to INT32_MAX; other values leave the declaration
    // unpinned.
    std::vector<VarDecl> out;
    for (int f : WithImports(file)) {
      const SyntaxTree& t = ix_.trees[static_cast<size_t>(f)];
      for (int32_t k : t.root().kids) {
        const Node& n = t.at(k);
        if (n.kind != kind) continue;
        for (int32_t d : n.kids) {
          const Node& dn = t.at(d);
          std::optional<int32_t> pin;
          if (dn.hasPin && dn.number >= 0 && dn.number <= INT32_MAX) pin = static_cast<int32_t>(dn.number);
          out.push_back(VarDecl{dn.text, pin, Where(f, dn.name)});
        }
      }
    }
    return out;
  }

  // Starts from the game's known numbers and adds the scripts' declarations; a file imported by
  // two scripts is listed twice, which NumberVarDecls takes as long as the pins agree.
  void Number() {
    ix_.globals = game_.globals;
    ix_.roomVars = game_.roomVars;
    std::vector<VarDecl> globals;
    std::map<int32_t, std::vector<VarDecl>> rooms;
    for (size_t f = 0; f < ix_.trees.size(); ++f) {
      if (!scripts_[f]) continue;
      for (VarDecl& d : Decls(static_cast<int>(f), NodeKind::kGlobal)) globals.push_back(std::move(d));
      // Files with room 0 or less add no room variables.
      if (ix_.rooms[f] > 0)
        for (VarDecl& d : Decls(static_cast<int>(f), NodeKind::kRoomVar)) rooms[ix_.rooms[f]].push_back(std::move(d));
    }
    // Each call is caught on its own, so a clash among globals still lets rooms be numbered; a
    // throw stops the rest of that call's declarations.
    try {
      NumberVarDecls(globals, ix_.globals, kFirstQuillGlobal, kGlobalSlots, 'g', "global");
    } catch (const PackError& e) {
      ix_.errors.push_back(e.what());
    }
    for (const auto& [room, decls] : rooms) {
      try {
        // operator[] makes an empty map for a room the game has no numbers for.
        NumberVarDecls(decls, ix_.roomVars[room], 0, kRoomVarSlots, 'r', "room variable");
      } catch (const PackError& e) {
        ix_.errors.push_back(e.what());
      }
    }
  }

  // --- symbols ---

  int32_t NewSymbol(SymbolKind kind, const std::string& name, int32_t value) {
    // A symbol's id is its position in ix_.symbols.
    Symbol s;
    s.kind = kind;
    s.name = name;
    s.value = value;
    ix_.symbols.push_back(std::move(s));
    return static_cast<int32_t>(ix_.symbols.size() - 1);
  }

  // A symbol of the game (an engine variable, a manifest's name...), made once.
  int32_t Builtin(const std::string& key, SymbolKind kind, const std::string& name, int32_t value) {
    // Keys carry a prefix ("engine:", "named:", "constant:", "op:", "file:") so equal names of
    // different kinds stay apart.
    auto it = builtins_.find(key);
    if (it != builtins_.end()) return it->second;
    const int32_t s = NewSymbol(kind, name, value);
    builtins_[key] = s;
    return s;
  }

  void Add(Occurrence o) { ix_.occurrences.push_back(std::move(o)); }

  // The range is that of the declared name, not the whole node.
  void Define(int32_t symbol, const Node& n, int32_t node) {
    Occurrence o;
    o.range = n.name;
    o.symbol = symbol;
    o.role = Role::kDefinition;
    o.node = node;
    o.name = n.text;
    Add(std::move(o));
  }

  void Use(int32_t symbol, const Node& n, int32_t node, Role role, const std::string& name) {
    Occurrence o;
    o.range = n.name;
    o.symbol = symbol;
    o.role = role;
    o.node = node;
    o.name = name;
    Add(std::move(o));
  }

  // The declarations of a file's top level: constants, globals, room
  // variables, functions.
  void DeclareFile(int file) {
    // Globals share one symbol per name across all files and room variables one per room and name;
    // each constant or function declaration gets a new symbol.
    const SyntaxTree& t = ix_.trees[static_cast<size_t>(file)];
    NameMap& scope = fileScope_[static_cast<size_t>(file)];
    const int32_t room = ix_.rooms[static_cast<size_t>(file)];
    for (int32_t k : t.root().kids) {
      const Node& n = t.at(k);
      if (n.kind == NodeKind::kGlobal || n.kind == NodeKind::kRoomVar || n.kind == NodeKind::kConst) {
        for (int32_t d : n.kids) {
          const Node& dn = t.at(d);
          int32_t s;
          if (n.kind == NodeKind::kGlobal) {
            auto it = globalSyms_.find(dn.text);
            if (it == globalSyms_.end()) {
              auto num = ix_.globals.find(dn.text);
              // Value -1 and known false when numbering gave the name no number.
              s = NewSymbol(SymbolKind::kGlobal, dn.text, num != ix_.globals.end() ? num->second : -1);
              ix_.symbols[static_cast<size_t>(s)].known = num != ix_.globals.end();
              it = globalSyms_.emplace(dn.text, s).first;
            }
            s = it->second;
          } else if (n.kind == NodeKind::kRoomVar) {
            auto it = roomVarSyms_.find({room, dn.text});
            if (it == roomVarSyms_.end()) {
              const auto& vars = ix_.roomVars[room];
              auto num = vars.find(dn.text);
              s = NewSymbol(SymbolKind::kRoomVar, dn.text, num != vars.end() ? num->second : -1);
              ix_.symbols[static_cast<size_t>(s)].known = num != vars.end();
              ix_.symbols[static_cast<size_t>(s)].room = room;
              it = roomVarSyms_.emplace(std::make_pair(room, dn.text), s).first;
            }
            s = it->second;
          } else {
            // A constant whose value is a string literal becomes kText carrying the string; any
            // other stays unknown with value 0 until WalkFile folds it.
            const bool text = !dn.kids.empty() && t.at(dn.kids[0]).kind == NodeKind::kString;
            s = NewSymbol(text ? SymbolKind::kText : SymbolKind::kConst, dn.text, 0);
            ix_.symbols[static_cast<size_t>(s)].known = false;
            if (text) ix_.symbols[static_cast<size_t>(s)].text = t.at(dn.kids[0]).text;
            // Kept in declaration order for WalkFile to fold.
            consts_.push_back({file, d, s});
          }
          // emplace keeps a file's first declaration of a name in scope, while Define still
          // records every one.
          scope.emplace(dn.text, s);
          Define(s, dn, d);
        }
      } else if (n.kind == NodeKind::kFn && !n.kids.empty()) {
        const Node& name = t.at(n.kids[0]);
        // The value is the parameter count: kids are name, parameters, body, so fn f(a, b) {} has
        // four kids and value 2.
        const int32_t s =
            NewSymbol(SymbolKind::kFunction, name.text, static_cast<int32_t>(n.kids.size() >= 2 ? n.kids.size() - 2 : 0));
        scope.emplace(name.text, s);
        Define(s, name, n.kids[0]);
      }
    }
  }

  // What a file's code sees at its top: its own declarations, then those of
  // what it imports.
  void Visible(int file) {
    // emplace keeps the first, so a file's own name hides an imported one, and an earlier import
    // wins over a later.
    NameMap& v = visible_[static_cast<size_t>(file)];
    for (int f : WithImports(file))
      for (const auto& [name, s] : fileScope_[static_cast<size_t>(f)]) v.emplace(name, s);
  }

  // --- constants ---

  // The value of an expression known when compiling, worked out without
  // recursion (a chain of operators may be long).
  std::optional<int32_t> Fold(int file, int32_t top) const {
    // Post-order with an explicit stack: each node is pushed again marked done, so its kids'
    // values exist when it is valued. Only unary, binary and parenthesised nodes have kids
    // visited; a missing value reads back as nullopt through operator[].
    const SyntaxTree& t = ix_.trees[static_cast<size_t>(file)];
    std::map<int32_t, std::optional<int32_t>> value;
    std::vector<std::pair<int32_t, bool>> stack{{top, false}};
    while (!stack.empty()) {
      auto [i, done] = stack.back();
      stack.pop_back();
      const Node& n = t.at(i);
      if (!done) {
        stack.push_back({i, true});
        if (n.kind == NodeKind::kUnary || n.kind == NodeKind::kBinary || n.kind == NodeKind::kParen)
          for (int32_t k : n.kids) stack.push_back({k, false});
        continue;
      }
      std::optional<int32_t> v;
      switch (n.kind) {
        case NodeKind::kNumber: v = WrapToInt32(n.number); break;
        // Only a visible constant already known folds; locals and parameters are not consulted.
        case NodeKind::kName: {
          const NameMap& vis = visible_[static_cast<size_t>(file)];
          auto it = vis.find(n.text);
          if (it != vis.end()) {
            const Symbol& s = ix_.symbols[static_cast<size_t>(it->second)];
            if (s.kind == SymbolKind::kConst && s.known) v = s.value;
          }
          break;
        }
        // The game's names are tried before the script constants.
        case NodeKind::kMember: {
          const std::string dotted = n.text + "." + n.member;
          if (auto it = game_.names.find(dotted); it != game_.names.end()) v = it->second;
          for (const ScriptConstantInfo& c : kScriptConstants)
            if (!v && n.text == c.set && n.member == c.name) v = c.value;
          break;
        }
        case NodeKind::kParen: v = value[n.kids[0]]; break;
        case NodeKind::kUnary: {
          const std::optional<int32_t> a = value[n.kids[0]];
          // Negation goes through int64 so negating INT32_MIN cannot overflow; "!" gives 1 for
          // zero and 0 otherwise; any other unary operator passes its operand through.
          if (a) v = n.text == "-" ? WrapToInt32(-static_cast<int64_t>(*a)) : n.text == "!" ? int32_t{*a == 0} : *a;
          break;
        }
        case NodeKind::kBinary: {
          const std::optional<int32_t> a = value[n.kids[0]], b = value[n.kids[1]];
          // && and || are known once their left side decides.
          if (a && n.text == "&&" && *a == 0) v = 0;
          if (a && n.text == "||" && *a != 0) v = 1;
          // Division or remainder by zero, and any operator not listed, leave the value unknown.
          // Comparisons give 0 or 1; / and % truncate, so -7 / 2 is -3 and -7 % 3 is -1.
          if (v || !a || !b) break;
          const int64_t x = *a, y = *b;
          const std::string& op = n.text;
          if (op == "+") v = WrapToInt32(x + y);
          else if (op == "-") v = WrapToInt32(x - y);
          else if (op == "*") v = WrapToInt32(x * y);
          else if (op == "/" && y != 0) v = WrapToInt32(x / y);
          else if (op == "%" && y != 0) v = WrapToInt32(x % y);
          else if (op == "==") v = x == y;
          else if (op == "!=") v = x != y;
          else if (op == "<") v = x < y;
          else if (op == "<=") v = x <= y;
          else if (op == ">") v = x > y;
          else if (op == ">=") v = x >= y;
          else if (op == "&") v = static_cast<int32_t>(x & y);
          else if (op == "|") v = static_cast<int32_t>(x | y);
          else if (op == "&&") v = x != 0 && y != 0;
          else if (op == "||") v = x != 0 || y != 0;
          break;
        }
        default: break;
      }
      value[i] = v;
    }
    return value[top];
  }

  // --- code ---

  void WalkFile(int file) {
    // Function, Lookup, Stmt and Expr all read the file being walked from file_.
    file_ = file;
    const SyntaxTree& t = ix_.trees[static_cast<size_t>(file)];
    // Constants first, in order: one may use those before it.
    for (const auto& [f, d, s] : consts_) {
      if (f != file) continue;
      const Node& dn = t.at(d);
      Symbol& sym = ix_.symbols[static_cast<size_t>(s)];
      if (sym.kind == SymbolKind::kConst && !dn.kids.empty())
        if (const std::optional<int32_t> v = Fold(file, dn.kids[0])) sym.value = *v, sym.known = true;
    }
    // scopes_[0] holds the script's parameters and the var statements at its top.
    scopes_.assign(1, NameMap{});  // the script's parameters and top-level variables
    for (int32_t k : t.root().kids) {
      const Node& n = t.at(k);
      switch (n.kind) {
        case NodeKind::kConst:
          // Initializers are walked only to record the names they use.
          for (int32_t d : n.kids)
            for (int32_t v : t.at(d).kids) Expr(v);
          break;
        case NodeKind::kParam: {
          // Numbering continues from the names already in scopes_[0], which include top-level
          // variables declared before this statement.
          int32_t place = static_cast<int32_t>(scopes_[0].size());
          for (int32_t d : n.kids) {
            const Node& dn = t.at(d);
            const int32_t s = NewSymbol(SymbolKind::kScriptParam, dn.text, place++);
            scopes_[0].emplace(dn.text, s);
            Define(s, dn, d);
          }
          break;
        }
        case NodeKind::kFn: Function(k); break;
        case NodeKind::kGlobal:
        case NodeKind::kRoomVar:
        case NodeKind::kImport:
        case NodeKind::kRestartable:
        // Already handled by DeclareFile, or by the import pass.
        case NodeKind::kError: break;
        default: Stmt(k); break;
      }
    }
  }

  // A function's body sees its parameters and the file's declarations.
  void Function(int32_t fn) {
    // The scope stack is swapped out, so a body never sees the script's parameters or top-level
    // variables, and is put back after.
    const SyntaxTree& t = ix_.trees[static_cast<size_t>(file_)];
    const Node& n = t.at(fn);
    std::vector<NameMap> saved;
    saved.swap(scopes_);
    scopes_.emplace_back();
    // Kids between the name and the body are parameters, numbered from 0.
    for (size_t i = 1; i + 1 < n.kids.size(); ++i) {
      const Node& p = t.at(n.kids[i]);
      const int32_t s = NewSymbol(SymbolKind::kParam, p.text, static_cast<int32_t>(i - 1));
      scopes_.back().emplace(p.text, s);
      Define(s, p, n.kids[i]);
    }
    if (n.kids.size() >= 2) Stmt(n.kids.back());
    scopes_.swap(saved);
  }

  // Innermost scope first, then the file's visible declarations; -1 when none matches.
  int32_t Lookup(const std::string& name) const {
    for (size_t i = scopes_.size(); i-- > 0;)
      if (auto it = scopes_[i].find(name); it != scopes_[i].end()) return it->second;
    const NameMap& vis = visible_[static_cast<size_t>(file_)];
    if (auto it = vis.find(name); it != vis.end()) return it->second;
    return -1;
  }

  // A name used as a variable (or a constant, where a value is read).
  int32_t Variable(const std::string& name) {
    const int32_t s = Lookup(name);
    if (s >= 0) return s;
    // A declared name hides an engine variable of the same name.
    if (const EngineVarInfo* v = EngineVarByName(name)) return Builtin("engine:" + name, SymbolKind::kEngineVar, name, v->number);
    return -1;
  }

  // operator[] replaces, so declaring a name again in one scope binds later uses to the new
  // symbol.
  void DeclareLocal(int32_t d) {
    const Node& dn = ix_.trees[static_cast<size_t>(file_)].at(d);
    const int32_t s = NewSymbol(SymbolKind::kLocal, dn.text, 0);
    scopes_.back()[dn.text] = s;
    Define(s, dn, d);
  }

  void Stmt(int32_t i) {
    const SyntaxTree& t = ix_.trees[static_cast<size_t>(file_)];
    const Node& n = t.at(i);
    switch (n.kind) {
      case NodeKind::kBlock:
        scopes_.emplace_back();
        for (int32_t k : n.kids) Stmt(k);
        scopes_.pop_back();
        break;
      case NodeKind::kVar:
        for (int32_t d : n.kids) {
          // The initializer is walked before the name is declared, so `var x = x` reads the outer
          // x.
          for (int32_t v : t.at(d).kids) Expr(v);
          DeclareLocal(d);
        }
        break;
      case NodeKind::kFor: {
        scopes_.emplace_back();
        for (size_t k = 0; k < n.kids.size(); ++k) {
          const Node& kid = t.at(n.kids[k]);
          // A loop name that already means a writable variable is written; an unknown name,
          // constant, text or function gets a new local in the loop's scope.
          if (k == 0 && kid.kind == NodeKind::kDeclName) {
            const int32_t s = Variable(kid.text);
            const Symbol* sym = s >= 0 ? &ix_.symbols[static_cast<size_t>(s)] : nullptr;
            if (sym && sym->kind != SymbolKind::kConst && sym->kind != SymbolKind::kText &&
                sym->kind != SymbolKind::kFunction)
              Use(s, kid, n.kids[k], Role::kWrite, kid.text);
            else
              DeclareLocal(n.kids[k]);
          } else if (kid.kind == NodeKind::kBlock) {
            Stmt(n.kids[k]);
          } else {
            Expr(n.kids[k]);
          }
        }
        scopes_.pop_back();
        break;
      }
      case NodeKind::kAssign: {
        if (n.kids.empty()) break;
        const Node& target = t.at(n.kids[0]);
        // Variable may give -1; the use is recorded anyway, so unknown names still appear as
        // occurrences. The target's kids are its index expressions.
        Use(Variable(target.text), target, n.kids[0], Role::kWrite, target.text);
        for (int32_t k : target.kids) Expr(k);
        for (size_t k = 1; k < n.kids.size(); ++k) Expr(n.kids[k]);
        break;
      }
      case NodeKind::kDim: {
        for (size_t k = 0; k < n.kids.size(); ++k) {
          const Node& kid = t.at(n.kids[k]);
          // The first kid is the array written; the rest are sizes.
          if (k == 0) Use(Variable(kid.text), kid, n.kids[k], Role::kWrite, kid.text);
          else Expr(n.kids[k]);
        }
        break;
      }
      case NodeKind::kError: break;
      default:
        // Statements of blocks and expressions: the blocks in scopes of their own.
        for (int32_t k : n.kids) {
          const NodeKind kind = t.at(k).kind;
          // Expressions are walked flat; anything else goes back through Stmt.
          if (IsExpression(kind)) Expr(k);
          else Stmt(k);
        }
        break;
    }
  }

  // The names of an expression, without recursion.
  void Expr(int32_t top) {
    // Pre-order with an explicit stack; kids are pushed reversed so they are visited left to
    // right.
    const SyntaxTree& t = ix_.trees[static_cast<size_t>(file_)];
    std::vector<int32_t> stack{top};
    while (!stack.empty()) {
      const int32_t i = stack.back();
      stack.pop_back();
      const Node& n = t.at(i);
      for (auto k = n.kids.rbegin(); k != n.kids.rend(); ++k) stack.push_back(*k);
      switch (n.kind) {
        case NodeKind::kName:
        // An index node uses its own text as the variable's name; its subscripts are already on
        // the stack.
        case NodeKind::kIndex: Use(Variable(n.text), n, i, Role::kRead, n.text); break;
        case NodeKind::kMember: Use(Named(n.text, n.member), n, i, Role::kRead, n.text + "." + n.member); break;
        case NodeKind::kCall: {
          const std::string name = n.member.empty() ? n.text : n.text + "." + n.member;
          Use(Callee(n), n, i, Role::kCall, name);
          break;
        }
        default: break;
      }
    }
  }

  // `room.hall`, `key.escape`.
  int32_t Named(const std::string& set, const std::string& member) {
    // Each name found is one builtin symbol, found again by key on later uses.
    const std::string dotted = set + "." + member;
    if (auto it = game_.names.find(dotted); it != game_.names.end())
      return Builtin("named:" + dotted, SymbolKind::kNamed, dotted, it->second);
    for (const ScriptConstantInfo& c : kScriptConstants)
      if (set == c.set && member == c.name) return Builtin("constant:" + dotted, SymbolKind::kScriptConst, dotted, c.value);
    return -1;
  }

  // A function, an instruction, or an instruction's form.
  int32_t Callee(const Node& n) {
    // op may be null; a plain call can still be a function.
    const OpcodeInfo* op = OpcodeByName(Mnemonic(n.text));
    if (!n.member.empty()) {
      if (!op || !op->subs) return -1;
      int form = -1;
      // A form given by digits is read by strtol, so "3x" picks form 3; values outside 0 to 255
      // fail. Otherwise the member must match a form's Quill name.
      if (!n.member.empty() && n.member[0] >= '0' && n.member[0] <= '9') {
        const long v = std::strtol(n.member.c_str(), nullptr, 10);
        if (v >= 0 && v <= 255) form = static_cast<int>(v);
      } else {
        for (uint8_t i = 0; i < op->subCount; ++i)
          if (QuillName(op->subs[i].name) == n.member) form = op->subs[i].value;
      }
      if (form < 0) return -1;
      const std::string name = n.text + "." + n.member;
      // One symbol per dotted name; its form is set again on each use, to the same value.
      const int32_t s = Builtin("op:" + name, SymbolKind::kInstruction, name, op->number);
      ix_.symbols[static_cast<size_t>(s)].form = form;
      return s;
    }
    // A function in scope wins over an instruction of the same name; any other name in scope falls
    // through to the instruction.
    const int32_t s = Lookup(n.text);
    if (s >= 0 && ix_.symbols[static_cast<size_t>(s)].kind == SymbolKind::kFunction) return s;
    if (op) return Builtin("op:" + n.text, SymbolKind::kInstruction, n.text, op->number);
    return -1;
  }

  void Finish() {
    // Stable, so occurrences with equal ranges keep the order they were added.
    std::stable_sort(ix_.occurrences.begin(), ix_.occurrences.end(), [](const Occurrence& a, const Occurrence& b) {
      return std::tie(a.range.file, a.range.offset, a.range.end) < std::tie(b.range.file, b.range.offset, b.range.end);
    });
    for (size_t i = 0; i < ix_.occurrences.size(); ++i) {
      const Occurrence& o = ix_.occurrences[i];
      // Definitions hold positions in the sorted vector, so this must follow the sort.
      if (o.role == Role::kDefinition && o.symbol >= 0) ix_.symbols[static_cast<size_t>(o.symbol)].definitions.push_back(i);
    }
  }

  GameIndex& ix_;
  const QuillGame& game_;
  // PathKey of each file to its index.
  std::map<std::string, int> byPath_;
  // Whether each file was given as a script; imported files are not.
  std::vector<bool> scripts_;
  // Each file's direct imports, in the order found.
  std::vector<std::vector<int>> imports_;
  // A file's own top-level names, and those plus what it imports.
  std::vector<NameMap> fileScope_, visible_;
  // Builtins by prefixed key, and global symbols by name.
  std::map<std::string, int32_t> builtins_, globalSyms_;
  // Room variable symbols by room and name.
  std::map<std::pair<int32_t, std::string>, int32_t> roomVarSyms_;
  std::vector<std::tuple<int, int32_t, int32_t>> consts_;  // file, node, symbol
  // The stack of local scopes of the code being walked.
  std::vector<NameMap> scopes_;
  int file_ = 0;
};

}  // namespace

// Indexed by the enumerator's value, so the table must follow SymbolKind's order; values past its
// end give "?".
const char* SymbolKindName(SymbolKind k) {
  static const char* const kNames[] = {"global",          "room variable",   "constant",       "constant",
                                       "function",        "script parameter", "parameter",     "local",
                                       "engine variable", "named thing",     "script constant", "instruction",
                                       "file"};
  const size_t i = static_cast<size_t>(k);
  return i < std::size(kNames) ? kNames[i] : "?";
}

// Linear scan by PathKey; -1 when no file matches.
int GameIndex::FileIndex(const std::filesystem::path& path) const {
  const std::string key = PathKey(path);
  for (size_t f = 0; f < trees.size(); ++f)
    if (PathKey(trees[f].src.path) == key) return static_cast<int>(f);
  return -1;
}

// The narrowest occurrence holding the position wins: of ranges 10 to 20 and 12 to 15, the second.
// On a tie the first in sorted order stays.
GameIndex::Found GameIndex::At(int file, int line, int col) const {
  Found found;
  if (file < 0 || static_cast<size_t>(file) >= trees.size()) return found;
  found.node = trees[static_cast<size_t>(file)].NodeAt(line, col);
  for (const Occurrence& o : occurrences) {
    if (o.range.file != file || !o.range.Contains(line, col)) continue;
    if (!found.occurrence || o.range.end - o.range.offset < found.occurrence->range.end - found.occurrence->range.offset)
      found.occurrence = &o;
  }
  // No symbol when the occurrence has none.
  if (found.occurrence && found.occurrence->symbol >= 0)
    found.symbol = &symbols[static_cast<size_t>(found.occurrence->symbol)];
  return found;
}

GameIndex::Found GameIndex::At(const std::filesystem::path& path, int line, int col) const {
  return At(FileIndex(path), line, col);
}

// The first in sorted order, that is the lowest file index, then the earliest offset.
const Occurrence* GameIndex::Definition(const Symbol& s) const {
  return s.definitions.empty() ? nullptr : &occurrences[s.definitions.front()];
}

// Linear scan in sorted order; definitions are included.
std::vector<const Occurrence*> GameIndex::References(int32_t symbol) const {
  std::vector<const Occurrence*> out;
  if (symbol < 0) return out;
  for (const Occurrence& o : occurrences)
    if (o.symbol == symbol) out.push_back(&o);
  return out;
}

GameIndex ResolveQuillGame(const std::vector<QuillSource>& files, const QuillGame& game) {
  GameIndex index;
  Resolver r(index, game);
  r.Run(files);
  return index;
}

// Works apart from the Resolver: each root and its imports are parsed fresh, and files are told
// apart by weakly_canonical path. seen is per root, so a file imported by two roots is listed
// twice. Read errors are not caught here.
std::vector<VarDecl> DeclaredVars(const std::vector<std::filesystem::path>& files, bool globals) {
  const NodeKind kind = globals ? NodeKind::kGlobal : NodeKind::kRoomVar;
  std::vector<VarDecl> out;
  for (const std::filesystem::path& root : files) {
    // The file, then what it imports, each once (by the file it leads to).
    std::vector<SyntaxTree> trees;
    std::set<std::string> seen;
    auto read = [&](const std::filesystem::path& p) {
      const Bytes b = ReadWholeFile(p);
      std::error_code ec;
      const std::filesystem::path canon = std::filesystem::weakly_canonical(p, ec);
      // Falls back to the path as given when canonicalising fails.
      seen.insert((ec ? p : canon).generic_string());
      trees.push_back(ParseQuill(std::string(b.begin(), b.end()), p, 0));
    };
    read(root);
    for (size_t k = 0; k < trees.size(); ++k) {
      const std::filesystem::path dir = trees[k].src.path.parent_path();
      std::vector<std::filesystem::path> imports;
      for (int32_t i : trees[k].root().kids) {
        const Node& n = trees[k].at(i);
        if (n.kind == NodeKind::kImport && !n.kids.empty()) {
          const std::string& rel = trees[k].at(n.kids[0]).text;
          // Same rules as ImportOf, but bad or missing imports are skipped silently.
          if (rel.empty() || std::filesystem::path(rel).is_absolute()) continue;
          const std::filesystem::path p = dir / rel;
          std::error_code ec;
          if (!std::filesystem::is_regular_file(p, ec)) continue;  // the compile says so
          const std::filesystem::path canon = std::filesystem::weakly_canonical(p, ec);
          // seen is checked again before reading, since two imports in one file may lead to the
          // same file.
          if (!seen.count((ec ? p : canon).generic_string())) imports.push_back(p);
        } else if (n.kind == kind) {
          for (int32_t d : n.kids) {
            const Node& dn = trees[k].at(d);
            std::optional<int32_t> pin;
            if (dn.hasPin && dn.number >= 0 && dn.number <= INT32_MAX) pin = static_cast<int32_t>(dn.number);
            out.push_back(VarDecl{dn.text, pin,
                                  trees[k].src.name + ":" + std::to_string(dn.name.line) + ":" + std::to_string(dn.name.col)});
          }
        }
      }
      // Read after the loop over this tree's nodes: a tree added may move it.
      for (const std::filesystem::path& p : imports) {
        std::error_code ec;
        const std::filesystem::path canon = std::filesystem::weakly_canonical(p, ec);
        if (!seen.count((ec ? p : canon).generic_string())) read(p);
      }
    }
  }
  return out;
}

// Pins are taken first, then each unpinned name gets the lowest free number from first up. With
// first 0, numbers {a: 0}, then b pinned at 2, c and d unpinned, c gets 1 and d gets 3.
void NumberVarDecls(const std::vector<VarDecl>& decls, std::map<std::string, int32_t>& numbers, int32_t first,
                    int32_t end, char prefix, const char* kind) {
  std::map<int32_t, std::string> byNumber;
  for (const auto& [name, number] : numbers) byNumber[number] = name;
  // Where each name and number was pinned, for the message of a clash.
  std::map<std::string, const VarDecl*> pinnedName;
  std::map<int32_t, const VarDecl*> pinnedNumber;
  const std::string var(1, prefix);
  for (const VarDecl& d : decls) {
    if (!d.pin) continue;
    auto it = numbers.find(d.name);
    // A name already numbered, by the game or an earlier pin, at a different number.
    if (it != numbers.end() && it->second != *d.pin) {
      auto earlier = pinnedName.find(d.name);
      throw PackError(d.where + ": " + kind + " '" + d.name + "' is pinned at " + var + std::to_string(*d.pin) +
                      " here and at " + var + std::to_string(it->second) +
                      (earlier != pinnedName.end() ? " at " + earlier->second->where : " elsewhere"));
    }
    auto other = byNumber.find(*d.pin);
    // Two names pinned at one number.
    if (other != byNumber.end() && other->second != d.name) {
      auto earlier = pinnedNumber.find(*d.pin);
      throw PackError(d.where + ": " + var + std::to_string(*d.pin) + " is pinned for '" + d.name + "' here and for '" +
                      other->second + "'" +
                      (earlier != pinnedNumber.end() ? " at " + earlier->second->where : " elsewhere"));
    }
    numbers[d.name] = *d.pin;
    byNumber[*d.pin] = d.name;
    // emplace keeps the first place a name or number was pinned, for later messages.
    pinnedName.emplace(d.name, &d);
    pinnedNumber.emplace(*d.pin, &d);
  }
  int32_t next = first;
  for (const VarDecl& d : decls) {
    if (numbers.count(d.name)) continue;
    while (byNumber.count(next)) ++next;
    // Numbers given before the throw stay in `numbers`.
    if (next >= end)
      throw PackError(d.where + ": out of " + kind + "s (" + var + std::to_string(first) + " to " + var +
                      std::to_string(end - 1) + ")");
    numbers[d.name] = next;
    byNumber[next] = d.name;
  }
}

}  // namespace qm::quill
