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

// The picture in a client area of `width` x `height`, centred and keeping its
// shape: the largest whole-number scale when the picture then fills at least
// 80 % of the height that the largest fit would give it (on a screen at least
// as wide as the picture's shape, 80 % of the screen's height), otherwise the
// largest fit, its size rounded to the nearest pixel. An area with no pixels
// shows it unscaled in its corner.
PicturePlace FitPicture(int32_t width, int32_t height);
// Screen pixels per picture pixel, rounded down, at least 1.
int32_t PlaceScale(const PicturePlace& place);

// The window procedure for everything but closing, which the frame loop
// handles (it starts the game's quit script).
void DispatchWindowMessage(Engine& e, const WindowMessage& msg);
// A client position to the screen pixel under it (through the picture's
// place, clamped to the screen), and a screen pixel to the first client
// position that maps to it.
void MapClientToScreen(const WindowState& w, int32_t& x, int32_t& y);
void MapScreenToClient(const WindowState& w, int32_t& x, int32_t& y);
// Moves the pointer to screen pixel (x, y): the input state at once, and the
// window system's pointer where the window has one.
void WarpPointer(Engine& e, int32_t x, int32_t y);
void PushKey(Engine& e, int32_t key);
uint32_t ReadKeyStates(Engine& e);
// Applies the zoom factors to the zoomed size (at least 1 each).
void SetZoom(WindowState& w, int32_t zx, int32_t zy);
// The set-style request: 1 full screen, 3 framed, 4 the next zoom, 5 the best
// zoom (asked, nothing changes), 6 zoom 1, 7 the best zoom.
int32_t SetWindowStyle(Engine& e, int32_t code, int32_t save);
// The window's settings at start-up (the zoom, the framed window's place,
// the filter, pausing); the style is then the caller's to apply.
void ReadWindowSettings(Engine& e);
// Once a frame: after a write to the settings file, the window's settings
// that may change while the game runs are read again and take effect
// ("ScaleFilter", "PauseWhenInactive", "AllwaysRunGame", "MainWindowStyle").
void RefreshWindowSettings(Engine& e);
// At the end: the framed window's place and size, when the player moved or
// sized it, into the settings.
void SaveWindowPlace(Engine& e);

}  // namespace qm
