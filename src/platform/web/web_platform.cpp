// The browser backend: the picture in a canvas, the pointer, keys, focus and
// visibility of the page, sound through WebAudio, the browser's own boxes,
// and the player's files in the browser's storage. The page's side is the
// script library web_library.js; the page itself is written by
// `quillkit export-web`.
//
// Two clocks: the real one (the page's time, for play) and, with --headless,
// the virtual clock of headless runs, which moves only when the engine waits
// or works, so that a run in the page repeats a headless run exactly.
#include "platform/web/web_platform.h"

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/box.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/platform.h"
#include "platform/video.h"
#include "platform/window.h"

// The page's side (web_library.js).
extern "C" {
void qm_web_init(void* platform, int virtualClock);
void qm_web_present(const uint8_t* rgba, int left, int top, int width, int height);
void qm_web_set_place(int left, int top, int width, int height, int shownLeft, int shownTop, int shownWidth,
                      int shownHeight, int sharp);
void qm_web_set_cursor(int shape, const uint8_t* rgba, int width, int height, int hotX, int hotY);
void qm_web_set_title(const char* title);
void qm_web_alert(const char* caption, const char* text);
int qm_web_confirm(const char* caption, const char* text);
char* qm_web_prompt(const char* caption, const char* prompt, const char* text);
int qm_web_hidden();
void qm_web_desktop_size(int* width, int* height);
void qm_web_store();
void qm_web_frame_pass();
void qm_web_hear(const uint8_t* samples, int count);
void qm_web_debug(const char* text);
void qm_web_box(const char* description);
void qm_web_say(const char* text);
void qm_web_stop_speech();
}

namespace qm {

namespace {

constexpr uint32_t kWebJiffyMs = kShortestFramePassMs;

class WebPlatform final : public Platform {
 public:
  explicit WebPlatform(bool virtualClock) : virtual_(virtualClock) {
    start_ = emscripten_get_now();
    qm_web_init(this, virtual_ ? 1 : 0);
  }

  bool IsHeadless() const override { return false; }
  bool IsRepeatable() const override { return virtual_; }
  // Keys arrive between two steps of the frame loop only: the engine never waits for one.
  bool CanWaitForInput() const override { return false; }
  bool VirtualClock() const { return virtual_; }

  uint32_t Milliseconds() override { return virtual_ ? now_ : RealNow(); }
  // The page cannot sleep: the frame loop's own waits are the steps' (see
  // main); another wait (rare: a replay's late frame, a loading warning)
  // moves the virtual clock, or passes on the real one.
  void WaitUntil(uint32_t target) override {
    if (virtual_) {
      if (static_cast<int32_t>(target - now_) > 0) Advance(target - now_);
      return;
    }
    while (static_cast<int32_t>(target - RealNow()) > 0) {
    }
  }
  void ChargeWork(uint32_t ms) override {
    if (virtual_) Advance(ms);
  }
  uint32_t BeginFramePass(uint32_t periodMs) override {
    qm_web_frame_pass();
    if (!virtual_) return 0;
    const uint32_t step = periodMs > kWebJiffyMs ? periodMs : kWebJiffyMs;
    if (havePass_ && now_ - lastPass_ < step) Advance(step - (now_ - lastPass_));
    havePass_ = true;
    lastPass_ = now_;
    return 0;
  }

