// The game's name map: who the game is (its identity and version) and, for
// everything a save's tables index, the names its author gave the numbers
// (globals, room variables, rooms, objects, scripts, costumes, sounds,
// images, charsets, music), with a fingerprint of every piece of script
// code. quillkit writes it for the game it packs, inside "<prefix>.lines"
// (game/source_lines.h), and a save keeps a copy of the map of the game that
// made it, so that a load into another version of the game can carry its
// tables over by name. Saves, run-time errors and debuggers read names here.
//
// The map's lines in the text format (docs/formats.md), after the header
// "quillmoor source lines 2":
//   game org.example.Lamp                 the game's identity (rest of line)
//   title The Keeper's Lamp               the game's name (rest of line)
//   version 1.2                           its version (rest of line)
//   maxima 250 0 65 64 ...                the sixteen maxima
//   numbering 0123456789abcdef            a fingerprint of every number below
//   global lamp_on 100                    a global variable
//   room_var 1 6 clock_hand               room 1's variable 6
//   name object 21 lamp                   a named number: KIND NUMBER NAME (rest of line)
//   const keeper 2                        a constant of the game's scripts: NAME VALUE
//   hook on_load_older 14                 the script started after loading an older save
//   code script 3 8 120 fp [restartable 2]       global script 3, code at 8, 120 bytes
//   code entry 1 200 40 fp                       room 1's entry code in its room glob
//   code exit 1 240 10 fp
//   code local 1 200 250 60 fp [restartable 0]   room 1's local script 200
//   code verb 1 21 2 310 12 fp 280               object 21's verb 2, its OBCD at 280
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The kinds of numbered things the map names.
enum class NameKind : uint8_t { Room, Object, Script, Costume, Sound, Image, Charset, Music };
inline constexpr int kNameKinds = 8;
// "room", "object", ... as the map writes them.
const char* NameKindWord(NameKind kind);

enum class CodeKind : uint8_t { Script, Entry, Exit, Local, Verb };
const char* CodeKindWord(CodeKind kind);

// One piece of script code the game runs.
struct CodePiece {
  CodeKind kind = CodeKind::Script;
  int32_t room = 0;     // entry, exit, local, verb: the room whose glob holds the code
  int32_t number = 0;   // script: its number; local: the local script's number; verb: the object
  int32_t verb = 0;     // verb: the verb
  uint32_t start = 0;   // the code's first byte in its glob
  uint32_t size = 0;
  uint32_t block = 0;   // verb: the object's "OBCD" block in the room glob
  uint64_t fingerprint = 0;
  int32_t restartParams = -1;  // restartable: the parameters it is restarted with; -1: not restartable
};

inline constexpr int kMapMaxima = 16;

struct NameMap {
  std::string game, title, version;  // empty game: the map names no game
  std::vector<int32_t> maxima;       // empty or kMapMaxima entries
  uint64_t numbering = 0;
  std::map<std::string, int32_t> globals;                      // name -> variable
  std::map<int32_t, std::map<std::string, int32_t>> roomVars;  // room -> name -> variable
  std::map<int32_t, std::string> names[kNameKinds];            // number -> name
  // The numeric constants of the game's scripts, each with one value in
  // every file that declares it (an input file names actors by them).
  std::map<std::string, int32_t> constants;
  std::vector<CodePiece> code;
  int32_t onLoadOlder = 0;  // the global script of the hook, 0 for none
};

// The number of a name of a kind, -1 when the map has none.
int32_t NumberOfName(const NameMap& m, NameKind kind, std::string_view name);
// The name of a number of a kind, null when it has none.
const std::string* NameOfNumber(const NameMap& m, NameKind kind, int32_t number);
// The name of global variable `number`, null when it has none.
const std::string* GlobalName(const NameMap& m, int32_t number);
// The piece of code of a kind that holds `offset` of its glob (script:
// number is the script; entry, exit: room; local: room and local number;
// verb: room and object), or null.
const CodePiece* FindCodePiece(const NameMap& m, CodeKind kind, int32_t room, int32_t number, int64_t offset);
// The piece with the same identity as `p` (kind, room, number, verb), or null.
const CodePiece* SameCodePiece(const NameMap& m, CodeKind kind, int32_t room, int32_t number, int32_t verb);

// The game's name as a player reads it: its title, else its identity.
std::string GameTitle(const NameMap& m);

// A line's fields split at spaces and tabs; with `keepRest`, field number
// `keepRest` (counted from 1) takes the rest of the line.
std::vector<std::string_view> MapFields(std::string_view line, size_t keepRest = 0);

// Parses one line of a map. False when its first word is not a word of the
// name map (the caller's own lines: files and source units); else `why` is
// empty, or says what is wrong with the line.
bool ParseNameMapLine(std::string_view line, NameMap& m, std::string& why);

// Calls `each` with every line of a map's text (without its line break or a
// '\r' before it) and its number from 1, until it returns a problem; that
// problem is given back as "line N: problem". "line 1: expected HEADER" for
// an empty text.
std::string ReadMapLines(std::string_view text, std::string_view header,
                         const std::function<std::string(std::string_view line, int64_t number)>& each);

// The lines of the map in the text format, each ending in a newline; the
// constants only with `constants` (the game's own map writes them, the copy
// a save keeps does not: nothing in a save is numbered by them).
std::string NameMapLines(const NameMap& m, bool constants = false);

inline constexpr std::string_view kNameMapHeader = "quillmoor source lines 2";

// A map alone: the header, then only the map's lines (a save's copy). An
// empty string on success, else what is wrong ("line 3: ...").
std::string ParseNameMapText(std::string_view text, NameMap& out);
// The header and the map's lines.
std::string NameMapText(const NameMap& m, bool constants = false);

// Versions are compared number by number ("1.10" is newer than "1.9"; a
// missing number is 0); -1, 0 or 1 as `a` is older than, the same as or
// newer than `b`. Text after the numbers breaks a tie as text.
int CompareVersions(std::string_view a, std::string_view b);
// The version as one number for scripts: its first three numbers, each up to
// 999, as major * 1000000 + minor * 1000 + patch ("1.2.3" is 1002003).
int32_t VersionNumber(std::string_view v);

}  // namespace qm
