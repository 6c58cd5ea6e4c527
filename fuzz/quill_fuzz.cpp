// The Quill compiler on arbitrary text: it ends in code or in an error
// message, never in a crash, a hang or a read out of bounds, and the code it
// makes is code the disassembler reads back: disassembling and assembling it
// again gives the same bytes. Imports lead nowhere (the source's folder does
// not exist), so that every machine sees the same files. Its tokens and
// comments lie inside the source, in order, each comment's text the source's
// own at its place.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "packer/assembler.h"
#include "packer/disassembler.h"
#include "packer/quill.h"
#include "packer/quill_lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qm::TalkieIndex talkie{{"greeting", qm::TalkieLine{8, 1200}}};
  qm::QuillGame game;
  game.names = {{"room.hall", 1}, {"object.lamp", 2}, {"script.narrator", 4}, {"sound.door", 2}};
  game.talkie = &talkie;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qm::quill::SourceText src;
  std::vector<qm::quill::Diag> diags;
  qm::quill::LoadSource(src, std::string(text), 0, diags);
  uint32_t last = 0;
  for (const qm::quill::Tok& t : src.toks) {
    if (t.offset < last || t.end < t.offset || t.end > src.text.size()) std::abort();
    last = t.end;
  }
  if (src.toks.empty() || src.toks.back().kind != qm::quill::TokKind::kEnd) std::abort();
  for (const qm::quill::Comment& c : src.comments)
    if (c.offset > c.end || c.end > src.text.size() || c.before >= src.toks.size() ||
        src.text.compare(c.offset, c.end - c.offset, c.text) != 0)
      std::abort();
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
