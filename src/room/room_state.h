// The room that is entered now; the room issue grows this into the room's full state.
#pragma once

#include <cstdint>

namespace qm {

struct RoomState {
  int32_t currentRoom = 0;
  int32_t roomResource = 0;  // the room glob of the current room, after pseudo-room mapping
};

}  // namespace qm
