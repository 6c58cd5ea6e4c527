// The map from code to source lines that the packer writes beside a game as
// NAME.lines (its format: game/source_lines.h, docs/formats.md), with the
// game's name map (core/name_map.h). The engine reads it, when it is there,
// to name the source line of a fault and to carry saves across versions.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "game/source_lines_state.h"

namespace qm {

class SourceLinesWriter {
 public:
  // The code of `file` placed at `base` in the unit: `lines` pairs each
  // instruction's offset in that code with its line; past `codeSize` the
  // unit maps nothing until another code's lines begin.
  // `files`, when given, names each line's file instead (code from imports).
  // `locals` names the code's local places (their files by path).
  void Add(SourceUnitKind kind, int32_t number, uint32_t base, const std::string& file,
           const std::vector<std::pair<uint32_t, int>>& lines, uint32_t codeSize,
           const std::vector<std::string>& files = {}, const std::vector<SourceLocalName>& locals = {});
  // The game's identity and the names of its numbers (among them the names
  // Quill gives globals, for the engine's replay checks and inspector).
  void SetNameMap(NameMap map) { names_ = std::move(map); }
  bool Empty() const { return units_.empty() && names_.globals.empty() && names_.game.empty(); }
  std::string Text() const;

 private:
  std::vector<std::string> files_;
  NameMap names_;
  std::map<std::string, int> fileNumbers_;
  // offset, file (0: nothing), line; sorted when written
  std::map<std::pair<SourceUnitKind, int32_t>, std::vector<std::tuple<uint32_t, int, int>>> units_;
  // slot, file, from, to, name; each once a unit
  std::map<std::pair<SourceUnitKind, int32_t>, std::set<std::tuple<int, int, int, int, std::string>>> locals_;
};

}  // namespace qm
