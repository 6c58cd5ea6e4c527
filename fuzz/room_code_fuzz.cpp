// The code of a room block on arbitrary bytes: what `quillkit disasm --game
// --room` reads out of a game must be refused or listed, never read out of
// bounds; each piece found is disassembled too.
#include <span>

#include "packer/block_writer.h"
#include "packer/disassembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    for (const qm::RoomCode& c : qm::CodeOfRoom(std::span<const uint8_t>(data, size))) {
      qm::RoomCodeName(c);
      qm::Disassemble(c.code);
    }
  } catch (const qm::PackError&) {
  }
  return 0;
}
