#include "platform/window.h"

#include <gtest/gtest.h>

#include "game/frame.h"
#include "platform/ini.h"
#include "platform/settings.h"
#include "support/forwarding_platform.h"
#include "support/test_engine.h"

namespace qm {
namespace {

// The headless backend on a desktop of a chosen size, with a window the
// player can move when `movable`.
class DesktopPlatform final : public test::ForwardingPlatform {
 public:
  void GetDesktopSize(int& w, int& h) override {
    w = width;
    h = height;
  }
  bool HasMovableWindow() const override { return movable; }
  void MoveWindow(int x, int y) override { moves.push_back({x, y}); }
  void WarpPointer(int x, int y) override { warps.push_back({x, y}); }
  int width = 640, height = 480;
  bool movable = false;
  std::vector<std::pair<int, int>> moves, warps;
};

struct WindowTest : ::testing::Test {
  void SetUp() override {
    auto p = std::make_unique<DesktopPlatform>();
    desktop = p.get();
    e.platform = std::move(p);
    e.platform->CreateMainWindow("Quillmoor", 640, 480);
    e.launch.headless = false;  // a window on the desktop above
  }
  void Key(int32_t key, bool shift) { DispatchMessage(e, WindowMessage{MsgType::KeyDown, key, shift ? 1 : 0}); }
  void Send(MsgType type, int32_t a = 0, int32_t b = 0) { DispatchMessage(e, WindowMessage{type, a, b}); }
  test::TestEngine t{0};
  Engine& e = *t;
  DesktopPlatform* desktop = nullptr;
};

TEST_F(WindowTest, ShiftF7StepsTheZoomWhileThePictureFits) {
  struct Case {
    int width, height;
    std::vector<int32_t> zooms;  // after each Shift+F7, from zoom 1
  } cases[] = {{1024, 768, {1, 1}}, {1600, 1200, {2, 1, 2}}, {1920, 1440, {2, 3, 1}}};
  for (const Case& c : cases) {
    desktop->width = c.width;
    desktop->height = c.height;
    SetZoom(e.window, 1, 1);
    SetWindowStyle(e, 3, 0);
    for (int32_t z : c.zooms) {
      Key(kKeyF7, true);
      EXPECT_EQ(e.window.zoomX, z) << c.width;
      EXPECT_EQ(e.window.clientWidth, 640 * z) << c.width;
    }
    Key(kKeyF7, false);  // without Shift: nothing
    EXPECT_EQ(e.window.zoomX, c.zooms.back());
  }
  EXPECT_EQ(GetSettingNumber(e, keys::MainWindowZoom), 1);  // saved
}

TEST_F(WindowTest, ShiftF5SwitchesStylesAndTheFramedWindowFitsTheDesktop) {
  desktop->width = 1600;
  desktop->height = 1200;
  SetZoom(e.window, 2, 2);
  SetWindowStyle(e, 1, 0);
  EXPECT_EQ(e.window.clientWidth, 1600);
  Key(kKeyF5, true);
  EXPECT_EQ(e.window.style, 3);
  EXPECT_EQ(e.window.clientWidth, 1280);
  EXPECT_EQ(GetSettingNumber(e, keys::MainWindowStyle), 3);
  Key(kKeyF5, true);
  EXPECT_EQ(e.window.style, 1);
  // A framed window bigger than the desktop takes the best zoom that fits.
  SetZoom(e.window, 4, 4);
  SetWindowStyle(e, 3, 0);
  EXPECT_EQ(e.window.zoomX, 2);
  EXPECT_EQ(SetWindowStyle(e, 5, 0), 2);
  // A desktop smaller than the picture: zoom 1, and no endless retry.
  desktop->width = 320;
  desktop->height = 200;
  SetWindowStyle(e, 1, 0);
  EXPECT_EQ(e.window.zoomX, 1);
  EXPECT_EQ(SetWindowStyle(e, 5, 0), 1);
}

// Client areas and where the picture shows in them: the largest whole scale
// when it fills at least 80 % of the height the largest fit would, else the
// largest fit (rounded to the nearest pixel), centred.
TEST(PicturePlace, TheLargestWholeScaleOrTheLargestFit) {
  struct Case {
    int32_t width, height;
    PicturePlace want;
  } cases[] = {
      {640, 480, {0, 0, 640, 480, true}},
      {1280, 960, {0, 0, 1280, 960, true}},
      {1920, 1440, {0, 0, 1920, 1440, true}},
      {1280, 800, {106, 0, 1067, 800, false}},     // 2x would not fit, 1x fills 60 %
      {1366, 768, {171, 0, 1024, 768, false}},
      {1024, 768, {0, 0, 1024, 768, false}},
      {1600, 900, {200, 0, 1200, 900, false}},
      {1920, 1080, {320, 60, 1280, 960, true}},    // 2x fills 89 %
      {2560, 1440, {320, 0, 1920, 1440, true}},
      {3840, 2160, {640, 120, 2560, 1920, true}},  // 4x fills 89 %
      {800, 600, {80, 60, 640, 480, true}},        // exactly 80 %
      {801, 601, {0, 0, 801, 601, false}},         // just under
      {1300, 2000, {10, 520, 1280, 960, true}},    // a tall window: against the fit's 975
      {700, 2000, {30, 760, 640, 480, true}},      // against 525: 91 %
      {320, 240, {0, 0, 320, 240, false}},         // smaller than the picture
      {1, 1, {0, 0, 1, 1, false}},
      {0, 0, {0, 0, 640, 480, true}},              // no area: as it is
      {-5, 100, {0, 0, 640, 480, true}},
  };
  for (const Case& c : cases) {
    const PicturePlace p = FitPicture(c.width, c.height);
    EXPECT_EQ(p, c.want) << c.width << "x" << c.height << ": " << p.x << "," << p.y << " " << p.width << "x"
                         << p.height << (p.whole ? " whole" : "");
  }
  EXPECT_EQ(PlaceScale(FitPicture(1280, 800)), 1);
  EXPECT_EQ(PlaceScale(FitPicture(1920, 1080)), 2);
  EXPECT_EQ(PlaceScale(FitPicture(2000, 1500)), 3);
  EXPECT_EQ(PlaceScale(FitPicture(1919, 1439)), 2);  // a fit of 2.998: rounded down
  EXPECT_EQ(PlaceScale(FitPicture(320, 240)), 1);    // at least 1
}

// The pointer through the picture's place: client to screen pixel and back.
TEST(PicturePlace, ThePointerMapsThroughThePlaceBothWays) {
  struct Case {
    int32_t width, height;  // the client area
    int32_t cx, cy;         // a client position
    int32_t sx, sy;         // the screen pixel under it
  } cases[] = {
      {1280, 960, 1279, 959, 639, 479},  // zoom 2: the far corner
      {1280, 960, 0, 0, 0, 0},
      {1920, 1080, 319, 59, 0, 0},       // left of and above the picture: its edge
      {1920, 1080, 320, 60, 0, 0},
      {1920, 1080, 961, 541, 320, 240},
      {1280, 800, 106, 0, 0, 0},
      {1280, 800, 640, 400, 320, 240},   // 534 * 640 / 1067 = 320.3
      {1280, 800, 1172, 799, 639, 479},
      {1280, 800, 1279, 799, 639, 479},  // right of the picture: its edge
  };
  for (const Case& c : cases) {
    WindowState w;
    w.clientWidth = c.width;
    w.clientHeight = c.height;
    w.place = FitPicture(c.width, c.height);
    int32_t x = c.cx, y = c.cy;
    MapClientToScreen(w, x, y);
    EXPECT_EQ(x, c.sx) << c.width << "x" << c.height << " at " << c.cx;
    EXPECT_EQ(y, c.sy) << c.width << "x" << c.height << " at " << c.cy;
  }
  // Every screen pixel goes to a client position that maps back to it.
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{640, 480}, {1280, 800}, {1366, 768}, {3840, 2160}}) {
    WindowState w;
    w.place = FitPicture(width, height);
    for (int32_t sx = 0; sx < kScreenWidth; ++sx) {
      const int32_t sy = sx * kScreenHeight / kScreenWidth;
      int32_t x = sx, y = sy;
      MapScreenToClient(w, x, y);
      EXPECT_GE(x, w.place.x);
      EXPECT_LT(x, w.place.x + w.place.width);
      MapClientToScreen(w, x, y);
      ASSERT_EQ(x, sx) << width << "x" << height;
      ASSERT_EQ(y, sy) << width << "x" << height;
    }
  }
  // Zoom 2: the first client pixel of each screen pixel, as a framed window at zoom 2 has it.
  WindowState w;
  w.place = FitPicture(1280, 960);
  int32_t x = 5, y = 479;
  MapScreenToClient(w, x, y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 958);
}

