/*
 * Serves the language server protocol for Quill games over standard input and output.
 * RunLanguageServer reads framed bodies and hands each to HandleLspMessage, which parses the
 * JSON-RPC message and routes requests to Answer and notifications to Notified. The session holds
 * several pieces of state: the editor's open texts keyed by normalized path, the project loaded
 * from the manifest, a GameIndex built lazily and shared by requests, and the compile results kept
 * per file in `checked`. Each text or manifest change that Notified handles drops the index and
 * republishes diagnostics; files whose text and imports are unchanged are not compiled again.
 * Positions are 0-based in the protocol and 1-based in the front end, and are converted at the
 * edges.
 */
#include "quillkit/lsp.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <string_view>
#include <vector>

#include "core/engine_vars.h"
#include "packer/files.h"
#include "packer/manifest.h"
#include "packer/quill.h"
#include "packer/quill_format.h"
#include "packer/quill_names.h"
#include "packer/quill_parser.h"
#include "packer/quill_resolve.h"
#include "platform/content_frames.h"
#include "script/opcodes.h"
#include "script/script_constants.h"

namespace qm {

LspSession::LspSession() = default;
LspSession::~LspSession() = default;

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The protocol's error codes.
constexpr int kParseError = -32700, kInvalidRequest = -32600, kMethodNotFound = -32601, kInvalidParams = -32602,
              kRequestFailed = -32803;

// A request that cannot be answered: its code and message go back to the editor.
struct LspFault {
  // One of the error codes above. HandleLspMessage sends it with `message` only when the failing
  // message was a request.
  int code;
  std::string message;
};

// --- places: file URIs and positions ---

int HexValue(char c) {
  // Gives -1 for any character that is not a hex digit, and PathOfUri checks for that before it
  // decodes.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "file:///a/b%20c.quill" -> "/a/b c.quill"; anything but a file URI is refused.
std::string PathOfUri(const std::string& uri) {
  constexpr std::string_view kScheme = "file://";
  // The prefix check also refuses a URI shorter than the scheme, because compare then sees fewer
  // characters and reports them unequal.
  if (uri.compare(0, kScheme.size(), kScheme) != 0) throw LspFault{kInvalidParams, "not a file URI: " + uri};
  std::string path;
  for (size_t i = kScheme.size(); i < uri.size(); ++i) {
    // A '%' is decoded only when two hex digits follow it: "%20" gives 2*16+0 = 32, a space. A '%'
    // without them, such as "%zz" or one at the end, is kept as it is.
    if (uri[i] == '%' && i + 2 < uri.size() && HexValue(uri[i + 1]) >= 0 && HexValue(uri[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(uri[i + 1]) * 16 + HexValue(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
    throw LspFault{kInvalidParams, "not a file URI: " + uri};
  // Normalizing makes "/a/./b/../c.quill" into "/a/c.quill", so the keys in `open`, `checked` and
  // the index match however the editor spells the URI.
  return fs::path(path).lexically_normal().generic_string();
}

std::string UriOfPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      // Writes the high nibble and then the low one in uppercase hex: a space, 0x20, becomes
      // "%20".
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// Positions count lines and characters from 0; the front end counts both from 1.
json Position(int line, int col) { return {{"line", std::max(0, line - 1)}, {"character", std::max(0, col - 1)}}; }

// Converts both ends of a front-end range through Position, so both move from 1-based to 0-based
// counting.
json RangeJson(const quill::Range& r) {
  return {{"start", Position(r.line, r.col)}, {"end", Position(r.endLine, r.endCol)}};
}

// Returns a static null for a non-object or a missing key. Callers can therefore chain lookups
// such as Member(Member(params, "context"), ...) without checking, and the reference stays valid
// after the call.
const json& Member(const json& j, const char* key) {
  static const json kNull;
  if (!j.is_object()) return kNull;
  const auto it = j.find(key);
  return it == j.end() ? kNull : *it;
}

std::string Text(const json& j, const char* key) {
  const json& v = Member(j, key);
  // A missing key reads as null here, so it fails the same way as a value of the wrong type.
  if (!v.is_string()) throw LspFault{kInvalidParams, std::string("'") + key + "' must be a text"};
  return v.get<std::string>();
}

int Int(const json& j, const char* key) {
  const json& v = Member(j, key);
  // Accepts only integers from 0 to 10,000,000. This keeps the +1 in PlaceOf, and the later column
  // arithmetic, well inside int.
  if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 10000000)
    throw LspFault{kInvalidParams, std::string("'") + key + "' must be a number from 0"};
  return static_cast<int>(v.get<int64_t>());
}

// The document and the place a request is about, in the front end's counting.
struct Place {
  // A normalized path, as PathOfUri returns it.
  std::string path;
  int line = 1, col = 1;
};

Place PlaceOf(const json& params) {
  const json& pos = Member(params, "position");
  return Place{PathOfUri(Text(Member(params, "textDocument"), "uri")), Int(pos, "line") + 1, Int(pos, "character") + 1};
}

// --- the game ---

// The folder holding game.toml at or above `from`, empty when none.
fs::path GameFolderOf(fs::path from) {
  // The error_code overload keeps a permission error from throwing, so such a folder just counts
  // as holding no manifest. The walk is capped at 64 levels.
  std::error_code ec;
  for (int up = 0; up < 64 && !from.empty(); ++up) {
    if (fs::is_regular_file(from / kManifestName, ec)) return from;
    // At the root parent_path() returns the same path, so the walk stops there.
    if (from == from.parent_path()) break;
    from = from.parent_path();
  }
  return {};
}

// The game's manifest read again: its names, globals and Quill files.
void LoadProject(LspSession& s) {
  // Everything derived from the old manifest is cleared first, so a failed load leaves no stale
  // project, index or compile results behind.
  s.project.reset();
  s.projectError.clear();
  s.checked.clear();  // compiled against the manifest as it was
  s.index.reset();
  // With no game folder, or with disk reads turned off, the project stays null and Sources then
  // lists only the files the editor holds.
  if (s.gameDir.empty() || !s.readFiles) return;
  try {
    s.project = std::make_unique<QuillProject>(LoadQuillProject(s.gameDir));
  } catch (const PackError& e) {
    // The message is kept whole; PublishDiagnostics parses it as "file:line:col: message" and
    // shows it against the manifest.
    s.projectError = e.what();
  }
}

std::string ReadText(const LspSession& s, const std::string& path) {
  // The editor's unsaved text wins over the disk. With reads turned off, a file not open reads as
  // empty; ReadWholeFile may throw PackError, which callers catch.
  if (const auto it = s.open.find(path); it != s.open.end()) return it->second;
  if (!s.readFiles) return {};
  const Bytes b = ReadWholeFile(path);
  return std::string(b.begin(), b.end());
}

// The game's files as the resolver takes them: the editor's text where it holds one.
std::vector<quill::QuillSource> Sources(const LspSession& s) {
  std::vector<quill::QuillSource> files;
  if (s.project)
    for (const QuillProjectFile& f : s.project->files) {
      // The files the manifest names are marked as scripts and carry no text, which means "read
      // from disk", unless the editor holds them.
      quill::QuillSource q{f.path, f.room, std::nullopt, true};
      if (const auto it = s.open.find(f.path.generic_string()); it != s.open.end()) q.text = it->second;
      files.push_back(std::move(q));
    }
  // A file the editor holds that the manifest does not name is read alone.
  for (const auto& held : s.open) {
    const std::string& path = held.first;
    if (fs::path(path).extension() != ".quill") continue;
    const bool named = std::any_of(files.begin(), files.end(), [&](const quill::QuillSource& q) {
      return q.path.generic_string() == path;
    });
    // An open .quill file that the manifest does not name gets room 0 and is not marked a script.
    // The resolver still sees its names, but PublishDiagnostics does not compile it.
    if (!named) files.push_back(quill::QuillSource{path, 0, held.second, false});
  }
  return files;
}

// The game's names resolved, once for every request until a text changes.
const quill::GameIndex& Index(LspSession& s) {
  // Built on the first request after a change; Notified resets `index` after each text or manifest
  // change. When no project is loaded, default game settings are used.
  if (!s.index)
    s.index = std::make_shared<const quill::GameIndex>(
        quill::ResolveQuillGame(Sources(s), s.project ? s.project->game : QuillGame{}));
  return *s.index;
}

// --- diagnostics ---

struct Problem {
  // 1-based, in the front end's counting; `message` has the file and position prefix removed.
  int line = 1, col = 1;
  std::string message;
  bool warning = false;
};

// The end of what a problem points at: the name or number that starts at its
// column, else the one character.
int EndColumn(const std::string& lineText, int col) {
  // Turns the character column into a byte offset by stepping over UTF-8 sequences by their lead
  // byte. Then it extends over ASCII letters, digits and '_'. For "let x1 = 3" at col 5, the walk
  // ends at byte 4 and the name "x1" gives end 7. At a space it gives 6, which covers one
  // character.
  size_t at = 0;
  int c = 1;
  while (c < col && at < lineText.size()) {
    const unsigned char ch = static_cast<unsigned char>(lineText[at]);
    at += ch < 0x80 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : 4;
    ++c;
  }
  int end = c;
  while (at < lineText.size() && (std::isalnum(static_cast<unsigned char>(lineText[at])) || lineText[at] == '_')) {
    ++at;
    ++end;
  }
  return end == c ? c + 1 : end;
}

// Gives an empty string when the text has fewer lines than asked. It strips a trailing '\r' so
// CRLF files measure the same as LF files.
std::string LineOf(const std::string& text, int line) {
  size_t at = 0;
  for (int l = 1; l < line; ++l) {
    at = text.find('\n', at);
    if (at == std::string::npos) return {};
    ++at;
  }
  const size_t end = text.find('\n', at);
  std::string s = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// "file:line:col: message" (the first line of each of the compiler's messages).
void TakeMessage(const std::string& text, bool warning, const fs::path& dir,
                 std::map<std::string, std::vector<Problem>>& out) {
  // Group 1 is greedy, so the path is everything up to the last ":digits:digits: " that lets the
  // whole line match.
  static const std::regex kLine(R"(^(.*):([0-9]+):([0-9]+): (.*)$)");
  // Only the first line of a message is matched; any lines after it are not shown.
  const std::string first = text.substr(0, text.find('\n'));
  std::smatch m;
  if (!std::regex_match(first, m, kLine)) return;
  fs::path file = m[1].str();
  // Relative paths in compiler messages are taken against the game folder.
  if (file.is_relative()) file = dir / file;
  std::string message = m[4].str();
  // A "warning: " prefix marks the problem as a warning even when it came from an error list, and
  // the prefix is dropped from the text.
  if (message.rfind("warning: ", 0) == 0) {
    message.erase(0, 9);
    warning = true;
  }
  // At most 9 digits go into stol, so it cannot overflow, and the value is capped at 2^30;
  // "1234567890123" reads as 123456789.
  const int line = static_cast<int>(std::min<long>(std::stol(m[2].str().substr(0, 9)), 1 << 30));
  const int col = static_cast<int>(std::min<long>(std::stol(m[3].str().substr(0, 9)), 1 << 30));
  // Keyed by the normalized path, matching the keys of `open` and `published`.
  std::vector<Problem>& list = out[file.lexically_normal().generic_string()];
  const bool seen = std::any_of(list.begin(), list.end(), [&](const Problem& p) {
    return p.line == line && p.col == col && p.message == message;
  });
  // Drops an identical problem that a second compile reports, for example one in a file that two
  // scripts import.
  if (!seen) list.push_back(Problem{line, col, message, warning});
}

// Collects problems from the manifest error and from compiling each script file, then sends one
// publishDiagnostics per file. Files that had problems last pass and have none now get an empty
// list, which clears them in the editor.
void PublishDiagnostics(LspSession& s) {
  std::map<std::string, std::vector<Problem>> found;
  if (!s.projectError.empty()) TakeMessage(s.projectError, false, s.gameDir, found);
  if (s.readFiles) {
    // The texts as they are now, each file read from the disk once a pass.
    std::map<std::string, std::optional<std::string>> onDisk;
    // Open texts bypass the cache. A disk file is read at most once per pass, and an unreadable
    // one yields nullopt, both here and in the import checks.
    auto textNow = [&](const std::string& path) -> std::optional<std::string> {
      if (const auto it = s.open.find(path); it != s.open.end()) return it->second;
      auto [it, added] = onDisk.try_emplace(path);
      if (added) try {
          it->second = ReadText(s, path);
        } catch (const PackError&) {
        }
      return it->second;
    };
    QuillGame game = s.project ? s.project->game : QuillGame{};
    // Set only when a manifest loaded, so the compiler can tell a whole game from lone files.
    game.wholeGame = s.project != nullptr;
    std::set<std::string> scripts;
    for (const quill::QuillSource& f : Sources(s)) {
      // Only the files the manifest names are compiled; the unnamed files Sources adds are
      // skipped.
      if (!f.script) continue;
      const std::string path = f.path.generic_string();
      scripts.insert(path);
      const std::optional<std::string> text = f.text ? f.text : textNow(path);
      // A file whose text and imports are as they were says what it said then.
      auto held = s.checked.find(path);
      // A cached result is reused only when the text and the room are the same and each import the
      // last compile read still has the text it had, or is still unreadable, as recorded.
      if (held != s.checked.end() && text && held->second.text == *text && held->second.room == f.room &&
          std::all_of(held->second.imports.begin(), held->second.imports.end(),
                      [&](const auto& import) { return textNow(import.first) == import.second; })) {
        for (const auto& [message, warning] : held->second.messages) TakeMessage(message, warning, s.gameDir, found);
        continue;
      }
      LspCheck check;
      check.room = f.room;
      // Every file the compile imports comes through here: its text is kept with the result.
      game.heldSource = [&](const fs::path& p) -> std::optional<std::string> {
        const std::string key = p.lexically_normal().generic_string();
        std::optional<std::string> t = textNow(key);
        check.imports.emplace_back(key, t);
        return t;
      };
      try {
        // When the text could not be had, this repeats the read so that its PackError becomes the
        // file's diagnostic.
        if (!text) ReadText(s, path);  // says why the file cannot be read
        check.text = text.value_or("");
        // The compiled unit itself is not kept; only its warnings become messages.
        const QuillUnit unit = CompileQuill(check.text, f.path, game, QuillTarget{f.room});
        for (const std::string& w : unit.warnings) check.messages.emplace_back(w, true);
      } catch (const QuillErrors& e) {
        for (const std::string& each : e.each) check.messages.emplace_back(each, false);
      } catch (const PackError& e) {
        check.messages.emplace_back(e.what(), false);
      }
      for (const auto& [message, warning] : check.messages) TakeMessage(message, warning, s.gameDir, found);
      // An unreadable file is not cached, so it is tried again on the next pass.
      if (text) s.checked[path] = std::move(check);
      else s.checked.erase(path);
    }
    // Files no longer part of the game are forgotten.
    for (auto it = s.checked.begin(); it != s.checked.end();)
      it = scripts.count(it->first) ? std::next(it) : s.checked.erase(it);
  }
  // Every file with problems, and those that had some last time (now none).
  std::set<std::string> now;
  // `now` holds only the files that have problems this pass; it becomes `published` at the end.
  for (const auto& [path, problems] : found) now.insert(path);
  // Adds an empty entry for each file published last time, so it gets an empty list if its
  // problems are gone.
  for (const std::string& path : s.published) found.try_emplace(path);
  for (const auto& [path, problems] : found) {
    json list = json::array();
    std::string text;
    bool read = false;
    for (const Problem& p : problems) {
      // A file's text is read once, and only when it has problems. If reading fails, the text
      // stays empty and EndColumn marks one character at the position.
      if (!read) {
        try {
          text = ReadText(s, path);
        } catch (const PackError&) {
        }
        read = true;
      }
      const int end = EndColumn(LineOf(text, p.line), p.col);
      list.push_back({{"range", {{"start", Position(p.line, p.col)}, {"end", Position(p.line, end)}}},
                      {"severity", p.warning ? 2 : 1},
                      {"source", "quill"},
                      {"message", p.message}});
    }
    // One notification per file, even when its list is empty.
    s.send(json{{"jsonrpc", "2.0"},
                {"method", "textDocument/publishDiagnostics"},
                {"params", {{"uri", UriOfPath(path)}, {"diagnostics", list}}}}
               .dump());
  }
  s.published = std::move(now);
}

// --- what a name means ---

// The comments just above a declaration, without their markers.
std::string CommentAbove(const quill::GameIndex& index, const quill::Occurrence& def) {
  // Gives empty for a definition with no syntax node or with a file outside the index's trees.
  if (def.range.file < 0 || static_cast<size_t>(def.range.file) >= index.trees.size() || def.node < 0) return {};
  const quill::SyntaxTree& tree = index.trees[static_cast<size_t>(def.range.file)];
  int32_t n = def.node;
  // The comments are kept by the statement that declares the name.
  while (n >= 0 && tree.at(n).comments.empty() && tree.at(n).parent > 0) n = tree.at(n).parent;
  if (n < 0) return {};
  std::string out;
  for (size_t c : tree.at(n).comments) {
    // Trailing comments, which follow code on the same line, and indices outside the source's
    // comment list are skipped.
    if (c >= tree.src.comments.size() || tree.src.comments[c].trailing) continue;
    std::string t = tree.src.comments[c].text;
    // Removes "//" and at most one space after it: "// count" gives "count" and "//x" gives "x".
    // Other comment forms are kept as written.
    if (t.rfind("//", 0) == 0) t.erase(0, t.size() > 2 && t[2] == ' ' ? 3 : 2);
    out += (out.empty() ? "" : "\n") + t;
  }
  return out;
}

// A call's signature: its text and where each parameter stands in it.
struct Signature {
  // The text shown to the editor, such as "move(x, y) -> result".
  std::string label;
  std::vector<std::pair<size_t, size_t>> params;  // [start, end) in `label`
  std::string doc;

  // Puts ", " before every parameter but the first and records its [start, end) in the label.
  // Starting from "move(", Param("x") records (5,6) and Param("y") records (8,9).
  void Param(const std::string& name) {
    if (!params.empty()) label += ", ";
    params.emplace_back(label.size(), label.size() + name.size());
    label += name;
  }
};

// `name(inputs, operands) -> result` of an instruction (with `form`, -1 for
// none): the arguments a call gives it, as the instruction table lists them.
Signature InstructionSignature(const OpcodeInfo& op, int form) {
  Signature sig;
  // With no form, or a form SubOpcodeFor does not find, the instruction is shown without a form.
  const SubOpInfo* sub = form >= 0 ? SubOpcodeFor(op, static_cast<uint8_t>(form)) : nullptr;
  sig.label = quill::QuillName(op.name) + (sub ? "." + quill::QuillName(sub->name) : std::string()) + "(";
  // Without its form, an instruction that has forms shows its own inputs only.
  for (const std::string& name : QuillCallArguments(op, sub ? form : -1)) sig.Param(name);
  sig.label += ")";
  const std::string result = sub ? sub->result : op.result;
  if (!result.empty()) sig.label += " -> " + result;
  sig.doc = sub ? sub->meaning : op.meaning;
  // When an instruction with forms is shown without one, its documentation ends with their names,
  // as in "Forms: `a`, `b`".
  if (!sub && op.subCount) {
    sig.doc += std::string(sig.doc.empty() ? "" : "\n\n") + "Forms:";
    for (uint8_t i = 0; i < op.subCount; ++i) sig.doc += std::string(i ? ", " : " ") + "`" + quill::QuillName(op.subs[i].name) + "`";
  }
  return sig;
}

std::string InstructionText(const quill::Symbol& sym) {
  // The symbol's value is read as the opcode byte. An opcode with no name in the table shows only
  // the symbol's name.
  const OpcodeInfo& op = OpcodeFor(static_cast<uint8_t>(sym.value));
  if (!op.name) return sym.name;
  const Signature sig = InstructionSignature(op, sym.form);
  return "```quill\n" + sig.label + "\n```" + (sig.doc.empty() ? "" : "\n\n" + sig.doc);
}

// `fn name(a, b)` of a function the game declares, with the comment above it.
Signature FunctionSignature(const quill::GameIndex& index, const quill::Symbol& sym) {
  // Starts the label as "fn name(". Parameters are filled in only when the definition and its
  // enclosing function node can be found.
  Signature sig;
  sig.label = "fn " + sym.name + "(";
  const quill::Occurrence* def = index.Definition(sym);
  if (def && def->node >= 0 && def->range.file >= 0 && static_cast<size_t>(def->range.file) < index.trees.size()) {
    const quill::SyntaxTree& tree = index.trees[static_cast<size_t>(def->range.file)];
    int32_t fn = def->node;
    while (fn >= 0 && tree.at(fn).kind != quill::NodeKind::kFn) fn = tree.at(fn).parent;
    // Its first declared name is the function's own, the others its parameters.
    if (fn >= 0) {
      bool own = true;
      // Children are in source order: for `fn walk(a, b)` the first kDeclName is "walk" and the
      // rest give the label "fn walk(a, b)".
      for (int32_t k : tree.at(fn).kids) {
        if (tree.at(k).kind != quill::NodeKind::kDeclName) continue;
        if (!own) sig.Param(tree.at(k).text);
        own = false;
      }
    }
    // The comment above the definition is used even when no function node was found.
    sig.doc = CommentAbove(index, *def);
  }
  sig.label += ")";
  return sig;
}

std::string HoverText(const quill::GameIndex& index, const quill::Symbol& sym) {
  const std::string kind = quill::SymbolKindName(sym.kind);
  std::string out;
  // Instructions, engine variables, manifest names and script constants return early with their
  // own text. The other kinds fall through and get the comment above their definition added.
  switch (sym.kind) {
    case quill::SymbolKind::kInstruction:
      return InstructionText(sym);
    case quill::SymbolKind::kGlobal:
      out = "global `" + sym.name + "` (variable " + std::to_string(sym.value) + ")";
      break;
    case quill::SymbolKind::kRoomVar:
      out = "room variable `" + sym.name + "` of room " + std::to_string(sym.room) + " (" + std::to_string(sym.value) +
            ")";
      break;
    case quill::SymbolKind::kConst:
      out = "constant `" + sym.name + "`" + (sym.known ? " = " + std::to_string(sym.value) : "");
      break;
    case quill::SymbolKind::kText:
      out = "constant `" + sym.name + "` = \"" + sym.text + "\"";
      break;
    case quill::SymbolKind::kEngineVar:
      out = "engine variable `" + sym.name + "` (" + std::to_string(sym.value) + ")";
      for (const EngineVarInfo& v : kEngineVars)
        if (v.number == sym.value && *v.meaning) out += "\n\n" + std::string(v.meaning);
      return out;
    case quill::SymbolKind::kNamed:
      return "`" + sym.name + "` = " + std::to_string(sym.value) + ", named in the game's manifest";
    case quill::SymbolKind::kScriptConst:
      out = "`" + sym.name + "` = " + std::to_string(sym.value);
      for (const ScriptConstantInfo& c : kScriptConstants)
        if (sym.name == std::string(c.set) + "." + c.name && *c.meaning) out += "\n\n" + std::string(c.meaning);
      return out;
    case quill::SymbolKind::kFunction:
      out = "```quill\n" + FunctionSignature(index, sym).label + "\n```";
      break;
    default:
      out = kind + " `" + sym.name + "`";
      break;
  }
  if (const quill::Occurrence* def = index.Definition(sym))
    if (const std::string note = CommentAbove(index, *def); !note.empty()) out += "\n\n" + note;
  return out;
}

// Names the author declares in the game's files, which a rename may change.
bool Renamable(const quill::Symbol& sym) {
  // Refuses instructions, engine variables, manifest names and anything without a definition in
  // the game's files, since a rename could not change their source.
  switch (sym.kind) {
    case quill::SymbolKind::kGlobal:
    case quill::SymbolKind::kRoomVar:
    case quill::SymbolKind::kConst:
    case quill::SymbolKind::kText:
    case quill::SymbolKind::kFunction:
    case quill::SymbolKind::kScriptParam:
    case quill::SymbolKind::kParam:
    case quill::SymbolKind::kLocal:
      return !sym.definitions.empty();
    default:
      return false;
  }
}

// 12 is Function, 14 is Constant and 13 is Variable in the protocol's numbering.
int SymbolKindNumber(quill::SymbolKind k) {  // the protocol's SymbolKind
  switch (k) {
    case quill::SymbolKind::kFunction:
      return 12;
    case quill::SymbolKind::kConst:
    case quill::SymbolKind::kText:
      return 14;
    default:
      return 13;  // a variable
  }
}

// 3 is Function, 21 is Constant and 6 is Variable. Completion also uses 2 (Method) for forms and 9
// (Module) for the name sets.
int CompletionKindNumber(quill::SymbolKind k) {  // the protocol's CompletionItemKind
  switch (k) {
    case quill::SymbolKind::kFunction:
    case quill::SymbolKind::kInstruction:
      return 3;
    case quill::SymbolKind::kConst:
    case quill::SymbolKind::kText:
    case quill::SymbolKind::kScriptConst:
    case quill::SymbolKind::kNamed:
      return 21;
    default:
      return 6;
  }
}

// Fills `out` and returns the normalized path. It returns empty and leaves `out` as it was when
// the range names no file the index holds.
std::string Location(const quill::GameIndex& index, const quill::Range& r, json& out) {
  if (r.file < 0 || static_cast<size_t>(r.file) >= index.trees.size()) return {};
  const std::string path = fs::path(index.trees[static_cast<size_t>(r.file)].src.path).lexically_normal().generic_string();
  out = {{"uri", UriOfPath(path)}, {"range", RangeJson(r)}};
  return path;
}

const quill::GameIndex::Found Find(const quill::GameIndex& index, const Place& p) {
  // A file the index does not hold finds nothing.
  const int file = index.FileIndex(p.path);
  if (file < 0) return {};
  quill::GameIndex::Found f = index.At(file, p.line, p.col);
  // A cursor just after a name is on it.
  if (!f.occurrence && p.col > 1) f = index.At(file, p.line, p.col - 1);
  return f;
}

json Completion(const LspSession& s, const quill::GameIndex& index, const Place& p) {
  // The line comes from the editor's text when it is open; otherwise it is read from disk.
  const std::string line = LineOf(ReadText(s, p.path), p.line);
  // The name being typed and the set before its dot: `object.la`.
  size_t at = 0;
  // Turns the cursor's character column into a byte offset, stepping over UTF-8 sequences as
  // EndColumn does.
  for (int c = 1; c < p.col && at < line.size(); ++c) {
    const unsigned char ch = static_cast<unsigned char>(line[at]);
    at += ch < 0x80 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : 4;
  }
  size_t start = std::min(at, line.size());
  while (start > 0 && (std::isalnum(static_cast<unsigned char>(line[start - 1])) || line[start - 1] == '_')) --start;
  std::string set;
  // For "room.ki" with the cursor after "ki", the name starts after the dot and `set` becomes
  // "room".
  if (start > 0 && line[start - 1] == '.') {
    size_t b = start - 1;
    while (b > 0 && (std::isalnum(static_cast<unsigned char>(line[b - 1])) || line[b - 1] == '_')) --b;
    set = line.substr(b, start - 1 - b);
  }
  json items = json::array();
  std::set<std::string> seen;
  // Drops empty labels and any label already offered, so a name found in two sources appears once.
  auto add = [&](const std::string& label, int kind, const std::string& detail) {
    if (label.empty() || !seen.insert(label).second) return;
    items.push_back({{"label", label}, {"kind", kind}, {"detail", detail}});
  };
  // After a dot, the items are the manifest names under that set, the script constants of that set
  // and the forms of an instruction named by it. For example, key "room.kitchen" with prefix
  // "room." offers "kitchen".
  if (!set.empty()) {
    const std::string prefix = set + ".";
    if (s.project)
      for (const auto& [key, number] : s.project->game.names)
        if (key.rfind(prefix, 0) == 0) add(key.substr(prefix.size()), 21, key + " = " + std::to_string(number));
    for (const ScriptConstantInfo& c : kScriptConstants)
      if (set == c.set) add(c.name, 21, prefix + c.name + " = " + std::to_string(c.value));
    if (const OpcodeInfo* op = OpcodeByName(quill::Mnemonic(set)))
      for (uint8_t i = 0; i < op->subCount; ++i) add(quill::QuillName(op->subs[i].name), 2, op->subs[i].meaning);
    return items;
  }
  const int file = index.FileIndex(p.path);
  for (const quill::Symbol& sym : index.symbols) {
    // Dotted names belong to the branch after a dot, and file symbols are never offered.
    if (sym.name.find('.') != std::string::npos || sym.kind == quill::SymbolKind::kFile) continue;
    // Locals and parameters only where they are declared.
    const bool local = sym.kind == quill::SymbolKind::kLocal || sym.kind == quill::SymbolKind::kParam ||
                       sym.kind == quill::SymbolKind::kScriptParam;
    if (local) {
      const quill::Occurrence* def = index.Definition(sym);
      // A local is offered when its definition is in this file, anywhere in it, not only in the
      // scope at the cursor.
      if (!def || def->range.file != file) continue;
    }
    add(sym.name, CompletionKindNumber(sym.kind), quill::SymbolKindName(sym.kind));
  }
  // Tries each of the 256 opcode bytes and offers those the table names.
  for (int n = 0; n < 256; ++n)
    if (const char* name = OpcodeFor(static_cast<uint8_t>(n)).name) add(quill::QuillName(name), 3, "instruction");
  for (const EngineVarInfo& v : kEngineVars) add(v.name, 6, "engine variable");
  // The set names are offered as modules (kind 9).
  for (const char* set : {"room", "object", "script", "costume", "sound", "image", "charset", "music", "key"})
    add(set, 9, "names");
  return items;
}

// The call the cursor stands in: the signature of the instruction or
// function before the innermost '(' not yet closed, with the argument the
// cursor is in. Read from the tokens, so that a call half typed has one too.
json SignatureHelp(const quill::GameIndex& index, const Place& p) {
  // Gives null, which means no help, for a file the index does not hold.
  const int file = index.FileIndex(p.path);
  if (file < 0) return nullptr;
  const std::vector<quill::Tok>& toks = index.trees[static_cast<size_t>(file)].src.toks;
  // A token counts as before the cursor only if it starts strictly before it.
  const auto before = [&](const quill::Tok& t) { return t.line < p.line || (t.line == p.line && t.col < p.col); };
  size_t i = 0;
  while (i < toks.size() && toks[i].kind != quill::TokKind::kEnd && before(toks[i])) ++i;
  int depth = 0, active = 0;
  size_t open = toks.size();
  // A call does not reach past its statement or a block; the walk back is bounded.
  for (size_t walked = 0; i > 0 && walked < 4096 && open == toks.size(); ++walked) {
    const quill::Tok& t = toks[--i];
    // An explicit ';' at depth 0 ends the search. A semicolon marked automatic is passed over, so
    // a call that spans lines is still found.
    if (t.kind == quill::TokKind::kSemi) {
      if (!t.automatic && depth == 0) break;
      continue;
    }
    if (t.kind != quill::TokKind::kPunct) continue;
    // Closers raise the depth so that finished inner calls are skipped. In "f(a, g(b), " the walk
    // passes "(b)", counts two commas at depth 0 and stops at f's '(' with active 2, the third
    // argument.
    if (t.text == ")" || t.text == "]") {
      ++depth;
    } else if (t.text == "(" || t.text == "[") {
      if (depth == 0) {
        // An unclosed '[' at depth 0 means the cursor is inside an index, not a call.
        if (t.text == "[") break;
        open = i;
      } else {
        --depth;
      }
    } else if (t.text == "{" || t.text == "}") {
      break;
    } else if (t.text == "," && depth == 0) {
      ++active;
    }
  }
  // The '(' must follow an identifier; "(a, " alone has no callee.
  if (open == toks.size() || open == 0 || toks[open - 1].kind != quill::TokKind::kIdent) return nullptr;
  const quill::Tok& callee = toks[open - 1];
  std::string set, name = callee.text;
  // For "object.move(", `set` becomes "object" and `name` becomes "move".
  if (open >= 3 && toks[open - 2].kind == quill::TokKind::kPunct && toks[open - 2].text == "." &&
      toks[open - 3].kind == quill::TokKind::kIdent)
    set = toks[open - 3].text;
  Signature sig;
  bool found = false;
  // What the resolver made of the name, else the name looked up: a call
  // still being typed may not have been read as one.
  const quill::GameIndex::Found f = index.At(file, callee.line, callee.col);
  if (f.symbol && f.symbol->kind == quill::SymbolKind::kInstruction && OpcodeFor(static_cast<uint8_t>(f.symbol->value)).name) {
    sig = InstructionSignature(OpcodeFor(static_cast<uint8_t>(f.symbol->value)), f.symbol->form);
    found = true;
  } else if (f.symbol && f.symbol->kind == quill::SymbolKind::kFunction) {
    sig = FunctionSignature(index, *f.symbol);
    found = true;
  } else if (const OpcodeInfo* op = OpcodeByName(quill::Mnemonic(set.empty() ? name : set))) {
    int form = -1;
    for (uint8_t k = 0; k < op->subCount && !set.empty(); ++k)
      if (quill::QuillName(op->subs[k].name) == name) form = op->subs[k].value;
    if (set.empty() || form >= 0) {
      sig = InstructionSignature(*op, form);
      found = true;
    }
  } else if (set.empty()) {
    // The first function symbol with that name is used.
    for (const quill::Symbol& sym : index.symbols)
      if (sym.kind == quill::SymbolKind::kFunction && sym.name == name) {
        sig = FunctionSignature(index, sym);
        found = true;
        break;
      }
  }
  if (!found) return nullptr;
  json params = json::array();
  // Each parameter label is a [start, end) offset pair into the signature's label, not a copy of
  // the text.
  for (const auto& [start, end] : sig.params) params.push_back({{"label", {start, end}}});
  json info = {{"label", sig.label}, {"parameters", params}};
  if (!sig.doc.empty()) info["documentation"] = {{"kind", "markdown"}, {"value", sig.doc}};
  // `active` is the comma count, which can pass the number of parameters when extra arguments are
  // typed.
  return {{"signatures", json::array({info})}, {"activeSignature", 0}, {"activeParameter", active}};
}

// --- requests ---

json Initialize(LspSession& s, const json& params) {
  // A game folder given on the command line is kept. Otherwise the root comes from rootUri, then
  // rootPath, then the first workspace folder, and the walk up looks for the manifest from there.
  if (s.gameDir.empty()) {
    std::string root;
    if (const json& uri = Member(params, "rootUri"); uri.is_string()) root = PathOfUri(uri.get<std::string>());
    else if (const json& path = Member(params, "rootPath"); path.is_string()) root = path.get<std::string>();
    if (const json& folders = Member(params, "workspaceFolders"); root.empty() && folders.is_array() && !folders.empty())
      root = PathOfUri(Text(folders[0], "uri"));
    // The project is not loaded here; Opened loads it on the first didOpen.
    if (!root.empty()) s.gameDir = GameFolderOf(root);
  }
  return {{"capabilities",
           {{"textDocumentSync", {{"openClose", true}, {"change", 1}, {"save", {{"includeText", false}}}}},
            {"hoverProvider", true},
            {"definitionProvider", true},
            {"referencesProvider", true},
            {"documentSymbolProvider", true},
            {"renameProvider", true},
            {"documentFormattingProvider", true},
            {"completionProvider", {{"triggerCharacters", {"."}}}},
            {"signatureHelpProvider", {{"triggerCharacters", {"(", ","}}, {"retriggerCharacters", {")"}}}}}},
          {"serverInfo", {{"name", "quillkit lsp"}}}};
}

void Opened(LspSession& s, const std::string& path) {
  // Once there is a folder and a loaded project, opening more files changes nothing. While loading
  // fails, each open tries again.
  if (!s.gameDir.empty() && s.project) return;
  if (s.gameDir.empty()) s.gameDir = GameFolderOf(fs::path(path).parent_path());
  if (!s.project) LoadProject(s);
}

json Formatting(const LspSession& s, const json& params) {
  const std::string path = PathOfUri(Text(Member(params, "textDocument"), "uri"));
  const std::string text = ReadText(s, path), laid = FormatQuill(text);
  json edits = json::array();
  if (laid != text) {
    int lines = 1;
    for (char c : text) lines += c == '\n';
    // Replaces the whole text from the first line to the start of the line past the last. "a\nb"
    // counts 2 lines, so the end is Position(3, 1), which is {line: 2, character: 0}.
    edits.push_back({{"range", {{"start", Position(1, 1)}, {"end", Position(lines + 1, 1)}}}, {"newText", laid}});
  }
  return edits;
}

json Answer(LspSession& s, const std::string& method, const json& params) {
  if (method == "initialize") return Initialize(s, params);
  if (method == "shutdown") {
    s.shutdown = true;
    return nullptr;
  }
  // These methods need the resolved index; formatting and the rest do not build it.
  static const std::set<std::string> kAboutNames = {
      "textDocument/hover",          "textDocument/definition", "textDocument/references",
      "textDocument/rename",         "textDocument/documentSymbol", "textDocument/completion",
      "textDocument/signatureHelp"};
  if (!kAboutNames.count(method)) {
    if (method == "textDocument/formatting") return Formatting(s, params);
    throw LspFault{kMethodNotFound, "no such method: " + method};
  }
  // Builds the index if needed, then holds its own shared_ptr, so the index outlives any reset of
  // `s.index` while this request is handled.
  const std::shared_ptr<const quill::GameIndex> held = (Index(s), s.index);
  const quill::GameIndex& index = *held;
  if (method == "textDocument/hover") {
    const quill::GameIndex::Found f = Find(index, PlaceOf(params));
    if (!f.symbol) return nullptr;
    json hover = {{"contents", {{"kind", "markdown"}, {"value", HoverText(index, *f.symbol)}}}};
    if (f.occurrence) hover["range"] = RangeJson(f.occurrence->range);
    return hover;
  }
  if (method == "textDocument/definition") {
    const quill::GameIndex::Found f = Find(index, PlaceOf(params));
    if (!f.symbol) return nullptr;
    const quill::Occurrence* def = index.Definition(*f.symbol);
    json loc;
    if (!def || Location(index, def->range, loc).empty()) return nullptr;
    return loc;
  }
  if (method == "textDocument/references") {
    const quill::GameIndex::Found f = Find(index, PlaceOf(params));
    json list = json::array();
    if (!f.occurrence || f.occurrence->symbol < 0) return list;
    // A missing flag reads as null, which is not false, so the declaration is included unless the
    // editor says false.
    const bool withDeclaration = Member(Member(params, "context"), "includeDeclaration") != false;
    for (const quill::Occurrence* o : index.References(f.occurrence->symbol)) {
      if (!withDeclaration && o->role == quill::Role::kDefinition) continue;
      json loc;
      if (!Location(index, o->range, loc).empty()) list.push_back(loc);
    }
    return list;
  }
  if (method == "textDocument/rename") {
    const quill::GameIndex::Found f = Find(index, PlaceOf(params));
    const std::string name = Text(params, "newName");
    // Besides the kind check, the cursor must be on an occurrence, since the references are looked
    // up through it.
    if (!f.symbol || !f.occurrence || !Renamable(*f.symbol))
      throw LspFault{kRequestFailed, "only a name the game's files declare can be renamed here"};
    // A new name must start with a letter or '_' and hold only letters, digits and '_'.
    const bool word = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
                      std::all_of(name.begin(), name.end(), [](char c) {
                        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                      });
    if (!word || quill::IsQuillKeyword(name))
      throw LspFault{kInvalidParams, "'" + name + "' is not a name (letters, digits and '_', not a word of the language)"};
    json changes = json::object();
    for (const quill::Occurrence* o : index.References(f.occurrence->symbol)) {
      json loc;
      const std::string path = Location(index, o->range, loc);
      if (path.empty()) continue;
      // Edits are grouped by document URI, one replacement per occurrence the index lists for the
      // symbol.
      changes[loc["uri"].get<std::string>()].push_back({{"range", loc["range"]}, {"newText", name}});
    }
    return {{"changes", changes}};
  }
  if (method == "textDocument/documentSymbol") {
    const std::string path = PathOfUri(Text(Member(params, "textDocument"), "uri"));
    const int file = index.FileIndex(path);
    json list = json::array();
    if (file < 0) return list;
    // Lists the file's definitions in the order the index holds its occurrences.
    for (const quill::Occurrence& o : index.occurrences) {
      if (o.range.file != file || o.role != quill::Role::kDefinition || o.symbol < 0) continue;
      const quill::Symbol& sym = index.symbols[static_cast<size_t>(o.symbol)];
      json loc;
      Location(index, o.range, loc);
      list.push_back({{"name", sym.name}, {"kind", SymbolKindNumber(sym.kind)}, {"location", loc}});
    }
    return list;
  }
  if (method == "textDocument/completion") return Completion(s, index, PlaceOf(params));
  if (method == "textDocument/signatureHelp") return SignatureHelp(index, PlaceOf(params));
  throw LspFault{kMethodNotFound, "no such method: " + method};
}

void Notified(LspSession& s, const std::string& method, const json& params) {
  if (method == "exit") {
    s.exited = true;
    return;
  }
  if (method == "textDocument/didOpen") {
    const json& doc = Member(params, "textDocument");
    const std::string path = PathOfUri(Text(doc, "uri"));
    // Opened texts are keyed by the normalized path, so later lookups from any spelling of the URI
    // find them.
    s.open[path] = Text(doc, "text");
    Opened(s, path);
  } else if (method == "textDocument/didChange") {
    const std::string path = PathOfUri(Text(Member(params, "textDocument"), "uri"));
    const json& changes = Member(params, "contentChanges");
    if (!changes.is_array() || changes.empty()) throw LspFault{kInvalidParams, "'contentChanges' must be a list"};
    // Whole texts only (the server asked for them): the last one holds.
    s.open[path] = Text(changes.back(), "text");
  } else if (method == "textDocument/didClose") {
    // Once closed, the file is read from disk again.
    s.open.erase(PathOfUri(Text(Member(params, "textDocument"), "uri")));
  } else if (method == "textDocument/didSave") {
    const std::string path = PathOfUri(Text(Member(params, "textDocument"), "uri"));
    // Saving the manifest reloads the project. Saving any other file changes no state here but
    // still reruns diagnostics.
    if (fs::path(path).filename() == kManifestName) LoadProject(s);
  } else {
    return;  // anything else an editor tells (settings, progress) asks nothing
  }
  // Each handled notification except exit drops the index and republishes diagnostics.
  s.index.reset();
  PublishDiagnostics(s);
}

}  // namespace

// Parses one body and sends at most one reply. Notifications never get one, even when they fail.
void HandleLspMessage(LspSession& s, const std::string& body) {
  json message;
  json id = nullptr;
  // The replace error handler puts a replacement character in place of invalid UTF-8 in file text,
  // rather than letting dump throw.
  auto reply = [&](json result) {
    s.send(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}.dump(-1, ' ', false,
                                                                                      json::error_handler_t::replace));
  };
  auto fail = [&](int code, const std::string& why) {
    s.send(json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", why}}}}.dump(
        -1, ' ', false, json::error_handler_t::replace));
  };
  try {
    message = json::parse(body);
  } catch (const json::exception& e) {
    // A body that is not JSON gets an error with a null id, since no id could be read.
    fail(kParseError, std::string("not JSON: ") + e.what());
    return;
  }
  if (!message.is_object() || !Member(message, "method").is_string()) {
    // Replies from the editor, which carry a result or an error and no method, are ignored.
    if (message.is_object() && (Member(message, "result") != nullptr || Member(message, "error") != nullptr)) return;
    fail(kInvalidRequest, "a message must be an object with a 'method'");
    return;
  }
  const std::string method = message["method"].get<std::string>();
  const json& params = Member(message, "params");
  // A message with an "id" key is a request. An id that is not a number or a string is refused
  // with a null id.
  const bool request = message.contains("id");
  if (request) {
    id = message["id"];
    if (!id.is_number_integer() && !id.is_string()) {
      id = nullptr;
      fail(kInvalidRequest, "'id' must be a number or a text");
      return;
    }
  }
  try {
    if (!request) {
      Notified(s, method, params);
    } else if (s.shutdown && method != "exit") {
      fail(kInvalidRequest, "the server is shutting down");
    } else {
      reply(Answer(s, method, params));
    }
  } catch (const LspFault& f) {
    if (request) fail(f.code, f.message);
  } catch (const PackError& e) {
    if (request) fail(kRequestFailed, e.what());
  } catch (const json::exception& e) {
    if (request) fail(kInvalidParams, e.what());
  }
}

int RunLanguageServer(const std::optional<fs::path>& gameDir) {
  LspSession s;
  if (gameDir) {
    // A folder given on the command line is made absolute and loaded at once, and Initialize then
    // keeps it.
    s.gameDir = fs::absolute(*gameDir).lexically_normal();
    LoadProject(s);
  }
  // Each body is framed by FramedMessage and flushed at once, so the editor sees every reply
  // without waiting for the buffer.
  s.send = [](const std::string& body) {
    const std::string framed = FramedMessage(body);
    std::fwrite(framed.data(), 1, framed.size(), stdout);
    std::fflush(stdout);
  };
  std::string buffer;
  char chunk[65536];
  while (!s.exited) {
    // Reads raw bytes from descriptor 0 and retries when interrupted. End of input or a read error
    // ends the server with status 1.
    const ssize_t n = read(0, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;  // the editor went away
    buffer.append(chunk, static_cast<size_t>(n));
    // Handles every complete frame in the buffer before reading more; NeedMore leaves a partial
    // frame in `buffer` for the next read.
    for (;;) {
      std::string body, error;
      const ContentFrame f = TakeContentFrame(buffer, body, error);
      if (f == ContentFrame::NeedMore) break;
      // A malformed frame ends the server, since the stream's framing can no longer be trusted.
      if (f == ContentFrame::Bad) {
        std::fprintf(stderr, "quillkit lsp: %s\n", error.c_str());
        return 1;
      }
      HandleLspMessage(s, body);
      if (s.exited) break;
    }
  }
  // Exits with 0 only when shutdown was requested before exit, and 1 otherwise.
  return s.shutdown ? 0 : 1;
}

}  // namespace qm
