/*
 * Reads single globs back out of a packed game. Each call reads and unkeys the index file, finds
 * the directory block of the glob type among its top-level blocks, and takes the entry's room,
 * offset and size. It adds the offset to that room's area start from the "DLFL" block and cuts the
 * block out of the unkeyed data file. Nothing is cached between calls, so every lookup rereads
 * both files. Every count, offset and size taken from the files is checked against the bytes
 * present before it is used, and each failure is a PackError naming the file.
 */
#include "packer/game_reader.h"

#include <span>
#include <string>

#include "packer/files.h"
#include "platform/files.h"
#include "resources/blocks.h"
#include "resources/index_format.h"

namespace qm {

namespace {

// A file's bytes with the game files' key taken off.
Bytes ReadKeyed(const std::filesystem::path& path) {
  Bytes bytes = ReadWholeFile(path);
  ApplyKey(bytes, kDataFileKey);
  return bytes;
}

// The payload of the index's top-level block `id`; throws when the block is missing or the file is malformed.
std::span<const uint8_t> IndexBlock(const Bytes& index, uint32_t id, const std::filesystem::path& path) {
  // Top-level blocks are walked by their 8-byte headers, whose size counts the header too. A size
  // below 8 would never advance pos and one past the end would overrun, so both end the walk with
  // an error.
  size_t pos = 0;
  while (pos < index.size()) {
    if (index.size() - pos < 8)
      throw PackError(path.string() + ": " + std::to_string(index.size() - pos) + " bytes at offset " +
                      std::to_string(pos) + " hold no block header");
    const uint32_t size = BlockSize(&index[pos]);
    if (size < 8 || size > index.size() - pos)
      throw PackError(path.string() + ": the block at offset " + std::to_string(pos) + " has size " +
                      std::to_string(size) + ", outside the file");
    // The first block with the identifier is taken; its payload is everything after the 8-byte
    // header.
    if (BlockId(&index[pos]) == id) return std::span<const uint8_t>(&index[pos + 8], size - 8);
    pos += size;
  }
  throw PackError(path.string() + ": no block " + BlockIdString(id) + " (is it an index file?)");
}

// A directory's payload is a 16-bit count, then one room byte per entry, then the 32-bit offsets,
// then the 32-bit sizes. For 3 entries the rooms lie at 2..4, the offsets at 5..16 and the sizes
// at 17..28, 29 bytes in all.
struct Directory {
  uint32_t count = 0;
  std::span<const uint8_t> payload;
  uint8_t Room(uint32_t n) const { return payload[2 + n]; }
  int32_t Offset(uint32_t n) const { return static_cast<int32_t>(ReadLE32(&payload[2 + count + 4 * n])); }
  int32_t Size(uint32_t n) const { return static_cast<int32_t>(ReadLE32(&payload[2 + 5 * count + 4 * n])); }
  // An entry lies in the data file only when its room is not 0 and its offset is not -1; numbers
  // outside the count are absent too.
  bool Has(int32_t n) const { return n >= 0 && static_cast<uint32_t>(n) < count && Room(n) != 0 && Offset(n) != -1; }
};

const GlobTypeInfo& DirectoryType(int32_t type) {
  const GlobTypeInfo* t = GlobTypeInfoFor(type);
  if (!t || t->directoryId == 0) throw PackError("glob type " + std::to_string(type) + " is not kept in the data file");
  return *t;
}

Directory ReadDirectory(const Bytes& index, const GlobTypeInfo& t, const std::filesystem::path& path) {
  Directory d;
  d.payload = IndexBlock(index, t.directoryId, path);
  if (d.payload.size() < 2)
    throw PackError(path.string() + ": block " + BlockIdString(t.directoryId) + " holds no count");
  d.count = ReadLE16(d.payload.data());
  // 2 + 9 * count bytes are required so that every accessor of the Directory stays inside the
  // payload; the count is widened first so the product cannot wrap.
  if (d.payload.size() < 2 + 9 * static_cast<size_t>(d.count))
    throw PackError(path.string() + ": block " + BlockIdString(t.directoryId) + " is too short for " +
                    std::to_string(d.count) + " entries");
  return d;
}

}  // namespace

std::filesystem::path DataFileOf(const std::filesystem::path& indexFile) {
  std::string name = indexFile.string();
  if (name.empty() || name.back() != '0')
    throw PackError(name + ": cannot name its data file (an index file is NAME.KZ0)");
  name.back() = '1';
  return name;
}

std::vector<int32_t> PackedGlobNumbers(const std::filesystem::path& indexFile, int32_t type) {
  const Bytes index = ReadKeyed(indexFile);
  const Directory d = ReadDirectory(index, DirectoryType(type), indexFile);
  std::vector<int32_t> numbers;
  for (uint32_t n = 0; n < d.count; ++n)
    if (d.Has(static_cast<int32_t>(n))) numbers.push_back(static_cast<int32_t>(n));
  return numbers;
}

Bytes ReadPackedGlob(const std::filesystem::path& indexFile, int32_t type, int32_t number) {
  const GlobTypeInfo& t = DirectoryType(type);
  const std::string what = std::string(t.name) + " " + std::to_string(number);
  const Bytes index = ReadKeyed(indexFile);
  const Directory d = ReadDirectory(index, t, indexFile);
  if (!d.Has(number)) throw PackError(indexFile.string() + ": " + what + " is not in the game");

  const std::span<const uint8_t> areas = IndexBlock(index, ID_DLFL, indexFile);
  const uint32_t room = d.Room(static_cast<uint32_t>(number));
  // The "DLFL" payload is read as two leading bytes followed by one 32-bit start per room, so room
  // 2 needs 14 bytes and its start is read at offset 10.
  if (areas.size() < 2 + 4 * (static_cast<size_t>(room) + 1))
    throw PackError(indexFile.string() + ": " + what + " is in room " + std::to_string(room) +
                    ", which has no area start");
  // The start is read as signed and widened to 64 bits, so adding the entry's signed offset below
  // cannot overflow.
  const int64_t start = static_cast<int32_t>(ReadLE32(&areas[2 + 4 * room]));

  const std::filesystem::path dataFile = DataFileOf(indexFile);
  const Bytes data = ReadKeyed(dataFile);
  const int64_t pos = start + d.Offset(static_cast<uint32_t>(number));
  // At least a whole 8-byte header must lie in the file before BlockSize and BlockId read it.
  if (pos < 0 || pos > static_cast<int64_t>(data.size()) - 8)
    throw PackError(dataFile.string() + ": " + what + " at offset " + std::to_string(pos) + " is outside the file");
  const uint8_t* block = &data[static_cast<size_t>(pos)];
  const int64_t listed = d.Size(static_cast<uint32_t>(number));
  // A listed size of -1 defers to the size in the block's own header; otherwise the directory's
  // size is used, and either must fit between pos and the end of the file.
  const int64_t size = listed == -1 ? static_cast<int64_t>(BlockSize(block)) : listed;
  if (size < 8 || size > static_cast<int64_t>(data.size()) - pos)
    throw PackError(dataFile.string() + ": " + what + " at offset " + std::to_string(pos) + " has size " +
                    std::to_string(size) + ", outside the file");
  // The identifier is checked last, so a block of the wrong type is refused even when its bounds
  // fit.
  if (BlockId(block) != t.id)
    throw PackError(dataFile.string() + ": " + what + " at offset " + std::to_string(pos) + " is a '" +
                    BlockIdString(BlockId(block)) + "' block, not '" + BlockIdString(t.id) + "'");
  return Bytes(block, block + size);
}

}  // namespace qm