// Full screen shows the picture fitted to the desktop; the pointer, a click
// and a warp of the pointer go through the fit; the scripts' scale follows it.
TEST_F(WindowTest, FullScreenFitsThePictureAndThePointerFollows) {
  desktop->width = 1280;
  desktop->height = 800;
  SetWindowStyle(e, 1, 0);
  EXPECT_EQ(e.window.place, (PicturePlace{106, 0, 1067, 800, false}));
  EXPECT_EQ(e.window.pictureScale, 1);
  Send(MsgType::MouseMove, 640, 400);
  EXPECT_EQ(e.input.mouseX, 320);
  EXPECT_EQ(e.input.mouseY, 240);
  Send(MsgType::LeftDown, 1172, 799);
  EXPECT_EQ(e.input.clickX, 639);
  EXPECT_EQ(e.input.clickY, 479);
  WarpPointer(e, 320, 240);
  EXPECT_EQ(desktop->warps, (std::vector<std::pair<int, int>>{{106 + 534, 400}}));
  EXPECT_EQ(e.input.mouseX, 320);
  // A larger desktop: 2x, and the scripts read 2.
  desktop->width = 1920;
  desktop->height = 1080;
  Send(MsgType::DisplayChange, 1920, 1080);
  EXPECT_EQ(e.window.place, (PicturePlace{320, 60, 1280, 960, true}));
  EXPECT_EQ(e.window.pictureScale, 2);
  // The client area resized by someone else: the fit follows.
  Send(MsgType::Resized, 1280, 800);
  EXPECT_EQ(e.window.place.width, 1067);
  Send(MsgType::MouseMove, 640, 400);
  EXPECT_EQ(e.input.mouseX, 320);
}

