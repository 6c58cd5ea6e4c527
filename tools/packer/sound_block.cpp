/*
 * Builds a sound resource and the sound-code bytes for its SBNG block. SoundCodeWriter keeps at
 * most one open record, marked by its start offset in record_ (SIZE_MAX when none). Record and End
 * close the previous record, and Op opens one due at 0 when none is open.
 */
#include "packer/sound_block.h"

#include <stdexcept>

#include "resources/blocks.h"

namespace qm {

Bytes SoundBlock(const SoundParts& p) {
  BlockWriter w;
  w.Begin(ID_SOUN).Begin(p.talk ? ID_TALK : ID_DIGI);
  w.Begin(ID_HSHD).U16(0).U8(p.priority).U8(0).U16(0).U16(p.rate).End();
  if (!p.code.empty()) w.Block(ID_SBNG, p.code);
  w.Block(ID_SDAT, p.samples);
  w.End();
  w.U32(0).U32(0);  // the 8 spare bytes after the sound's block
  w.End();
  return w.Take();
}

SoundCodeWriter& SoundCodeWriter::Record(int32_t due) {
  CloseRecord();
  record_ = b_.size();
  b_.insert(b_.end(), 6, 0);
  // The 6-byte header is a 16-bit size, filled in later by CloseRecord, then the due time as 32
  // bits little-endian.
  for (int i = 0; i < 4; ++i) b_[record_ + 2 + i] = static_cast<uint8_t>(static_cast<uint32_t>(due) >> (8 * i));
  return *this;
}

SoundCodeWriter& SoundCodeWriter::Op(uint32_t operation, std::initializer_list<uint16_t> operands, uint32_t mode) {
  if (record_ == SIZE_MAX) Record(0);
  // Only 8 bits of operation | mode survive, moved up by 4: operation 3 with mode 0 gives 0x30.
  const uint32_t word = ((operation | mode) << 4) & 0x0FFF;
  auto put = [&](uint32_t v) {
    b_.push_back(static_cast<uint8_t>(v));
    b_.push_back(static_cast<uint8_t>(v >> 8));
  };
  put(1);  // a non-zero lead word
  put(word);
  for (uint16_t v : operands) put(v);
  return *this;
}

void SoundCodeWriter::CloseRecord() {
  if (record_ == SIZE_MAX) return;
  b_.push_back(0);  // the lead word 0 ends the record's instructions
  b_.push_back(0);
  // The size runs from the header through the end marker, so one Op without operands makes 6 + 4 +
  // 2 = 12.
  const size_t size = b_.size() - record_;
  if (size > 0xFFFF) throw PackError("a sound code record is longer than 65535 bytes");
  b_[record_] = static_cast<uint8_t>(size);
  b_[record_ + 1] = static_cast<uint8_t>(size >> 8);
  record_ = SIZE_MAX;
}

Bytes SoundCodeWriter::End() {
  CloseRecord();
  Bytes out = b_;
  out.push_back(0);
  out.push_back(0);
  b_.clear();
  return out;
}

}  // namespace qm
