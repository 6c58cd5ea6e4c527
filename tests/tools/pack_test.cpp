// quillkit pack: the manifest's errors, and the sample game from manifest to
// globs loaded by the engine.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "packer/assembler.h"
#include "packer/dump.h"
#include "packer/manifest.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "resources/index.h"
#include "support/test_engine.h"

namespace qm {
namespace {

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string PackMessage(const test::TempDir& dir) {
  try {
    PackGame(dir.path());
  } catch (const PackError& e) {
    return e.what();
  }
  return "(packed without error)";
}

TEST(Pack, ErrorsNameTheManifestKeyAndTheFile) {
  const std::string head = "[maxima]\nrooms = 2\nscripts = 4\n\n[[rooms]]\nnumber = 1\nname = \"first\"\n\n";
  const std::string script = "[[scripts]]\nnumber = 1\nroom = 1\nfile = \"s.scrp\"\n";
  const struct {
    std::string manifest;
    Bytes file;  // written as s.scrp
    std::vector<std::string> says;
  } cases[] = {
      {head + script, MakeBlock(ID_RMDA, Bytes{0}),
       {"game.toml:12: scripts[0].file: ", "s.scrp: identifier 'RMDA' is not the script identifier 'SCRP'"}},
      {head + script, BlockWriter().Begin(ID_SCRP).U8(0).End().U8(0).Take(),
       {"scripts[0].file: ", "s.scrp: block header size 9 but 10 bytes"}},
      {head + script, Bytes{'S', 'C', 'R'}, {"scripts[0].file: ", "s.scrp: 3 bytes hold no block header"}},
      {head + "[[scripts]]\nnumber = 1\nroom = 1\nfile = \"missing.scrp\"\n", {}, {"scripts[0].file: ", "missing.scrp: no such file"}},
      {head + script + "colour = 3\n", MakeBlock(ID_SCRP), {"game.toml:13: scripts[0].colour: unknown key"}},
      {head + "[[scripts]]\nroom = 1\nfile = \"s.scrp\"\n", MakeBlock(ID_SCRP), {"scripts[0]: missing 'number'"}},
      {head + "[[scripts]]\nnumber = 1\nroom = 1\n", {},
       {"scripts[0]: names no source ('file', 'source', 'picture', 'audio')"}},
      {head + "[[scripts]]\nnumber = 9\nroom = 1\nfile = \"s.scrp\"\n", MakeBlock(ID_SCRP),
       {"game.toml: script 9: number outside 1..3 (scripts = 4)"}},
      {"[maxima]\nscriptz = 4\n", {}, {"game.toml:2: maxima.scriptz: unknown maximum"}},
      {"[maxima]\nrooms = 70000\n", {}, {"maxima.rooms: 70000 outside 0..65535"}},
      {head + "[[objects]]\nnumber = 1\nstate = 300\n", {}, {"objects[0].state: 300 outside 0..255"}},
      {head + "[[objects]]\nnumber = \"one\"\n", {}, {"objects[0].number: must be an integer"}},
      {"[rooms]\nnumber = 1\n", {}, {"rooms: must be an array of tables ([[rooms]])"}},
      {"[sprites]\n", {}, {"sprites: unknown key"}},
      {"[maxima\n", {}, {"game.toml:1: "}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    dir.write("game.toml", c.manifest);
    if (!c.file.empty()) dir.write("s.scrp", Text(c.file));
    const std::string message = PackMessage(dir);
    for (const std::string& s : c.says)
      EXPECT_NE(message.find(s), std::string::npos) << "expected: " << s << "\ngot: " << message << "\nmanifest:\n"
                                                    << c.manifest;
  }
}

TEST(Pack, SampleGameLoadsInTheEngine) {
  const std::string sample = std::string(QM_SOURCE_DIR) + "/games/sample";
  const GameFiles files = PackGame(sample);

  std::ostringstream dump;
  EXPECT_TRUE(DumpGameFile(files.index, dump)) << dump.str();
  EXPECT_NE(dump.str().find("index file: 12 blocks"), std::string::npos) << dump.str();
  EXPECT_NE(dump.str().find("room 1 \"hall\""), std::string::npos) << dump.str();

  test::TestEngine t(0);
  Engine& e = *t;
  t.dir.write("SAMPLE.KZ0", Text(files.index));
  t.dir.write("SAMPLE.KZ1", Text(files.data));
  e.settings.dataFiles[0] = t.dir.file("SAMPLE.KZ0");
  e.settings.dataFiles[1] = t.dir.file("SAMPLE.KZ1");
  ReadIndexMaxima(e);
  ASSERT_EQ(InitHeap(e, 1 << 20, 1), 1);
  LoadRoomNames(e);
  ReadIndexDirectories(e);
  EXPECT_EQ(e.vars.globalCount, 200);

  const struct {
    int32_t type, number;
    const char* file;
  } globs[] = {{kGlobScript, 1, "scripts/boot.asm"}, {kGlobScript, 2, "scripts/helper.asm"}};
  for (const auto& g : globs) {
    LoadGlob(e, g.type, g.number);
    const uint8_t* p = GetGlobAddr(e, g.type, g.number);
    ASSERT_NE(p, nullptr) << g.file;
    const std::string raw = Text(ScriptBlock(AssembleFile(sample + "/" + g.file)));
    ASSERT_EQ(GetGlobHeapSize(e, g.type, g.number), static_cast<int32_t>(raw.size())) << g.file;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), raw.size()), raw) << g.file;
  }
  for (const int32_t type : {kGlobRoom, kGlobRoomImage}) {
    LoadGlob(e, type, 1);
    EXPECT_NE(GetGlobAddr(e, type, 1), nullptr) << GlobTypeName(e, type);
  }
  FreeHeap(e);
}

}  // namespace
}  // namespace qm
