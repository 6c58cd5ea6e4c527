// The main window's state and message handling, and the input state that the
// frame loop reads once per frame.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/window_state.h"

namespace qm {

struct Engine;

inline constexpr int kPlaytestTimer = 1;

// The window procedure for everything but closing, which the frame loop
// handles (it starts the game's quit script).
void DispatchWindowMessage(Engine& e, const WindowMessage& msg);
void MapClientToScreen(const WindowState& w, int32_t& x, int32_t& y);
// Client coordinates that MapClientToScreen takes back to screen pixel (x, y).
void MapScreenToClient(const WindowState& w, int32_t& x, int32_t& y);
void PushKey(Engine& e, int32_t key);
uint32_t ReadKeyStates(Engine& e);
// Applies the zoom factors to the zoomed size (at least 1 each).
void SetZoom(WindowState& w, int32_t zx, int32_t zy);
// The set-style request: 1 full screen, 3 framed; the zoom codes come with the input work.
int32_t SetWindowStyle(Engine& e, int32_t code, int32_t save);

}  // namespace qm