  bool CreateMainWindow(const std::string& title, int w, int h) override {
    window_ = true;
    SetTitle(title);
    SetClientSize(w, h, false);
    return true;
  }
  void DestroyMainWindow() override { window_ = false; }
  bool HasMainWindow() const override { return window_; }
  // The client area is the page's whole window, framed or full screen, and
  // follows it when it is resized; the picture fits it, keeping its shape.
  // On the virtual clock it is the size asked for, as headless, and the page
  // shows the picture fitted to its window all the same.
  void SetClientSize(int w, int h, bool) override {
    if (virtual_) {
      width_ = w > 0 ? w : kPictureWidth;
      height_ = h > 0 ? h : kPictureHeight;
    } else {
      qm_web_desktop_size(&width_, &height_);
    }
    Place();
  }
  void SetTitle(const std::string& title) override { qm_web_set_title(title.c_str()); }
  void GetClientSize(int& w, int& h) override {
    w = width_;
    h = height_;
  }
  void GetDesktopSize(int& w, int& h) override {
    if (virtual_) {
      // As the headless desktop: exactly the picture.
      w = kPictureWidth;
      h = kPictureHeight;
      return;
    }
    qm_web_desktop_size(&w, &h);
    if (w < kPictureWidth) w = kPictureWidth;
    if (h < kPictureHeight) h = kPictureHeight;
  }
  bool IsMinimized() override { return !virtual_ && qm_web_hidden(); }
  bool PointerOutsideClient(int&, int&) override { return false; }
  uint32_t KeyStates() override { return keys_; }

  bool PeekMessage(WindowMessage& msg) override {
    FireTimers();
    if (queue_.empty()) return false;
    msg = queue_.front();
    queue_.pop_front();
    return true;
  }
  bool CloseRequested() override {
    for (const WindowMessage& m : queue_)
      if (m.type == MsgType::Close || m.type == MsgType::Quit) return true;
    return false;
  }
  void PostQuit(int32_t code) override { queue_.push_back({MsgType::Quit, code, 0}); }
  void PostMessage(const WindowMessage& msg) override { queue_.push_back(msg); }
  void SetTimer(int32_t id, uint32_t periodMs) override { timers_[id] = {periodMs, Milliseconds() + periodMs}; }
  void KillTimer(int32_t id) override { timers_.erase(id); }

  // The browser's own boxes: they hold the page until answered.
  int32_t MessageBox(const std::string& caption, const std::string& text, Buttons buttons, int32_t) override {
    if (buttons == Buttons::Ok) {
      qm_web_alert(caption.c_str(), text.c_str());
      return kAnswerOk;
    }
    const bool yes = qm_web_confirm(caption.c_str(), text.c_str()) != 0;
    if (buttons == Buttons::YesNo) return yes ? kAnswerYes : kAnswerNo;
    return yes ? kAnswerOk : kAnswerCancel;
  }
  bool InputText(const std::string& caption, const std::string& prompt, std::string& text) override {
    char* answer = qm_web_prompt(caption.c_str(), prompt.c_str(), text.c_str());
    if (!answer) return false;
    text = answer;
    std::free(answer);
    return true;
  }
  // The boxes the browser's own cannot show (several buttons, check boxes,
  // radio buttons): the pause and options boxes open as the page's own, beside
  // the game, which stands still meanwhile. Here the box is not made (the
  // engine goes on as if it had been closed with Escape, which both boxes
  // allow); the player's answer comes later, and the engine opens the box
  // again (TakeWebBoxTurn) to take it at once.
  bool RunBox(const BoxDescription& box, BoxResult& result) override {
    if (box.templateId != kDlgPause && box.templateId != kDlgOptions) return Platform::RunBox(box, result);
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
      if (it->first != box.templateId) continue;
      result = it->second;
      answers_.erase(it);
      return true;
    }
    opened_.push_back(box);
    return false;
  }
  WebBoxTurn TakeBoxTurn() {
    WebBoxTurn turn;
    // Boxes opened since the last turn come first: they opened inside the one answered last.
    waiting_.insert(waiting_.begin(), opened_.begin(), opened_.end());
    opened_.clear();
    if (boxUp_ && answered_) {
      boxUp_ = answered_ = false;
      const BoxDescription box = waiting_.front();
      waiting_.pop_front();
      BoxResult r;
      r.button = answer_;
      r.controls = box.controls;
      for (BoxControl& c : r.controls)
        if (c.kind == BoxControlKind::CheckBox || c.kind == BoxControlKind::Radio) c.checked = checked_.count(c.id) != 0;
      r.editText = box.editText;
      checked_.clear();
      if (r.button != box.escapeButton) {
        answers_.emplace_back(box.templateId, r);
        turn.reopen = box.templateId;
        return turn;
      }
    }
    if (!boxUp_ && !waiting_.empty()) {
      boxUp_ = true;
      qm_web_box(BoxJson(waiting_.front()).c_str());
    }
    turn.holding = boxUp_;
    return turn;
  }

