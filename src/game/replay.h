// The --input file: read before the game starts, played into the window
// layer frame by frame.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

// Reads the launch options' input file, if any. A file that cannot be read
// or a bad line is a fatal error naming the file and the line.
void LoadInputScript(Engine& e);
// Hands the events of frame `frame` to the window layer, as its own events
// would arrive: pointer moves and presses in client coordinates of the
// current zoom, characters, function keys, held keys for this frame, and the
// close button (posted, so it is handled between frames).
void DeliverScriptedInput(Engine& e, int64_t frame);
// A frame that the input file says begins late: a repeatable clock moves on by
// as much, before the frame pass's own step. Returns the milliseconds it moved.
uint32_t PlayLateFrame(Engine& e, int64_t frame);

}  // namespace qm
