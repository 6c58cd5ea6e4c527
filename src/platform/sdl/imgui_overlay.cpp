/*
 * Owns one Dear ImGui context with its SDL and SDL-renderer backends, kept apart from any other
 * ImGui context in the program. Open builds it, TakeEvent feeds it window events, and the
 * destructor shuts the backends down before destroying the context. Each method that uses the
 * context first makes it current and, when done, puts back whichever context was current before.
 */
#include "platform/sdl/imgui_overlay.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

namespace qm {

ImGuiOverlay::~ImGuiOverlay() {
  if (!context_) return;
  ImGuiContext* before = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context_);
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context_);
  // If this overlay's context was itself current, nothing is left current rather than a destroyed
  // context.
  ImGui::SetCurrentContext(before == context_ ? nullptr : before);
  context_ = nullptr;
}

bool ImGuiOverlay::Open(SDL_Window* window, SDL_Renderer* renderer, float alpha) {
  // A second Open keeps the existing context and still reports success.
  if (context_) return true;
  if (!window || !renderer) return false;
  ImGuiContext* before = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // Null file names keep ImGui from writing window positions or a log to disk for this context.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGui::GetStyle().Alpha = alpha;
  ImGui_ImplSDL2_InitForSDLRenderer(window);
  ImGui_ImplSDLRenderer_Init(renderer);
  ImGui::SetCurrentContext(before);
  return true;
}

bool ImGuiOverlay::TakeEvent(const SDL_Event& ev, bool keys) {
  if (!context_) return false;
  ImGuiContext* before = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context_);
  // The event always reaches ImGui, whether or not it is then reported as taken.
  ImGui_ImplSDL2_ProcessEvent(&ev);
  const ImGuiIO& io = ImGui::GetIO();
  bool taken = false;
  switch (ev.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL: taken = io.WantCaptureMouse; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    // With keys false, keyboard and text events are never reported as taken, even while an ImGui
    // field is active.
    case SDL_TEXTINPUT: taken = keys && io.WantCaptureKeyboard; break;
    default: break;
  }
  ImGui::SetCurrentContext(before);
  return taken;
}

}  // namespace qm
