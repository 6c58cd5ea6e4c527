/*
 * BlockWriter builds tagged blocks in one growing byte vector, with payload fields little-endian.
 * Begin pushes the block's start offset onto a stack and writes the identifier and a zero size.
 * The matching End pops that offset and patches in the real size, so blocks nest in last-opened,
 * first-closed order. bytes() and Take() throw while any block is still open.
 */
#include "packer/block_writer.h"

#include <limits>

#include "platform/files.h"
#include "resources/blocks.h"

namespace qm {

namespace {


// The size includes the 8-byte header, and it is checked before it is narrowed to the 32-bit size
// field.
void CheckSize(size_t size, uint32_t id) {
  if (size > std::numeric_limits<uint32_t>::max())
    throw PackError("block '" + BlockIdString(id) + "' is larger than 4 GiB");
}

}  // namespace

BlockWriter& BlockWriter::U8(uint32_t v) {
  bytes_.push_back(static_cast<uint8_t>(v));
  return *this;
}

BlockWriter& BlockWriter::U16(uint32_t v) {
  const size_t at = bytes_.size();
  bytes_.resize(at + 2);
  WriteLE16(bytes_.data() + at, v);
  return *this;
}

BlockWriter& BlockWriter::U32(uint32_t v) {
  const size_t at = bytes_.size();
  bytes_.resize(at + 4);
  WriteLE32(bytes_.data() + at, v);
  return *this;
}

BlockWriter& BlockWriter::Raw(std::span<const uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

BlockWriter& BlockWriter::Text(std::string_view s, bool terminate) {
  bytes_.insert(bytes_.end(), s.begin(), s.end());
  if (terminate) bytes_.push_back(0);
  return *this;
}

BlockWriter& BlockWriter::Begin(uint32_t id) {
  open_.push_back(bytes_.size());
  U32(id);  // the identifier's number is its four characters little-endian
  return U32(0);
}

BlockWriter& BlockWriter::End() {
  if (open_.empty()) throw PackError("BlockWriter::End without an open block");
  const size_t start = open_.back();
  open_.pop_back();
  // The size is measured from the header's first byte, so it covers the header, the payload and
  // any nested blocks.
  const size_t size = bytes_.size() - start;
  CheckSize(size, BlockId(bytes_.data() + start));
  // Only the size field is big-endian, unlike every payload field.
  WriteBE32(bytes_.data() + start + 4, static_cast<uint32_t>(size));
  return *this;
}

BlockWriter& BlockWriter::Block(uint32_t id, std::span<const uint8_t> payload) {
  // The check runs before any bytes are written, so an oversized payload is never copied in.
  CheckSize(payload.size() + kBlockHeaderSize, id);
  Begin(id);
  Raw(payload);
  return End();
}

const Bytes& BlockWriter::bytes() const {
  if (!open_.empty()) throw PackError("BlockWriter: a block is still open");
  return bytes_;
}

Bytes BlockWriter::Take() {
  if (!open_.empty()) throw PackError("BlockWriter: a block is still open");
  return std::move(bytes_);
}

Bytes MakeBlock(uint32_t id, std::span<const uint8_t> payload) { return BlockWriter().Block(id, payload).Take(); }

Bytes MakeContainer(uint32_t id, std::span<const Bytes> children) {
  BlockWriter w;
  w.Begin(id);
  for (const Bytes& c : children) w.Raw(c);
  return w.End().Take();
}

Bytes MakeContainer(uint32_t id, std::initializer_list<Bytes> children) {
  return MakeContainer(id, std::span<const Bytes>(children.begin(), children.size()));
}

void ApplyKey(std::span<uint8_t> bytes, uint8_t key) {
  // A zero key leaves the bytes as they are.
  if (key == 0) return;
  for (uint8_t& b : bytes) b ^= key;
}

}  // namespace qm
