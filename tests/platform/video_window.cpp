// qmvideowindow: a known picture through the engine's video layer, in a real
// window or headless, for the check under Xvfb (tests/platform/xvfb_test.sh).
//
//   qmvideowindow [--headless] [--zoom N] [--smooth] [--ini FILE] [--screenshot FILE] [--hold SECONDS]
//
// Draws colour bars, a gradient, a checkerboard and single pixels into the
// main band, shows them with a whole-screen copy, then changes a small
// rectangle and shows it with a copy of that rectangle alone. Writes the
// screenshot, prints "shown" and keeps the window up for --hold seconds.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/engine.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "game/frame.h"
#include "platform/memory.h"
#include "platform/settings.h"
#include "platform/video.h"
#include "platform/window.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/drawing.h"
#include "room/palette.h"

using namespace qm;

namespace {

void DrawPicture(Engine& e) {
  uint8_t* p = GetGlobAddr(e, kGlobBuffer, 1);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      uint8_t c;
      if (y < 120) c = static_cast<uint8_t>(16 + x / 80);                  // eight bars
      else if (y < 240) c = static_cast<uint8_t>(64 + x * 64 / 640);       // a red ramp
      else if (y < 360) c = static_cast<uint8_t>(((x / 8 + y / 8) & 1) ? 255 : 0);  // a checkerboard
      else c = static_cast<uint8_t>((x * 7 + y * 3) % 5 == 0 ? 30 : 1);    // scattered pixels
      p[640 * y + x] = c;
    }
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false, smooth = false;
  int zoom = 1, hold = 0;
  std::string shot, ini = "/tmp/qmvideowindow.ini";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--headless") headless = true;
    else if (a == "--smooth") smooth = true;
    else if (a == "--zoom") zoom = std::atoi(next().c_str());
    else if (a == "--hold") hold = std::atoi(next().c_str());
    else if (a == "--screenshot") shot = next();
    else if (a == "--ini") ini = next();
    else {
      std::fprintf(stderr, "qmvideowindow: unknown argument '%s'\n", a.c_str());
      return 2;
    }
  }
  std::unique_ptr<Platform> platform = headless ? MakeHeadlessPlatform() : MakeSdlPlatform();
  if (!platform) return 2;
  LaunchOptions launch;
  launch.headless = headless;
  launch.iniPath = ini;
  Engine e(std::move(platform), launch);
  try {
    e.settings.gameName = "GAME";
    PutSettingNumber(e, "SmoothHiColor", smooth ? 1 : 0);
    InitClock(e);
    PM_InitMemory(e);
    PF_InitFiles(e);
    int32_t maxima[kMaxCount] = {};
    RegisterGlobTypes(e, maxima);
    if (!InitHeap(e, 2 << 20, 1)) return 1;
    if (!e.platform->CreateMainWindow("Quillmoor", kScreenWidth, kScreenHeight)) return 1;
    SetZoom(e.window, zoom, zoom);
    SetWindowStyle(e, 3, 0);
    SetUpVirtualScreens(e);
    PG_InitSimpleGraphics(e);
    for (int i = 0; i < 8; ++i)  // the bars: black, the primaries, their mixtures, white
      SetPaletteColor(e, 16 + i, i & 1 ? 255 : 0, i & 2 ? 255 : 0, i & 4 ? 255 : 0);
    for (int i = 0; i < 64; ++i) SetPaletteColor(e, 64 + i, i * 4, 40, 255 - i * 4);
    SetPaletteColor(e, 0, 10, 20, 30);
    SetPaletteColor(e, 1, 90, 90, 90);
    SetPaletteColor(e, 30, 250, 200, 0);
    SetPaletteColor(e, 255, 240, 240, 250);
    ApplyPalette(e);
    DrawPicture(e);
    MarkAllStripsDirty(e);
    CopyBuffersToVideo(e);
    // A small change goes out as one rectangle of its own.
    uint8_t* p = GetGlobAddr(e, kGlobBuffer, 1);
    for (int y = 200; y < 220; ++y) std::memset(p + 640 * y + 300, 20, 25);
    MarkDirtyRect(e, 0, 300, 324, 200, 220, 0);
    EmptyDirtyRects(e);
    CopyBuffersToVideo(e);
    PumpMessages(e);
    if (!shot.empty() && !WriteScreenshot(e, shot)) return 1;
    std::printf("shown\n");
    std::fflush(stdout);
    for (int ms = 0; ms < hold * 1000 && e.platform->HasMainWindow(); ms += 20) {
      PumpMessages(e);
      e.platform->WaitUntil(e.platform->Milliseconds() + 20);
    }
  } catch (const FatalError& err) {
    std::fprintf(stderr, "Error: %s\n", err.what());
    return 1;
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  return 0;
}
