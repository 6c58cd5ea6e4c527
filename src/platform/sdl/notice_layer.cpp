#include "platform/sdl/notice_layer.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

namespace qm {

SdlNotice::~SdlNotice() {
  if (!context_) return;
  ImGuiContext* before = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context_);
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context_);
  ImGui::SetCurrentContext(before == context_ ? nullptr : before);
  context_ = nullptr;
}

bool SdlNotice::Open(SDL_Window* window, SDL_Renderer* renderer) {
  if (context_) return true;
  if (!window || !renderer) return false;
  ImGuiContext* before = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGui::GetStyle().Alpha = 0.95f;
  ImGui_ImplSDL2_InitForSDLRenderer(window);
  ImGui_ImplSDLRenderer_Init(renderer);
  ImGui::SetCurrentContext(before);
  return true;
}

bool SdlNotice::TakeEvent(const SDL_Event& ev) {
  if (!context_) return false;
  ImGuiContext* before = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context_);
  ImGui_ImplSDL2_ProcessEvent(&ev);
  const ImGuiIO& io = ImGui::GetIO();
  bool taken = false;
  switch (ev.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL: taken = io.WantCaptureMouse; break;
    default: break;
  }
  ImGui::SetCurrentContext(before);
  return taken;
}

bool SdlNotice::Draw(const std::string& text) {
  if (!context_) return true;
  ImGuiContext* before = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context_);
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  const ImGuiIO& io = ImGui::GetIO();
  // Across the bottom of the window, over the picture.
  const float width = io.DisplaySize.x > 40 ? io.DisplaySize.x - 16 : io.DisplaySize.x;
  ImGui::SetNextWindowPos(ImVec2(8, io.DisplaySize.y - 8), ImGuiCond_Always, ImVec2(0, 1));
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, io.DisplaySize.y * 0.6f));
  bool open = true;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(90, 16, 16, 240));
  ImGui::PushStyleColor(ImGuiCol_TitleBg, IM_COL32(150, 30, 30, 255));
  ImGui::PushStyleColor(ImGuiCol_TitleBgActive, IM_COL32(170, 36, 36, 255));
  if (ImGui::Begin("Live reload (--watch)", &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::PushTextWrapPos(width - 16);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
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
