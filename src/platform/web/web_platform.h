// The browser backend (built with Emscripten only).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace qm {

// The page's canvas, input, sound and storage. `virtualClock`: the clock of
// headless runs (runs repeat exactly); otherwise the page's real time.
std::unique_ptr<Platform> MakeWebPlatform(bool virtualClock);

// The pause and options boxes are the page's own: one opens beside the game,
// which stands still until the player answers it (`holding`); an answer other
// than the box's Escape is the engine's to take by opening the box again
// (`reopen`: its template), which then closes at once with that answer.
struct WebBoxTurn {
  bool holding = false;
  int32_t reopen = 0;
};
// Called by the page's frame loop before its steps; `web` is the page's platform.
WebBoxTurn TakeWebBoxTurn(Platform& web);

}  // namespace qm
