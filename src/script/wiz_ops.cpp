// The Wiz image opcodes: draw-wiz, capture-wiz and print-wiz.
#include "core/engine.h"
#include "image/wiz.h"
#include "script/handlers.h"
#include "script/interpreter.h"

namespace qm {

// flags was pushed last and pops first; the flags decide whether the image is drawn now or queued.
void OpDrawWiz(Engine& e) {
  const int32_t flags = Pop(e);
  const int32_t y = Pop(e);
  const int32_t x = Pop(e);
  const int32_t image = Pop(e);
  DrawOrQueueWizImage(e, image, x, y, flags);
}

void OpCaptureWiz(Engine& e) {
  const int32_t bottom = Pop(e);
  const int32_t right = Pop(e);
  const int32_t top = Pop(e);
  const int32_t left = Pop(e);
  const int32_t image = Pop(e);
  CaptureWizImage(e, image, left, top, right, bottom);
}

// Prints the popped image at 0,0 with the print flag.
void OpPrintWiz(Engine& e) { DrawWizImage(e, Pop(e), 0, 0, kWizPrint); }

}  // namespace qm
