#include "platform/window.h"

#include <algorithm>

#include "core/engine.h"
#include "core/sound_calls.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/video.h"

namespace qm {

void SetZoom(WindowState& w, int32_t zx, int32_t zy) {
  // A zoom of 0 or below from the settings would divide by zero in the mouse mapping.
  w.zoomX = zx < 1 ? 1 : zx > 16 ? 16 : zx;
  w.zoomY = zy < 1 ? 1 : zy > 16 ? 16 : zy;
  w.zoomedWidth = kScreenWidth * w.zoomX;
  w.zoomedHeight = kScreenHeight * w.zoomY;
}

void MapClientToScreen(const WindowState& w, int32_t& x, int32_t& y) {
  const int32_t zw = w.zoomedWidth > 0 ? w.zoomedWidth : kScreenWidth;
  const int32_t zh = w.zoomedHeight > 0 ? w.zoomedHeight : kScreenHeight;
  const int64_t mx = (static_cast<int64_t>(x) + (zw - w.clientWidth) / 2) * kScreenWidth / zw;
  const int64_t my = (static_cast<int64_t>(y) + (zh - w.clientHeight) / 2) * kScreenHeight / zh;
  x = static_cast<int32_t>(mx < 0 ? 0 : mx > kScreenWidth - 1 ? kScreenWidth - 1 : mx);
  y = static_cast<int32_t>(my < 0 ? 0 : my > kScreenHeight - 1 ? kScreenHeight - 1 : my);
}

void MapScreenToClient(const WindowState& w, int32_t& x, int32_t& y) {
  x = x * w.zoomX - (w.zoomedWidth - w.clientWidth) / 2;
  y = y * w.zoomY - (w.zoomedHeight - w.clientHeight) / 2;
}

void PushKey(Engine& e, int32_t key) {
  InputState& in = e.input;
  if (in.keyCount < kKeyQueueSize) in.keys[in.keyCount++] = key;
}

uint32_t ReadKeyStates(Engine& e) { return e.platform->KeyStates() | e.inputScript.heldKeys; }

namespace {

// The largest whole zoom whose picture fits the desktop, at least 1.
int32_t BestZoom(const WindowState& w) {
  const int32_t z = std::min(w.desktopWidth / kScreenWidth, w.desktopHeight / kScreenHeight);
  return z < 1 ? 1 : z;
}

}  // namespace

int32_t SetWindowStyle(Engine& e, int32_t code, int32_t save) {
  WindowState& w = e.window;
  e.platform->GetDesktopSize(w.desktopWidth, w.desktopHeight);
  switch (code) {
    case 4:  // the next zoom, back to 1 when it would not fit
      if ((w.zoomX + 1) * kScreenWidth > w.desktopWidth || (w.zoomY + 1) * kScreenHeight > w.desktopHeight)
        SetZoom(w, 1, 1);
      else
        SetZoom(w, w.zoomX + 1, w.zoomY + 1);
      return SetWindowStyle(e, w.style, save);
    case 5:
      return BestZoom(w);
    case 6:
      SetZoom(w, 1, 1);
      return SetWindowStyle(e, w.style, save);
    case 7:
      SetZoom(w, BestZoom(w), BestZoom(w));
      return SetWindowStyle(e, w.style, save);
    case 3:
      // A framed window larger than the desktop could not be seen whole: the best zoom that fits.
      if (w.desktopWidth > 0 && (w.zoomedWidth > w.desktopWidth || w.zoomedHeight > w.desktopHeight))
        SetZoom(w, BestZoom(w), BestZoom(w));
      w.style = 3;
      w.clientWidth = w.zoomedWidth;
      w.clientHeight = w.zoomedHeight;
      e.platform->SetClientSize(w.clientWidth, w.clientHeight, false);
      break;
    default:
      w.style = 1;
      w.clientWidth = w.desktopWidth > 0 ? w.desktopWidth : w.zoomedWidth;
      w.clientHeight = w.desktopHeight > 0 ? w.desktopHeight : w.zoomedHeight;
      e.platform->SetClientSize(w.clientWidth, w.clientHeight, true);
      if ((w.zoomX > 1 || w.zoomY > 1) && w.desktopWidth > 0 &&
          (w.desktopWidth < w.zoomedWidth || w.desktopHeight < w.zoomedHeight))
        return SetWindowStyle(e, 6, save);
      break;
  }
  e.platform->GetClientSize(w.clientWidth, w.clientHeight);
  // The picture at its new size at once, also while a box holds the frame loop.
  PaintWindow(e);
  if (save) {
    PutSettingNumber(e, keys::MainWindowZoom.name, w.zoomX);
    PutSettingNumber(e, keys::MainWindowStyle.name, w.style);
  }
  return 0;
}

namespace {

void PauseAll(Engine& e, int on) {
  PauseMixer(e, on);
  ClockPause(e, on);
}

bool PlaytestExitFileExists(Engine& e) {
  const int32_t h = PF_Open(e, "diedie.die", "rb", 0);
  if (h == -1) return false;
  PF_Close(e, h);
  return true;
}

}  // namespace

void DispatchWindowMessage(Engine& e, const WindowMessage& m) {
  WindowState& w = e.window;
  InputState& in = e.input;
  switch (m.type) {
    case MsgType::Quit:
      break;
    case MsgType::Close:
    case MsgType::Destroy:
      // Closing runs the game's quit script: the frame loop handles it (DispatchMessage).
      break;
    case MsgType::Activate:
      if (w.allwaysRunGame) {
        w.active = 1;
        break;
      }
      if (w.active != (m.a ? 1 : 0)) PauseAll(e, m.a ? 0 : 1);
      w.active = m.a ? 1 : 0;
      break;
    case MsgType::FocusGained:
      if (!w.focused) PauseAll(e, 0);
      w.focused = 1;
      break;
    case MsgType::FocusLost:
      if (m.a || w.allwaysRunGame) break;
      if (w.focused) PauseAll(e, 1);
      w.focused = 0;
      break;
    case MsgType::Character:
      PushKey(e, m.a);
      break;
    case MsgType::KeyDown:
      // Shift+F5 switches between full screen and the framed window, Shift+F7 to the next zoom.
      if (m.a == kKeyF1 && !m.b)
        PushKey(e, 0x100 + kKeyF1);  // F1 reaches the game's input script as 256 + its code
      else if (m.a == kKeyF5 && m.b && (w.style == 1 || w.style == 3))
        SetWindowStyle(e, w.style == 1 ? 3 : 1, 1);
      else if (m.a == kKeyF7 && m.b)
        SetWindowStyle(e, 4, 1);
      break;
    case MsgType::MouseMove: {
      int32_t x = m.a, y = m.b;
      MapClientToScreen(w, x, y);
      in.mouseX = x;
      in.mouseY = y;
      break;
    }
    case MsgType::LeftDown:
    case MsgType::RightDown: {
      int32_t x = m.a, y = m.b;
      MapClientToScreen(w, x, y);
      (m.type == MsgType::LeftDown ? in.leftButton : in.rightButton) = 0x81;
      in.clickX = x;
      in.clickY = y;
      break;
    }
    case MsgType::LeftUp:
      in.leftButton &= 0x7F;
      break;
    case MsgType::RightUp:
      in.rightButton &= 0x7F;
      break;
    case MsgType::Timer:
      if (m.a == kPlaytestTimer && PlaytestExitFileExists(e)) {
        ShowPlaytestNotice(e);
        throw ProgramExit{0};
      }
      break;
    case MsgType::Size:
      if (m.a) SetWindowStyle(e, 1, 1);
      break;
    case MsgType::DisplayChange:
      w.desktopWidth = m.a;
      w.desktopHeight = m.b;
      SetWindowStyle(e, w.style, 1);
      break;
    case MsgType::Paint:
      PaintWindow(e);
      break;
    case MsgType::ToggleInspector:
    case MsgType::PadButton:
    case MsgType::PadAxis:
      break;  // the frame loop's (game/inspector.h, game/controls.h)
    case MsgType::Resized:
      // The picture is centred in the client area as it really is: the mouse mapping follows.
      if (m.a > 0 && m.b > 0) {
        w.clientWidth = m.a;
        w.clientHeight = m.b;
      }
      break;
  }
}

}  // namespace qm
