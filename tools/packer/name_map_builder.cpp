/*
 * Computes the fingerprints the name map stores and adds code pieces to the map. CodeFingerprint
 * hashes code bytes with each variable operand replaced by a token from VariableToken, which uses
 * the variable's name where the CodeNames maps have one. NumberingFingerprint hashes the text of a
 * copy of the map that keeps only its numbering. AddCodeToNameMap inverts the map's name-to-number
 * tables into the number-to-name maps CodeNames points to, then records one CodePiece for a global
 * script or one for each piece CodeOfRoom finds in a room.
 */
#include "packer/name_map_builder.h"

#include <string_view>
#include <utility>
#include <vector>

#include "core/vars.h"
#include "packer/block_writer.h"
#include "packer/disassembler.h"

namespace qm {

namespace {

// 64-bit FNV-1a.
class Hash {
 public:
  void Byte(uint8_t b) {
    h_ ^= b;
    h_ *= 0x100000001b3ull;
  }
  void Text(std::string_view t) {
    for (char c : t) Byte(static_cast<uint8_t>(c));
    // The closing zero keeps texts apart, so "ab" then "c" hashes differently from "a" then "bc".
    Byte(0);
  }
  uint64_t Value() const { return h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ull;
};

std::string VariableToken(int v, const CodeNames& names) {
  const int index = v & 0x0FFF;
  // A value below 0x1000 is a global: 5 becomes "g:" and its name when named, else "g#5".
  if (v < 0x1000) {
    if (names.globals)
      if (const auto it = names.globals->find(v); it != names.globals->end()) return "g:" + it->second;
    return "g#" + std::to_string(v);
  }
  // Only the 0x8000 bit plus a twelve-bit index is a room variable, e.g. 0x8003 gives index 3; any
  // other high bits fall through to the number.
  if (v == (0x8000 | index)) {
    if (names.roomVars)
      if (const auto it = names.roomVars->find(index); it != names.roomVars->end()) return "r:" + it->second;
    return "r#" + std::to_string(index);
  }
  return "v#" + std::to_string(v);  // locals and anything else: by number
}

}  // namespace

uint64_t CodeFingerprint(std::span<const uint8_t> code, const CodeNames& names) {
  Hash h;
  size_t at = 0;
  // The bytes before each operand are hashed as they are, then the operand as its token.
  for (const auto& [operand, variable] : VariableOperands(code)) {
    for (; at < operand; ++at) h.Byte(code[at]);
    // The 0xFF marks a token, and the two operand bytes are skipped, so renumbering a named
    // variable leaves the hash unchanged.
    h.Byte(0xFF);
    h.Text(VariableToken(variable, names));
    at = operand + 2;
  }
  for (; at < code.size(); ++at) h.Byte(code[at]);
  h.Text(std::to_string(code.size()));
  return h.Value();
}

uint64_t NumberingFingerprint(const NameMap& m) {
  // Only globals, room variables and the named numbers are copied; everything else in the map
  // stays at its default and so does not touch the fingerprint.
  NameMap numbers;
  numbers.globals = m.globals;
  numbers.roomVars = m.roomVars;
  for (int k = 0; k < kNameKinds; ++k) numbers.names[k] = m.names[k];
  Hash h;
  h.Text(NameMapLines(numbers));
  return h.Value();
}

void AddCodeToNameMap(NameMap& m, bool room, int32_t number, std::span<const uint8_t> block,
                      const std::map<std::pair<int32_t, int32_t>, int32_t>& restartable) {
  // The map holds name to number while CodeNames looks up by number, hence these inverted copies.
  std::map<int32_t, std::string> globals, roomVars;
  for (const auto& [name, n] : m.globals) globals[n] = name;
  if (room)
    if (const auto it = m.roomVars.find(number); it != m.roomVars.end())
      for (const auto& [name, n] : it->second) roomVars[n] = name;
  const CodeNames names{&globals, &roomVars};
  // -1 marks a piece that `restartable` does not list.
  auto restart = [&](int32_t r, int32_t n) {
    const auto it = restartable.find({r, n});
    return it == restartable.end() ? -1 : it->second;
  };
  if (!room) {
    // A global script shorter than its 8-byte header adds nothing; otherwise its code starts after
    // the header, e.g. a 20-byte block gives a piece of 12 bytes at offset 8.
    if (block.size() < 8) return;
    CodePiece p;
    p.kind = CodeKind::Script;
    p.number = number;
    p.start = 8;
    p.size = static_cast<uint32_t>(block.size() - 8);
    p.fingerprint = CodeFingerprint(block.subspan(8), names);
    p.restartParams = restart(0, number);
    m.code.push_back(p);
    return;
  }
  std::vector<RoomCode> pieces;
  try {
    pieces = CodeOfRoom(block);
  } catch (const PackError&) {
    return;
  }
  for (const RoomCode& c : pieces) {
    CodePiece p;
    p.room = number;
    p.start = static_cast<uint32_t>(c.start);
    p.size = static_cast<uint32_t>(c.code.size());
    p.fingerprint = CodeFingerprint(c.code, names);
    // Entry and exit code keep no number; only local scripts look up restart counts, and verb
    // pieces also record their verb and block.
    switch (c.kind) {
      case RoomCode::kEntry: p.kind = CodeKind::Entry; break;
      case RoomCode::kExit: p.kind = CodeKind::Exit; break;
      case RoomCode::kLocal:
        p.kind = CodeKind::Local;
        p.number = c.number;
        p.restartParams = restart(number, c.number);
        break;
      case RoomCode::kVerb:
        p.kind = CodeKind::Verb;
        p.number = c.number;
        p.verb = c.verb;
        p.block = static_cast<uint32_t>(c.block);
        break;
    }
    m.code.push_back(p);
  }
}

}  // namespace qm
