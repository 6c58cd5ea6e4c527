// The Quill compiler on arbitrary text: it ends in code or in an error
// message, never in a crash, a hang or a read out of bounds, and the code it
// makes is code the disassembler reads back: disassembling and assembling it
// again gives the same bytes. Imports lead nowhere (the source's folder does
// not exist), so that every machine sees the same files. Its tokens and
// comments lie inside the source, in order, each comment's text the source's
// own at its place. The syntax tree of the same text lies inside it, each
// node inside its parent and after its elder siblings, and the names of the
// text resolved as a game's file point at places inside it, each use at a
// symbol that exists.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "packer/assembler.h"
#include "packer/disassembler.h"
#include "packer/quill.h"
#include "packer/quill_lexer.h"
#include "packer/quill_parser.h"
#include "packer/quill_resolve.h"

namespace {

bool Inside(const qm::quill::Range& r, size_t size) { return r.offset <= r.end && r.end <= size; }

void CheckTree(const qm::quill::SyntaxTree& t) {
  const size_t size = t.src.text.size();
  if (t.nodes.empty() || t.root().kind != qm::quill::NodeKind::kFile) std::abort();
  for (size_t i = 0; i < t.nodes.size(); ++i) {
    const qm::quill::Node& n = t.nodes[i];
    if (!Inside(n.range, size) || !Inside(n.name, size) || n.firstTok > n.lastTok || n.lastTok >= t.src.toks.size())
      std::abort();
    size_t after = n.firstTok;
    for (int32_t k : n.kids) {
      if (k <= 0 || static_cast<size_t>(k) >= t.nodes.size()) std::abort();
      const qm::quill::Node& kid = t.at(k);
      if (kid.parent != static_cast<int32_t>(i) || kid.firstTok < after || kid.lastTok > n.lastTok) std::abort();
      after = kid.firstTok;
    }
    for (size_t c : n.comments)
      if (c >= t.src.comments.size()) std::abort();
  }
}

}  // namespace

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
  const qm::quill::SyntaxTree tree = qm::quill::ParseQuill(std::string(text), "fuzz.quill");
  CheckTree(tree);
  tree.NodeAt(1, 1);
  const qm::quill::GameIndex index = qm::quill::ResolveQuillGame(
      {{"/nonexistent-quill-fuzz/fuzz.quill", size > 0 && (data[0] & 1) ? 1 : 0, std::string(text)}}, game);
  size_t asked = 0;
  for (const qm::quill::Occurrence& o : index.occurrences) {
    if (o.range.file < 0 || static_cast<size_t>(o.range.file) >= index.trees.size() ||
        !Inside(o.range, index.trees[static_cast<size_t>(o.range.file)].src.text.size()) ||
        o.symbol >= static_cast<int32_t>(index.symbols.size()))
      std::abort();
    // A few asked for by their place find a name there.
    if (++asked <= 64 && !index.At(o.range.file, o.range.line, o.range.col).occurrence) std::abort();
  }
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
