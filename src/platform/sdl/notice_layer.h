// The SDL backend's notice: a text over the window (a failed pack of a
// watched game, where a printed page went), drawn with Dear ImGui after the picture is copied to the
// window, as the inspector's panels are, so that the picture never holds it.
// Its Dismiss button (or the window's x) takes it away.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/sdl/imgui_overlay.h"

namespace qm {

class SdlNotice {
 public:
  bool Open(SDL_Window* window, SDL_Renderer* renderer);
  // Takes a window event; true when the notice took it (the game must not see it).
  bool TakeEvent(const SDL_Event& ev);
  // Draws the text under its title over the window, in red for a problem;
  // false once the player dismissed it.
  bool Draw(const std::string& title, const std::string& text, bool problem);

 private:
  ImGuiOverlay overlay_;
};

}  // namespace qm
