// The file module's table of open files.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

inline constexpr int kFileSlots = 16;  // slot 0 is never handed out

struct FileSlot {
  int32_t inUse = 0;
  int32_t fd = -1;
  int32_t key = 0;
  uint32_t status = 0;
  std::string path;  // as given to PF_Open, for messages
};

struct FileTable {
  FileSlot slots[kFileSlots];
  int32_t lastTouched = 0;
};

}  // namespace qm
