// The SDL backend's boxes: drawn with Dear ImGui over the SDL renderer of the
// main window, on top of the picture last shown, which stays frozen while
// the box is up. Another backend draws its boxes its own way behind the same
// Platform::RunBox.
#pragma once

#include <SDL.h>

#include <functional>

#include "platform/box.h"

namespace qm {

struct SdlBoxScene {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* picture = nullptr;  // null: a black window under the box
  int zoom = 1;                    // the picture's zoom: the box is scaled alike
  int pictureWidth = 640, pictureHeight = 480;
  // Events the box does not take (the window's own: exposure, size, focus).
  std::function<void(const SDL_Event&)> passOn;
};

// Runs the box until a button closes it. False when it cannot be drawn.
bool RunSdlBox(const SdlBoxScene& scene, const BoxDescription& box, BoxResult& result);

// A label with its '&' key marks taken out ("&&" stays one '&').
std::string BoxLabelText(const std::string& label);

}  // namespace qm
