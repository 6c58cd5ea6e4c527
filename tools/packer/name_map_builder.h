// What the packer puts in the game's name map (core/name_map.h) beyond the
// names it knows: fingerprints of script code and of the numbering.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "core/name_map.h"

namespace qm {

// The names of the variables a piece of code may use: globals by number and
// the variables of the room the code belongs to.
struct CodeNames {
  const std::map<int32_t, std::string>* globals = nullptr;
  const std::map<int32_t, std::string>* roomVars = nullptr;
};

// A fingerprint of code that stays the same when only the numbers of named
// variables change: each variable operand counts as the variable's name
// where it has one, every other byte as itself. Code that keeps its
// fingerprint has its instructions at the same offsets, doing the same to
// the same named things.
uint64_t CodeFingerprint(std::span<const uint8_t> code, const CodeNames& names);

// A fingerprint of every number the map names (globals, room variables and
// the named numbers of each kind).
uint64_t NumberingFingerprint(const NameMap& m);

// Adds the code of the game's glob `block` to the map: a global script's
// ("SCRP", number `number`) or every piece of a room's ("RMDA" of room
// `number`). `restartable` gives the pieces marked restartable, by
// (room, number): (0, script) for global scripts, (room, local script) for
// local ones, with their parameter counts. A room whose blocks do not hold
// together adds nothing (the engine refuses it when it loads it).
void AddCodeToNameMap(NameMap& m, bool room, int32_t number, std::span<const uint8_t> block,
                      const std::map<std::pair<int32_t, int32_t>, int32_t>& restartable);

}  // namespace qm
