// The headless backend: no window, a virtual clock that moves only when the
// engine waits or works, boxes printed on stderr and answered with their
// default, the shown picture kept in memory. Runs are deterministic and as
// fast as the machine allows.
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

#include "platform/platform.h"
#include "platform/video.h"

namespace qm {

namespace {

// The shortest step a frame pass may take on the virtual clock.
constexpr uint32_t kJiffyMs = kShortestFramePassMs;

class HeadlessPlatform final : public Platform {
 public:
  bool IsHeadless() const override { return true; }

  uint32_t Milliseconds() override { return now_; }
  // The signed difference handles a target already reached and one across the clock's wrap: from
  // now 0xFFFFFFF0, target 0x10 advances 32 ms, while a past target advances nothing.
  void WaitUntil(uint32_t target) override {
    if (static_cast<int32_t>(target - now_) > 0) Advance(target - now_);
  }
  // Time the engine spends working is charged to the clock and can fire timers, just as a wait
  // does.
  void ChargeWork(uint32_t ms) override { Advance(ms); }
  // Passes are kept at least step apart: with step 20, a pass at 100 and the next one asked at
  // 105, the clock moves to 120. The first pass only records the time, and the answer is always 0.
  uint32_t BeginFramePass(uint32_t periodMs) override {
    const uint32_t step = periodMs > kJiffyMs ? periodMs : kJiffyMs;
    if (havePass_ && now_ - lastPass_ < step) Advance(step - (now_ - lastPass_));
    havePass_ = true;
    lastPass_ = now_;
    return 0;
  }

  bool CreateMainWindow(const std::string&, int w, int h) override {
    window_ = true;
    width_ = w;
    height_ = h;
    return true;
  }
  void DestroyMainWindow() override { window_ = false; }
  bool HasMainWindow() const override { return window_; }
  void SetClientSize(int w, int h, bool) override {
    width_ = w;
    height_ = h;
  }
  void SetTitle(const std::string&) override {}
  void GetClientSize(int& w, int& h) override {
    w = width_;
    h = height_;
  }
  void GetDesktopSize(int& w, int& h) override {
    // A desktop exactly the size of the picture: full screen shows it at zoom 1.
    w = 640;
    h = 480;
  }
  bool IsMinimized() override { return false; }
  bool PointerOutsideClient(int&, int&) override { return false; }
  uint32_t KeyStates() override { return 0; }

  bool PeekMessage(WindowMessage& msg) override {
    if (queue_.empty()) return false;
    msg = queue_.front();
    queue_.pop_front();
    return true;
  }
  // Looks through the queue without taking anything out of it.
  bool CloseRequested() override {
    for (const WindowMessage& m : queue_)
      if (m.type == MsgType::Close || m.type == MsgType::Quit) return true;
    return false;
  }
  void PostQuit(int32_t code) override { queue_.push_back({MsgType::Quit, code, 0}); }
  void PostMessage(const WindowMessage& msg) override { queue_.push_back(msg); }
  // A timer first falls due one period from now; setting an id again replaces it, and a period of
  // 0 never fires.
  void SetTimer(int32_t id, uint32_t periodMs) override { timers_[id] = {periodMs, now_ + periodMs}; }
  void KillTimer(int32_t id) override { timers_.erase(id); }

