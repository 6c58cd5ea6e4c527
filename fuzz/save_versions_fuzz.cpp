// A save's name map block and a load of one version's save into another, on
// arbitrary input. The input is the save's name map, a zero byte, the
// running game's name map, a zero byte, then bytes that fill the snapshot
// (repeated to its size). A map the reader takes is written back as the
// same text; a save built of the three parts is taken apart, matched
// against the running game and translated into its numbering, or refused
// with a reason. Nothing may read out of bounds, hang or crash.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/name_map.h"
#include "fuzz/fuzz_check.h"
#include "save/save_layout.h"
#include "save/save_versions.h"

using qm::fuzz::Check;

namespace {

// Large maxima make large snapshots: beyond this the input is only parsed.
constexpr int32_t kMaxSnapshot = 8 << 20;

void Put32(std::vector<uint8_t>& f, uint32_t id) {
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(id >> (8 * i)));
}
void PutBE32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Parses a map; one it takes reads back the same from what it writes.
bool Map(std::string_view text, qm::NameMap& m) {
  const std::string problem = qm::ParseNameMapText(text, m);
  if (!problem.empty()) {
    Check(problem.rfind("line ", 0) == 0);
    return false;
  }
  const std::string written = qm::NameMapText(m);
  qm::NameMap again;
  Check(qm::ParseNameMapText(written, again).empty());
  Check(qm::NameMapText(again) == written);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t first = in.find('\0');
  if (first == std::string_view::npos) {
    qm::NameMap m;
    Map(in, m);
    return 0;
  }
  const size_t second = in.find('\0', first + 1);
  const std::string_view savedText = in.substr(0, first);
  const std::string_view nowText = in.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                                          : second - first - 1);
  const std::string_view fill = second == std::string_view::npos ? std::string_view() : in.substr(second + 1);
  qm::NameMap saved, now;
  const bool savedOk = Map(savedText, saved);
  if (!Map(nowText, now) || now.maxima.size() != qm::kMapMaxima) return 0;

  // The save: its snapshot at its own game's sizes (any size when that map
  // is refused or gives none), then the map as the engine writes it.
  int32_t snapshot = static_cast<int32_t>(fill.size());
  if (savedOk && saved.maxima.size() == qm::kMapMaxima)
    snapshot = qm::SnapshotSize(qm::TableCountsFromMaxima(saved.maxima.data()));
  if (snapshot > kMaxSnapshot) return 0;
  std::vector<uint8_t> f;
  Put32(f, qm::ID_SAVE);
  Put32(f, 0);
  Put32(f, qm::ID_VARS);
  Put32(f, 0);
  for (int32_t i = 0; i < snapshot; ++i) f.push_back(fill.empty() ? 0 : static_cast<uint8_t>(fill[static_cast<size_t>(i) % fill.size()]));
  PutBE32(f, 12, static_cast<uint32_t>(f.size() - 8));
  const size_t map = f.size();
  Put32(f, qm::ID_NMAP);
  Put32(f, 0);
  f.insert(f.end(), savedText.begin(), savedText.end());
  PutBE32(f, map + 4, static_cast<uint32_t>(f.size() - map));
  PutBE32(f, 4, static_cast<uint32_t>(f.size()));

  std::vector<std::string> lines;
  const bool loads = qm::DescribeSave(f, &now, lines);
  Check(!lines.empty());
  if (loads && savedOk) Check(qm::MatchSave(saved, now) != qm::SaveMatch::OtherGame);
  return 0;
}
