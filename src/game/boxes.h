// The boxes that reach into the game: the pause box, the options box with
// the game's own options and the sound choices, and the system information.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

// The pause box (Play, Quit, Restart, Options). Not shown when the game has
// registered its own pause window (system window 3).
void ShowPauseDialog(Engine& e);
// Whether the game shows its own pause window instead of the pause box.
bool GameHasOwnPauseWindow(Engine& e);
// The options box; 1 for OK, 0 for Cancel (or when it cannot be made).
int32_t ShowOptionsDialog(Engine& e);
// The system information box; Copy Text puts the report on the clipboard.
void ShowSystemInfo(Engine& e);

}  // namespace qm
