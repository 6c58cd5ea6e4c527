#include "platform/sdl/box_layer.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window.h"

namespace qm {

namespace {

constexpr const char* kBoxFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The edit's limit and filter, seen by ImGui's character callback.
struct EditFilter {
  const BoxDescription* box = nullptr;
  // The characters the edit will hold before this frame's typing: those in
  // it, less a selection, which the first character typed replaces.
  int32_t characters = 0;
};

int32_t CountCharacters(const char* text) {
  int32_t n = 0;
  for (const char* c = text; *c; ++c)
    if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++n;
  return n;
}

int FilterTypedCharacter(ImGuiInputTextCallbackData* data) {
  auto* f = static_cast<EditFilter*>(data->UserData);
  if (f->characters >= f->box->editLimit) return 1;
  if (f->box->accepts && !f->box->accepts(static_cast<uint32_t>(data->EventChar))) return 1;
  ++f->characters;
  return 0;
}

// The read-only text as shown: lines end in '\n' alone.
std::string WithoutReturns(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r') out.push_back(c);
  return out;
}

bool TakesFocus(const BoxControl& c) {
  return !c.hidden && c.enabled &&
         (c.kind == BoxControlKind::CheckBox || c.kind == BoxControlKind::Radio ||
          c.kind == BoxControlKind::Button || c.kind == BoxControlKind::Edit);
}

// The next control Tab (step 1) or Shift+Tab (step -1) moves to from `from`.
int NextFocus(const std::vector<BoxControl>& controls, int from, int step) {
  const int n = static_cast<int>(controls.size());
  for (int i = 1; i <= n; ++i) {
    const int at = ((from + step * i) % n + n) % n;
    if (TakesFocus(controls[static_cast<size_t>(at)])) return at;
  }
  return from;
}

}  // namespace

std::string BoxLabelText(const std::string& label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') out.push_back('&'), ++i;
      continue;
    }
    out.push_back(label[i]);
  }
  return out;
}

SdlBoxSession::~SdlBoxSession() {
  if (context_) {
    BoxResult ignored;
    Close(ignored);
  }
}

bool SdlBoxSession::Open(const SdlBoxScene& scene, const BoxDescription& box) {
  if (!scene.window || !scene.renderer || context_) return false;
  scene_ = scene;
  box_ = box;
  result_ = BoxResult{};
  result_.controls = box_.controls;
  result_.editText = box_.editText;

  IMGUI_CHECKVERSION();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  zoom_ = scene_.scale < 1 ? 1.0f : scene_.scale;
  // 8 points are 13 pixels at the zoom of 1, 10 points 16.
  const float pixels = (box_.points >= 10 ? 16.0f : 13.0f) * zoom_;
  if (::access(kBoxFontPath, R_OK) == 0) {
    io.Fonts->AddFontFromFileTTF(kBoxFontPath, pixels, nullptr, io.Fonts->GetGlyphRangesDefault());
  } else {
    ImFontConfig config;
    config.SizePixels = pixels;
    io.Fonts->AddFontDefault(&config);
  }
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0;
  style.FrameBorderSize = 1;
  style.ScaleAllSizes(zoom_);
  // In a window of its own the box fills the window, which takes the box's size: nothing held back.
  if (scene_.ownWindow) style.DisplaySafeAreaPadding = ImVec2(0, 0);
  ImGui_ImplSDL2_InitForSDLRenderer(scene_.window);
  ImGui_ImplSDLRenderer_Init(scene_.renderer);

  edit_.assign(static_cast<size_t>(box_.editLimit < 1 ? 1 : box_.editLimit) * 4 + 1, 0);
  {
    const std::string start = FirstCharacters(box_.editText, static_cast<size_t>(box_.editLimit));
    std::copy(start.begin(), start.end(), edit_.begin());
  }
  readOnly_.clear();
  for (const BoxControl& c : box_.controls)
    if (c.kind == BoxControlKind::ReadOnly) readOnly_ = c.label;
  std::string shownReadOnly = WithoutReturns(readOnly_);
  readOnlyBuffer_.assign(shownReadOnly.begin(), shownReadOnly.end());
  readOnlyBuffer_.push_back(0);

  // The keyboard's focus: the first control that takes it, as a dialog opens;
  // Tab and Shift+Tab move it, Space presses or checks it.
  focus_ = NextFocus(result_.controls, -1 + static_cast<int>(result_.controls.size()), 1);
  focusEdit_ = true;  // the edit, when it has the focus, takes the typing
  opened_ = SDL_GetTicks();
  pressed_ = 0;
  boxSize_ = {0, 0};
  laidOut_ = 0;
  ownShown_ = false;
  SDL_StartTextInput();
  return true;
}

