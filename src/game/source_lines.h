// Naming the source line of a fault. quillkit writes "<prefix>.lines" beside
// a game it packs; when the file is there the engine reads it at start-up,
// and a fatal error raised while a script runs names, in the author's words,
// the file and line of the instruction at fault, the instruction as the
// source line writes it (else its Quill name and what it popped) and the
// things it was given by the names of the game's name map; then, on a second
// line, the engine's own words, the instruction and the values it popped
// (with the names of its stack inputs when they were all popped):
//
//   scripts/story.quill:12: pick_up_object(mug, room.cellar): room 9 does not exist: the game's rooms are hall (1)
//       the engine: pick-up-object: Illegal Glob room 9 (popped object 25, room 9)
//
// The file also holds the game's name map (core/name_map.h), which saves and
// other tools read from it.
//
// The text format (docs/formats.md):
//   quillmoor source lines 2           (1: source lines and globals only)
//   game org.example.Lamp              the name map's lines (core/name_map.h)
//   file 1 rooms/hall_entry.asm        a source file's number and path
//   room 1                             a unit: script N, room N or object N
//   0 1 4                              code offset, file number, line
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/source_lines_state.h"

namespace qm {

struct Engine;

// Parses the text of a map into `out`: an empty string on success, else what
// is wrong ("line 3: ...").
std::string ParseSourceLines(std::string_view text, SourceLinesState& out);

// Reads and parses the map at `path`: false when there is no such file; else
// `problem` is empty, or says what is wrong with it ("line 3: ...").
bool ReadSourceLinesFile(const std::string& path, SourceLinesState& out, std::string& problem);

// The line of the instruction at `offset` of a unit, or null when the map
// has none there.
const SourceLine* FindSourceLine(const SourceLinesState& s, SourceUnitKind kind, int32_t number, int64_t offset);

// Reads the game's map when it exists (a damaged one is a fatal error) and
// lets fatal errors name their source line.
void LoadSourceLines(Engine& e);

// The lines naming the source of a fault with `message` in the author's
// words, then the engine's, or empty when no mapped script is running.
std::string DescribeFaultSource(Engine& e, const std::string& message);
// The source line of script slot `slot` at code offset `pc` (its unit: its
// global script, the room's code, or its object's), or null.
const SourceLine* FindSlotSourceLine(Engine& e, int32_t slot, int64_t pc);
// The names the source gives the locals (l0 to l24) of script slot `slot`
// where its code is at offset `pc`: one per place, empty where it has none.
std::vector<std::string> SlotLocalNames(Engine& e, int32_t slot, int64_t pc);
// "FILE:LINE" of a line of the map.
std::string SourceLineText(const SourceLinesState& s, const SourceLine& l);

}  // namespace qm
