// Loading a save made by another version of the running game. A save keeps
// the name map of the game that made it (core/name_map.h); the running game
// has its own. Where the two differ, the saved state is carried over by
// name into a staged copy in the running game's numbering:
//   - globals and the current room's variables by name (a new one starts at
//     0, one the game no longer has is dropped); the engine's variables and
//     unnamed ones by number;
//   - objects (state, owner, room, class bits, inventory, the room's rows),
//     rooms, scripts, costumes, sounds and music by name; actors and verbs,
//     which authors number themselves, by number;
//   - a script stopped in code whose fingerprint did not change resumes at
//     the same place of its code (wherever the code now lies); one stopped in
//     changed code starts again from its beginning, with its parameters, when
//     it is the room's entry code or marked restartable; any other refuses
//     the load with a message for the player naming the script;
//   - cutscenes of scripts started again are ended as if skipped (the
//     cutscene's end script runs with its data), and the game's
//     on_load_older script is started with the save's version.
// Nothing here touches the engine: a refusal leaves it as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/name_map.h"
#include "save/save_staging.h"

namespace qm {

// How a save's game relates to the running game.
enum class SaveMatch : uint8_t {
  SameLayout,    // the same numbering and code: the snapshot loads as it is
  OtherVersion,  // the same game, another numbering or code: translated by name
  OtherGame,     // refused
  Newer,         // a newer version of the game: refused
};
SaveMatch MatchSave(const NameMap& saved, const NameMap& now);

// The player's message for a save of another game or of a newer version.
std::string MatchRefusal(SaveMatch match, const NameMap& saved, const NameMap& now);

// What a load of another version carried over, and what the engine does
// once the state is in place.
struct VersionLoad {
  std::string refusal;  // the player's message when the load is refused; empty when it goes on
  // Lines for the author: what was carried, what started at 0, what was dropped,
  // which scripts resume and which start again, what was ended.
  std::vector<std::string> carried, added, dropped, resumed, restarted, ended;
  std::vector<int32_t> cutsceneEnds;  // the data of each cutscene ended, innermost first
  std::vector<ObjectRow> rows;        // the room's rows as saved, in this version's numbers
  int32_t hookScript = 0;             // the on_load_older script, 0 for none
  int32_t hookVersion = 0;            // the save's version as VersionNumber gives it
};

// Translates `old` (the save's state, sized by the save's maxima) with its
// glob records and sounds into `out` (the running game's sizes; its object
// tables hold what objects the save does not know start as). False with
// `load.refusal` set when the save cannot go on in this version.
bool TranslateSave(const NameMap& saved, const NameMap& now, Staged& old, std::vector<GlobRecord>& records,
                   std::vector<PlayEntry>& play, Staged& out, VersionLoad& load);

// What `quillkit save-info` prints of a save file: its game and version, and
// with the map of a game (`game`, may be null), what a load into that game
// would carry, drop and start again, or why it would be refused. False when
// the file is not a save, is damaged, or would be refused (the reason in the
// lines). A load may still find more to refuse in the game's data: the
// objects of the inventory, the flobjects' rooms.
bool DescribeSave(std::span<const uint8_t> file, const NameMap* game, std::vector<std::string>& lines);

}  // namespace qm
