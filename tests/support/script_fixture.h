// Scripts for tests: code built by opcode name, run in a small packed game.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>

#include "packer/block_writer.h"
#include "script/interpreter.h"
#include "script/opcodes.h"
#include "support/game_fixture.h"

namespace qm {

// The first global variable the test scripts write.
constexpr uint32_t G = 100;

}  // namespace qm

namespace qm::test {

// Builds code by opcode names from the opcode map.
class Code {
 public:
  Code& op(const char* name);
  Code& u8(uint32_t v);
  Code& u16(uint32_t v);
  Code& u32(uint32_t v);
  Code& str(const std::string& s);
  // Pushes a 32-bit constant.
  Code& push(int32_t v) { return op("push-dword").u32(static_cast<uint32_t>(v)); }
  // Pushes a counted list.
  Code& list(std::initializer_list<int32_t> items);
  Code& write(uint32_t var) { return op("write-var").u16(var); }
  // A jump opcode to a label placed with `label` (before or after).
  Code& jump(const char* name, const std::string& target);
  Code& label(const std::string& name);
  Bytes bytes() const;

 private:
  Bytes b_;
  std::map<std::string, size_t> labels_;
  std::map<size_t, std::string> fixups_;  // position of a word -> label
};

// A game with global scripts given as code (script 1 is the boot script), and
// an empty room 1 unless the test brings its own.
GameBuilder ScriptGame(std::initializer_list<std::pair<int32_t, Code>> scripts, bool withRoom = true);
// One frame of the scheduler: delays counted down by `jiffies`, every slot run.
void Frame(Engine& e, int32_t jiffies = 1);

// A test of rooms made of blocks and scripts given as code, in a packed game
// with room for objects, flobjects and inventory.
struct RoomGameTest : ::testing::Test {
  TestEngine t{0};
  Engine& e = *t;
  GameBuilder g = ScriptGame({}, false);
  void Room(int32_t n, std::vector<Bytes> blocks, int32_t objects = 0) {
    g.AddGlob(kGlobRoom, n, TestRoom(blocks, objects));
    g.AddGlob(kGlobRoomImage, n, TestRoomImage());
  }
  void Script(int32_t n, const Code& c) { g.AddGlob(kGlobScript, n, MakeBlock(ID_SCRP, c.bytes()), 1); }
  void Load() {
    g.SetMax(kMaxObjects, 40).SetMax(kMaxFlobjects, 8).SetMax(kMaxInventory, 8).SetMax(kMaxRoomObjects, 10);
    LoadGame(t, g);
    ResetStacks(e);
  }
};

}  // namespace qm::test
