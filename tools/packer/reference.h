// The instruction reference: docs/instructions.md, written from the opcode
// map (script/opcodes.h), the engine variables (core/engine_vars.h) and the
// script constants (script/script_constants.h). Nothing else goes into it, so
// the same tables always give the same text.
#pragma once

#include <string>

namespace qm {

// The whole reference as Markdown.
std::string InstructionReference();

}  // namespace qm