// A headless run's scripts read 1 whatever its client area.
TEST(WindowScale, HeadlessScriptsReadOneUnlessTold) {
  LaunchOptions launch;
  launch.headless = true;
  test::TestEngine t{0, launch};
  Engine& e = *t;
  e.platform->CreateMainWindow("Quillmoor", 640, 480);
  SetWindowStyle(e, 3, 0);
  DispatchMessage(e, WindowMessage{MsgType::Resized, 1920, 1440});
  EXPECT_EQ(e.window.place.width, 1920);
  EXPECT_EQ(e.window.pictureScale, 1);
}

// F11 and Alt+Return arrive as one message: full screen and the framed window by turns, kept in the settings.
TEST_F(WindowTest, TheFullScreenKeySwitchesStylesAndKeepsThem) {
  desktop->width = 1600;
  desktop->height = 1200;
  SetWindowStyle(e, 1, 0);
  Send(MsgType::ToggleFullScreen);
  EXPECT_EQ(e.window.style, 3);
  EXPECT_EQ(e.window.clientWidth, 640);
  EXPECT_EQ(GetSettingNumber(e, keys::MainWindowStyle), 3);
  Send(MsgType::ToggleFullScreen);
  EXPECT_EQ(e.window.style, 1);
  EXPECT_EQ(e.window.clientWidth, 1600);
  EXPECT_EQ(GetSettingNumber(e, keys::MainWindowStyle), 1);
}