  void Beep() override {}
  void DebugOutput(const std::string& text) override { qm_web_debug(text.c_str()); }

  // Only what changed goes to the canvas (all of it when the palette changed).
  void PresentPicture(const PictureUpdate& u) override {
    if (!u.pixels || !u.palette || !window_) return;
    if (u.scaleFilter != filter_) {
      filter_ = u.scaleFilter;
      Place();
    }
    if (converter_.Set(u.palette, u.smoothing) || !shownValid_) {
      converter_.ConvertAll(u.pixels, shown_.data());
      shownValid_ = true;
      Send(PictureRect{0, 0, kPictureWidth - 1, kPictureHeight - 1});
    } else {
      for (int32_t i = 0; i < u.rectCount; ++i) {
        converter_.Convert(u.pixels, u.rects[i], shown_.data());
        PictureRect t = converter_.Touched(u.rects[i]);
        if (ClipToPicture(t)) Send(t);
      }
    }
  }
  // The marks go over the picture in the canvas (never into the picture itself).
  void ShowMarks(const std::vector<Hotspot>& marks) override {
    if (marks.empty() && marks_.empty()) return;
    marks_.assign(marks.empty() ? 0 : kPicturePixels, 0);
    if (!marks.empty()) DrawMarks(marks, marks_.data());
    if (shownValid_) Send(PictureRect{0, 0, kPictureWidth - 1, kPictureHeight - 1});
  }
  bool ReadShownPicture(std::vector<uint32_t>& out) override {
    if (!shownValid_) return false;
    out = shown_;
    return true;
  }

  // The game's cursor as a CSS cursor over the canvas.
  bool MakeGameCursor(const CursorPicture& c) override {
    if (!CursorPictureValid(c)) return false;
    cursor_ = c;
    haveCursor_ = true;
    if (shape_ == CursorShape::Game) ApplyCursor();
    return true;
  }
  void SetWindowCursor(CursorShape shape) override {
    if (shape == shape_ && applied_) return;
    shape_ = shape;
    ApplyCursor();
  }
  bool ReadGameCursor(CursorPicture& c) override {
    if (!haveCursor_) return false;
    c = cursor_;
    return true;
  }
  CursorShape WindowCursor() override { return shape_; }

  // One sound card, on the platform's clock (the page's time, or the virtual
  // one): what it plays is heard through WebAudio, and recorded with --audio-out.
  int32_t AudioDeviceCount() override { return 1; }
  bool GetAudioCaps(int32_t device, AudioCaps& caps) override { return VirtualAudioCapsOf(device, caps); }
  std::unique_ptr<AudioDevice> OpenAudio(int32_t device, const std::string& recordPath,
                                         std::string& error) override {
    return OpenVirtualAudio(*this, device, recordPath, error, [](const uint8_t* samples, size_t count) {
      qm_web_hear(samples, static_cast<int>(count));
    });
  }
  uint64_t PhysicalMemory() override { return kRepeatableMachineMemory; }
  // One page, one game: the browser keeps its tabs apart.
  bool AcquireSingleInstance(const std::string&) override { return true; }
  void RaiseRunningInstance(const std::string&) override {}
  // A save or the settings: the browser's storage is brought up to date.
  void StoredFileWritten(const std::string&) override { qm_web_store(); }
  // Self-voicing through the browser's speech synthesis.
  std::unique_ptr<SpeechOutput> OpenSpeech() override {
    struct WebSpeech final : SpeechOutput {
      void Say(const std::string& text) override { qm_web_say(text.c_str()); }
      void Stop() override { qm_web_stop_speech(); }
    };
    return std::make_unique<WebSpeech>();
  }

