/*
 * Assembles script bytecode from opcode names, with jumps forward or back, and wraps scripts in a
 * small packed game for tests to load. A jump leaves a zero word that bytes() fills in from the
 * label map, so a label may come after the jump that names it. bytes() patches a copy, so one Code
 * can be resolved more than once.
 */
#include "support/script_fixture.h"

namespace qm::test {

Code& Code::op(const char* name) {
  const OpcodeInfo* info = OpcodeByName(name);
  EXPECT_NE(info, nullptr) << name;
  // An unknown name fails the test and writes byte 0 in its place.
  b_.push_back(info ? info->number : 0);
  return *this;
}
Code& Code::u8(uint32_t v) {
  b_.push_back(static_cast<uint8_t>(v));
  return *this;
}
Code& Code::u16(uint32_t v) {
  b_.push_back(static_cast<uint8_t>(v));
  b_.push_back(static_cast<uint8_t>(v >> 8));
  return *this;
}
Code& Code::u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
Code& Code::str(const std::string& s) {
  b_.insert(b_.end(), s.begin(), s.end());
  b_.push_back(0);
  return *this;
}
Code& Code::list(std::initializer_list<int32_t> items) {
  for (int32_t v : items) push(v);
  return push(static_cast<int32_t>(items.size()));
}
Code& Code::jump(const char* name, const std::string& target) {
  op(name);
  fixups_[b_.size()] = target;
  return u16(0);
}
Code& Code::label(const std::string& name) {
  labels_[name] = b_.size();
  return *this;
}
Bytes Code::bytes() const {
  Bytes out = b_;
  for (const auto& [pos, name] : fixups_) {
    const auto it = labels_.find(name);
    EXPECT_NE(it, labels_.end()) << name;
    // Offsets count from the end of the word. A word at 4 with its label at 10 gets 10 - 6 = 4,
    // and a label behind the jump gives a negative value.
    const int32_t offset = static_cast<int32_t>(it->second) - static_cast<int32_t>(pos + 2);
    out[pos] = static_cast<uint8_t>(offset);
    out[pos + 1] = static_cast<uint8_t>(offset >> 8);
  }
  return out;
}

GameBuilder ScriptGame(std::initializer_list<std::pair<int32_t, Code>> scripts, bool withRoom) {
  GameBuilder g;
  g.SetMax(kMaxGlobalVars, 200).SetMax(kMaxRoomLocalVars, 65).SetMax(kMaxRooms, 4).SetMax(kMaxScripts, 40);
  g.SetMax(kMaxArrays, 20).SetMax(kMaxObjects, 8).SetRoomName(1, "first");
  if (withRoom) g.AddGlob(kGlobRoom, 1, MakeContainer(ID_RMDA, {MakeBlock(ID_RMHD, Bytes{0x80, 2, 0xE0, 1, 0, 0})}));
  for (const auto& [n, code] : scripts) g.AddGlob(kGlobScript, n, MakeBlock(ID_SCRP, code.bytes()), 1);
  return g;
}

void Frame(Engine& e, int32_t jiffies) {
  CountDownDelays(e, jiffies);
  RunScripts(e);
}

}  // namespace qm::test
