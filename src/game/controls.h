// Play by keys and pad: the player's map read from the settings, the keys and
// buttons that click, jump between hotspots and pause, and the pointer moved
// by the arrows, the pad's cross and its left stick, one step a frame.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/controls.h"
#include "platform/platform.h"

namespace qm {

struct Engine;

// Reads the player's map of keys and pad buttons from the game's section (once a game).
void LoadControls(Engine& e);
// A key, a pad button or a pad axis from the window or an input file: true
// when it does one of the controls, which then takes it from the game.
bool HandleControlMessage(Engine& e, const WindowMessage& m);
// Once a frame, with the keys held: the pointer moves by the arrows, the cross and the stick.
void StepPointerByControls(Engine& e, uint32_t keyStates);
// The pause asked of a pad button since the last frame (the game's pause key, or the pause box).
bool TakePauseRequest(Engine& e);
// The room's hotspots now: its objects that have code for a verb, and its
// actors but the player's own, where the object-at and actor-at searches
// find them on the screen.
std::vector<Hotspot> FindHotspots(Engine& e);
// Whether the marks over every hotspot are to be shown.
bool MarksShown(const Engine& e);
// Once a frame, after the picture: the marks shown over it follow the hotspots (or go).
void UpdateMarks(Engine& e);
// Moves the game's pointer (and the system's) to screen pixel (x, y).
void MovePointerTo(Engine& e, int32_t x, int32_t y);

}  // namespace qm