  // From the page (web_library.js).
  void Post(int32_t type, int32_t a, int32_t b) {
    if (type < 0 || type > static_cast<int32_t>(MsgType::Moved)) return;
    const MsgType t = static_cast<MsgType>(type);
    // A run on the virtual clock repeats exactly: the page's focus and visibility are left aside.
    if (virtual_ && (t == MsgType::Activate || t == MsgType::FocusGained || t == MsgType::FocusLost)) return;
    if (t == MsgType::Resized) {
      // The page's window: the client area (on the virtual clock, only where the picture shows).
      if (a <= 0 || b <= 0) return;
      if (virtual_) {
        Place();
        return;
      }
      width_ = a;
      height_ = b;
      Place();
    }
    queue_.push_back({t, a, b});
  }
  void SetKeys(uint32_t bits) { keys_ = bits & 0x3F; }
  // The page's box: a check box or radio button left checked, then the button that closed it.
  void BoxChecked(int32_t id) { checked_.insert(id); }
  void BoxAnswered(int32_t button) {
    if (!boxUp_ || answered_) return;
    const BoxDescription& box = waiting_.front();
    for (const BoxControl& c : box.controls) {
      if (c.kind == BoxControlKind::Button && c.id == button && c.enabled && !c.hidden) {
        answer_ = button;
        answered_ = true;
        return;
      }
    }
    answer_ = box.escapeButton;  // no button of the box: as Escape
    answered_ = true;
  }

