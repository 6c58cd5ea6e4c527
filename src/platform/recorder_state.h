// The recording's state: its file and what the replay will have.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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
  // The file times what came after a wait for the game (talk ending, a room
  // entered) from the frame the wait ended, as `until` lines: its lines of
  // the frame under way wait here until the frame's waits are known.
  bool untils = false;
  std::vector<std::pair<int64_t, std::string>> buffered;  // lines by frame, in the order made
  std::vector<std::pair<int64_t, std::string>> waits;     // `until` conditions met after a frame
  int64_t previous = 0;   // the frame of the line or `until` written last
  bool afterUntil = false;
  int32_t room = -1;      // the room and talk seen after the frame before
  bool talking = false;
};

}  // namespace qm
