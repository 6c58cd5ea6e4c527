// The inspector (--inspect, or its key in the window): the game's state in
// panels over the window while it plays, variables written, the frame loop
// held, stepped a frame at a time, or stopped where a script reaches a
// source line (the engine's debugger, game/debugger.h, does the holding and
// the stopping). It reads the game and writes only what the author asks.
#pragma once

#include "platform/inspector_view.h"

namespace qm {

struct Engine;

// The panels shown or hidden (hiding them lets the game go on).
void ToggleInspector(Engine& e);
// Whether the inspector's key works: for an author (--inspect, --watch, -d or
// the setting DebugKeys), never for a player who happens to press it.
bool InspectorKeyWorks(Engine& e);
// The view of the game as it is now.
InspectorView BuildInspectorView(Engine& e);
// Between frames: the panels brought up to date and the author's requests done.
void UpdateInspector(Engine& e);
// Whether the frame loop is held now (paused, and no step asked for); the
// clock and the mixer stand still while it is.
bool InspectorHoldsFrames(Engine& e);
// A frame has run: a step ends in the hold again.
void InspectedFrameDone(Engine& e);

}  // namespace qm
