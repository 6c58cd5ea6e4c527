// The SDL backend's boxes: drawn with Dear ImGui over the SDL renderer of the
// main window, on top of the picture last shown, which stays frozen while
// the box is up. Another backend draws its boxes its own way behind the same
// Platform::RunBox.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/box.h"

struct ImGuiContext;

namespace qm {

struct SdlBoxScene {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* picture = nullptr;  // null: a black window under the box
  // The picture's scale (window pixels per picture pixel): the box is scaled
  // alike, never below 1. The picture fits the window (FitPicture).
  float scale = 1;
  // The window is the box's own (made hidden, before the game's window
  // exists): once the box is laid out the window takes its size, opens
  // centred on the screen a quarter of the way down, and comes to the front.
  bool ownWindow = false;
  // Events the box does not take (the window's own: exposure, size, focus).
  std::function<void(const SDL_Event&)> passOn;
};

// One box over the picture, drawn a round at a time: Frame takes the
// player's input and draws the box (waiting a little for input when asked),
// and answers the id of the button pressed, 0 while none is. A modal box runs
// rounds until a button is pressed; a box that stays up while the engine
// works (the "Printing..." box) runs one round now and then.
class SdlBoxSession {
 public:
  SdlBoxSession() = default;
  ~SdlBoxSession();
  SdlBoxSession(const SdlBoxSession&) = delete;
  SdlBoxSession& operator=(const SdlBoxSession&) = delete;
  // False when the box cannot be drawn.
  bool Open(const SdlBoxScene& scene, const BoxDescription& box);
  int32_t Frame(bool wait);
  // The controls as the player left them and the button pressed.
  void Close(BoxResult& result);
  bool IsOpen() const { return context_ != nullptr; }

 private:
  struct Size {
    float x = 0, y = 0;
  };
  // The box's own window at the box's size, on the screen and in front.
  void ShowOwnWindow();
  SdlBoxScene scene_;
  BoxDescription box_;
  BoxResult result_;
  ::ImGuiContext* context_ = nullptr;
  float zoom_ = 1;
  std::vector<char> edit_;
  std::string readOnly_;
  std::vector<char> readOnlyBuffer_;
  int focus_ = -1;
  bool focusEdit_ = true;
  uint32_t opened_ = 0;
  int32_t pressed_ = 0;
  Size boxSize_;
  int laidOut_ = 0;
  bool ownShown_ = false;  // the box's own window is shown
};

// Runs the box until a button closes it. False when it cannot be drawn.
bool RunSdlBox(const SdlBoxScene& scene, const BoxDescription& box, BoxResult& result);

// A label with its '&' key marks taken out ("&&" stays one '&').
std::string BoxLabelText(const std::string& label);

}  // namespace qm
