#include "core/engine.h"

#include "game/frame.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "platform/settings.h"

namespace qm {

Engine::Engine(std::unique_ptr<Platform> p, LaunchOptions l) : platform(std::move(p)), launch(std::move(l)) {
  // The hooks the floors below hold for what only the floors above them can do.
  errors.recordFault = RecordLastError;
  script.program.requestRestart = RequestRestart;
  script.program.quitProgram = QuitProgram;
}

Engine::~Engine() {
  // Whatever a test or an aborted start-up left open is released here.
  for (FileSlot& s : files.slots) {
    if (s.inUse && s.fd >= 0) PF_Close(*this, static_cast<int32_t>(&s - files.slots));
  }
  PM_FreeAll(*this);
}

}  // namespace qm
