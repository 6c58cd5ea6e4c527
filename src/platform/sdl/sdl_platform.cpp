// The SDL2 backend: the real window, events, the millisecond clock,
// message boxes, and the picture drawn through a streaming texture.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <string_view>
#include <utility>

#include "platform/controls.h"
#include "platform/platform.h"
#include "platform/sdl/box_layer.h"
#include "platform/sdl/inspector_layer.h"
#include "platform/sdl/notice_layer.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/speech_dispatcher.h"
#include "platform/video.h"
#include "platform/window.h"

namespace qm {

namespace {

class SdlPlatform final : public Platform {
 public:
  SdlPlatform() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Closing the window is one request, which the window's close event carries: without this SDL
    // would add a quit event of its own, and the player would be asked twice.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The window is titled with the game's name; its class stays the engine's, which a
    // desktop (and a test) can find it by, unless the environment names another.
    ::setenv("SDL_VIDEO_X11_WMCLASS", "Quillmoor", 0);
    ok_ = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) == 0;
    if (!ok_) std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    // Pads: the ones plugged in now and later arrive as device events. A
    // machine without pad support plays on without.
    if (ok_) pads_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    const char* virtualPad = std::getenv("QUILLMOOR_VIRTUAL_PAD");
    if (pads_ && virtualPad && std::string_view(virtualPad) == "1") AttachVirtualPad();
  }
  ~SdlPlatform() override {
    if (virtualPad_) SDL_JoystickClose(virtualPad_);
    for (auto& [id, pad] : openPads_) SDL_GameControllerClose(pad);
    openPads_.clear();
    if (gameCursor_) SDL_FreeCursor(gameCursor_);
    if (blankCursor_) SDL_FreeCursor(blankCursor_);
    DestroyMainWindow();
    if (ok_) SDL_Quit();
    ReleaseInstanceLock(instance_);
  }

  bool IsHeadless() const override { return false; }

  bool PressVirtualPad(const WindowMessage& m) override {
    if (!virtualPad_) return false;
    if (m.type == MsgType::PadButton && m.a >= 0 && m.a < kPadButtonCount)
      SDL_JoystickSetVirtualButton(virtualPad_, m.a, m.b ? SDL_PRESSED : SDL_RELEASED);
    else if (m.type == MsgType::PadAxis && m.a >= 0 && m.a < kPadAxisCount)
      SDL_JoystickSetVirtualAxis(virtualPad_, m.a, static_cast<Sint16>(std::clamp(m.b, -32768, 32767)));
    else
      return false;
    return true;
  }

  uint32_t Milliseconds() override { return steady_ ? steadyNow_ : SDL_GetTicks(); }
  void WaitUntil(uint32_t target) override {
    if (steady_) {
      // The steady clock reaches the target exactly, once real time has: the events wait meanwhile.
      if (static_cast<int32_t>(target - steadyNow_) > 0) steadyNow_ = target;
      if (!fastForward_) SleepToSteadyNow();
      return;
    }
    if (fastForward_) return;
    // Sleeps until the time has come, waking early when an event arrives.
    const int32_t left = static_cast<int32_t>(target - SDL_GetTicks());
    if (left > 0) SDL_WaitEventTimeout(nullptr, left);
  }
  void ChargeWork(uint32_t ms) override {
    if (steady_) steadyNow_ += ms;
  }
  uint32_t BeginFramePass(uint32_t periodMs) override {
    if (!steady_) return 0;
    // On to real time when that is more than a pass ahead (the frame is late); then as the headless
    // clock moves, which a replay's late frame passes before too.
    const uint32_t step = periodMs > kShortestFramePassMs ? periodMs : kShortestFramePassMs;
    if (fastForward_) {
      // As the headless clock moves: a pass a period, real time left aside.
      if (havePass_ && steadyNow_ - lastPass_ < step) steadyNow_ = lastPass_ + step;
      havePass_ = true;
      lastPass_ = steadyNow_;
      return 0;
    }
    uint32_t late = 0;
    const int32_t behind = static_cast<int32_t>(RealOnSteadyScale() - steadyNow_);
    if (havePass_ && behind > static_cast<int32_t>(step)) {
      late = static_cast<uint32_t>(behind);
      steadyNow_ += late;
    }
    if (havePass_ && steadyNow_ - lastPass_ < step) steadyNow_ = lastPass_ + step;
    havePass_ = true;
    lastPass_ = steadyNow_;
    SleepToSteadyNow();  // a frame never begins before its time
    return late;
  }
  void UseSteadyClock() override {
    if (steady_) return;
    steady_ = true;
    steadyNow_ = SDL_GetTicks();
    heldOut_ = 0;
  }
  bool IsRepeatable() const override { return steady_; }
  void SetFastForward(bool on) override {
    if (fastForward_ == on) return;
    fastForward_ = on;
    if (on) return;
    // Real time goes on from where the steady clock is now, and the picture reached is shown.
    if (steady_) heldOut_ = SDL_GetTicks() - steadyNow_;
    if (window_ && MakeRenderer()) Redraw();
  }

