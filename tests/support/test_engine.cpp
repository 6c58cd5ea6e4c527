/*
 * Makes scratch folders that are removed with all their contents when they go, and headless
 * engines whose settings, game, save and program paths all point into one such folder. dir is
 * declared before engine, so it already exists when the constructor uses it and it outlives the
 * engine.
 */
#include "support/test_engine.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/platform.h"

#include <unistd.h>

#include <sstream>

namespace qm::test {

TempDir::TempDir() {
  char tmpl[] = "/tmp/qmtest-XXXXXX";
  const char* p = ::mkdtemp(tmpl);
  path_ = p ? p : "/tmp";
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  // Creates any missing folders in the name's path first.
  std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
  std::ofstream out(file(name), std::ios::binary);
  out << bytes;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TestEngine::TestEngine(int32_t globals, LaunchOptions launch) {
  if (launch.iniPath.empty()) launch.iniPath = dir.file("kzgames.ini");
  launch.headless = true;
  engine = std::make_unique<Engine>(MakeHeadlessPlatform(), launch);
  Engine& e = *engine;
  e.settings.paths.gameFolder = dir.path() + "/";
  e.settings.paths.saveFolder = dir.path() + "/save/";
  e.settings.gameName = "GAME";
  e.settings.programFolder = dir.path() + "/";
  e.settings.programFileName = "GAME";
  e.settings.programPath = dir.path() + "/GAME.KZ0";
  InitClock(e);
  PM_InitMemory(e);
  PF_InitFiles(e);
  // With globals 0 no variable tables are made. Otherwise the room locals are a fixed 65, as in
  // ScriptGame's maximum, and each entry takes 4 bytes.
  if (globals > 0) {
    e.vars.globalCount = globals;
    e.vars.globals = static_cast<int32_t*>(AllocateTable(e, globals * 4, "TorvoVariables"));
    e.vars.roomLocalCount = 65;
    e.vars.roomLocals = static_cast<int32_t*>(AllocateTable(e, 65 * 4, "RoomLocalVariables"));
  }
}

}  // namespace qm::test
