// Quill, the script language of quillkit (docs/language.md): structured
// scripts in `*.quill` files, compiled to the assembly of docs/assembly.md
// and assembled to script code. Every instruction of the opcode map is
// callable by its name; the manifest's names (`room.hall`), the engine's
// variables (`ego`) and the script constants (`key.escape`) are known in
// every script.
//
//   QuillGame game;                       // what the manifest gives every script
//   QuillUnit unit = CompileQuillFile("scripts/boot.quill", game);
//   unit.code, unit.lines, unit.assembly
//
// The compiler reads every file (the script's and those it imports) into
// its syntax tree with the parser, and makes code walking the trees: a
// function's body is compiled from its tree at each of its calls.
//
// The tools that read Quill without compiling it (a formatter, a translation
// extractor, a language server) use the same front end:
//   quill::ParseQuill(text, path)            one file's syntax tree (quill_parser.h)
//   quill::ResolveQuillGame(files, game)     every name of a game (quill_resolve.h)
//   index.At(path, line, col)                what is there: its node, its definition, its kind
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "game/source_lines_state.h"
#include "packer/assembler.h"
#include "packer/block_writer.h"
#include "packer/quill_parser.h"
#include "packer/quill_resolve.h"
#include "packer/voice_files.h"
#include "script/opcodes.h"

namespace qm {

// Globals named in Quill sources get numbers from here on, skipping those
// pinned with `global name at N`.
inline constexpr int32_t kFirstQuillGlobal = 100;

// What the whole game gives a script: named resources, talkie lines and the
// game-wide numbering of globals and of each room's variables.
struct QuillGame {
  // "room.hall" -> 1, "object.lamp" -> 2, ...
  std::map<std::string, int32_t> names;
  const TalkieIndex* talkie = nullptr;
  // Every global by name with its number; filled by NumberQuillGlobals or
  // as sources declare them.
  std::map<std::string, int32_t> globals;
  // Room variables by room, then name.
  std::map<int32_t, std::map<std::string, int32_t>> roomVars;
  // The names are a whole game's (the packer's): a name not among them is an
  // error even in a function no code calls. A file compiled alone knows none.
  bool wholeGame = false;
  // The files compiled that declare `restartable` (by their path, lexically
  // normal, with '/'), each with the script's count of parameters.
  std::map<std::string, int32_t> restartable;
  // The text of an imported file held by an editor and not yet saved, if it
  // holds it (the language server); unset, every file is read from the disk.
  std::function<std::optional<std::string>(const std::filesystem::path&)> heldSource;
  // The numeric constants the files compiled declare (`const keeper = 2`),
  // each with its value; none for a name declared with two values.
  std::map<std::string, std::optional<int32_t>> constants;
  // When set, every file compiled adds the texts it shows (QuillUnit::texts).
  std::vector<struct QuillText>* texts = nullptr;
};

// What kind of code a file is the source of.
struct QuillTarget {
  int32_t room = 0;  // the room of room code (entry, exit, local scripts, verbs); 0 for a global script
};

struct QuillLine {
  uint32_t offset;
  std::string file;
  int line;
};

// A text a player sees or hears, as a compile found it in the code it made:
// where its literal stands (its first byte and one past its last), the
// literal as written (UTF-8, escapes and {codes} unread), the bytes the code
// holds for it, how it is shown, who says it (a talk line's actor as the
// source names it), the comment just above its statement, and the id
// `@id(name)` pins (else empty). `ordinal` is its place among the strings of
// its file, from 1.
enum class QuillTextKind { kTalk, kPrint, kChoice, kName };
struct QuillText {
  std::string file;
  int line = 0, column = 0;
  uint32_t begin = 0, end = 0;
  std::string text;
  std::string bytes;
  QuillTextKind kind = QuillTextKind::kPrint;
  bool message = false;  // read as a message ({wait}, {voice NAME}): the text of talk and print
  std::string speaker;
  std::string comment;
  std::string id;
  int ordinal = 0;
};

// A local place (l0 to l24) as the source names it: the variable or
// parameter `name` of `file` holds it from line `from` to line `to` (the end
// of its block); the map of source lines keeps it so.
using QuillLocal = SourceLocalName;

struct QuillUnit {
  Bytes code;
  std::vector<QuillLine> lines;  // each instruction's source line, in code order
  std::string assembly;           // the assembly the code was made from
  std::vector<std::string> warnings;
  int highestGlobal = -1;
  int highestGlobalLine = 0;
  int restartParams = -1;  // the script's parameters when it declares `restartable`, else -1
  std::vector<QuillText> texts;   // the texts it shows, each once, in the order compiled
  std::vector<QuillLocal> locals;  // the names of its local places, in the order declared
};

// A run reports this many errors at most, and how many more it found.
inline constexpr size_t kMaxQuillErrors = 30;

// The errors of a compile: each "file:line:col: message", the source line
// and a caret under the column; what() is all of them, one after another,
// then "(and N more errors)" when there were more than it holds.
struct QuillErrors : PackError {
  QuillErrors(std::vector<std::string> each, size_t more);
  std::vector<std::string> each;
  size_t more = 0;  // found beyond those in `each`
};

// Compiles `source`, read from `file` (messages and imports are relative to
// it). Throws QuillErrors with every error found (up to kMaxQuillErrors).
QuillUnit CompileQuill(std::string_view source, const std::filesystem::path& file, QuillGame& game,
                       const QuillTarget& target = {});
QuillUnit CompileQuillFile(const std::filesystem::path& file, QuillGame& game, const QuillTarget& target = {});

// A string literal's inside as written (in the game's code page, escapes
// and {codes} unread) as the bytes the code holds for it: read as a message
// (talk and print) or plain. Throws PackError for a fault in it.
std::string QuillTextBytes(const std::string& written, bool message, QuillGame& game);

// Reads the global declarations of the files (and what they import) and
// numbers them for the whole game: pinned ones first, the others from
// kFirstQuillGlobal in the order the files declare them.
// Throws PackError for a name pinned at two numbers or two names pinned at
// one, naming both declarations' file, line and column.
void NumberQuillGlobals(const std::vector<std::filesystem::path>& files, QuillGame& game);

// The same for the room variables of one room, from the files of its code
// (entry, exit, local scripts, verbs): pinned ones first, the others from 0.
void NumberQuillRoomVars(int32_t room, const std::vector<std::filesystem::path>& files, QuillGame& game);

// True for a file the compiler takes (a `.quill` name).
bool IsQuillFile(const std::filesystem::path& file);

// The arguments a call of instruction `op` takes in its form `form` (-1 for
// none: the instruction's own only), as messages and editors name them: its
// stack inputs (a string's with `$`, a list's with `[]`), then its operands
// in the code ("variable", "\"text\"", "byte", "word", "dword").
std::vector<std::string> QuillCallArguments(const OpcodeInfo& op, int form);

// Compiles or assembles a script source by its name: `.quill` with Quill,
// anything else with the assembler. Fills `info` as Assemble does (lines,
// highest global); with Quill, `lineFiles` gets each line's file, and
// warnings go to `warnings` ("file:line:col: message", the source line and a
// caret).
struct ScriptSourceInfo {
  AssemblyInfo assembly;
  std::vector<std::string> lineFiles;  // beside assembly.lines; empty: all the file itself
  std::vector<std::string> warnings;
  std::vector<QuillLocal> locals;  // the names of the code's local places (Quill)
};
Bytes CompileScriptFile(const std::filesystem::path& file, QuillGame* game, const QuillTarget& target,
                        ScriptSourceInfo* info);

}  // namespace qm
