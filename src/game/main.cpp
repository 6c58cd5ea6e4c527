// The program entry: platform options, the backend, the engine, and the
// last word on every way the program ends.
#include <cstdio>
#include <exception>

#include "core/engine.h"
#include "game/frame.h"
#include "game/live_reload.h"
#include "platform/dialogs.h"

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
