// The browser backend (built with Emscripten only).
#pragma once

#include <memory>

#include "platform/platform.h"

namespace qm {

// The page's canvas, input, sound and storage. `virtualClock`: the clock of
// headless runs (runs repeat exactly); otherwise the page's real time.
std::unique_ptr<Platform> MakeWebPlatform(bool virtualClock);

}  // namespace qm
