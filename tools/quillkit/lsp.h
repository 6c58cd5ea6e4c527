// quillkit lsp: a language server for Quill over standard input and output.
// An editor sends the game's sources as the author types; the server answers
// with the compiler's errors and warnings for the whole game, what a name
// means (hover), where it is declared and used, the names that fit where the
// author types, a rename of a name the game declares, and the symbols of a
// file. It reads Quill only through the language's front end (the parser and
// the resolver of the packer) and the game through its manifest.
//
// Messages are JSON, each after a header "Content-Length: N" and an empty
// line. Whatever the editor sends is outside data: a request that cannot be
// answered gets an error response, framing that cannot be read ends the
// session with the reason on stderr.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qm {

struct QuillProject;
namespace quill {
struct GameIndex;
}

// One file's compile as the diagnostics last found it: the texts it read and
// what it said. It holds while none of those texts has changed.
struct LspCheck {
  std::string text;
  int32_t room = 0;
  std::vector<std::pair<std::string, std::optional<std::string>>> imports;  // each file imported, its text then
  std::vector<std::pair<std::string, bool>> messages;                        // each message; true: a warning
};

// One session: the game the editor works on and the sources it holds open.
struct LspSession {
  LspSession();
  ~LspSession();
  std::function<void(const std::string&)> send;  // one message's JSON, framed by the caller
  std::filesystem::path gameDir;                 // the folder of game.toml; found from the editor's root or files
  std::unique_ptr<QuillProject> project;          // read from the manifest when first needed, again when it is saved
  std::string projectError;                       // why the manifest could not be read
  std::map<std::string, std::string> open;        // the editor's texts by path (lexically normal)
  std::set<std::string> published;                // the files given diagnostics last time
  std::map<std::string, LspCheck> checked;         // each script file's last compile, by path
  std::shared_ptr<const quill::GameIndex> index;   // the game's names resolved, until a text changes
  bool shutdown = false;                          // shutdown came: only exit is answered
  bool exited = false;
  bool readFiles = true;  // false (the fuzz target): nothing is read from the disk
};

// Answers one message (the JSON between the headers) through `s.send`.
void HandleLspMessage(LspSession& s, const std::string& body);

// The server on standard input and output; returns the program's status
// (0 after shutdown and exit, 1 when the editor went away without them).
int RunLanguageServer(const std::optional<std::filesystem::path>& gameDir);

}  // namespace qm
