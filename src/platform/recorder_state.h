// The recording's state: its file and what the replay will have.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qm {

struct RecorderState {
  std::FILE* file = nullptr;
  // A watched run (--watch) keeps its recording in memory too, to replay it
  // in the game packed again.
  bool keep = false;
  std::string kept;
  int32_t pointerX = 104, pointerY = 56;  // the pointer as the replay will have it
  int32_t scale = 1;                      // the picture's scale as the replay will have it
  bool delivering = false;                // the input file's events of this frame are being played
};

}  // namespace qm
