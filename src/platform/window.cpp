#include "platform/window.h"

#include <algorithm>

#include "core/engine.h"
#include "core/engine_vars.h"
#include "core/sound_calls.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/speech.h"
#include "platform/video.h"

namespace qm {

void SetZoom(WindowState& w, int32_t zx, int32_t zy) {
  // A zoom of 0 or below from the settings would divide by zero in the mouse mapping.
  w.zoomX = zx < 1 ? 1 : zx > 16 ? 16 : zx;
  w.zoomY = zy < 1 ? 1 : zy > 16 ? 16 : zy;
  w.zoomedWidth = kScreenWidth * w.zoomX;
  w.zoomedHeight = kScreenHeight * w.zoomY;
}

PicturePlace FitPicture(int32_t width, int32_t height) {
  PicturePlace p;
  if (width <= 0 || height <= 0) return p;
  const int64_t w = width, h = height;
  // The largest fit: as high as the area, or as wide where that is narrower than the picture's shape.
  int64_t fitW = (h * kScreenWidth + kScreenHeight / 2) / kScreenHeight, fitH = h;
  if (fitW > w) {
    fitW = w;
    fitH = (w * kScreenHeight + kScreenWidth / 2) / kScreenWidth;
  }
  const int64_t whole = std::min(w / kScreenWidth, h / kScreenHeight);
  if (whole >= 1 && whole * kScreenHeight * 5 >= fitH * 4) {
    fitW = whole * kScreenWidth;
    fitH = whole * kScreenHeight;
  } else {
    p.whole = fitW == kScreenWidth && fitH == kScreenHeight;
  }
  // A sliver of an area still shows a pixel of the picture.
  p.width = static_cast<int32_t>(std::max<int64_t>(fitW, 1));
  p.height = static_cast<int32_t>(std::max<int64_t>(fitH, 1));
  p.x = static_cast<int32_t>((w - p.width) / 2);
  p.y = static_cast<int32_t>((h - p.height) / 2);
  return p;
}

int32_t PlaceScale(const PicturePlace& place) {
  const int32_t s = std::min(place.width / kScreenWidth, place.height / kScreenHeight);
  return s < 1 ? 1 : s;
}

void MapClientToScreen(const WindowState& w, int32_t& x, int32_t& y) {
  const PicturePlace& p = w.place;
  const int32_t pw = p.width > 0 ? p.width : kScreenWidth;
  const int32_t ph = p.height > 0 ? p.height : kScreenHeight;
  const int64_t mx = (static_cast<int64_t>(x) - p.x) * kScreenWidth / pw;
  const int64_t my = (static_cast<int64_t>(y) - p.y) * kScreenHeight / ph;
  x = static_cast<int32_t>(mx < 0 ? 0 : mx > kScreenWidth - 1 ? kScreenWidth - 1 : mx);
  y = static_cast<int32_t>(my < 0 ? 0 : my > kScreenHeight - 1 ? kScreenHeight - 1 : my);
}

void MapScreenToClient(const WindowState& w, int32_t& x, int32_t& y) {
  const PicturePlace& p = w.place;
  const int64_t sx = std::clamp<int64_t>(x, 0, kScreenWidth - 1), sy = std::clamp<int64_t>(y, 0, kScreenHeight - 1);
  // The first client pixel whose mapping reaches the screen pixel (rounded up).
  x = static_cast<int32_t>(p.x + (sx * p.width + kScreenWidth - 1) / kScreenWidth);
  y = static_cast<int32_t>(p.y + (sy * p.height + kScreenHeight - 1) / kScreenHeight);
}

void WarpPointer(Engine& e, int32_t x, int32_t y) {
  InputState& in = e.input;
  in.mouseX = std::clamp(x, 0, kScreenWidth - 1);
  in.mouseY = std::clamp(y, 0, kScreenHeight - 1);
  int32_t cx = in.mouseX, cy = in.mouseY;
  MapScreenToClient(e.window, cx, cy);
  e.platform->WarpPointer(cx, cy);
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

// The picture's place in the client area as it is now; in a window, the
// scale the scripts read follows it (a headless run's is its input file's).
void PlacePicture(Engine& e) {
  WindowState& w = e.window;
  w.place = FitPicture(w.clientWidth, w.clientHeight);
  if (!e.launch.headless) w.pictureScale = PlaceScale(w.place);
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
      w.framedWidth = w.framedHeight = 0;  // the zoom sizes the framed window again
      return SetWindowStyle(e, w.style, save);
    case 5:
      return BestZoom(w);
    case 6:
      SetZoom(w, 1, 1);
      w.framedWidth = w.framedHeight = 0;
      return SetWindowStyle(e, w.style, save);
    case 7:
      SetZoom(w, BestZoom(w), BestZoom(w));
      w.framedWidth = w.framedHeight = 0;
      return SetWindowStyle(e, w.style, save);
    case 3: {
      // A framed window larger than the desktop could not be seen whole: the best zoom that fits.
      if (w.desktopWidth > 0 && (w.zoomedWidth > w.desktopWidth || w.zoomedHeight > w.desktopHeight))
        SetZoom(w, BestZoom(w), BestZoom(w));
      w.style = 3;
      // The size the player gave the window, within the desktop; else the zoom's.
      int32_t cw = w.zoomedWidth, ch = w.zoomedHeight;
      if (w.framedWidth > 0 && w.framedHeight > 0) {
        cw = w.desktopWidth > 0 ? std::min(w.framedWidth, w.desktopWidth) : w.framedWidth;
        ch = w.desktopHeight > 0 ? std::min(w.framedHeight, w.desktopHeight) : w.framedHeight;
      }
      w.clientWidth = cw;
      w.clientHeight = ch;
      e.platform->SetClientSize(w.clientWidth, w.clientHeight, false);
      if (w.framedPlaced) e.platform->MoveWindow(w.framedX, w.framedY);
      break;
    }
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
  PlacePicture(e);
  // The picture at its new size at once, also while a box holds the frame loop.
  PaintWindow(e);
  if (save) {
    PutSettingNumber(e, keys::MainWindowZoom.name, w.zoomX);
    PutSettingNumber(e, keys::MainWindowStyle.name, w.style);
  }
  return 0;
}

namespace {

// The window's own reads and writes of the settings file, between a script's
// write-ini and its look at operation_result, leave that result as it was.
class KeepOperationResult {
 public:
  explicit KeepOperationResult(Engine& e) : e_(e), result_(EngineVarOr0(e, kVarOperationResult)) {}
  ~KeepOperationResult() { SetEngineVarIfPresent(e_, kVarOperationResult, result_); }
  KeepOperationResult(const KeepOperationResult&) = delete;
  KeepOperationResult& operator=(const KeepOperationResult&) = delete;

 private:
  Engine& e_;
  int32_t result_;
};

// The settings that may change while the game runs.
void ReadLiveWindowSettings(Engine& e) {
  WindowState& w = e.window;
  w.settingsSeen = e.settings.writes;
  w.allwaysRunGame = GetSettingNumber(e, keys::AllwaysRunGame);
  w.pauseWhenInactive = GetSettingNumber(e, keys::PauseWhenInactive) != 0 ? 1 : 0;
  w.scaleFilter = GetSettingNumber(e, keys::ScaleFilter) == kScaleSmooth ? kScaleSmooth : kScaleSharp;
  w.styleSetting = GetSettingNumber(e, keys::MainWindowStyle);
}

// Whether the game goes on while the window is not the player's.
bool RunsWhenInactive(const WindowState& w) { return w.allwaysRunGame || !w.pauseWhenInactive; }

}  // namespace

void ReadWindowSettings(Engine& e) {
  WindowState& w = e.window;
  ReadLiveWindowSettings(e);
  const int32_t zoom = GetSettingNumber(e, keys::MainWindowZoom);
  SetZoom(w, GetSettingNumber(e, "MainWindowZoomX", zoom), GetSettingNumber(e, "MainWindowZoomY", zoom));
  // The framed window as the player left it; a size of 0 or below is none.
  const int32_t width = GetSettingNumber(e, keys::WindowWidth.name, 0);
  const int32_t height = GetSettingNumber(e, keys::WindowHeight.name, 0);
  w.framedWidth = width > 0 && height > 0 ? width : 0;
  w.framedHeight = width > 0 && height > 0 ? height : 0;
  w.framedPlaced = IniHasKey(e, keys::WindowX.name) && IniHasKey(e, keys::WindowY.name);
  w.framedX = GetSettingNumber(e, keys::WindowX.name, 0);
  w.framedY = GetSettingNumber(e, keys::WindowY.name, 0);
  w.framedChanged = false;
}

void RefreshWindowSettings(Engine& e) {
  WindowState& w = e.window;
  if (w.settingsSeen == e.settings.writes) return;
  const KeepOperationResult keep(e);
  const int32_t filter = w.scaleFilter, styleSetting = w.styleSetting;
  ReadLiveWindowSettings(e);
  // A style written anew (and not by the window itself) is taken.
  const int32_t style = w.styleSetting;
  if (style != styleSetting && (style == 1 || style == 3) && style != w.style && (w.style == 1 || w.style == 3))
    SetWindowStyle(e, style, 0);
  // The picture drawn again with the other filter.
  if (w.scaleFilter != filter) PaintWindow(e);
}

void SaveWindowPlace(Engine& e) {
  WindowState& w = e.window;
  if (!w.framedChanged || !e.platform->HasMovableWindow()) return;
  const KeepOperationResult keep(e);
  w.framedChanged = false;
  auto put = [&](const SettingKey& key, int32_t value) {
    if (!IniHasKey(e, key.name) || GetSettingNumber(e, key.name, 0) != value) PutSettingNumber(e, key.name, value);
  };
  if (w.framedPlaced) {
    put(keys::WindowX, w.framedX);
    put(keys::WindowY, w.framedY);
  }
  if (w.framedWidth > 0 && w.framedHeight > 0) {
    put(keys::WindowWidth, w.framedWidth);
    put(keys::WindowHeight, w.framedHeight);
  } else {
    // Back at the zoom's size: a size kept earlier goes.
    for (const SettingKey* key : {&keys::WindowWidth, &keys::WindowHeight})
      if (IniHasKey(e, key->name)) IniPutString(e, std::nullopt, std::nullopt, key->name, std::nullopt);
  }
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
      if (RunsWhenInactive(w)) {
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
      if (m.a || RunsWhenInactive(w)) break;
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
      else if (m.a == kKeyF2 && !m.b)
        ToggleSelfVoicing(e);  // the player's key for self-voicing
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
    case MsgType::ToggleFullScreen:
      if (w.style == 1 || w.style == 3) {
        const KeepOperationResult keep(e);
        SetWindowStyle(e, w.style == 1 ? 3 : 1, 1);
      }
      break;
    case MsgType::Resized:
      // The picture fits the client area as it really is: the mouse mapping follows.
      if (m.a > 0 && m.b > 0) {
        w.clientWidth = m.a;
        w.clientHeight = m.b;
        PlacePicture(e);
        if (w.style == 3) {
          // The zoom's size is no size of the player's own: the zoom gives it again.
          const bool zoomed = m.a == w.zoomedWidth && m.b == w.zoomedHeight;
          w.framedWidth = zoomed ? 0 : m.a;
          w.framedHeight = zoomed ? 0 : m.b;
          w.framedChanged = true;
        }
      }
      break;
    case MsgType::Moved:
      if (w.style == 3) {
        w.framedX = m.a;
        w.framedY = m.b;
        w.framedPlaced = true;
        w.framedChanged = true;
      }
      break;
  }
}

}  // namespace qm