// The framed window opens where and as large as the player left it; the zoom
// sizes it until then, and again when the zoom is changed.
TEST_F(WindowTest, TheFramedWindowComesBackAsThePlayerLeftIt) {
  desktop->width = 1920;
  desktop->height = 1080;
  desktop->movable = true;
  // Until the player moves or sizes it: the zoom, centred, and nothing written at the end.
  PutSettingNumber(e, keys::MainWindowZoom.name, 2);
  ReadWindowSettings(e);
  SetWindowStyle(e, 3, 0);
  EXPECT_EQ(e.window.clientWidth, 1280);
  EXPECT_TRUE(desktop->moves.empty());
  SaveWindowPlace(e);
  EXPECT_EQ(IniHasKey(e, keys::WindowWidth.name), 0);
  // Moved and sized: kept at the end.
  Send(MsgType::Moved, 30, 40);
  Send(MsgType::Resized, 1000, 700);
  EXPECT_EQ(e.window.place, (PicturePlace{33, 0, 933, 700, false}));
  SaveWindowPlace(e);
  EXPECT_EQ(GetSettingNumber(e, keys::WindowX), 30);
  EXPECT_EQ(GetSettingNumber(e, keys::WindowY), 40);
  EXPECT_EQ(GetSettingNumber(e, keys::WindowWidth), 1000);
  EXPECT_EQ(GetSettingNumber(e, keys::WindowHeight), 700);
  // The next start: there again, at that size; full screen and back keeps it.
  e.window = WindowState{};
  ReadWindowSettings(e);
  SetWindowStyle(e, 3, 0);
  EXPECT_EQ(e.window.clientWidth, 1000);
  EXPECT_EQ(e.window.clientHeight, 700);
  EXPECT_EQ(desktop->moves.back(), std::make_pair(30, 40));
  Send(MsgType::ToggleFullScreen);
  Send(MsgType::Moved, 0, 0);  // full screen's own place is not the framed window's
  Send(MsgType::Resized, 1920, 1080);
  Send(MsgType::ToggleFullScreen);
  EXPECT_EQ(e.window.clientWidth, 1000);
  EXPECT_EQ(desktop->moves.back(), std::make_pair(30, 40));
  // A size larger than the desktop is cut to it.
  PutSettingNumber(e, keys::WindowWidth.name, 5000);
  ReadWindowSettings(e);
  SetWindowStyle(e, 3, 0);
  EXPECT_EQ(e.window.clientWidth, 1920);
  EXPECT_EQ(e.window.clientHeight, 700);
  // A new zoom sizes the window again.
  SetWindowStyle(e, 6, 1);
  EXPECT_EQ(e.window.clientWidth, 640);
  EXPECT_EQ(e.window.clientHeight, 480);
}

// A framed window at the zoom's size (the engine's own, or the player's
// sizing back to it) keeps no size of its own: the zoom gives the next one.
TEST_F(WindowTest, AWindowAtTheZoomsSizeKeepsNoSizeOfItsOwn) {
  desktop->width = 1920;
  desktop->height = 1080;
  desktop->movable = true;
  PutSettingNumber(e, keys::WindowWidth.name, 1000);
  PutSettingNumber(e, keys::WindowHeight.name, 700);
  ReadWindowSettings(e);
  SetWindowStyle(e, 3, 0);
  EXPECT_EQ(e.window.clientWidth, 1000);
  Send(MsgType::Resized, 640, 480);
  SaveWindowPlace(e);
  EXPECT_EQ(IniHasKey(e, keys::WindowWidth.name), 0);
  EXPECT_EQ(IniHasKey(e, keys::WindowHeight.name), 0);
  // The next start takes the zoom; full screen and back again writes no size.
  PutSettingNumber(e, keys::MainWindowZoom.name, 2);
  e.window = WindowState{};
  ReadWindowSettings(e);
  SetWindowStyle(e, 3, 0);
  EXPECT_EQ(e.window.clientWidth, 1280);
  Send(MsgType::ToggleFullScreen);
  Send(MsgType::Resized, 1920, 1080);
  Send(MsgType::ToggleFullScreen);
  Send(MsgType::Resized, 1280, 960);
  SaveWindowPlace(e);
  EXPECT_EQ(IniHasKey(e, keys::WindowWidth.name), 0);
}

// Where the window cannot be moved by the player (headless, the page), nothing is written.
TEST_F(WindowTest, AWindowWithoutAPlaceWritesNone) {
  SetWindowStyle(e, 3, 0);
  Send(MsgType::Resized, 800, 600);
  SaveWindowPlace(e);
  EXPECT_EQ(IniHasKey(e, keys::WindowWidth.name), 0);
}

