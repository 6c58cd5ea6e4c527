// Loading an arbitrary save file into a running sample game: it loads or is
// refused with the state untouched, and the game plays on for a few frames.
//
// Input: "SAVE..." is taken as a whole file. Anything else edits a good save
// of the sample: a first byte (bit 0: cut the file afterwards at the offset
// in the next four bytes, with the SAVE size following the cut), then
// records of a little-endian 32-bit offset, a length byte and that many bytes
// written over the save at the offset (modulo its size).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "fuzz/fuzz_support.h"
#include "save/savegame.h"
#include "tests/save/sample_session.h"

namespace {

struct Session {
  std::unique_ptr<qm::Engine> engine;
  std::vector<uint8_t> good;  // the state that every input starts from
};

std::string GameFolder() {
  static std::string folder;
  if (folder.empty()) {
    folder = qm::fuzz::ScratchFolder() + "/sample";
    std::filesystem::create_directories(folder);
    qm::sample::PackSample(folder);
  }
  return folder;
}

void Start(Session& s) {
  s.engine = qm::sample::PlaySample(GameFolder(), 120);
  s.good = qm::BuildSaveImage(*s.engine);
}

std::vector<uint8_t> FileFor(const std::vector<uint8_t>& good, const uint8_t* data, size_t size) {
  if (size >= 4 && std::memcmp(data, "SAVE", 4) == 0) return {data, data + size};
  std::vector<uint8_t> f = good;
  if (size == 0) return f;
  const uint8_t flags = data[0];
  size_t at = 1;
  uint32_t cut = 0;
  if (flags & 1) {
    if (size - at < 4) return f;
    cut = qm::ReadLE32(data + at);
    at += 4;
  }
  while (size - at >= 5) {
    const size_t offset = qm::ReadLE32(data + at) % f.size();
    const size_t n = data[at + 4];
    at += 5;
    for (size_t i = 0; i < n && at < size; ++i, ++at) f[(offset + i) % f.size()] = data[at];
  }
  if (flags & 1) {
    f.resize(cut % (f.size() + 1));
    if (f.size() >= 8) qm::WriteBE32(f.data() + 4, static_cast<uint32_t>(f.size()));
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Session s;
  if (!s.engine) Start(s);
  qm::Engine& e = *s.engine;
  const std::vector<uint8_t> file = FileFor(s.good, data, size);
  std::string why;
  bool loaded = false;
  const std::vector<uint8_t> before = qm::BuildSaveImage(e);
  // A fatal error here comes from the game's own data or scripts while the
  // loaded game is re-created (its camera script, say), as it could in play.
  bool fine = qm::fuzz::Guarded([&] { loaded = qm::LoadSaveImage(e, file, 1, why); });
  if (fine && !loaded && qm::BuildSaveImage(e) != before) __builtin_trap();  // refused, yet changed
  if (fine && loaded) fine = qm::fuzz::Guarded([&] { qm::sample::PlayOn(e, 3); });
  // Back to the starting state for the next input; a game that ended in a
  // fatal error is started again.
  bool restored = false;
  if (!fine || !qm::fuzz::Guarded([&] { restored = qm::LoadSaveImage(e, s.good, 1, why); }) || !restored) Start(s);
  return 0;
}
