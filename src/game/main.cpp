// The program entry: platform options, the backend, the engine, and the
// last word on every way the program ends.
#include <cstdio>
#include <exception>

#include "core/engine.h"
#include "game/frame.h"
#include "game/live_reload.h"
#include "platform/dialogs.h"

#ifdef QM_WEB
#include <emscripten.h>

#include "platform/web/web_platform.h"

namespace {

// The program in a page: the browser calls the frame loop back at every
// picture it draws (requestAnimationFrame); the loop's waits are the time
// between two calls. On the virtual clock the waits move the clock instead,
// and each call runs frames for a slice of real time.
struct WebRun {
  std::unique_ptr<qm::Engine> engine;
  bool virtualClock = false;
  uint32_t resumeAt = 0;  // the real clock: no step before this time
  bool waiting = false;
};

constexpr double kWebSliceMs = 12;

void WebTick(void* arg) {
  WebRun& run = *static_cast<WebRun*>(arg);
  qm::Engine& e = *run.engine;
  const double sliceEnd = emscripten_get_now() + kWebSliceMs;
  for (;;) {
    if (run.waiting && static_cast<int32_t>(e.platform->Milliseconds() - run.resumeAt) < 0) return;
    run.waiting = false;
    const qm::LoopStep step = qm::StepGuarded(e);
    if (step.finished) {
      emscripten_cancel_main_loop();
      EM_ASM({ if (Module.qmFinished) Module.qmFinished($0); }, step.code);
      return;
    }
    if (step.waitMs) {
      if (run.virtualClock) {
        e.platform->WaitUntil(e.platform->Milliseconds() + step.waitMs);
      } else {
        run.resumeAt = e.platform->Milliseconds() + step.waitMs;
        run.waiting = true;
        return;
      }
    }
    if (step.ranFrame && (!run.virtualClock || emscripten_get_now() >= sliceEnd)) return;
  }
}

}  // namespace
#endif

int main(int argc, char** argv) {
  qm::LaunchOptions launch;
  std::string error;
  if (!qm::ParseLaunchOptions(argc, argv, launch, error)) {
    std::fprintf(stderr, "quillmoor: %s\n\n%s", error.c_str(), qm::LaunchHelpText().c_str());
    return 2;
  }
  if (launch.help) {
    std::fputs(qm::LaunchHelpText().c_str(), stdout);
    return 0;
  }
  if (launch.version) {
    std::puts("quillmoor " QM_VERSION);
    return 0;
  }
#ifdef QM_WEB
  // In the page: --headless keeps the page's picture, input and sound, on the virtual clock.
  auto* run = new WebRun;  // lives as long as the page
  run->virtualClock = launch.headless;
  run->engine = std::make_unique<qm::Engine>(qm::MakeWebPlatform(launch.headless), launch);
  int code = 0;
  if (!qm::StartGuarded(*run->engine, code)) {
    EM_ASM({ if (Module.qmFinished) Module.qmFinished($0); }, code);
    return code;
  }
  emscripten_set_main_loop_arg(WebTick, run, 0, 0);
  return 0;
#endif
  std::unique_ptr<qm::Platform> platform;
  if (!launch.headless) {
#ifdef QM_HAVE_SDL
    platform = qm::MakeSdlPlatform();
#else
    std::fprintf(stderr, "quillmoor: built without a window backend; use --headless\n");
    return 2;
#endif
  } else {
    platform = qm::MakeHeadlessPlatform();
  }
  if (!launch.watchDir.empty()) return qm::RunWatching(std::move(platform), launch);
  qm::Engine e(std::move(platform), launch);
  return qm::RunGuarded(e);
}
