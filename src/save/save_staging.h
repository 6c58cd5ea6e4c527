// Inside the save module: a save file taken apart before anything of it
// reaches the engine. The snapshot is read into a staged copy of the state
// (Staged), the records after it into plain lists; a load of another
// version's save translates one staged copy into another (save/save_versions.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "save/save_layout.h"

namespace qm {

struct Engine;

// The state a snapshot holds, aside from the engine: copies of the live
// structs (so that what the snapshot does not hold stays as it is), or
// fresh ones, with the engine tables at the sizes of `counts`.
struct Staged {
  explicit Staged(Engine& e);                  // the live state, at the live sizes
  Staged(Engine& e, const TableCounts& counts);  // the live structs, the tables at these sizes
  explicit Staged(const TableCounts& counts);  // fresh state at these sizes

  SnapshotView View();

  RoomState room;
  ScriptState script;
  ImageState image;
  ActorState actors;
  ScreenState screen;
  TextState text;
  uint8_t rgb[768] = {};
  int32_t actorColours[kActors][kActorColourEntries] = {};
  int32_t transitionPending = 0;
  LooseValues loose;
  TableCounts counts;
  std::vector<ObjectRow> objects;
  std::vector<int32_t> arrayOwners;
  std::vector<uint8_t> objectState, objectOwner, objectRoom;
  std::vector<uint32_t> objectClass;
  std::vector<int32_t> globals, roomLocals, newNames;
  std::vector<uint8_t> charsetColours;

 private:
  void Size();
};

// A glob record found in the file.
struct GlobRecord {
  bool contents = false;  // HBGL; else DBGL
  int32_t type = 0, number = 0;
  int32_t size = 0;
  uint8_t modified = 0;
  size_t data = 0;        // offset of the contents in the file
  int32_t object = 0;     // inventory globs: the slot's object
  uint8_t timeStamp = 0;  // DBGL
  std::vector<uint8_t> bytes;  // contents made anew by a load of another version (then `data` is not used)
};

// A sound that a save records so that its load starts it again.
struct PlayEntry {
  int32_t sound = 0, channel = 0, flags = 0;
};

// The blocks of a save file, checked for their own sizes and order only.
struct SaveParts {
  std::span<const uint8_t> snapshot;  // the "VARS" payload
  std::vector<GlobRecord> records;
  std::vector<PlayEntry> play;
  bool hasMap = false;
  std::string_view mapText;  // the "NMAP" payload
};

// Takes a save file apart: "SAVE" sized as the file, "VARS", then the glob
// records in ascending order, then "PLAY", "NMAP" and blocks of later
// engines (skipped), in any order; a glob record after them is refused.
// False with the reason in `why` when the file is not a save or is damaged.
bool SplitSaveFile(std::span<const uint8_t> file, SaveParts& out, std::string& why);

bool FailWith(std::string& why, std::string text);

}  // namespace qm
