// The glob manager's tables: each type's addresses, ages, status bits and
// disk places, and the redirected globs.
#pragma once

#include <cstdint>

#include "resources/index_format.h"

namespace qm {

inline constexpr int kRedirects = 16;

struct GlobTypeRecord {
  uint32_t id = 0;
  int32_t count = 0;
  const char* name = "";
  bool registered = false;
  bool fileBacked = false;
  bool keepWhileInUse = false;
  uint8_t** addr = nullptr;      // "AddrTable[]": owner variables registered with the heap
  uint8_t* timeStamp = nullptr;  // "TimeStamp[]"
  uint8_t* status = nullptr;     // "Status[]"
  uint8_t* diskNumber = nullptr; // "DiskNumber[]"
  int32_t* diskOffset = nullptr; // "DiskOffset[]"
  int32_t* globSize = nullptr;   // "GlobSize[]"
};

struct Redirect {
  int32_t inUse = 0;
  int32_t ownsMemory = 0;
  int32_t type = 0;
  int32_t number = 0;
  int32_t size = 0;
  uint8_t* address = nullptr;
};

struct GlobState {
  GlobTypeRecord types[kGlobTypeCount];
  Redirect redirects[kRedirects];
  int32_t redirectCount = 0;  // records in use
  int32_t validateHeap = -1;  // the "validateHeap" setting, read on first use
};

}  // namespace qm
