// Placeholder until the array work lands.
#include "script/arrays.h"

#include "core/engine.h"
#include "script/handlers.h"

namespace qm {

int32_t DimArray(Engine& e, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { ReportError(e, "Arrays are not built yet"); }
void RedimArray(Engine& e, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { ReportError(e, "Arrays are not built yet"); }
void FreeArray(Engine&, uint32_t) {}
void SetArrayOwner(Engine&, int32_t, int32_t) {}
int32_t ReadArray(Engine& e, uint32_t, int32_t, int32_t) { ReportError(e, "Arrays are not built yet"); }
void WriteArray(Engine& e, uint32_t, int32_t, int32_t, int32_t) { ReportError(e, "Arrays are not built yet"); }
uint8_t* ArrayData(Engine&, int32_t, int32_t*) { return nullptr; }
int32_t NewStringArray(Engine& e, uint32_t, const std::string&) { ReportError(e, "Arrays are not built yet"); }
bool ArrayText(Engine&, int32_t, std::string&) { return false; }
void ShuffleArray(Engine&, uint32_t, int32_t, int32_t) {}
void FreeSlotArrays(Engine&, int32_t) {}
void DefineGlobalArray(Engine&, int32_t, int32_t, int32_t, int32_t) {}

#define QM_STUB(name) \
  void Op##name(Engine& e) { OpNotBuilt(e); }
QM_ARRAY_HANDLERS(QM_STUB)
#undef QM_STUB

}  // namespace qm
