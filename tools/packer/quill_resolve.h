// The names of a whole Quill game: every definition and every use of a name
// in every file, each with its place and kind, for the tools that answer an
// editor (go to definition, find references, rename, hover) and for the
// compiler. The files are parsed one by one (quill_parser.h) and resolved
// together: the manifest's names (`room.hall`), the engine's variables, the
// script constants (`key.escape`), the instructions and their forms, the
// globals numbered game-wide (pinned ones first, the others from
// kFirstQuillGlobal in the order the files declare them), the room
// variables of each room, constants, functions, imports, the scripts'
// parameters and locals, and the functions' parameters.
//
//   quill::GameIndex index = quill::ResolveQuillGame({{"scripts/boot.quill"}, {"rooms/hall/entry.quill", 1}}, game);
//   quill::GameIndex::Found f = index.At("scripts/boot.quill", 12, 5);
//   if (f.symbol) ... f.symbol->kind, index.Definition(*f.symbol), index.References(f.occurrence->symbol)
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packer/quill_syntax.h"

namespace qm {
struct QuillGame;
}

namespace qm::quill {

enum class SymbolKind : uint8_t {
  kGlobal,        // value: its number
  kRoomVar,       // value: its number; room: its room
  kConst,         // value: its value (when `known`)
  kText,          // a constant that is a string: text
  kFunction,      // value: its count of parameters
  kScriptParam,   // value: its local place
  kParam,         // a function's parameter
  kLocal,         // a `var`, or a loop's new counter
  kEngineVar,     // value: its number
  kNamed,         // a manifest's name (`room.hall`): value
  kScriptConst,   // `key.escape`: value
  kInstruction,   // value: its opcode; a form's `name` is `print_line.at`, form: its value
  kFile,          // an imported file
};

const char* SymbolKindName(SymbolKind k);

enum class Role : uint8_t { kDefinition, kRead, kWrite, kCall, kImport };

struct Occurrence {
  Range range;          // of the name (range.file: the file's index)
  int32_t symbol = -1;  // -1: a name that means nothing here
  Role role = Role::kRead;
  int32_t node = -1;  // the node in its file's tree
  std::string name;   // as written (`object.lamp` whole)
};

struct Symbol {
  SymbolKind kind = SymbolKind::kLocal;
  std::string name;
  int32_t value = 0;
  bool known = true;  // the value is known (a constant whose value could not be worked out is not)
  int32_t room = 0;
  int32_t form = -1;
  std::string text;  // of a kText
  int file = -1;     // kFile: the file's index
  std::vector<size_t> definitions;  // indices into occurrences: where it is declared (a global may be in several files)
};

// A file of the game: a script's source (`room`: the room of room code, 0
// for a global script) or a file only imported (`script` false). Without
// `text`, the file is read from `path`.
struct QuillSource {
  std::filesystem::path path;
  int32_t room = 0;
  std::optional<std::string> text;
  bool script = true;
};

struct GameIndex {
  std::vector<SyntaxTree> trees;  // each file's, by index; imports read are added after those given
  std::vector<int32_t> rooms;     // each file's room
  std::vector<std::vector<int>> imports;  // the files each file imports (directly), by index
  std::vector<Symbol> symbols;
  std::vector<Occurrence> occurrences;  // by file, then place
  std::map<std::string, int32_t> globals;                   // the game's globals as numbered
  std::map<int32_t, std::map<std::string, int32_t>> roomVars;  // each room's
  std::vector<std::string> errors;  // numbering clashes, imports that lead nowhere: "file:line:col: message"

  // The index of a file given or imported (by its path, made lexically normal), -1 for none.
  int FileIndex(const std::filesystem::path& path) const;

  struct Found {
    const Occurrence* occurrence = nullptr;  // the name at the place, if one is there
    const Symbol* symbol = nullptr;          // what it means, if anything
    int32_t node = -1;                       // the innermost node at the place
  };
  // What is at line:col (from 1, columns in characters) of a file.
  Found At(int file, int line, int col) const;
  Found At(const std::filesystem::path& path, int line, int col) const;
  // Where a symbol is declared first (null for the engine's and the manifest's names).
  const Occurrence* Definition(const Symbol& s) const;
  // Every occurrence of a symbol, its definitions included, in file and source order.
  std::vector<const Occurrence*> References(int32_t symbol) const;
};

GameIndex ResolveQuillGame(const std::vector<QuillSource>& files, const QuillGame& game);

// A declaration of a global or a room variable, as the numbering reads it.
struct VarDecl {
  std::string name;
  std::optional<int32_t> pin;
  std::string where;  // file:line:col
};

// The `global` (or, `globals` false, `room_var`) declarations of each file
// and of what it imports (each imported file once a file, after the file),
// in the order they stand. An import that leads nowhere is passed over (the
// compile says so); a file given that cannot be read throws PackError.
std::vector<VarDecl> DeclaredVars(const std::vector<std::filesystem::path>& files, bool globals);

// Numbers declarations for one space of variables: pinned ones first, then
// the others from `first` on in the order given, skipping numbers taken.
// `numbers` may hold numbers given before (by name). Throws PackError for a
// name pinned at two numbers, two names pinned at one, or too many.
void NumberVarDecls(const std::vector<VarDecl>& decls, std::map<std::string, int32_t>& numbers, int32_t first,
                    int32_t end, char prefix, const char* kind);

}  // namespace qm::quill