// Losing the focus pauses the clock (and the sound) until it comes back,
// unless the settings say the game runs on, or the focus went to a window of
// the game's own.
TEST_F(WindowTest, FocusLossPausesTheGameUnlessTheSettingsSayNot) {
  struct Case {
    const char* setting;
    int32_t value;
    int32_t toChild;
    bool pauses;
  } cases[] = {
      {nullptr, 0, 0, true},
      {"PauseWhenInactive", 1, 0, true},
      {"PauseWhenInactive", 0, 0, false},
      {"AllwaysRunGame", 1, 0, false},
      {nullptr, 0, 1, false},
  };
  for (const Case& c : cases) {
    IniPutString(e, std::nullopt, std::nullopt, "PauseWhenInactive", std::nullopt);
    IniPutString(e, std::nullopt, std::nullopt, "AllwaysRunGame", std::nullopt);
    if (c.setting) PutSettingNumber(e, c.setting, c.value);
    ReadWindowSettings(e);
    const std::string what = std::string(c.setting ? c.setting : "defaults") + (c.toChild ? " (a child)" : "");
    Send(MsgType::FocusLost, c.toChild);
    Send(MsgType::Activate, c.toChild ? 1 : 0);
    EXPECT_EQ(e.clock.paused, c.pauses) << what;
    EXPECT_EQ(e.window.focused && e.window.active, !c.pauses) << what;
    Send(MsgType::Activate, 1);
    Send(MsgType::FocusGained);
    EXPECT_FALSE(e.clock.paused) << what;
    EXPECT_EQ(e.clock.pauseDepth, 0) << what;
    EXPECT_TRUE(e.window.focused && e.window.active) << what;
  }
}

// The window's settings written while the game runs (a game's options
// screen) take effect at the next frame.
TEST_F(WindowTest, SettingsWrittenWhileTheGameRunsTakeEffect) {
  desktop->width = 1280;
  desktop->height = 800;
  ReadWindowSettings(e);
  SetWindowStyle(e, 1, 0);
  RefreshWindowSettings(e);
  EXPECT_EQ(e.window.scaleFilter, kScaleSharp);
  EXPECT_EQ(e.window.pauseWhenInactive, 1);
  PutSettingForGame(e, "ScaleFilter", "1");
  PutSettingForGame(e, "PauseWhenInactive", "0");
  PutSettingForGame(e, "MainWindowStyle", "3");
  RefreshWindowSettings(e);
  EXPECT_EQ(e.window.scaleFilter, kScaleSmooth);
  EXPECT_EQ(e.window.pauseWhenInactive, 0);
  EXPECT_EQ(e.window.style, 3);
  EXPECT_EQ(e.window.clientWidth, 640);
  Send(MsgType::FocusLost);
  EXPECT_FALSE(e.clock.paused);
  // A filter that is neither 0 nor 1 is the sharp one.
  PutSettingForGame(e, "ScaleFilter", "7");
  RefreshWindowSettings(e);
  EXPECT_EQ(e.window.scaleFilter, kScaleSharp);
}

// The window's own reads and writes of the settings (each frame after a
// write, at the end, on F11) leave the scripts' operation_result alone: a
// script that wrote a setting and looks at its result next frame finds its own.
TEST(WindowSettings, TheWindowsOwnUseOfTheSettingsLeavesTheScriptsResult) {
  test::TestEngine t;
  Engine& e = *t;
  e.platform->CreateMainWindow("Quillmoor", 640, 480);
  ReadWindowSettings(e);
  SetWindowStyle(e, 3, 0);
  PutSettingForGame(e, "ScaleFilter", "1");
  WriteVar(e, kVarOperationResult, 204);
  RefreshWindowSettings(e);
  EXPECT_EQ(ReadVar(e, kVarOperationResult), 204);
  DispatchMessage(e, WindowMessage{MsgType::ToggleFullScreen, 0, 0});
  EXPECT_EQ(e.window.style, 1);
  EXPECT_EQ(ReadVar(e, kVarOperationResult), 204);
}

}  // namespace
}  // namespace qm
