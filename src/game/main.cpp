// The program entry: platform options, the backend, the engine, and the
// last word on every way the program ends.
#include <cstdio>
#include <exception>
#include <string_view>

#include "core/engine.h"
#include "game/frame.h"
#include "game/live_reload.h"
#ifndef QM_WEB
#include "game/dap.h"
#endif
#include "platform/dialogs.h"

#ifdef QM_WEB
#include <emscripten.h>

#include "platform/clock.h"
#include "game/boxes.h"
#include "platform/dialogs.h"
#include "platform/web/web_platform.h"
#include "sound/mixer.h"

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
  bool holding = false;  // a box of the page's own is up
};

constexpr double kWebSliceMs = 12;
// A frame due this close to a call of the browser's is waited for then: the
// browser's calls and the frames' deadlines need not fall together.
constexpr int32_t kWebSlackMs = 4;

void Finish(const qm::LoopStep& step) {
  emscripten_cancel_main_loop();
  EM_ASM({ if (Module.qmFinished) Module.qmFinished($0); }, step.code);
}

// A box of the page's own holds the game, its clock and its sound, as a box
// in the window does; the player's answer is taken by the box opened again.
// False when the program ended.
bool TakeBoxTurn(WebRun& run) {
  qm::Engine& e = *run.engine;
  const qm::WebBoxTurn turn = qm::TakeWebBoxTurn(*e.platform);
  if (turn.holding != run.holding) {
    run.holding = turn.holding;
    qm::ClockPause(e, turn.holding ? 1 : 0);
    qm::PauseMixer(e, turn.holding ? 1 : 0);
  }
  if (turn.reopen) {
    const qm::LoopStep step = qm::CallGuarded(e, [&] {
      if (turn.reopen == qm::kDlgPause) qm::ShowPauseDialog(e);
      else qm::ShowOptionsDialog(e);
    });
    if (step.finished) {
      Finish(step);
      return false;
    }
    return TakeBoxTurn(run);  // a box opened inside it, or the one it opened from, is shown
  }
  return true;
}

void WebTick(void* arg) {
  WebRun& run = *static_cast<WebRun*>(arg);
  qm::Engine& e = *run.engine;
  const double sliceEnd = emscripten_get_now() + kWebSliceMs;
  bool ranFrame = false;
  for (;;) {
    if (!TakeBoxTurn(run)) return;
    if (run.holding) return;
    if (run.waiting) {
      const int32_t left = static_cast<int32_t>(run.resumeAt - e.platform->Milliseconds());
      if (left > 0) {
        // One frame a call on the page's clock; the next call comes with the next picture.
        if (ranFrame || left > kWebSlackMs) return;
        e.platform->WaitUntil(run.resumeAt);
      }
      run.waiting = false;
    }
    const qm::LoopStep step = qm::StepGuarded(e);
    if (step.finished) {
      Finish(step);
      return;
    }
    ranFrame = ranFrame || step.ranFrame;
    if (run.virtualClock) {
      // The virtual clock moves at once; frames run until the slice of real time is used.
      if (step.waitMs) e.platform->WaitUntil(e.platform->Milliseconds() + step.waitMs);
    } else if (step.waitMs) {
      run.resumeAt = e.platform->Milliseconds() + step.waitMs;
      run.waiting = true;
    }
    // Steps that never wait (a frame period of 0, fast mode) run back to back
    // until the slice is used: the browser gets its turn at every picture.
    if (emscripten_get_now() >= sliceEnd) return;
  }
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifndef QM_WEB
  // --dap: the debug adapter on standard input and output; an editor launches the game.
  if (argc == 2 && std::string_view(argv[1]) == "--dap") {
    return qm::RunDebugAdapter([](bool headless, std::string& error) -> std::unique_ptr<qm::Platform> {
      if (headless) return qm::MakeHeadlessPlatform();
#ifdef QM_HAVE_SDL
      return qm::MakeSdlPlatform();
#else
      error = "built without a window backend; launch with headless: true";
      return nullptr;
#endif
    });
  }
#endif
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
