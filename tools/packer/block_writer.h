// Writing tagged blocks: a four-character identifier, a big-endian size that
// counts the 8-byte header, then the payload. Payload fields are written
// little-endian. Shared by the packer and by tests that state small fixtures.
//
//   BlockWriter w;
//   w.Begin(ID_RMDA).Begin(ID_RMHD).U16(640).U16(480).U16(0).End().End();
//   Bytes room = w.Take();
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

using Bytes = std::vector<uint8_t>;

// A block's header: its identifier and its size.
constexpr size_t kBlockHeaderSize = 8;

// Every error of the packer, the manifest reader and the builders: its text
// names what was wrong and where.
struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class BlockWriter {
 public:
  BlockWriter& U8(uint32_t v);
  BlockWriter& U16(uint32_t v);
  BlockWriter& U32(uint32_t v);
  BlockWriter& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  BlockWriter& Raw(std::span<const uint8_t> bytes);
  // The characters, then a zero byte when `terminate` is set.
  BlockWriter& Text(std::string_view s, bool terminate = true);
  // Opens a block; its size is written when the matching End() closes it.
  BlockWriter& Begin(uint32_t id);
  BlockWriter& End();
  // A whole block with the given payload.
  BlockWriter& Block(uint32_t id, std::span<const uint8_t> payload = {});

  size_t size() const { return bytes_.size(); }
  const Bytes& bytes() const;
  // The bytes written; every block must be closed.
  Bytes Take();

 private:
  Bytes bytes_;
  std::vector<size_t> open_;
};

// One block holding `payload`.
Bytes MakeBlock(uint32_t id, std::span<const uint8_t> payload = {});
// One block holding the given whole blocks back to back.
Bytes MakeContainer(uint32_t id, std::initializer_list<Bytes> children);
Bytes MakeContainer(uint32_t id, std::span<const Bytes> children);
// XORs every byte with `key` (the file key of the index and data files).
void ApplyKey(std::span<uint8_t> bytes, uint8_t key);

}  // namespace qm
