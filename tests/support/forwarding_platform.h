// A platform that hands every call to the headless one, for tests that
// answer boxes or watch calls by overriding a few methods.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace qm::test {

// Every override but IsHeadless, Beep and OpenAudio passes its arguments straight to the headless
// platform in in_ and returns its answer, so a subclass overrides only the calls it wants to
// answer or watch and inherits headless behaviour for the rest.
class ForwardingPlatform : public Platform {
 public:
  // The inner headless platform is made once per instance, before any call can be forwarded to it.
  ForwardingPlatform() : in_(MakeHeadlessPlatform()) {}
  // Answered here without asking in_.
  bool IsHeadless() const override { return true; }
  uint32_t Milliseconds() override { return in_->Milliseconds(); }
  void WaitUntil(uint32_t t) override { in_->WaitUntil(t); }
  void ChargeWork(uint32_t ms) override { in_->ChargeWork(ms); }
  uint32_t BeginFramePass(uint32_t p) override { return in_->BeginFramePass(p); }
  bool CreateMainWindow(const std::string& t, int w, int h) override { return in_->CreateMainWindow(t, w, h); }
  void DestroyMainWindow() override { in_->DestroyMainWindow(); }
  bool HasMainWindow() const override { return in_->HasMainWindow(); }
  void SetClientSize(int w, int h, bool f) override { in_->SetClientSize(w, h, f); }
  void SetTitle(const std::string& t) override { in_->SetTitle(t); }
  void GetClientSize(int& w, int& h) override { in_->GetClientSize(w, h); }
  void GetDesktopSize(int& w, int& h) override { in_->GetDesktopSize(w, h); }
  bool IsMinimized() override { return in_->IsMinimized(); }
  bool PointerOutsideClient(int& x, int& y) override { return in_->PointerOutsideClient(x, y); }
  bool MakeGameCursor(const CursorPicture& c) override { return in_->MakeGameCursor(c); }
  void SetWindowCursor(CursorShape s) override { in_->SetWindowCursor(s); }
  bool ReadGameCursor(CursorPicture& c) override { return in_->ReadGameCursor(c); }
  CursorShape WindowCursor() override { return in_->WindowCursor(); }
  uint32_t KeyStates() override { return in_->KeyStates(); }
  bool PeekMessage(WindowMessage& m) override { return in_->PeekMessage(m); }
  bool CloseRequested() override { return in_->CloseRequested(); }
  void PostQuit(int32_t c) override { in_->PostQuit(c); }
  void PostMessage(const WindowMessage& m) override { in_->PostMessage(m); }
  void SetTimer(int32_t id, uint32_t p) override { in_->SetTimer(id, p); }
  void KillTimer(int32_t id) override { in_->KillTimer(id); }
  int32_t MessageBox(const std::string& c, const std::string& t, Buttons b, int32_t a) override {
    return in_->MessageBox(c, t, b, a);
  }
  bool InputText(const std::string& c, const std::string& p, std::string& t) override {
    return in_->InputText(c, p, t);
  }
  // Swallowed rather than forwarded, so a beep has no effect at all.
  void Beep() override {}
  void DebugOutput(const std::string& t) override { in_->DebugOutput(t); }
  void PresentPicture(const PictureUpdate& u) override { in_->PresentPicture(u); }
  bool ReadShownPicture(std::vector<uint32_t>& out) override { return in_->ReadShownPicture(out); }
  int32_t AudioDeviceCount() override { return in_->AudioDeviceCount(); }
  bool GetAudioCaps(int32_t d, AudioCaps& c) override { return in_->GetAudioCaps(d, c); }
  // The virtual device runs on this platform's clock, so that a test's own clock moves it too.
  std::unique_ptr<AudioDevice> OpenAudio(int32_t d, const std::string& path, std::string& error) override {
    // Only device indices -1 and 0 give a device; any other, such as 1 or -2, yields null without
    // consulting the inner platform's device count.
    if (d < -1 || d > 0) return nullptr;
    // Built on *this rather than on in_, so a subclass that overrides Milliseconds or WaitUntil
    // moves the device along with its own clock.
    return MakeVirtualAudioDevice(*this, path, error);
  }
  uint64_t PhysicalMemory() override { return in_->PhysicalMemory(); }
  bool AcquireSingleInstance(const std::string& k) override { return in_->AcquireSingleInstance(k); }
  void RaiseRunningInstance(const std::string& k) override { in_->RaiseRunningInstance(k); }

 private:
  // Owned by this object and released with it; each forwarding method dereferences it.
  std::unique_ptr<Platform> in_;
};

}  // namespace qm::test
