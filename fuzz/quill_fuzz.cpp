// The Quill compiler on arbitrary text: it ends in code or in an error
// message, never in a crash, a hang or a read out of bounds, and the code it
// makes is code the disassembler reads back: disassembling and assembling it
// again gives the same bytes. Imports lead nowhere (the source's folder does
// not exist), so that every machine sees the same files.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "packer/assembler.h"
#include "packer/disassembler.h"
#include "packer/quill.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qm::TalkieIndex talkie{{"greeting", qm::TalkieLine{8, 1200}}};
  qm::QuillGame game;
  game.names = {{"room.hall", 1}, {"object.lamp", 2}, {"script.narrator", 4}, {"sound.door", 2}};
  game.talkie = &talkie;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte picks global or room code, so that room variables are reached too.
  const qm::QuillTarget target{size > 0 && (data[0] & 1) ? 1 : 0};
  try {
    const qm::QuillUnit unit = qm::CompileQuill(text, "/nonexistent-quill-fuzz/fuzz.quill", game, target);
    const qm::Bytes again = qm::Assemble(qm::Disassemble(unit.code), "again.asm");  // an error here fails the run
    if (again != unit.code) std::abort();
    for (const qm::QuillLine& l : unit.lines)
      if (l.offset >= unit.code.size()) std::abort();
  } catch (const qm::PackError&) {
  }
  return 0;
}
