// The SDL backend's inspector panels: drawn with Dear ImGui over the
// window's picture after it is copied to the window, so that the picture
// itself (screenshots, the shown-picture buffer) never holds them.
#pragma once

#include <SDL.h>

#include "platform/inspector_view.h"
#include "platform/sdl/imgui_overlay.h"

namespace qm {

class SdlInspector {
 public:
  bool Open(SDL_Window* window, SDL_Renderer* renderer);
  bool IsOpen() const { return overlay_.IsOpen(); }
  // Takes a window event; true when the panels took it (the game must not see it).
  bool TakeEvent(const SDL_Event& ev);
  // Draws the panels, and the outlines over the picture shown at `picture`
  // (renderer pixels) scaled by the zoom; what the author did goes to `requests`.
  void Draw(const InspectorView& view, const SDL_Rect& picture, float scaleX, float scaleY,
            InspectorRequests& requests);

 private:
  ImGuiOverlay overlay_;
  char breakpoint_[256] = {};
  char filter_[64] = {};
  bool outlines_ = true;
};

}  // namespace qm
