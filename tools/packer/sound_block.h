// A sound glob's block as the engine reads it: "SOUN" holding "DIGI" (or
// "TALK") with "HSHD" (priority at 2, rate at 6), an optional "SBNG" of sound
// code records, and "SDAT" with the samples, then 8 spare bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "packer/block_writer.h"

namespace qm {

struct SoundParts {
  std::vector<uint8_t> samples;  // unsigned 8-bit mono, 11025 per second
  uint8_t priority = 0;
  uint16_t rate = 11025;
  bool talk = false;  // "TALK" instead of "DIGI"
  Bytes code;         // "SBNG" body: records ending in a size 0; empty: no "SBNG"
};

Bytes SoundBlock(const SoundParts& parts);

// Sound code records, written one by one: each record is due at a sample
// position and holds instructions; End() adds the terminating size 0.
class SoundCodeWriter {
 public:
  SoundCodeWriter& Record(int32_t due);
  // One instruction: the operation (0, 16, 32, 48, 56, 64, 80, 96, 104),
  // the mode (2: the value names a variable), and its operands.
  SoundCodeWriter& Op(uint32_t operation, std::initializer_list<uint16_t> operands, uint32_t mode = 0);
  Bytes End();

 private:
  void CloseRecord();
  Bytes b_;
  size_t record_ = SIZE_MAX;
};

}  // namespace qm
