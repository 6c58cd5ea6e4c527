// A Dear ImGui context of its own over the game's window, for the layers
// drawn after the picture is copied there (the inspector's panels, the live
// reload notice), so that the picture itself never holds them. Each call
// makes it the current context and puts the one before back.
#pragma once

#include <SDL.h>

struct ImGuiContext;

namespace qm {

class ImGuiOverlay {
 public:
  ImGuiOverlay() = default;
  ~ImGuiOverlay();
  ImGuiOverlay(const ImGuiOverlay&) = delete;
  ImGuiOverlay& operator=(const ImGuiOverlay&) = delete;
  // Makes the context for the window and its renderer, its windows `alpha` opaque.
  bool Open(SDL_Window* window, SDL_Renderer* renderer, float alpha);
  bool IsOpen() const { return context_ != nullptr; }
  // Passes a window event on; true when the overlay wants it (the mouse over
  // its windows; with `keys`, the keyboard while one of its fields has it).
  bool TakeEvent(const SDL_Event& ev, bool keys);
  ::ImGuiContext* Context() const { return context_; }

 private:
  ::ImGuiContext* context_ = nullptr;
};

}  // namespace qm
