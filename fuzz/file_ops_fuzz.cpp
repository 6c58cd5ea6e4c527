// The file opcodes on arbitrary names and bytes. The input is a list of
// commands, each turned into script code (open, close, read, write, seek,
// position, size, delete, rename, create-directory, the ini files) and run by
// the interpreter. The game's folders are play/game/ and play/save/ of the
// scratch folder; beside them lies play/victim. Links lead out of both
// folders (save/Out to play, game/Data/Up to play, game/Victim.lnk to the
// victim) and one stays inside (game/In to game/Data). After every input
// nothing outside the two folders may have changed: a name that escaped
// aborts.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "packer/block_writer.h"
#include "packer/game_builder.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "resources/index.h"
#include "script/interpreter.h"
#include "script/opcodes.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kInstructionLimit = 20000;
constexpr int32_t kHeapSize = 256 << 10;
constexpr uint32_t kHandleVar = 10;  // globals 10..13 hold file handles
constexpr char kVictimText[] = "outside the game's folders";

// The game on disk (index and data files), written once per process.
void WriteGame(const std::string& folder) {
  static bool written = false;  // one game per fuzzing process
  if (written) return;
  using namespace qm;
  GameBuilder g;
  g.SetMax(kMaxGlobalVars, 64).SetMax(kMaxArrays, 16).SetMax(kMaxRooms, 2).SetMax(kMaxScripts, 4);
  g.SetMax(kMaxObjects, 4).SetRoomName(1, "first");
  g.AddGlob(kGlobRoom, 1, MakeContainer(ID_RMDA, {MakeBlock(ID_RMHD, Bytes{0x80, 2, 0xE0, 1, 0, 0})}));
  g.AddGlob(kGlobScript, 1, MakeBlock(ID_SCRP, Bytes{101}), 1);  // replaced by the generated code
  g.Write(folder, "GAME");
  written = true;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.insert(it->path().filename().string());
  return out;
}

// Reads the input as commands.
struct Reader {
  const uint8_t* p;
  size_t n;
  bool more() const { return n > 0; }
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int32_t number() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  // A name of up to 120 bytes; the code's strings cannot hold a 0.
  std::string name() {
    const size_t len = byte() % 121;
    std::string s;
    for (size_t i = 0; i < len && n; ++i) {
      const uint8_t c = byte();
      s.push_back(static_cast<char>(c ? c : '\\'));
    }
    return s;
  }
};

struct Gen {
  qm::Bytes b;
  Gen& op(const char* name) {
    b.push_back(qm::OpcodeByName(name)->number);
    return *this;
  }
  Gen& u8(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Gen& u16(uint32_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Gen& push(int32_t v) {
    op("push-dword");
    for (int i = 0; i < 4; ++i) u8(static_cast<uint32_t>(v) >> (8 * i));
    return *this;
  }
  Gen& text(const std::string& s) {
    op("push-string");
    b.insert(b.end(), s.begin(), s.end());
    return u8(0).push(-1);
  }
  Gen& var(uint32_t v) { return op("push-var").u16(v); }
  Gen& write(uint32_t v) { return op("write-var").u16(v); }
};

qm::Bytes Generate(Reader r) {
  Gen g;
  for (uint32_t v = 0; v < 4; ++v) g.push(-1).write(kHandleVar + v);
  int commands = 0;
  while (r.more() && commands++ < 64) {
    const uint8_t c = r.byte();
    const uint32_t h = kHandleVar + (c >> 4) % 4;
    switch (c % 13) {
      case 0: g.text(r.name()).push(1).op("open-file").write(h); break;
      case 1: g.text(r.name()).push(2).op("open-file").write(h); break;
      case 2: g.var(h).op("close-file").push(-1).write(h); break;
      case 3: {
        const uint8_t kind = r.byte() % 4;
        if (kind == 3) g.var(h).push(r.byte()).op("read-file").u8(8).u8(0).write(20);
        else g.var(h).op("read-file").u8(4 + kind).write(20);
        break;
      }
      case 4: {
        const uint8_t kind = r.byte() % 4;
        if (kind == 3) g.var(h).var(0).op("write-file").u8(8).u8(0);
        else g.var(h).push(r.number()).op("write-file").u8(4 + kind);
        break;
      }
      case 5: g.var(h).push(r.number() % 100000).push(r.byte() % 5).op("seek-file"); break;
      case 6: g.var(h).op("file-position").write(21); break;
      case 7: g.text(r.name()).op("file-size").write(22); break;
      case 8: g.text(r.name()).op("delete-file"); break;
      case 9: g.text(r.name().substr(0, 100)).text(r.name().substr(0, 100)).op("rename-file"); break;
      case 10: g.text(r.name()).op("create-directory"); break;
      case 11: g.text(r.name()).text("S").text("k").op("read-ini-from").u8(7).write(23); break;
      case 12: g.text(r.name()).text("S").text("k").text(r.name()).op("write-ini-to").u8(7); break;
    }
  }
  for (uint32_t v = 0; v < 4; ++v) g.var(kHandleVar + v).op("close-file");
  g.op("end-script");
  return g.b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  if (size > 8192) return 0;
  const std::string base = fuzz::ScratchFolder();
  WriteGame(base);
  const fs::path play = fs::path(base) / "play";
  std::error_code ec;
  fs::remove_all(play / "game", ec);
  fs::remove_all(play / "save", ec);
  fs::create_directories(play / "game" / "Data", ec);
  std::ofstream(play / "game" / "Data" / "File.TXT") << "inside";
  std::ofstream(play / "victim") << kVictimText;
  fs::create_directories(play / "save", ec);
  fs::create_symlink(play, play / "save" / "Out", ec);
  fs::create_symlink("../..", play / "game" / "Data" / "Up", ec);
  fs::create_symlink("../victim", play / "game" / "Victim.lnk", ec);
  fs::create_symlink("Data", play / "game" / "In", ec);
  const std::set<std::string> baseBefore = Names(base);

  auto e = fuzz::MakeEngine(base + "/GAME.KZ0");
  e->settings.paths.gameFolder = (play / "game").string() + "/";
  e->settings.paths.saveFolder = (play / "save").string() + "/";
  const Bytes code = Generate(Reader{data, size});
  fuzz::Guarded([&] {
    ReadIndexMaxima(*e);
    if (!InitHeap(*e, kHeapSize, 1)) return;
    LoadRoomNames(*e);
    ReadIndexDirectories(*e);
    e->room.currentRoom = 1;
    e->room.roomResource = 1;
    const int32_t globSize = 8 + static_cast<int32_t>(code.size());
    uint8_t* p = AllocateGlob(*e, kGlobScript, 1, globSize);
    std::memcpy(p, "SCRP", 4);
    WriteBE32(p + 4, static_cast<uint32_t>(globSize));
    std::memcpy(p + 8, code.data(), code.size());
    GLOBSTUCK(*e, kGlobScript, 1);
    e->script.instructionLimit = kInstructionLimit;
    StartGlobalScript(*e, 1, 0, 0, nullptr);
  });
  e.reset();

  // Nothing beside the game's folders changed.
  const std::set<std::string> playNow = Names(play);
  for (const std::string& n : playNow)
    if (n != "game" && n != "save" && n != "victim") std::abort();
  if (ReadAll(play / "victim") != kVictimText) std::abort();
  for (const std::string& n : Names(base))
    if (!baseBefore.count(n) && n.rfind("kzgames.ini", 0) != 0) std::abort();
  return 0;
}
