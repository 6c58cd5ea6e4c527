/*
 * Draws the notice as a single ImGui window pinned to the bottom of the game's window, in the
 * overlay's own context, one full ImGui frame per Draw call. Draw's result tells the caller
 * whether the player has dismissed it yet. Events pass to it without keyboard capture, so keys are
 * never taken from the game.
 */
#include "platform/sdl/notice_layer.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <string>

namespace qm {

bool SdlNotice::Open(SDL_Window* window, SDL_Renderer* renderer) { return overlay_.Open(window, renderer, 0.95f); }

bool SdlNotice::TakeEvent(const SDL_Event& ev) { return overlay_.TakeEvent(ev, false); }

bool SdlNotice::Draw(const std::string& title, const std::string& text, bool problem) {
  // Without an overlay there is nothing to dismiss, so the notice counts as still open.
  if (!overlay_.IsOpen()) return true;
  ImGuiContext* before = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(overlay_.Context());
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  // The width below leaves 8 pixels each side, e.g. 640 gives 624; a window 40 wide or less uses
  // its full width.
  const ImGuiIO& io = ImGui::GetIO();
  // Across the bottom of the window, over the picture.
  const float width = io.DisplaySize.x > 40 ? io.DisplaySize.x - 16 : io.DisplaySize.x;
  // The (0,1) pivot puts the notice's bottom-left corner 8 pixels in from the left and above the
  // bottom.
  ImGui::SetNextWindowPos(ImVec2(8, io.DisplaySize.y - 8), ImGuiCond_Always, ImVec2(0, 1));
  // The width is fixed; the height follows the text up to 60% of the window.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, io.DisplaySize.y * 0.6f));
  bool open = true;
  // A problem in red; news in the dark blue of the overlay's own.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, problem ? IM_COL32(90, 16, 16, 240) : IM_COL32(20, 28, 56, 240));
  ImGui::PushStyleColor(ImGuiCol_TitleBg, problem ? IM_COL32(150, 30, 30, 255) : IM_COL32(36, 52, 110, 255));
  ImGui::PushStyleColor(ImGuiCol_TitleBgActive, problem ? IM_COL32(170, 36, 36, 255) : IM_COL32(44, 64, 130, 255));
  const std::string id = title + "###notice";  // one window, whatever its title
  if (ImGui::Begin(id.c_str(), &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::PushTextWrapPos(width - 16);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    // Either this button or the title bar's x clears open, which Draw returns after the frame is
    // rendered.
    if (ImGui::Button("Dismiss")) open = false;
  }
  ImGui::End();
  ImGui::PopStyleColor(3);
  ImGui::Render();
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  ImGui::SetCurrentContext(before);
  return open;
}

}  // namespace qm
