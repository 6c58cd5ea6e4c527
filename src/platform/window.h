// The main window's state and message handling, and the input state that the
// frame loop reads once per frame.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace qm {

struct Engine;

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kKeyQueueSize = 64;
inline constexpr int kPlaytestTimer = 1;

struct WindowState {
  int32_t style = 1;  // 1 full screen, 3 framed
  int32_t desktopWidth = 0, desktopHeight = 0;
  int32_t clientWidth = 0, clientHeight = 0;
  int32_t zoomX = 1, zoomY = 1;
  int32_t zoomedWidth = kScreenWidth, zoomedHeight = kScreenHeight;
  int32_t active = 1;
  int32_t focused = 1;
  int32_t allwaysRunGame = 0;
  int32_t timerId = 0;
  std::string title;  // the title last set by SetWindowTitle
};

struct InputState {
  int32_t mouseX = 0, mouseY = 0;
  int32_t clickX = 0, clickY = 0;
  uint8_t leftButton = 0, rightButton = 0;  // bit 7 held, bit 0 unconsumed press
  int32_t keys[kKeyQueueSize] = {};
  int32_t keyCount = 0;
  int32_t cursorState = 0;     // the game's cursor shows while above 0
  int32_t userInputState = 0;  // the input script runs while above 0
};

// The window procedure for everything but closing, which the frame loop
// handles (it starts the game's quit script).
void DispatchWindowMessage(Engine& e, const WindowMessage& msg);
void MapClientToScreen(const WindowState& w, int32_t& x, int32_t& y);
void PushKey(Engine& e, int32_t key);
uint32_t ReadKeyStates(Engine& e);
// Applies the zoom factors to the zoomed size (at least 1 each).
void SetZoom(WindowState& w, int32_t zx, int32_t zy);
// The set-style request: 1 full screen, 3 framed; the zoom codes come with the input work.
int32_t SetWindowStyle(Engine& e, int32_t code, int32_t save);

}  // namespace qm