 private:
  uint32_t RealNow() const { return static_cast<uint32_t>(static_cast<uint64_t>(emscripten_get_now() - start_)); }
  void Advance(uint32_t ms) { now_ += ms; }
  // Where the picture is in the client area (the pointer maps through it), and where the page shows it.
  void Place() {
    const PicturePlace place = FitPicture(width_, height_);
    PicturePlace shown = place;
    if (virtual_) {
      int w = 0, h = 0;
      qm_web_desktop_size(&w, &h);
      shown = FitPicture(w, h);
    }
    qm_web_set_place(place.x, place.y, place.width, place.height, shown.x, shown.y, shown.width, shown.height,
                     shown.whole || filter_ != kScaleSmooth ? 1 : 0);
  }
  void FireTimers() {
    const uint32_t now = Milliseconds();
    for (auto& [id, t] : timers_) {
      while (t.period && static_cast<int32_t>(now - t.due) >= 0) {
        queue_.push_back({MsgType::Timer, id, 0});
        t.due += t.period;
      }
    }
  }
  // A rectangle of the shown picture into the canvas, as bytes red, green, blue, alpha.
  void Send(const PictureRect& r) {
    for (int32_t y = r.top; y <= r.bottom; ++y) {
      const size_t row = static_cast<size_t>(y) * kPictureWidth;
      for (int32_t x = r.left; x <= r.right; ++x) {
        const size_t at = row + static_cast<size_t>(x);
        const uint32_t c = !marks_.empty() && (marks_[at] >> 24) ? marks_[at] : shown_[at];
        uint8_t* p = &rgba_[(row + static_cast<size_t>(x)) * 4];
        p[0] = static_cast<uint8_t>(c >> 16);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c);
        p[3] = 255;
      }
    }
    qm_web_present(rgba_.data(), r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
  }
  // The box for the page: its caption, buttons and controls as JSON.
  static std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04x", c);
        out += hex;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  }
  static std::string BoxJson(const BoxDescription& box) {
    std::string out = "{\"caption\":" + JsonText(box.caption) + ",\"defaultButton\":" +
                      std::to_string(box.defaultButton) + ",\"escapeButton\":" + std::to_string(box.escapeButton) +
                      ",\"controls\":[";
    bool first = true;
    for (const BoxControl& c : box.controls) {
      if (c.hidden) continue;
      out += first ? "" : ",";
      first = false;
      out += "{\"kind\":" + std::to_string(static_cast<int>(c.kind)) + ",\"id\":" + std::to_string(c.id) +
             ",\"label\":" + JsonText(c.label) + ",\"checked\":" + (c.checked ? "true" : "false") +
             ",\"enabled\":" + (c.enabled ? "true" : "false") + ",\"copies\":" + (c.copiesText ? "true" : "false") +
             "}";
    }
    return out + "]}";
  }
  void ApplyCursor() {
    applied_ = true;
    if (shape_ == CursorShape::Game && haveCursor_) {
      std::vector<uint8_t> rgba(cursor_.pixels.size() * 4);
      for (size_t i = 0; i < cursor_.pixels.size(); ++i) {
        const uint32_t p = cursor_.pixels[i];
        rgba[4 * i] = static_cast<uint8_t>(p >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(p >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(p);
        rgba[4 * i + 3] = static_cast<uint8_t>(p >> 24);
      }
      qm_web_set_cursor(2, rgba.data(), cursor_.width, cursor_.height, cursor_.hotX, cursor_.hotY);
    } else {
      qm_web_set_cursor(shape_ == CursorShape::Blank ? 1 : 0, nullptr, 0, 0, 0, 0);
    }
  }

  struct Timer {
    uint32_t period = 0;
    uint32_t due = 0;
  };
  bool virtual_ = false;
  double start_ = 0;
  uint32_t now_ = 0;  // the virtual clock
  uint32_t lastPass_ = 0;
  bool havePass_ = false;
  bool window_ = false;
  int width_ = kPictureWidth, height_ = kPictureHeight;
  int32_t filter_ = kScaleSharp;  // of the picture last shown
  uint32_t keys_ = 0;
  std::deque<WindowMessage> queue_;
  std::map<int32_t, Timer> timers_;
  PictureConverter converter_;
  std::vector<uint32_t> shown_ = std::vector<uint32_t>(kPicturePixels, 0xFF000000u);
  std::vector<uint32_t> marks_;  // the hotspots' marks over the picture (empty while hidden)
  std::vector<uint8_t> rgba_ = std::vector<uint8_t>(static_cast<size_t>(kPicturePixels) * 4, 0);
  bool shownValid_ = false;
  CursorPicture cursor_;
  bool haveCursor_ = false;
  bool applied_ = false;
  CursorShape shape_ = CursorShape::Arrow;
  // The page's boxes: opened by the engine since the last turn, waiting to be
  // shown (the first is up when `boxUp_`), and answers for the engine to take.
  std::vector<BoxDescription> opened_;
  std::deque<BoxDescription> waiting_;
  std::deque<std::pair<int32_t, BoxResult>> answers_;
  bool boxUp_ = false;
  bool answered_ = false;
  int32_t answer_ = 0;
  std::set<int32_t> checked_;
};

}  // namespace

std::unique_ptr<Platform> MakeWebPlatform(bool virtualClock) { return std::make_unique<WebPlatform>(virtualClock); }

WebBoxTurn TakeWebBoxTurn(Platform& web) { return static_cast<WebPlatform&>(web).TakeBoxTurn(); }

}  // namespace qm

// Called by the page with the platform it was given at start.
extern "C" {
EMSCRIPTEN_KEEPALIVE void qm_web_post(void* platform, int type, int a, int b) {
  if (platform) static_cast<qm::WebPlatform*>(platform)->Post(type, a, b);
}
EMSCRIPTEN_KEEPALIVE void qm_web_set_keys(void* platform, int bits) {
  if (platform) static_cast<qm::WebPlatform*>(platform)->SetKeys(static_cast<uint32_t>(bits));
}
EMSCRIPTEN_KEEPALIVE void qm_web_box_checked(void* platform, int id) {
  if (platform) static_cast<qm::WebPlatform*>(platform)->BoxChecked(id);
}
EMSCRIPTEN_KEEPALIVE void qm_web_box_answered(void* platform, int button) {
  if (platform) static_cast<qm::WebPlatform*>(platform)->BoxAnswered(button);
}
}
