// The main window's state and the input state that the frame loop reads once
// per frame.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kKeyQueueSize = 64;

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

}  // namespace qm