int32_t SdlBoxSession::Frame(bool wait) {
  if (!context_) return 0;
  ImGui::SetCurrentContext(context_);
  if (pressed_) return pressed_;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    const bool closeRequest =
        ev.type == SDL_QUIT || (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE);
    if (closeRequest) {
      pressed_ = box_.escapeButton;
      continue;
    }
    // The pads' other news goes to the game (a button let go, a pad plugged in or out).
    if ((ev.type == SDL_CONTROLLERBUTTONUP || ev.type == SDL_CONTROLLERDEVICEADDED ||
         ev.type == SDL_CONTROLLERDEVICEREMOVED || ev.type == SDL_CONTROLLERAXISMOTION) &&
        scene_.passOn) {
      scene_.passOn(ev);
      continue;
    }
    if (ev.type == SDL_CONTROLLERBUTTONDOWN) {
      // A pad plays the box as the keys do: the cross and the shoulders go from control to
      // control, A presses the one in focus (or the default button), B and Back answer as
      // Escape, Start as Return (the pause box plays on).
      const int dir = ev.cbutton.button == SDL_CONTROLLER_BUTTON_DPAD_DOWN ||
                              ev.cbutton.button == SDL_CONTROLLER_BUTTON_DPAD_RIGHT ||
                              ev.cbutton.button == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER
                          ? 1
                      : ev.cbutton.button == SDL_CONTROLLER_BUTTON_DPAD_UP ||
                              ev.cbutton.button == SDL_CONTROLLER_BUTTON_DPAD_LEFT ||
                              ev.cbutton.button == SDL_CONTROLLER_BUTTON_LEFTSHOULDER
                          ? -1
                          : 0;
      if (dir) {
        focus_ = NextFocus(result_.controls, focus_, dir);
        focusEdit_ = true;
      } else if (ev.cbutton.button == SDL_CONTROLLER_BUTTON_B || ev.cbutton.button == SDL_CONTROLLER_BUTTON_BACK) {
        pressed_ = box_.escapeButton;
      } else if (ev.cbutton.button == SDL_CONTROLLER_BUTTON_START) {
        pressed_ = box_.defaultButton;
      } else if (ev.cbutton.button == SDL_CONTROLLER_BUTTON_A) {
        if (focus_ < 0) {
          pressed_ = box_.defaultButton;
        } else {
          BoxControl& c = result_.controls[static_cast<size_t>(focus_)];
          if (c.kind == BoxControlKind::CheckBox) c.checked = !c.checked;
          else if (c.kind == BoxControlKind::Radio) CheckRadio(result_.controls, static_cast<size_t>(focus_));
          else if (c.kind == BoxControlKind::Button && !c.copiesText) pressed_ = c.id;
          else pressed_ = box_.defaultButton;
        }
      }
      continue;
    }
    if (ev.type == SDL_KEYDOWN) {
      const SDL_Keycode k = ev.key.keysym.sym;
      if (k == SDLK_ESCAPE) {
        pressed_ = box_.escapeButton;
        continue;
      }
      if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
        pressed_ = box_.defaultButton;
        continue;
      }
      if (k == SDLK_TAB) {
        focus_ = NextFocus(result_.controls, focus_, (ev.key.keysym.mod & KMOD_SHIFT) ? -1 : 1);
        focusEdit_ = true;
        continue;
      }
      const bool inEdit = focus_ >= 0 && result_.controls[static_cast<size_t>(focus_)].kind == BoxControlKind::Edit;
      if (const int32_t b = inEdit ? 0 : ButtonForKey(box_, static_cast<int32_t>(k))) {
        pressed_ = b;
        continue;
      }
      if (k == SDLK_SPACE && !inEdit && focus_ >= 0 && !ev.key.repeat) {
        BoxControl& c = result_.controls[static_cast<size_t>(focus_)];
        if (c.kind == BoxControlKind::CheckBox) {
          c.checked = !c.checked;
        } else if (c.kind == BoxControlKind::Radio) {
          CheckRadio(result_.controls, static_cast<size_t>(focus_));
        } else if (c.kind == BoxControlKind::Button) {
          if (c.copiesText) SDL_SetClipboardText(readOnly_.c_str());
          else pressed_ = c.id;
        }
        continue;
      }
    }
    // A space typed outside the edit is the Space key's, not text.
    if (ev.type == SDL_TEXTINPUT &&
        !(focus_ >= 0 && result_.controls[static_cast<size_t>(focus_)].kind == BoxControlKind::Edit))
      continue;
    if (ev.type == SDL_WINDOWEVENT && scene_.passOn) scene_.passOn(ev);
    ImGui_ImplSDL2_ProcessEvent(&ev);
    // A frame of the edit takes the typed characters before the keys (Ctrl+A, Backspace): a key
    // ends the frame's events, so that what is typed after it comes after it.
    if (ev.type == SDL_KEYDOWN) break;
  }
  if (box_.autoCloseMs && SDL_GetTicks() - opened_ >= box_.autoCloseMs) pressed_ = box_.autoCloseButton;
  if (pressed_) return pressed_;

  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  // The box's size is known after its first two frames (ImGui fits it to what it drew the
  // frame before): until then it is laid out, not shown, so that it never shows out of place.
  const bool placed = ++laidOut_ > 2;
  if (scene_.ownWindow && placed) ShowOwnWindow();
  int ww = 0, wh = 0;
  SDL_GetWindowSize(scene_.window, &ww, &wh);
  // Placed in window coordinates once its size is known (after the first frame).
  const BoxRect at = scene_.ownWindow ? BoxRect{}
                                      : CenterDialog(BoxRect{0, 0, ww, wh}, ww, wh, static_cast<int32_t>(boxSize_.x),
                                                     static_cast<int32_t>(boxSize_.y));
  ImGui::SetNextWindowPos(ImVec2(static_cast<float>(at.left), static_cast<float>(at.top)));
  ImGui::SetNextWindowFocus();
  const std::string title = box_.caption + "###box";
  ImGui::Begin(title.c_str(), nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  bool firstButton = true;
  for (size_t i = 0; i < result_.controls.size(); ++i) {
    BoxControl& c = result_.controls[i];
    if (c.hidden) continue;
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginDisabled(!c.enabled);
    const std::string label = BoxLabelText(c.label);
    switch (c.kind) {
      case BoxControlKind::Text:
        ImGui::PushTextWrapPos(420.0f * zoom_);
        ImGui::TextUnformatted(label.c_str());
        ImGui::PopTextWrapPos();
        break;
      case BoxControlKind::Group:
        ImGui::Spacing();
        if (!label.empty()) ImGui::TextUnformatted(label.c_str());
        ImGui::Separator();
        break;
      case BoxControlKind::CheckBox:
        ImGui::Checkbox(label.c_str(), &c.checked);
        break;
      case BoxControlKind::Radio:
        if (ImGui::RadioButton(label.c_str(), c.checked)) CheckRadio(result_.controls, i);
        break;
      case BoxControlKind::Button: {
        if (!firstButton) ImGui::SameLine();
        firstButton = false;
        const bool isDefault = c.id == box_.defaultButton;
        if (isDefault) ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 1));
        if (ImGui::Button(label.c_str(), ImVec2(88.0f * zoom_, 0))) {
          if (c.copiesText) SDL_SetClipboardText(readOnly_.c_str());
          else pressed_ = c.id;
        }
        if (isDefault) ImGui::PopStyleColor();
        break;
      }
      case BoxControlKind::Edit: {
        EditFilter filter{&box_, CountCharacters(edit_.data())};
        if (const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetID("##edit")))
          filter.characters = state->CurLenW - std::abs(state->GetSelectionEnd() - state->GetSelectionStart());
        const bool focused = static_cast<int>(i) == focus_;
        if (focused && focusEdit_) {
          ImGui::SetKeyboardFocusHere();
          focusEdit_ = false;
        } else if (!focused && ImGui::GetActiveID() == ImGui::GetID("##edit")) {
          ImGui::ClearActiveID();  // Tab moved on: the typing goes elsewhere
        }
        ImGui::SetNextItemWidth(360.0f * zoom_);
        ImGui::InputText("##edit", edit_.data(), edit_.size(), ImGuiInputTextFlags_CallbackCharFilter,
                         FilterTypedCharacter, &filter);
        break;
      }
      case BoxControlKind::ReadOnly:
        ImGui::InputTextMultiline("##text", readOnlyBuffer_.data(), readOnlyBuffer_.size(),
                                  ImVec2(420.0f * zoom_, 220.0f * zoom_), ImGuiInputTextFlags_ReadOnly);
        break;
    }
    if (c.kind != BoxControlKind::Text && c.kind != BoxControlKind::Group && ImGui::IsItemActivated())
      focus_ = static_cast<int>(i);
    if (static_cast<int>(i) == focus_ && c.kind != BoxControlKind::Edit) {
      const float pad = 2.0f * zoom_;
      ImGui::GetWindowDrawList()->AddRect(ImVec2(ImGui::GetItemRectMin().x - pad, ImGui::GetItemRectMin().y - pad),
                                          ImVec2(ImGui::GetItemRectMax().x + pad, ImGui::GetItemRectMax().y + pad),
                                          IM_COL32(0, 0, 0, 255), 0.0f, 0, 1.0f);
    }
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  {
    const ImVec2 size = ImGui::GetWindowSize();
    boxSize_ = {size.x, size.y};
  }
  ImGui::End();
  ImGui::Render();

  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(scene_.renderer, &ow, &oh);
  SDL_SetRenderDrawColor(scene_.renderer, 0, 0, 0, 255);
  SDL_RenderClear(scene_.renderer);
  if (scene_.picture && ww > 0 && wh > 0) {
    const PicturePlace p = FitPicture(ww, wh);
    const SDL_Rect dst{p.x * ow / ww, p.y * oh / wh, p.width * ow / ww, p.height * oh / wh};
    SDL_RenderCopy(scene_.renderer, scene_.picture, nullptr, &dst);
  }
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  if (!placed) return 0;
  SDL_RenderPresent(scene_.renderer);
  if (wait) SDL_WaitEventTimeout(nullptr, 15);
  return 0;
}

