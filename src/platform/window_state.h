// The main window's state and the input state that the frame loop reads once
// per frame.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kKeyQueueSize = 64;

// Where the picture is shown in the client area, in client pixels.
struct PicturePlace {
  int32_t x = 0, y = 0;
  int32_t width = kScreenWidth, height = kScreenHeight;
  bool whole = true;  // scaled by a whole number: drawn sharp whatever the filter
  bool operator==(const PicturePlace&) const = default;
};

// How a picture scaled by other than a whole number is drawn ("ScaleFilter").
enum ScaleFilter : int32_t { kScaleSharp = 0, kScaleSmooth = 1 };

struct WindowState {
  int32_t style = 1;  // 1 full screen, 3 framed
  int32_t desktopWidth = 0, desktopHeight = 0;
  int32_t clientWidth = 0, clientHeight = 0;
  // The zoom gives the framed window its size until the player sizes it.
  int32_t zoomX = 1, zoomY = 1;
  int32_t zoomedWidth = kScreenWidth, zoomedHeight = kScreenHeight;
  PicturePlace place;  // the picture in the client area
  int32_t active = 1;
  int32_t focused = 1;
  int32_t allwaysRunGame = 0;
  int32_t pauseWhenInactive = 1;  // "PauseWhenInactive"
  int32_t scaleFilter = kScaleSharp;
  // The scale that scripts read (kernel-get): the place's in a window;
  // headless 1, unless the input file's `scale` lines say otherwise.
  int32_t pictureScale = 1;
  // The framed window as the player left it: its client size (0: the
  // zoomed size) and its place on the desktop (when `framedPlaced`).
  int32_t framedWidth = 0, framedHeight = 0;
  int32_t framedX = 0, framedY = 0;
  bool framedPlaced = false;
  bool framedChanged = false;  // moved or sized since the start: kept in the settings at the end
  int32_t settingsSeen = -1;   // the settings writes counted when the window's settings were read
  int32_t styleSetting = 1;    // "MainWindowStyle" as last read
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