  bool CreateMainWindow(const std::string& title, int w, int h) override {
    if (!ok_) return false;
    if (window_) {
      // A game started again in the same program (a reload) keeps the window where the player put it.
      SDL_SetWindowTitle(window_, title.c_str());
      windowKept_ = true;
      return true;
    }
    // The player may size the framed window: the picture fits whatever size it has.
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
    if (!window_) std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return window_ != nullptr;
  }
  void DestroyMainWindow() override {
    DestroyRenderer();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
  }
  bool HasMainWindow() const override { return window_ != nullptr; }
  // Full screen is a borderless window covering the desktop, placed and sized
  // by the program itself: it needs no window manager to honour a request.
  // Where a window manager frames the window, full screen is also asked of
  // it in its own terms, and it places the window itself: a manager that
  // still counted the frame's title bar when it placed the borderless window
  // would leave it (and the picture) that much above the corner.
  void SetClientSize(int w, int h, bool fullScreen) override {
    if (!window_) return;
    if (windowKept_) {
      // A framed window stays as the player left it, its size and its place.
      windowKept_ = false;
      const bool borderless = SDL_GetWindowFlags(window_) & SDL_WINDOW_BORDERLESS;
      if (!fullScreen && !borderless) {
        keepPlace_ = true;
        return;
      }
    }
    keepPlace_ = false;
    const bool managerFull =
        (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (fullScreen && managerFull) return;  // already full screen, and the picture is centred in it
    int top = 0, left = 0, bottom = 0, right = 0;
    const bool framed = SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 &&
                        top + left + bottom + right > 0;
    SDL_SetWindowFullscreen(window_, 0);
    SDL_SetWindowBordered(window_, fullScreen ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowSize(window_, w, h);
    if (fullScreen) {
      // SDL skips a move to where it believes the window already is, and its
      // belief can be wrong before the window manager (if any) has answered:
      // a step aside first makes the move to the corner real.
      SDL_SetWindowPosition(window_, 1, 1);
      SDL_SetWindowPosition(window_, 0, 0);
      if (framed) SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    else
      SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    SDL_PumpEvents();
  }
  void SetTitle(const std::string& title) override {
    if (window_) SDL_SetWindowTitle(window_, title.c_str());
  }
  void SetWindowIcon(const WindowIcon& icon) override {
    if (!window_ || icon.width < 1 || icon.height < 1 ||
        icon.pixels.size() != static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height))
      return;
    // SDL copies the pixels; 0xAARRGGBB words are its ARGB8888.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(icon.pixels.data()), icon.width,
                                                        icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return;
    SDL_SetWindowIcon(window_, s);
    SDL_FreeSurface(s);
  }
  void GetClientSize(int& w, int& h) override {
    w = h = 0;
    if (window_) SDL_GetWindowSize(window_, &w, &h);
  }
  void GetDesktopSize(int& w, int& h) override {
    SDL_DisplayMode mode;
    const int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) == 0) {
      w = mode.w;
      h = mode.h;
    } else {
      w = 640;
      h = 480;
    }
  }
  bool HasMovableWindow() const override { return true; }
  void MoveWindow(int x, int y) override {
    if (!window_ || keepPlace_) {
      keepPlace_ = false;
      return;
    }
    // The place must leave a corner of the window on a screen (a screen the
    // player has since taken away leaves it where it was put: centred).
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    const SDL_Rect corner{x, y, w < 64 ? w : 64, h < 64 ? h : 64};
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
      SDL_Rect screen, shown;
      if (SDL_GetDisplayBounds(i, &screen) == 0 && SDL_IntersectRect(&corner, &screen, &shown) &&
          shown.w == corner.w && shown.h == corner.h) {
        SDL_SetWindowPosition(window_, x, y);
        SDL_PumpEvents();
        return;
      }
    }
  }
  bool IsMinimized() override { return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED); }
  bool PointerOutsideClient(int& x, int& y) override {
    if (!window_ || fastForward_) return false;
    int gx, gy, wx, wy, ww, wh;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(window_, &wx, &wy);
    SDL_GetWindowSize(window_, &ww, &wh);
    x = gx - wx;
    y = gy - wy;
    return x < 0 || y < 0 || x >= ww || y >= wh;
  }
  void WarpPointer(int x, int y) override {
    if (!window_ || fastForward_) return;
    if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS)) return;  // never the pointer of another window
    SDL_WarpMouseInWindow(window_, x, y);
  }
  uint32_t KeyStates() override {
    if (fastForward_) return 0;  // a replay holds the keys its recording held
    const Uint8* k = SDL_GetKeyboardState(nullptr);
    const SDL_Keymod mod = SDL_GetModState();
    uint32_t bits = 0;
    if (k[SDL_SCANCODE_LEFT]) bits |= kKeyLeft;
    if (k[SDL_SCANCODE_RIGHT]) bits |= kKeyRight;
    if (k[SDL_SCANCODE_UP]) bits |= kKeyUp;
    if (k[SDL_SCANCODE_DOWN]) bits |= kKeyDown;
    if (mod & KMOD_SHIFT) bits |= kKeyShift;
    if (mod & KMOD_CTRL) bits |= kKeyControl;
    return bits;
  }

  bool PeekMessage(WindowMessage& msg) override {
    FireTimers();
    if (TakeRaiseRequest(instance_) && window_) {
      // Another copy of the game was started: this one comes to the front instead.
      if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window_);
      SDL_RaiseWindow(window_);
    }
    if (!queue_.empty()) {
      msg = queue_.front();
      queue_.pop_front();
      return true;
    }
    if (fastForward_) return false;  // the window's events wait for the replay's end
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      Translate(ev);
      if (!queue_.empty()) {
        msg = queue_.front();
        queue_.pop_front();
        return true;
      }
    }
    return false;
  }
  bool CloseRequested() override {
    for (const WindowMessage& m : queue_)
      if (m.type == MsgType::Close || m.type == MsgType::Quit) return true;
    if (fastForward_) return false;
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
    SDL_Event events[32];
    const int n = SDL_PeepEvents(events, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; ++i)
      if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
    return false;
  }
  void PostQuit(int32_t code) override { queue_.push_back({MsgType::Quit, code, 0}); }
  void PostMessage(const WindowMessage& msg) override { queue_.push_back(msg); }
  void SetTimer(int32_t id, uint32_t periodMs) override { timers_[id] = {periodMs, Milliseconds() + periodMs}; }
  void KillTimer(int32_t id) override { timers_.erase(id); }

  int32_t MessageBox(const std::string& caption, const std::string& text, Buttons buttons,
                     int32_t defaultAnswer) override {
    if (fastForward_) return defaultAnswer;
    const HeldOut held(*this);
    SDL_MessageBoxButtonData data[2];
    int n = 0;
    // Return presses the default answer; Escape answers as closing the box does (No, Cancel, or OK).
    const int32_t escape = EscapeAnswer(buttons);
    auto add = [&](int32_t id, const char* label) {
      data[n].buttonid = id;
      data[n].text = label;
      data[n].flags = (id == defaultAnswer ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0) |
                      (id == escape ? SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT : 0);
      ++n;
    };
    switch (buttons) {
      case Buttons::Ok: add(kAnswerOk, "OK"); break;
      case Buttons::OkCancel: add(kAnswerOk, "OK"); add(kAnswerCancel, "Cancel"); break;
      case Buttons::YesNo: add(kAnswerYes, "Yes"); add(kAnswerNo, "No"); break;
    }
    const SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION, window_, caption.c_str(), text.c_str(), n, data,
                                 nullptr};
    const bool hadFocus = window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS);
    int pressed = -1;
    const bool shown = ok_ && SDL_ShowMessageBox(&box, &pressed) == 0;
    // The keys go back to the game's window, as before the box: without a window manager nobody else
    // gives them back, and the game, which pauses without them, would stand still.
    if (hadFocus) SDL_SetWindowInputFocus(window_);
    if (!shown) {
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
      return defaultAnswer;
    }
    return pressed < 0 ? escape : pressed;
  }
  bool InputText(const std::string& caption, const std::string& prompt, std::string& text) override {
    if (fastForward_) return false;
    const HeldOut held(*this);
    // The input box is asked on the terminal the game was started from; with no terminal it is cancelled.
    if (!::isatty(STDIN_FILENO)) return false;
    std::fprintf(stdout, "%s: %s ", caption.c_str(), prompt.c_str());
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line)) return false;
    text = line;
    return true;
  }
  // Boxes are drawn in the window over the picture last shown (platform/sdl/box_layer.h); before
  // the window or its renderer exists, the system's message box stands in.
  SdlBoxScene BoxScene() {
    SdlBoxScene scene;
    scene.window = window_;
    scene.renderer = renderer_;
    scene.picture = shownValid_ ? texture_ : nullptr;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    const PicturePlace place = FitPicture(ww, wh);
    scene.scale = static_cast<float>(place.width) / kPictureWidth;
    scene.passOn = [this](const SDL_Event& ev) { Translate(ev); };
    return scene;
  }
  bool RunBox(const BoxDescription& box, BoxResult& result) override {
    if (fastForward_) {
      // A replay's box answers what the engine found for it in the recording, as a headless one does.
      result.controls = box.controls;
      result.editText = box.editText;
      result.shift = false;
      result.button = box.answerButton;
      for (const BoxControl& c : box.controls)
        if (c.kind == BoxControlKind::Edit && box.answerButton == box.defaultButton) result.editText = box.answerText;
      return true;
    }
    if (!window_) return RunBoxInOwnWindow(box, result);
    if (!MakeRenderer()) return Platform::RunBox(box, result);
    const HeldOut held(*this);
    const SdlBoxScene scene = BoxScene();
    const bool hadFocus = SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS;
    const bool ran = RunSdlBox(scene, box, result);
    if (hadFocus) SDL_SetWindowInputFocus(window_);
    // The box showed its own arrow (also where the game hides its cursor): the game's again.
    ApplyCursor();
    // The picture again, without the box.
    Redraw();
    return ran;
  }
  // A box before the game's window exists (the play-test notice, a second
  // copy's box): drawn as the boxes in the window are, in a window of its own
  // that stays above every other window, so that it is never hidden behind
  // another (a running copy's full screen) and its own timer can close it.
  // Where that window cannot be made, the system's message box stands in.
  bool RunBoxInOwnWindow(const BoxDescription& box, BoxResult& result) {
    // Made hidden, as large as the game's window: the box is laid out in it, then it takes the box's size.
    SDL_Window* window = ok_ ? SDL_CreateWindow(box.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                                kPictureWidth, kPictureHeight,
                                                SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP)
                             : nullptr;
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    bool ran = false;
    if (renderer) {
      const HeldOut held(*this);
      SdlBoxScene scene;
      scene.window = window;
      scene.renderer = renderer;
      scene.ownWindow = true;
      ran = RunSdlBox(scene, box, result);
    }
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    return ran || Platform::RunBox(box, result);
  }
  bool OpenWorkingBox(const BoxDescription& box) override {
    if (!window_ || !MakeRenderer() || working_ || fastForward_) return false;
    working_ = std::make_unique<SdlBoxSession>();
    if (!working_->Open(BoxScene(), box)) {
      working_.reset();
      return false;
    }
    // Laid out over its first rounds, then shown.
    for (int i = 0; i < 3; ++i) working_->Frame(false);
    return true;
  }
  int32_t PollWorkingBox() override { return working_ ? working_->Frame(false) : 0; }
  void CloseWorkingBox() override {
    if (!working_) return;
    BoxResult ignored;
    working_->Close(ignored);
    working_.reset();
    ApplyCursor();
    Redraw();
  }
  void Beep() override { std::fputc('\a', stderr); }
  void DebugOutput(const std::string& text) override { std::fputs(text.c_str(), stderr); }
  // Only what changed is converted to 32-bit colour (all of it when the
  // palette changed) and sent to the texture; the texture is drawn fitted to
  // the window, keeping its shape, on black.
  void PresentPicture(const PictureUpdate& u) override {
    if (!u.pixels || !u.palette || !window_ || !MakeRenderer()) return;
    if (converter_.Set(u.palette, u.smoothing) || !shownValid_) {
      converter_.ConvertAll(u.pixels, shown_.data());
      SDL_UpdateTexture(texture_, nullptr, shown_.data(), kPictureWidth * 4);
      shownValid_ = true;
    } else {
      for (int32_t i = 0; i < u.rectCount; ++i) {
        converter_.Convert(u.pixels, u.rects[i], shown_.data());
        const PictureRect t = converter_.Touched(u.rects[i]);
        if (t.right < t.left) continue;
        const SDL_Rect area{t.left, t.top, t.right - t.left + 1, t.bottom - t.top + 1};
        SDL_UpdateTexture(texture_, &area, &shown_[static_cast<size_t>(t.top) * kPictureWidth + t.left],
                          kPictureWidth * 4);
      }
    }
    filter_ = u.scaleFilter;
    Redraw();
  }
  void Redraw() {
    if (!renderer_ || !texture_ || fastForward_) return;
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    if (ww <= 0 || wh <= 0) return;
    // Client coordinates, as the mouse mapping uses them; then the renderer's pixels (high-DPI).
    const PicturePlace place = FitPicture(ww, wh);
    const SDL_Rect dst = PictureRectOnRenderer(place, ww, wh, ow, oh);
    SDL_SetTextureScaleMode(texture_, place.whole || filter_ != kScaleSmooth ? SDL_ScaleModeNearest
                                                                               : SDL_ScaleModeLinear);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    if (marksShown_ && marksTexture_) SDL_RenderCopy(renderer_, marksTexture_, nullptr, &dst);
    // The inspector's panels go over the window, never into the picture.
    if (inspectorView_) {
      if (!inspector_) inspector_ = std::make_unique<SdlInspector>();
      inspector_->Open(window_, renderer_);
      const SDL_Rect picture{place.x, place.y, place.width, place.height};
      inspector_->Draw(*inspectorView_, picture, static_cast<float>(place.width) / kPictureWidth,
                       static_cast<float>(place.height) / kPictureHeight, inspectorRequests_);
    }
    // The notice over everything; dismissed, the window is drawn again without it.
    bool dismissed = false;
    if (!notice_.empty()) {
      if (!noticeLayer_) noticeLayer_ = std::make_unique<SdlNotice>();
      noticeLayer_->Open(window_, renderer_);
      dismissed = !noticeLayer_->Draw(noticeTitle_, notice_, noticeProblem_);
    }
    SDL_RenderPresent(renderer_);
    if (dismissed) {
      notice_.clear();
      Redraw();
    }
  }
  // The marks go over the picture as a texture of their own, at the picture's place and scale.
  void ShowMarks(const std::vector<Hotspot>& marks) override {
    marksShown_ = !marks.empty();
    if (marksShown_ && window_ && MakeRenderer()) {
      if (!marksTexture_) {
        marksTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          kPictureWidth, kPictureHeight);
        if (marksTexture_) SDL_SetTextureBlendMode(marksTexture_, SDL_BLENDMODE_BLEND);
      }
      std::vector<uint32_t> layer(kPicturePixels, 0);
      DrawMarks(marks, layer.data());
      if (marksTexture_) SDL_UpdateTexture(marksTexture_, nullptr, layer.data(), kPictureWidth * 4);
    }
    if (window_ && renderer_) Redraw();
  }
  void ShowNotice(const std::string& text) override { ShowTitledNotice("Live reload (--watch)", text, true); }
  void ShowNewsNotice(const std::string& title, const std::string& text) override {
    ShowTitledNotice(title, text, false);
  }
  void ShowTitledNotice(const std::string& title, const std::string& text, bool problem) {
    if (text == notice_ && title == noticeTitle_ && problem == noticeProblem_) return;
    notice_ = text;
    noticeTitle_ = title;
    noticeProblem_ = problem;
    if (window_ && MakeRenderer()) Redraw();
  }
  void ShowInspector(const InspectorView* view) override {
    if (view)
      inspectorView_ = std::make_unique<InspectorView>(*view);
    else
      inspectorView_.reset();
    if (window_ && MakeRenderer()) Redraw();
  }
  void TakeInspectorRequests(InspectorRequests& out) override {
    out = std::move(inspectorRequests_);
    inspectorRequests_ = InspectorRequests{};
  }
  bool ReadShownPicture(std::vector<uint32_t>& out) override {
    if (!shownValid_) return false;
    out = shown_;
    return true;
  }
  // Colour cursors from ARGB surfaces. SDL wants the hot spot inside the
  // surface: where it lies one past the last column or row, the surface is
  // one pixel larger there (transparent).
  bool MakeGameCursor(const CursorPicture& c) override {
    if (!ok_ || !CursorPictureValid(c)) return false;
    SDL_Cursor* made = MakeCursor(c);
    if (!made) {
      std::fprintf(stderr, "SDL: cannot make the game's cursor: %s\n", SDL_GetError());
      return false;
    }
    SDL_Cursor* old = gameCursor_;
    gameCursor_ = made;
    cursorPicture_ = c;
    if (shape_ == CursorShape::Game) ApplyCursor();
    if (old) SDL_FreeCursor(old);
    return true;
  }
  void SetWindowCursor(CursorShape shape) override {
    shape_ = shape;
    ApplyCursor();
  }
  bool ReadGameCursor(CursorPicture& c) override {
    if (!gameCursor_) return false;
    c = cursorPicture_;
    return true;
  }
  CursorShape WindowCursor() override { return shape_; }
  // A steady clock has the headless machine's one device, heard through the sound card.
  int32_t AudioDeviceCount() override { return steady_ ? 1 : SdlAudioDeviceCount(); }
  bool GetAudioCaps(int32_t device, AudioCaps& caps) override {
    if (!steady_) return SdlAudioCaps(device, caps);
    return VirtualAudioCapsOf(device, caps);
  }
  std::unique_ptr<AudioDevice> OpenAudio(int32_t device, const std::string& recordPath,
                                         std::string& error) override {
    if (steady_) return OpenSteadySdlAudio(*this, recordPath, error, &fastForward_);
    return OpenSdlAudio(device, recordPath, error);
  }
  // A steady clock has only the virtual device, which plays 8 bits.
  std::unique_ptr<AudioDevice> OpenClearAudio(int32_t device, bool mono, std::string& error) override {
    if (steady_) return nullptr;
    return OpenClearSdlAudio(device, mono, error);
  }
  std::unique_ptr<SpeechOutput> OpenSpeech() override { return OpenSpeechDispatcher("quillmoor"); }
  uint64_t PhysicalMemory() override { return steady_ ? kRepeatableMachineMemory : SystemPhysicalMemory(); }
  bool AcquireSingleInstance(const std::string& key) override { return AcquireInstanceLock(instance_, key); }
  void RaiseRunningInstance(const std::string& key) override { AskInstanceToRaise(key); }

 private:
  // A pad of SDL's own making, in the standard layout (its buttons and axes
  // numbered as PadButton and PadAxis are), which SDL reports as it would a
  // pad plugged in: the window's checks play a pad through it.
  void AttachVirtualPad() {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = kPadAxisCount;
    desc.nbuttons = kPadButtonCount;
    desc.axis_mask = (1u << kPadAxisCount) - 1;
    desc.button_mask = (1u << kPadButtonCount) - 1;
    desc.name = "Quillmoor virtual pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index >= 0) virtualPad_ = SDL_JoystickOpen(index);
    if (!virtualPad_) std::fprintf(stderr, "SDL: no virtual pad: %s\n", SDL_GetError());
  }

  // Real time on the steady clock's scale: the time spent in boxes left out.
  uint32_t RealOnSteadyScale() const { return SDL_GetTicks() - heldOut_; }
  // Sleeps until real time has reached the steady clock (the events wait meanwhile).
  void SleepToSteadyNow() {
    for (int32_t left; (left = static_cast<int32_t>(steadyNow_ - RealOnSteadyScale())) > 0;)
      SDL_Delay(static_cast<Uint32>(left));
  }
  // The real time of a scope (a box) is left out of the steady clock.
  struct HeldOut {
    explicit HeldOut(SdlPlatform& p) : p_(p), start_(SDL_GetTicks()) {}
    ~HeldOut() {
      if (p_.steady_) p_.heldOut_ += SDL_GetTicks() - start_;
    }
    SdlPlatform& p_;
    uint32_t start_;
  };

  // The picture's place in client coordinates on the renderer's pixels (high-DPI).
  static SDL_Rect PictureRectOnRenderer(const PicturePlace& p, int ww, int wh, int ow, int oh) {
    return SDL_Rect{p.x * ow / ww, p.y * oh / wh, p.width * ow / ww, p.height * oh / wh};
  }

  void FireTimers() {
    const uint32_t now = Milliseconds();
    for (auto& [id, t] : timers_) {
      if (static_cast<int32_t>(now - t.due) >= 0) {
        queue_.push_back({MsgType::Timer, id, 0});
        t.due = now + t.period;
      }
    }
  }

  void Translate(const SDL_Event& ev) {
    // F12 shows or hides the inspector; what its panels take never reaches the game.
    if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_F12) {
      if (!ev.key.repeat) queue_.push_back({MsgType::ToggleInspector, 0, 0});
      return;
    }
    // F11 and Alt+Return switch between full screen and the framed window; the game sees neither.
    if (ev.type == SDL_KEYDOWN &&
        (ev.key.keysym.sym == SDLK_F11 ||
         ((ev.key.keysym.sym == SDLK_RETURN || ev.key.keysym.sym == SDLK_KP_ENTER) && (ev.key.keysym.mod & KMOD_ALT)))) {
      if (!ev.key.repeat) queue_.push_back({MsgType::ToggleFullScreen, 0, 0});
      return;
    }
    if (inspectorView_ && inspector_ && inspector_->TakeEvent(ev)) return;
    if (!notice_.empty() && noticeLayer_) {
      // The notice answers the pointer at once, also while the game draws nothing new.
      const bool taken = noticeLayer_->TakeEvent(ev);
      if (ev.type == SDL_MOUSEMOTION || ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) Redraw();
      if (taken) return;
    }
    switch (ev.type) {
      case SDL_QUIT:
        queue_.push_back({MsgType::Close, 0, 0});
        break;
      case SDL_WINDOWEVENT:
        switch (ev.window.event) {
          case SDL_WINDOWEVENT_CLOSE: queue_.push_back({MsgType::Close, 0, 0}); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            queue_.push_back({MsgType::Activate, 1, 0});
            queue_.push_back({MsgType::FocusGained, 0, 0});
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            queue_.push_back({MsgType::FocusLost, 0, 0});
            queue_.push_back({MsgType::Activate, 0, 0});
            break;
          case SDL_WINDOWEVENT_EXPOSED: queue_.push_back({MsgType::Paint, 0, 0}); break;
          case SDL_WINDOWEVENT_MAXIMIZED: queue_.push_back({MsgType::Size, 1, 0}); break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            queue_.push_back({MsgType::Resized, ev.window.data1, ev.window.data2});
            break;
          case SDL_WINDOWEVENT_MOVED: queue_.push_back({MsgType::Moved, ev.window.data1, ev.window.data2}); break;
          default: break;
        }
        break;
      case SDL_TEXTINPUT:
        // The characters of the text typed, as Unicode code points: the engine puts each into the code
        // page of the language shown.
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(ev.text.text); *c;) {
          uint32_t cp = *c++;
          int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
          if (more) cp &= 0x3Fu >> more;
          for (; more > 0 && (*c & 0xC0) == 0x80; --more) cp = (cp << 6) | (*c++ & 0x3Fu);
          if (more == 0 && cp >= 32 && cp != 127 && cp <= 0x10FFFF)
            queue_.push_back({MsgType::Character, static_cast<int32_t>(cp), kTypedCharacter});
        }
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode k = ev.key.keysym.sym;
        const bool ctrl = ev.key.keysym.mod & KMOD_CTRL;
        // The control characters that text input does not deliver.
        if (ctrl && k >= SDLK_a && k <= SDLK_z) queue_.push_back({MsgType::Character, k - SDLK_a + 1, 0});
        else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) queue_.push_back({MsgType::Character, 13, 0});
        else if (k == SDLK_ESCAPE) queue_.push_back({MsgType::Character, 27, 0});
        else if (k == SDLK_BACKSPACE) queue_.push_back({MsgType::Character, 8, 0});
        else if (k == SDLK_TAB) queue_.push_back({MsgType::Character, 9, 0});
        if (k >= SDLK_F1 && k <= SDLK_F12)
          queue_.push_back({MsgType::KeyDown, kKeyF1 + (k - SDLK_F1), (ev.key.keysym.mod & KMOD_SHIFT) ? 1 : 0});
        // The keys that give no character and that the player may give a control.
        static constexpr std::pair<SDL_Keycode, int32_t> kMoreKeys[] = {
            {SDLK_PAGEUP, kKeyPageUp}, {SDLK_PAGEDOWN, kKeyPageDown}, {SDLK_HOME, kKeyHome},
            {SDLK_END, kKeyEnd},       {SDLK_INSERT, kKeyInsert},     {SDLK_DELETE, kKeyDelete}};
        for (const auto& [sym, code] : kMoreKeys)
          if (k == sym) queue_.push_back({MsgType::KeyDown, code, (ev.key.keysym.mod & KMOD_SHIFT) ? 1 : 0});
        break;
      }
      case SDL_CONTROLLERDEVICEADDED:
        if (pads_ && SDL_IsGameController(ev.cdevice.which)) {
          if (SDL_GameController* pad = SDL_GameControllerOpen(ev.cdevice.which)) {
            const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
            if (openPads_.count(id)) SDL_GameControllerClose(pad);
            else openPads_[id] = pad;
          }
        }
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        if (auto it = openPads_.find(ev.cdevice.which); it != openPads_.end()) {
          SDL_GameControllerClose(it->second);
          openPads_.erase(it);
          // What the pad held is let go: nothing stays pressed or deflected.
          for (int32_t b = 0; b < kPadButtonCount; ++b)
            if (padDown_ & (1u << b)) queue_.push_back({MsgType::PadButton, b, 0});
          padDown_ = 0;
          for (int32_t a = 0; a < kPadAxisCount; ++a) {
            if (padAxis_[a] != 0) queue_.push_back({MsgType::PadAxis, a, 0});
            padAxis_[a] = 0;
          }
        }
        break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP: {
        const int32_t b = ev.cbutton.button;
        if (b < 0 || b >= kPadButtonCount) break;
        const bool down = ev.type == SDL_CONTROLLERBUTTONDOWN;
        padDown_ = down ? padDown_ | (1u << b) : padDown_ & ~(1u << b);
        queue_.push_back({MsgType::PadButton, b, down ? 1 : 0});
        break;
      }
      case SDL_CONTROLLERAXISMOTION: {
        const int32_t a = ev.caxis.axis;
        if (a != kPadLeftX && a != kPadLeftY) break;  // the left stick moves the pointer; the rest does nothing
        // Only a change of the pointer's speed is news (and worth a recording's line).
        if (PointerStickStep(ev.caxis.value) == PointerStickStep(padAxis_[a])) {
          padAxis_[a] = ev.caxis.value;
          break;
        }
        padAxis_[a] = ev.caxis.value;
        queue_.push_back({MsgType::PadAxis, a, ev.caxis.value});
        break;
      }
      case SDL_MOUSEMOTION:
        queue_.push_back({MsgType::MouseMove, ev.motion.x, ev.motion.y});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
        if (down && ev.button.clicks >= 2) break;  // the second press of a double click is not a press
        if (ev.button.button == SDL_BUTTON_RIGHT)
          queue_.push_back({down ? MsgType::RightDown : MsgType::RightUp, ev.button.x, ev.button.y});
        else if (ev.button.button == SDL_BUTTON_LEFT || ev.button.button == SDL_BUTTON_MIDDLE)
          queue_.push_back({down ? MsgType::LeftDown : MsgType::LeftUp, ev.button.x, ev.button.y});
        break;
      }
      default:
        break;
    }
  }

  static SDL_Cursor* MakeCursor(const CursorPicture& c) {
    const int w = c.width + (c.hotX >= c.width ? 1 : 0), h = c.height + (c.hotY >= c.height ? 1 : 0);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    SDL_FillRect(surface, nullptr, 0);
    if (SDL_LockSurface(surface) == 0) {
      for (int y = 0; y < c.height; ++y)
        std::memcpy(static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                    &c.pixels[static_cast<size_t>(y) * c.width], static_cast<size_t>(c.width) * 4);
      SDL_UnlockSurface(surface);
    }
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, c.hotX, c.hotY);
    SDL_FreeSurface(surface);
    return cursor;
  }
  void ApplyCursor() {
    if (!ok_) return;
    if (shape_ == CursorShape::Blank) {
      if (!blankCursor_) {
        CursorPicture blank;
        blank.width = blank.height = 32;
        blank.pixels.assign(32 * 32, 0);
        blankCursor_ = MakeCursor(blank);
      }
      // Without a blank cursor the pointer is hidden instead.
      if (blankCursor_) SDL_SetCursor(blankCursor_);
      SDL_ShowCursor(blankCursor_ ? SDL_ENABLE : SDL_DISABLE);
      return;
    }
    SDL_SetCursor(shape_ == CursorShape::Game && gameCursor_ ? gameCursor_ : SDL_GetDefaultCursor());
    SDL_ShowCursor(SDL_ENABLE);
  }

  bool MakeRenderer() {
    if (texture_) return true;
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
      std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
      return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");  // whole pixels at every zoom
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kPictureWidth,
                                 kPictureHeight);
    if (!texture_) {
      std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
      return false;
    }
    shown_.assign(kPicturePixels, 0xFF000000u);
    shownValid_ = false;
    return true;
  }
  void DestroyRenderer() {
    inspector_.reset();
    noticeLayer_.reset();
    if (marksTexture_) SDL_DestroyTexture(marksTexture_);
    marksTexture_ = nullptr;
    marksShown_ = false;
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    texture_ = nullptr;
    renderer_ = nullptr;
    shownValid_ = false;
  }

  struct Timer {
    uint32_t period = 0;
    uint32_t due = 0;
  };
  bool ok_ = false;
  bool steady_ = false;
  bool fastForward_ = false;  // a replay running as fast as it can
  bool windowKept_ = false;   // the window made before was taken again: its size stays if it fits
  uint32_t steadyNow_ = 0;   // the steady clock
  uint32_t heldOut_ = 0;     // real milliseconds spent in boxes
  uint32_t lastPass_ = 0;    // the steady clock at the last frame pass
  bool havePass_ = false;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* marksTexture_ = nullptr;  // the hotspots' marks, over the picture while shown
  bool marksShown_ = false;
  std::unique_ptr<SdlBoxSession> working_;  // the box up while the engine works
  std::unique_ptr<SdlInspector> inspector_;  // made with the renderer, gone before it
  std::unique_ptr<InspectorView> inspectorView_;  // the panels shown, null while hidden
  InspectorRequests inspectorRequests_;
  std::string notice_;                       // shown over the window while not empty
  std::string noticeTitle_;                  // the notice's title
  bool noticeProblem_ = true;                // a problem's notice (red), not news
  std::unique_ptr<SdlNotice> noticeLayer_;   // made with the renderer, gone before it
  PictureConverter converter_;
  std::vector<uint32_t> shown_;  // the picture in the texture, 0xFFRRGGBB
  bool shownValid_ = false;
  int32_t filter_ = kScaleSharp;  // of the picture last shown
  bool keepPlace_ = false;        // the kept window stays where it is: the next move is not made
  SDL_Window* window_ = nullptr;
  SDL_Cursor* gameCursor_ = nullptr;
  SDL_Cursor* blankCursor_ = nullptr;
  CursorPicture cursorPicture_;
  CursorShape shape_ = CursorShape::Arrow;
  std::deque<WindowMessage> queue_;
  std::map<int32_t, Timer> timers_;
  bool pads_ = false;                            // the pad subsystem is up
  std::map<SDL_JoystickID, SDL_GameController*> openPads_;
  uint32_t padDown_ = 0;                         // the pads' buttons held, by PadButton
  int32_t padAxis_[kPadAxisCount] = {};          // the left stick as last heard
  SDL_Joystick* virtualPad_ = nullptr;           // the pad of QUILLMOOR_VIRTUAL_PAD=1
  InstanceLock instance_;
};

}  // namespace

std::unique_ptr<Platform> MakeSdlPlatform() {
  auto p = std::make_unique<SdlPlatform>();
  return p;
}

}  // namespace qm
