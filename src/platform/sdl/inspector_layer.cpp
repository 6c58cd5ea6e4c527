/*
 * Draws the inspector's panels and the shape outlines in the overlay's own ImGui context, as one
 * complete ImGui frame per Draw call rendered straight to the renderer. The view is only read;
 * whatever the author clicks or types comes back solely as fields set in InspectorRequests, which
 * the caller acts on. The breakpoint and filter text buffers and the outline toggle are members,
 * so they persist from frame to frame.
 */
#include "platform/sdl/inspector_layer.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cstring>
#include <string>

namespace qm {

// Keyboard capture is on, so typing in the breakpoint or filter field keeps those keys from the
// game.
bool SdlInspector::Open(SDL_Window* window, SDL_Renderer* renderer) { return overlay_.Open(window, renderer, 0.92f); }

bool SdlInspector::TakeEvent(const SDL_Event& ev) { return overlay_.TakeEvent(ev, true); }

namespace {

// A collapsed header or a table without rows draws no table; short rows leave trailing cells empty
// and cells past the column count are skipped.
void DrawInspectorTable(const InspectorTable& t) {
  if (!ImGui::CollapsingHeader(t.title.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) return;
  if (t.rows.empty()) {
    ImGui::TextDisabled("(none)");
    return;
  }
  const int columns = static_cast<int>(t.columns.size());
  if (!ImGui::BeginTable(t.title.c_str(), columns, ImGuiTableFlags_Borders | ImGuiTableFlags_SizingFixedFit)) return;
  for (const std::string& c : t.columns) ImGui::TableSetupColumn(c.c_str());
  ImGui::TableHeadersRow();
  for (const std::vector<std::string>& row : t.rows) {
    ImGui::TableNextRow();
    for (int i = 0; i < columns && i < static_cast<int>(row.size()); ++i) {
      ImGui::TableSetColumnIndex(i);
      ImGui::TextUnformatted(row[static_cast<size_t>(i)].c_str());
    }
  }
  ImGui::EndTable();
}

}  // namespace

void SdlInspector::Draw(const InspectorView& view, const SDL_Rect& picture, float scaleX, float scaleY,
                        InspectorRequests& requests) {
  if (!overlay_.IsOpen()) return;
  ImGuiContext* before = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(overlay_.Context());
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();

  // The walk boxes and polygons over the picture.
  if (outlines_) {
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    for (const InspectorShape& s : view.shapes) {
      std::vector<ImVec2> points;
      // Points are flat x,y pairs in picture pixels mapped to renderer pixels, e.g. picture.x 80,
      // scaleX 2 and x 10 give 100; an odd trailing value is dropped.
      for (size_t i = 0; i + 1 < s.points.size(); i += 2)
        points.emplace_back(static_cast<float>(picture.x) + static_cast<float>(s.points[i]) * scaleX,
                            static_cast<float>(picture.y) + static_cast<float>(s.points[i + 1]) * scaleY);
      // A shape needs at least two points; its label sits just right of and below the first one.
      if (points.size() < 2) continue;
      const ImU32 colour = s.walkBox ? IM_COL32(255, 230, 0, 255) : IM_COL32(0, 220, 255, 255);
      draw->AddPolyline(points.data(), static_cast<int>(points.size()), colour, ImDrawFlags_Closed, 2.0f);
      draw->AddText(ImVec2(points[0].x + 3, points[0].y + 2), colour, s.label.c_str());
    }
  }

  // FirstUseEver sets position and size only the first time, so the author can move and resize the
  // panel afterwards.
  ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(420, 460), ImGuiCond_FirstUseEver);
  ImGui::Begin("Inspector (F12)");
  ImGui::Text("frame %lld%s", static_cast<long long>(view.frame), view.paused ? "  (paused)" : "");
  if (view.paused) {
    if (ImGui::Button("Continue")) requests.resume = true;
    ImGui::SameLine();
    if (ImGui::Button("Step")) requests.step = true;
  } else if (ImGui::Button("Pause")) {
    requests.pause = true;
  }
  ImGui::SameLine();
  ImGui::Checkbox("walk boxes and polygons", &outlines_);
  if (!view.stoppedAt.empty()) ImGui::TextColored(ImVec4(1, 0.6f, 0.2f, 1), "stopped at %s", view.stoppedAt.c_str());

  if (ImGui::CollapsingHeader("Breakpoints")) {
    ImGui::InputTextWithHint("##breakpoint", "scripts/boot.asm:12", breakpoint_, sizeof breakpoint_);
    ImGui::SameLine();
    // An empty field adds nothing; after an add the field is cleared for the next entry.
    if (ImGui::Button("Add") && breakpoint_[0]) {
      requests.addBreakpoints.emplace_back(breakpoint_);
      breakpoint_[0] = 0;
    }
    for (const std::string& b : view.breakpoints) {
      // The breakpoint text is the ID, so each row's x button is told apart.
      ImGui::PushID(b.c_str());
      if (ImGui::SmallButton("x")) requests.removeBreakpoints.push_back(b);
      ImGui::PopID();
      ImGui::SameLine();
      ImGui::TextUnformatted(b.c_str());
    }
  }
  // The first table is drawn above the variables and the rest below them.
  if (!view.tables.empty()) DrawInspectorTable(view.tables[0]);  // the scripts first
  if (ImGui::CollapsingHeader("Variables", ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::InputTextWithHint("##filter", "filter (name or gNNN)", filter_, sizeof filter_);
    ImGui::BeginChild("variables", ImVec2(0, 160), true);
    for (const InspectorVariable& v : view.variables) {
      // The filter is a substring match on the name; an empty filter shows every variable.
      if (filter_[0] && v.name.find(filter_) == std::string::npos) continue;
      int value = v.value;
      // The variable number keeps each row's widgets apart in ImGui.
      ImGui::PushID(v.number);
      ImGui::SetNextItemWidth(110);
      // A write is requested only when Enter confirms the field, paired with the variable's
      // number.
      if (ImGui::InputInt("##value", &value, 0, 0, ImGuiInputTextFlags_EnterReturnsTrue))
        requests.writes.emplace_back(v.number, value);
      ImGui::SameLine();
      ImGui::TextUnformatted(v.name.c_str());
      ImGui::PopID();
    }
    ImGui::EndChild();
  }
  for (size_t i = 1; i < view.tables.size(); ++i) DrawInspectorTable(view.tables[i]);
  ImGui::End();

  ImGui::Render();
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  ImGui::SetCurrentContext(before);
}

}  // namespace qm
