#include "platform/window.h"

#include <gtest/gtest.h>

#include "game/frame.h"
#include "platform/ini.h"
#include "platform/settings.h"
#include "support/forwarding_platform.h"
#include "support/test_engine.h"

namespace qm {
namespace {

// The headless backend on a desktop of a chosen size.
class DesktopPlatform final : public test::ForwardingPlatform {
 public:
  void GetDesktopSize(int& w, int& h) override {
    w = width;
    h = height;
  }
  int width = 640, height = 480;
};

struct WindowTest : ::testing::Test {
  void SetUp() override {
    auto p = std::make_unique<DesktopPlatform>();
    desktop = p.get();
    e.platform = std::move(p);
    e.platform->CreateMainWindow("Quillmoor", 640, 480);
  }
  void Key(int32_t key, bool shift) { DispatchMessage(e, WindowMessage{MsgType::KeyDown, key, shift ? 1 : 0}); }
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

}  // namespace
}  // namespace qm
