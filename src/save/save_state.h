// What a load of another version's save leaves for the frame to do once the
// loaded state is in place and scripts may run again (save/save_versions.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct SaveState {
  bool afterLoad = false;             // the steps below are due
  std::vector<int32_t> cutsceneEnds;  // each cutscene's data, innermost first: its end script runs
  int32_t hookScript = 0;             // the game's on_load_older script, 0 for none
  int32_t hookVersion = 0;            // the save's version, its argument
  std::string report;                 // what the last such load carried, dropped and started again
};

}  // namespace qm
