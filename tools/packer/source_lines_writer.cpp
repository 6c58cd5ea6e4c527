/*
 * Collects, for each script, room or object unit, its code offsets mapped to file and line plus
 * its named local slots, and writes them as text after the game's name map. Add is called once per
 * piece of code placed in a unit; Text sorts a copy, so it can be called at any point and later
 * Add calls still count.
 */
#include "packer/source_lines_writer.h"

#include <algorithm>

namespace qm {

void SourceLinesWriter::Add(SourceUnitKind kind, int32_t number, uint32_t base, const std::string& file,
                            const std::vector<std::pair<uint32_t, int>>& lines, uint32_t codeSize,
                            const std::vector<std::string>& files, const std::vector<SourceLocalName>& locals) {
  // Code with no lines adds nothing, not even its file or its locals.
  if (lines.empty()) return;
  auto fileNumber = [&](const std::string& name) {
    // Files are numbered from 1 in order of first use; 0 is kept for entries that map nothing.
    auto [it, added] = fileNumbers_.emplace(name, static_cast<int>(files_.size()) + 1);
    if (added) files_.push_back(name);
    return it->second;
  };
  const int own = fileNumber(file);
  auto& unit = units_[{kind, number}];
  for (size_t i = 0; i < lines.size(); ++i)
    unit.emplace_back(base + lines[i].first, i < files.size() ? fileNumber(files[i]) : own, lines[i].second);
  // Marks the end of this code, so offsets past it map to file 0.
  unit.emplace_back(base + codeSize, 0, 0);
  auto& names = locals_[{kind, number}];
  // The set drops a local that is added twice with the same slot, file, range and name.
  for (const SourceLocalName& l : locals) names.emplace(l.slot, fileNumber(l.file), l.from, l.to, l.name);
}

std::string SourceLinesWriter::Text() const {
  std::string out = NameMapText(names_, true);
  for (size_t i = 0; i < files_.size(); ++i) out += "file " + std::to_string(i + 1) + " " + files_[i] + "\n";
  for (const auto& [key, entries] : units_) {
    static constexpr const char* kNames[] = {"script", "room", "object"};
    out += std::string(kNames[static_cast<int>(key.first)]) + " " + std::to_string(key.second) + "\n";
    auto sorted = entries;
    // At one offset the end of one code comes before the start of the next.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
      // Orders by offset; at equal offsets a file-0 end entry goes first, e.g. (120, 0, 0) before
      // (120, 2, 5), and the stable sort keeps all else in Add order.
      return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b) : std::get<1>(a) == 0 && std::get<1>(b) != 0;
    });
    for (const auto& [offset, file, line] : sorted)
      out += std::to_string(offset) + " " + std::to_string(file) + " " + std::to_string(line) + "\n";
    if (const auto names = locals_.find(key); names != locals_.end())
      for (const auto& [slot, file, from, to, name] : names->second)
        out += "local " + std::to_string(slot) + " " + std::to_string(file) + " " + std::to_string(from) + " " +
               std::to_string(to) + " " + name + "\n";
  }
  return out;
}

}  // namespace qm