  int32_t MessageBox(const std::string& caption, const std::string& text, Buttons, int32_t answer) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return answer;
  }
  bool InputText(const std::string& caption, const std::string& prompt, std::string&) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), prompt.c_str());
    return false;  // the default answer: cancelled
  }
  // A box answers what the engine found for it in the input file, or its default.
  bool RunBox(const BoxDescription& box, BoxResult& result) override {
    // The result starts as a copy of the box, so controls come back unchanged and the button is
    // the one found as the answer. Only message boxes and boxes with an edit field are printed,
    // with the first visible text or read-only label. The edit text takes the answer's text only
    // when the answer button is the default one.
    result.controls = box.controls;
    result.editText = box.editText;
    result.shift = false;
    result.button = box.answerButton;
    bool edit = false;
    const BoxControl* text = nullptr;
    for (const BoxControl& c : box.controls) {
      if (c.kind == BoxControlKind::Edit) edit = true;
      if (!text && !c.hidden && (c.kind == BoxControlKind::Text || c.kind == BoxControlKind::ReadOnly)) text = &c;
    }
    if (box.isMessage || edit) {
      std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), text ? text->label.c_str() : "");
      std::fflush(stderr);
    }
    if (edit && box.answerButton == box.defaultButton) result.editText = box.answerText;
    return true;
  }
  void Beep() override {}
  void DebugOutput(const std::string& text) override { std::fputs(text.c_str(), stderr); }
  // The picture as colour indices with its palette; colours are made when asked for.
  void PresentPicture(const PictureUpdate& u) override {
    if (!u.pixels || !u.palette) return;
    // The whole picture is copied on the first call and whenever the palette or the smoothing
    // differs from what was shown; otherwise only the changed rectangles are copied.
    const bool whole = !shown_ || std::memcmp(u.palette, palette_, sizeof palette_) != 0 || !(u.smoothing == smoothing_);
    if (whole) {
      std::memcpy(pixels_.data(), u.pixels, pixels_.size());
    } else {
      for (int32_t i = 0; i < u.rectCount; ++i) {
        PictureRect r = u.rects[i];
        if (!ClipToPicture(r)) continue;
        for (int32_t y = r.top; y <= r.bottom; ++y) {
          // Rectangle bounds are inclusive: left 10 and right 19 copy 10 bytes per row, at the
          // same offset in both buffers.
          const size_t at = static_cast<size_t>(y) * kPictureWidth + static_cast<size_t>(r.left);
          std::memcpy(&pixels_[at], u.pixels + at, static_cast<size_t>(r.right - r.left + 1));
        }
      }
    }
    std::memcpy(palette_, u.palette, sizeof palette_);
    smoothing_ = u.smoothing;
    shown_ = true;
  }
  bool ReadShownPicture(std::vector<uint32_t>& out) override {
    // Colours are made from the kept indices, palette and smoothing only when this is asked for.
    if (!shown_) return false;
    PictureConverter c;
    c.Set(palette_, smoothing_);
    out.assign(kPicturePixels, 0);
    c.ConvertAll(pixels_.data(), out.data());
    return true;
  }
  // The cursors are kept, not shown: tests read them, and a screenshot may draw the game's.
  bool MakeGameCursor(const CursorPicture& c) override {
    if (!CursorPictureValid(c)) return false;
    cursor_ = c;
    haveCursor_ = true;
    return true;
  }
  void SetWindowCursor(CursorShape shape) override { shape_ = shape; }
  bool ReadGameCursor(CursorPicture& c) override {
    if (!haveCursor_) return false;
    c = cursor_;
    return true;
  }
  CursorShape WindowCursor() override { return shape_; }
  // One sound card: the virtual device, on the virtual clock.
  int32_t AudioDeviceCount() override { return 1; }
  bool GetAudioCaps(int32_t device, AudioCaps& caps) override { return VirtualAudioCapsOf(device, caps); }
  std::unique_ptr<AudioDevice> OpenAudio(int32_t device, const std::string& recordPath,
                                         std::string& error) override {
    return OpenVirtualAudio(*this, device, recordPath, error);
  }
  uint64_t PhysicalMemory() override { return kRepeatableMachineMemory; }  // a fixed machine, for repeatable runs
  bool AcquireSingleInstance(const std::string&) override { return true; }
  void RaiseRunningInstance(const std::string&) override {}

 private:
  // Each timer fires once for every period passed: with period 10, due at 10, a move from 0 to 35
  // queues three Timer messages and leaves the timer due at 40. Timers are visited in id order, so
  // all of one id's messages come before the next id's.
  void Advance(uint32_t ms) {
    now_ += ms;
    for (auto& [id, t] : timers_) {
      while (t.period && static_cast<int32_t>(now_ - t.due) >= 0) {
        queue_.push_back({MsgType::Timer, id, 0});
        t.due += t.period;
      }
    }
  }

  struct Timer {
    uint32_t period = 0;
    uint32_t due = 0;
  };
  uint32_t now_ = 0;
  uint32_t lastPass_ = 0;
  bool havePass_ = false;
  bool window_ = false;
  int width_ = 0, height_ = 0;
  std::deque<WindowMessage> queue_;
  std::map<int32_t, Timer> timers_;
  bool shown_ = false;
  // One byte of colour index per pixel.
  std::vector<uint8_t> pixels_ = std::vector<uint8_t>(kPicturePixels);
  uint8_t palette_[768] = {};
  Smoothing smoothing_;
  CursorPicture cursor_;
  bool haveCursor_ = false;
  CursorShape shape_ = CursorShape::Arrow;
};

}  // namespace

std::unique_ptr<Platform> MakeHeadlessPlatform() { return std::make_unique<HeadlessPlatform>(); }

}  // namespace qm