void SdlBoxSession::ShowOwnWindow() {
  // ImGui fits the box to what it drew the frame before: the window follows until it settles.
  const int w = static_cast<int>(std::ceil(boxSize_.x)), h = static_cast<int>(std::ceil(boxSize_.y));
  int ww = 0, wh = 0;
  SDL_GetWindowSize(scene_.window, &ww, &wh);
  if (w <= 0 || h <= 0 || (w == ww && h == wh && ownShown_)) return;
  SDL_SetWindowSize(scene_.window, w, h);
  SDL_Rect screen{0, 0, 0, 0};
  const int display = SDL_GetWindowDisplayIndex(scene_.window);
  if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &screen) == 0) {
    const BoxRect at = CenterDialog(BoxRect{}, screen.w, screen.h, w, h);
    SDL_SetWindowPosition(scene_.window, screen.x + at.left, screen.y + at.top);
  }
  if (ownShown_) return;
  ownShown_ = true;
  SDL_ShowWindow(scene_.window);
  SDL_RaiseWindow(scene_.window);
  SDL_SetWindowInputFocus(scene_.window);
}

void SdlBoxSession::Close(BoxResult& result) {
  if (!context_) return;
  ImGui::SetCurrentContext(context_);
  result_.button = pressed_;
  result_.shift = (SDL_GetModState() & KMOD_SHIFT) != 0;
  const std::string typed(edit_.data());
  result_.editText = FirstCharacters(typed, static_cast<size_t>(box_.editLimit));
  result = result_;
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context_);
  context_ = nullptr;
  // The keys the player typed into the box are not the game's.
  SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
}

bool RunSdlBox(const SdlBoxScene& scene, const BoxDescription& box, BoxResult& result) {
  SdlBoxSession session;
  if (!session.Open(scene, box)) return false;
  while (!session.Frame(true)) {
  }
  session.Close(result);
  return true;
}

}  // namespace qm
