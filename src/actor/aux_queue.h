// Auxiliary frames: pictures that a costume's animation drops next to its
// actor and that stay on the screen, outside the actor's own redraw, until
// their erase rectangle is restored from the background. Both queues live
// for one frame.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

// Appends (actor, frame); a full queue is a warning and the request is dropped.
void KZQueueAnimAuxFrame(Engine& e, int32_t actor, int32_t frame);
// Appends the actor's erase rectangle when its auxiliary state is active.
void KZQueueEraseAuxActor(Engine& e, int32_t actor);
// Restores every queued erase rectangle (unless actor drawing is off); empties the queue.
void FlushAuxEraseQueue(Engine& e);
// Draws every queued frame (unless actor drawing is off); empties the queue.
void KZFlushAuxQueue(Engine& e);
// The script command that clears an actor's erase rectangle (its active flag stays).
void ClearAuxRectangle(Engine& e, int32_t actor);

}  // namespace qm
